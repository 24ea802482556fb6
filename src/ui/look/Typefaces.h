#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace sw::look
{
// Message thread. A typeface made from font file bytes, or null when the bytes give no usable face. Use
// this, not juce::Typeface::createSystemTypefaceFor, for bytes that might not be a font: on Linux the
// framework's loader crashes on bytes FreeType cannot open, and gives a face that draws no text for a
// face without a family name (both count as failures here).
juce::Typeface::Ptr typefaceFromData(const void* data, size_t size);

// Message thread: the system's default sans-serif face (never null).
juce::Typeface::Ptr defaultSansFace();

// Message thread: typefaceFromData, or the default sans-serif face when the bytes give none.
juce::Typeface::Ptr typefaceOrDefault(const void* data, size_t size);
} // namespace sw::look
