#pragma once

// Drawing kept pictures quickly. The software renderer blends every pixel of an image it draws, even
// where the picture is opaque or transparent, and converts RGB pictures pixel by pixel into ARGB
// targets: for a full frame of cached pictures that blending is half the paint. Message thread only.

#include <juce_graphics/juce_graphics.h>

namespace sw::look
{
// Draws `image` through `transform` with exactly the pixels of g.drawImageTransformed(image, transform).
// Where the context is the software renderer, the current opacity is full and the whole transform
// comes down to a whole-pixel move (the case the renderer draws without resampling), the rows within
// the clip are written here: transparent pixels skipped, opaque ones copied, the rest blended four at
// a time. `opaque`: the caller vouches that every pixel of the (ARGB) image has alpha 255, so whole
// rows are copied without looking at them. Anything else goes to the renderer as before.
void drawPicture(juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform,
                 bool opaque = false);

// The pixel format of the image the software renderer of `g` draws into; ARGB for any other context.
// Opaque pictures kept in this format are copied, not converted, when drawn.
juce::Image::PixelFormat targetFormat(juce::Graphics& g);
} // namespace sw::look
