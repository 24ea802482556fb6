#include "core/PluginProcessor.h"

void SorrelwickProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const auto settings = readSettings();
    engine.render(buffer, midi, settings);

    using Raw = sw::RawParameters;
    outputEq.process(buffer, rawParameters[Raw::eqBass], rawParameters[Raw::eqMid], rawParameters[Raw::eqTreble]);

    if (buffer.getNumChannels() > 0)
    {
        // Unprepared (a host that renders before prepareToPlay), the limiter has no window to run in.
        if (limiter.latencySamples() >= 1)
            meters.publishLimiterGain(limiter.process(buffer));
        meters.publishPeaks(buffer);
    }
}

void SorrelwickProcessor::prepareBlockPath(double, int) {}
