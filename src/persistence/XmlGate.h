#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// The one way untrusted XML text (a preset, a project, an older host state) reaches the framework's
// parser. The parser trusts its input: it reads past the end of malformed UTF-8 and of an unterminated
// character reference, expands document type entities recursively, loops for ever on a processing
// instruction followed by text, and recurses once per nesting level. The gate accepts only the XML
// this program writes and reads back: a strict, well-formed subset, checked byte by byte before the
// parser sees a character of it.
namespace sw::xmlgate
{
// Elements nested deeper than this are refused (the parser recurses once per level; a stored
// document nests four deep).
inline constexpr int kMaxDepth = 64;

// Bounds on the shapes the parser takes in more than linear time, each far above what a stored document
// holds, so that any text is read or refused in time linear in its length:
// - the parser grows an attribute value one character reference at a time, copying the whole value each
//   time: the work is the references times the bytes of the value, summed over every attribute value
//   (a recording path of 4,096 escaped characters costs about 2^27);
// - every distinct attribute name enters the framework's process-wide pool of names, a sorted array
//   with one insertion per new name (a stored document uses a few dozen);
// - the attributes of one element are searched one by one by every lookup, and become the properties
//   of a parameter tree one by one (a stored element carries at most a few dozen).
inline constexpr std::uint64_t kMaxReferenceWork = std::uint64_t(1) << 30;
inline constexpr int kMaxAttributeNames = 1024;
inline constexpr int kMaxAttributesPerElement = 256;

// Any thread: true when `numBytes` bytes at `text` are strict UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF and no NUL.
bool isStrictUtf8(const char* text, size_t numBytes) noexcept;

// Any thread: true when the text is one well-formed element, at most kMaxDepth deep, in strict UTF-8,
// optionally preceded by an XML declaration at its very first byte, with white space and comments
// around it; no document type declaration, no other processing instruction, no entity but the five
// predefined ones and numeric references to characters (U+0001 to U+10FFFF, surrogates excluded);
// names are ASCII, attribute values quoted, end tags match their start tags; within the bounds above.
bool isSafe(const char* text, size_t numBytes) noexcept;

// Any thread: why the text is refused, as one sentence, or an empty string when it passes isSafe.
juce::String refusal(const char* text, size_t numBytes);

// Any thread: the parsed document when the text passes isSafe, else null.
std::unique_ptr<juce::XmlElement> parse(const char* text, size_t numBytes);
} // namespace sw::xmlgate
