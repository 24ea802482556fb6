#pragma once

// Helpers for tests of the look and its widgets: renders without a display and pixel probes.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/PaintSupport.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace looktest
{
// The component drawn alone at `scale` into an ARGB image (no display needed).
inline juce::Image render(juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, scale);
}

// Pixels of `image` inside `area` (image pixels) for which `test` holds.
inline int countPixels(const juce::Image& image, juce::Rectangle<int> area,
                       const std::function<bool(juce::Colour)>& test)
{
    int n = 0;
    area = area.getIntersection(image.getBounds());
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test(data.getPixelColour(x, y)))
                ++n;
    return n;
}

inline bool sameImages(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour(x, y) != db.getPixelColour(x, y))
                return false;
    return true;
}

// Reddish-to-violet accent pixels (the default pair 0xff7a2cff to 0xffff2bd6): much more red and blue
// than green.
inline bool isAccent(juce::Colour c)
{
    return c.getAlpha() > 40 && c.getGreen() + 60 < c.getRed() && c.getGreen() + 60 < c.getBlue();
}

// Orange warning pixels (0xffff8c2e).
inline bool isWarning(juce::Colour c)
{
    return c.getAlpha() > 100 && c.getRed() > 200 && c.getGreen() > 90 && c.getGreen() < 190 && c.getBlue() < 110;
}

// The largest difference of one channel (alpha included) between two images of one size; 256 when their
// sizes differ.
inline int largestDifference(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 256;
    int most = 0;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour(x, y), q = db.getPixelColour(x, y);
            most = std::max({most, std::abs(p.getAlpha() - q.getAlpha()), std::abs(p.getRed() - q.getRed()),
                             std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue())});
        }
    return most;
}

// The pixels at which two images of one size differ by more than `threshold` in some channel.
inline int differingPixels(const juce::Image& a, const juce::Image& b, int threshold)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    int n = 0;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour(x, y), q = db.getPixelColour(x, y);
            n += std::max({std::abs(p.getAlpha() - q.getAlpha()), std::abs(p.getRed() - q.getRed()),
                           std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue())}) > threshold
                     ? 1
                     : 0;
        }
    return n;
}

// Paints `c` at `scale` with the widgets' picture caches off: what a direct paint draws.
inline juce::Image renderDirect(juce::Component& c, juce::Rectangle<int> area, float scale)
{
    auto& caches = sw::look::pictureCaches();
    caches = false;
    auto image = c.createComponentSnapshot(area, true, scale);
    caches = true;
    return image;
}

inline bool isVisible(juce::Colour c)
{
    return c.getAlpha() > 0;
}
} // namespace looktest

namespace looktest
{
// A synthetic mouse event on `c` at `pos` (pressed at `downPos`), through the desktop's main mouse source.
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
                                juce::Point<float> downPos, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPos, now,
                            clicks, pos != downPos);
}

inline const juce::ModifierKeys kLeft{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys kLeftShift{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier};
inline const juce::ModifierKeys kLeftAlt{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier};
inline const juce::ModifierKeys kMiddle{juce::ModifierKeys::middleButtonModifier};
inline const juce::ModifierKeys kRight{juce::ModifierKeys::rightButtonModifier};

// Counts what a parameter hears: gesture starts and ends, and value changes.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    explicit ParameterLog(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~ParameterLog() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

// A processor holding only the parameters a test gives it, for ranges the real tree lacks.
class TreeProcessor : public juce::AudioProcessor
{
public:
    explicit TreeProcessor(juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : tree(*this, nullptr, "Test", std::move(layout))
    {
    }
    const juce::String getName() const override { return "Test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;
};
} // namespace looktest
