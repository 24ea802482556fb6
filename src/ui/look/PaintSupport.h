#pragma once

// Colour arithmetic shared by the look's drawing code.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace sw::look
{
// Whether widgets keep their pictures as images between paints (on, except in tests that compare a
// cached paint with a direct one). Message thread only.
inline bool& pictureCaches()
{
    static bool on = true;
    return on;
}

// c with its alpha multiplied by u, rounded, capped at 255.
inline juce::Colour alphaTimes(juce::Colour c, float u)
{
    return c.withAlpha(juce::uint8(std::clamp(juce::roundToInt(float(c.getAlpha()) * u), 0, 255)));
}

// c's red, green and blue with the alpha byte round(a x 255), a clamped to 0..1.
inline juce::Colour atAlpha(juce::Colour c, float a)
{
    return c.withAlpha(juce::uint8(juce::roundToInt(std::clamp(a, 0.0f, 1.0f) * 255.0f)));
}

// Every stop's alpha multiplied by u.
inline juce::ColourGradient alphaTimes(juce::ColourGradient gradient, float u)
{
    for (int i = 0; i < gradient.getNumColours(); ++i)
        gradient.setColour(i, alphaTimes(gradient.getColour(i), u));
    return gradient;
}

// c moved a third of the way to white (each channel trunc(255 - (255 - c) x 2/3)).
inline juce::Colour lifted(juce::Colour c)
{
    const auto lift = [](juce::uint8 v) { return juce::uint8(255.0f - (255.0f - float(v)) * 0.6666667f); };
    return juce::Colour(lift(c.getRed()), lift(c.getGreen()), lift(c.getBlue()), c.getAlpha());
}

// A gradient between two points; points that coincide (a widget squeezed to nothing) are moved one unit
// apart, since the renderer divides by the distance.
inline juce::ColourGradient gradient(juce::Colour c1, juce::Point<float> p1, juce::Colour c2, juce::Point<float> p2,
                                     bool radial = false)
{
    if (p1.getDistanceFrom(p2) < 0.001f)
        p2 = p1 + juce::Point<float>(0.0f, 1.0f);
    return juce::ColourGradient(c1, p1, c2, p2, radial);
}
} // namespace sw::look
