#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace sw
{
// The lit, embossed deck under the editor's lower half, described in editor points and rendered once in
// software into an image (per layout and display scale). Message thread.
struct DeckSurface
{
    struct Shape
    {
        juce::Rectangle<float> area; // editor coordinates
        float corner = 0.0f;
        bool ellipse = false; // the area's inscribed ellipse instead of a rounded rectangle
        float height = 0.0f;  // positive raises, negative sinks
        float blur = 0.0f;    // radius (points) of the soft edge
    };

    juce::Path outline;
    juce::Rectangle<int> area{0, 430, 1280, 422};
    juce::Colour topColour, bottomColour;
    float colourEnd = 852.0f;
    std::vector<Shape> shapes;
    float heightGain = 1.0f;
    float lipHeight = 12.0f, lipRise = 1.5f, lipFall = 17.0f;
    float floorDrop = 22.0f, floorFall = 17.0f;
    float plateauHeight = 18.0f, plateauBlur = 30.0f;
    float occlusionBlur = 15.0f;
    float shadeFloor = 0.75f;
    float floorY = 852.0f;

    // The deck's closed outline down to `bottom`: its top edge runs at y 434 in the middle and curves
    // down to 456 at both sides.
    static juce::Path deckCurve(float bottom);

    // Three passes of a running box blur per axis (close to a Gaussian); edges repeat. Cost does not grow
    // with the radius.
    static void blur(std::vector<float>& values, int width, int height, float radius);

    // The shaded ARGB image of this surface at `scale` physical pixels per point (1..4).
    juce::Image render(float scale) const;
};
} // namespace sw
