#pragma once

// A drawing kept as an image at a physical pixel scale, cropped to the pixels it covers, so that drawing
// it again blends only those. Message thread only.

#include "ui/look/PaintSupport.h"
#include "ui/look/PictureBlit.h"

#include <algorithm>
#include <cmath>

namespace sw::look
{
struct TightPicture
{
    juce::Image image;       // the covered part, in physical pixels; invalid when nothing is covered
    juce::Point<int> origin; // its top-left within the whole drawing, in physical pixels
    float scale = 0.0f;      // physical pixels per point

    // Draws `paint(g)` (in points, over width x height) at `pixelScale` and keeps the covered part.
    template <typename Paint> static TightPicture make(int width, int height, float pixelScale, Paint&& paint)
    {
        TightPicture picture;
        picture.scale = pixelScale;
        const int pw = std::max(1, int(std::ceil(float(width) * pixelScale))),
                  ph = std::max(1, int(std::ceil(float(height) * pixelScale)));
        juce::Image whole(juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
        {
            juce::Graphics g(whole);
            g.addTransform(juce::AffineTransform::scale(pixelScale));
            paint(g);
        }
        const auto covered = coveredArea(whole);
        if (covered.isEmpty())
            return picture;
        picture.origin = covered.getPosition();
        picture.image = covered == whole.getBounds() ? whole : whole.getClippedImage(covered).createCopy();
        return picture;
    }

    // Nearest pixels: at a fractional pixel offset the picture moves by at most half a pixel rather than
    // being resampled.
    void draw(juce::Graphics& g) const
    {
        if (!image.isValid())
            return;
        juce::Graphics::ScopedSaveState saved(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.setOpacity(1.0f);
        drawPicture(g, image,
                    juce::AffineTransform::translation(juce::Point<float>(origin.toFloat())).scaled(1.0f / scale));
    }

    // The smallest rectangle holding every pixel with some alpha. Pictures are redrawn while a hand drags
    // over them, so the scan stops early: rows from the top and from the bottom up to the first covered one,
    // and in each row between them only up to the left and right edges found so far.
    static juce::Rectangle<int> coveredArea(const juce::Image& image)
    {
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
        const int w = image.getWidth(), h = image.getHeight();
        const auto covered = [&data](const juce::uint8* line, int x)
        { return line[x * data.pixelStride + juce::PixelARGB::indexA] != 0; };
        const auto rowCovered = [&](int y)
        {
            const auto* line = data.getLinePointer(y);
            for (int x = 0; x < w; ++x)
                if (covered(line, x))
                    return true;
            return false;
        };
        int top = 0;
        while (top < h && !rowCovered(top))
            ++top;
        if (top == h)
            return {};
        int bottom = h - 1;
        while (bottom > top && !rowCovered(bottom))
            --bottom;
        int left = w, right = -1;
        for (int y = top; y <= bottom; ++y)
        {
            const auto* line = data.getLinePointer(y);
            for (int x = 0; x < left; ++x)
                if (covered(line, x))
                {
                    left = x;
                    break;
                }
            for (int x = w - 1; x > right; --x)
                if (covered(line, x))
                {
                    right = x;
                    break;
                }
        }
        return {left, top, right - left + 1, bottom - top + 1};
    }
};
} // namespace sw::look
