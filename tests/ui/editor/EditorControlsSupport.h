#pragma once

// A processor with an editor and a synthetic recording, for the tests of the editor's controls.

#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace controlstest
{
constexpr double kRate = 8000.0;

// Plain value of a parameter by id.
inline float plain(SorrelwickProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter(id);
    return parameter->convertFrom0to1(parameter->getValue());
}

// A made sound whose four methods move with a cycle of `cycleSeconds` and sit at `rootHz`.
inline std::shared_ptr<sw::LoopSet> movingSound(double cycleSeconds, double rootHz = 0.0)
{
    auto sound = std::make_shared<sw::LoopSet>();
    for (auto& m : sound->methods)
    {
        m.banded = true;
        m.numFrames = 100;
        m.frameSeconds = cycleSeconds / 100.0;
        m.rootHz = rootHz;
    }
    return sound;
}

class ControlsTest : public ::testing::Test
{
protected:
    // Installs `audio` (mono, kRate) as the recording and shows it.
    void load(juce::AudioBuffer<float> audio)
    {
        processor.setRawSources(jobtest::setOf(std::move(audio), kRate));
        editor->refreshFromProcessor(true);
        editor->showSource("original");
    }
    void load(double seconds = 4.0) { load(jobtest::sine(200.0, seconds, kRate)); }

    void setSound(std::shared_ptr<sw::LoopSet> sound)
    {
        const juce::ScopedLock hold(processor.mutex);
        processor.currentSound = std::move(sound);
    }

    SorrelwickProcessor processor;
    std::unique_ptr<SorrelwickEditor> editor = std::make_unique<SorrelwickEditor>(processor);
};
} // namespace controlstest
