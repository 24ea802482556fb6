#pragma once

// Helpers for view tests: synthetic mouse events, snapshots written into the build folder, pixel probes.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <memory>

namespace viewtest
{
// What a component marks for repainting, collected as a window's peer would: install it as the component's
// cached image and every repaint() of it or its children lands in `areas` (nothing is painted through it).
struct DirtyAreas : juce::CachedComponentImage
{
    explicit DirtyAreas(juce::Component& c) : owner(c) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add(owner.getLocalBounds());
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.add(area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> areas;
};

// A mouse event on `c` at `pos`, pressed at `down`.
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> pos, juce::Point<float> down,
                                juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now,
                            clicks, pos != down);
}

inline juce::ModifierKeys shiftKey(bool held = true)
{
    return held ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
}

// Paints `c` into an image (transparent where it paints nothing, for the probes) and keeps it as a PNG
// over the stage colour, as the editor shows it, in the build folder's "view-snapshots" folder.
inline juce::Image snapshot(juce::Component& c, const juce::String& name)
{
    auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    juce::Image shown(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g(shown);
        g.fillAll(juce::Colour(0xff07060c));
        g.drawImageAt(image, 0, 0);
    }
#ifdef SW_TEST_ARTIFACT_DIR
    const auto folder = juce::File(juce::String(SW_TEST_ARTIFACT_DIR)).getChildFile("view-snapshots");
#else
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile("view-snapshots");
#endif
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(shown, out);
    return image;
}

inline float brightness(juce::Colour c)
{
    return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f;
}

inline bool isWhitish(juce::Colour c)
{
    return c.getRed() > 215 && c.getGreen() > 215 && c.getBlue() > 215;
}

// A mono buffer filled by `f(i)`.
inline std::shared_ptr<const juce::AudioBuffer<float>> monoBuffer(int n, const std::function<float(int)>& f,
                                                                  int channels = 1)
{
    auto b = std::make_shared<juce::AudioBuffer<float>>(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b->setSample(c, i, f(i));
    return b;
}

inline std::shared_ptr<const juce::AudioBuffer<float>> sineBuffer(double hz, double seconds, double rate,
                                                                  float amplitude = 0.5f, int channels = 1)
{
    return monoBuffer(
        int(std::lround(seconds * rate)),
        [=](int i) { return float(amplitude * std::sin(6.283185307179586 * hz * i / rate)); }, channels);
}
} // namespace viewtest
