#pragma once

// The processor the editor benchmarks paint and tick: a 3 s recording (a decaying 196 Hz tone) loaded,
// a snippet of it made into a sound and 8 keys held, rendered until the engine has taken the sound.
// Built once per benchmark run, on first use.

#include "core/PluginProcessor.h"

#include <cmath>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // the Linux message loop's own step
}

namespace editorbench
{
struct Scene
{
    SorrelwickProcessor processor;
    Scene()
    {
        const double rate = 44100.0;
        const int n = (int) (3.0 * rate);
        juce::AudioBuffer<float> audio(2, n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const float v = (float) (0.6 * std::exp(-1.5 * t) * std::sin(6.283185307 * 196.0 * t));
            audio.setSample(0, i, v);
            audio.setSample(1, i, v);
        }
        auto set = std::make_shared<sw::SourceSet>();
        set->path = "/recordings/take.wav";
        set->sampleRate = rate;
        set->length = n;
        set->loadNumber = 1;
        set->sources.push_back({"original", std::make_shared<const juce::AudioBuffer<float>>(std::move(audio))});
        processor.setRawSources(set);
        processor.spans = {{0.25, 1.75, 0}};
        processor.order = {0};
        processor.snippetStart = 0.25;
        processor.snippetEnd = 1.75;
        processor.startMake();
        // The MAKE reply arrives as a message.
        for (int i = 0; i < 3000 && processor.makeRunning.load(); ++i)
        {
#if JUCE_LINUX || JUCE_BSD
            while (juce::dispatchNextMessageOnSystemQueue(true))
            {
            }
#endif
            juce::Thread::sleep(10);
        }

        // Eight held keys, rendered for a while so that the engine has taken the sound.
        processor.prepareToPlay(rate, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 20)
                for (int k = 0; k < 8; ++k)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 48 + 3 * k, (juce::uint8) 100), k);
            processor.processBlock(buffer, midi);
        }
    }
};

inline Scene& scene()
{
    static Scene s;
    return s;
}
} // namespace editorbench
