#include "core/PluginProcessor.h"
#include "engine/SincBank.h"

void SorrelwickProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    hostSampleRate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;

    // Rate, ramps, voices, their envelopes and filters, and the block-level smoothing. The interpolation
    // bank is built here on first use rather than on the audio thread.
    engine.prepare(hostSampleRate);
    sw::sinc::Bank::get();

    // Fresh workers for this rate and block size, following the host's workgroup from their first task.
    workerPool.startWorkers(hostSampleRate, samplesPerBlock);
    workerPool.setWorkgroup(hostWorkgroup);
    engine.workers.store(&workerPool, std::memory_order_release);

    // The limiter's look-ahead is the plug-in's whole latency; the framework tells the host only when
    // it changed.
    limiter.prepare(hostSampleRate, samplesPerBlock);
    setLatencySamples(limiter.latencySamples());
    outputEq.prepare(hostSampleRate, samplesPerBlock);

    // Audition and preview rates, MIDI reserves.
    prepareBlockPath(hostSampleRate, samplesPerBlock);
}

void SorrelwickProcessor::releaseResources()
{
    // A block waiting offline for a sound stops waiting and plays what there is.
    offlineWaitEpoch.fetch_add(1);
    soundArrival.signal();

    // No block from now on may reach a worker; then they end. Everything else keeps its state until the
    // next prepareToPlay.
    engine.workers.store(nullptr, std::memory_order_release);
    workerPool.stopWorkers();
}

void SorrelwickProcessor::workgroupChanged(const sw::platform::Workgroup& group)
{
    hostWorkgroup = group;
    workerPool.setWorkgroup(group);
}
