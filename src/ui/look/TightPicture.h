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

    // The smallest rectangle holding every pixel with some alpha.
    static juce::Rectangle<int> coveredArea(const juce::Image& image)
    {
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
        int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto* line = data.getLinePointer(y);
            for (int x = 0; x < image.getWidth(); ++x)
                if (line[x * data.pixelStride + juce::PixelARGB::indexA] != 0)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = y;
                }
        }
        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
    }
};
} // namespace sw::look
