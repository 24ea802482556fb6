#include "core/PluginProcessor.h"

void SorrelwickProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    engine.prepare(hostSampleRate);

    // The limiter's look-ahead is the plug-in's whole latency; the framework tells the host only when
    // it changed.
    limiter.prepare(hostSampleRate, samplesPerBlock);
    setLatencySamples(limiter.latencySamples());
    outputEq.prepare(hostSampleRate, samplesPerBlock);
    prepareBlockPath(hostSampleRate, samplesPerBlock);
}

void SorrelwickProcessor::releaseResources() {}
