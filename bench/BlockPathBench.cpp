#include "core/PluginProcessor.h"
#include "making/ShapePreview.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

// The audio block path at 48 kHz stereo with everything it can be asked to do at once. Each iteration
// renders one second of audio in blocks of the given length, so the CPU time per iteration is the CPU
// time per second of audio; the "cpu_s_per_audio_s" counter gives the same as a number.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kSecond = 48000;
constexpr int kCrossFadeEvery = 2400; // samples between publishes: a new cross-fade as soon as one ends
using Sound = sw::ShapePreview::Sound;

void reportPerAudioSecond(benchmark::State& state)
{
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A stereo sound of `seconds` of a detuned saw-like tone with a little noise.
std::shared_ptr<const Sound> previewSound(double seconds, double hz, float amplitude)
{
    const int n = (int) (seconds * kRate);
    juce::AudioBuffer<float> b(2, n);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int i = 0; i < n; ++i)
    {
        const double phase = std::fmod(hz * i / kRate, 1.0);
        b.setSample(0, i, amplitude * ((float) (2.0 * phase - 1.0) + noise(random)));
        b.setSample(1, i, amplitude * ((float) std::sin(6.283185307179586 * phase) + noise(random)));
    }
    return Sound::make(std::move(b), kRate, 57.0);
}

juce::MidiBuffer notes(int first, int count, int step)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, first + i * step, (juce::uint8) 100), i);
    return midi;
}

struct Rig
{
    explicit Rig(int block) : block(block), buffer(2, block)
    {
        processor.setPlayConfigDetails(0, 2, kRate, block);
        processor.prepareToPlay(kRate, block);
        processor.parameters.getRawParameterValue("volume")->store(12.0f); // the limiter reduces
        processor.shapePreview.publish(a);

        recording.setSize(2, 44100 * 10);
        for (int i = 0; i < recording.getNumSamples(); ++i)
        {
            recording.setSample(0, i, 0.5f * (float) std::sin(i * 0.031));
            recording.setSample(1, i, 0.5f * (float) std::sin(i * 0.047));
        }

        // 16 preview voices held with the panel open, then the panel is left without releasing them, so
        // that the next keys (8 of them) reach the engine while the voices keep sounding.
        processor.shapePanelOpen.store(true);
        auto keys = notes(40, 16, 2);
        render(keys);
        processor.shapePanelOpen.store(false);
        auto engineKeys = notes(50, 8, 3);
        render(engineKeys);
        // Past the first loop pass of the preview sound.
        for (int i = 0; i < kSecond; i += block)
            step();
    }

    void render(juce::MidiBuffer& midi)
    {
        processor.processBlock(buffer, midi);
        midi.clear();
    }

    void step()
    {
        // The message thread's share: a new preview sound, a restarted audition, moving EQ knobs.
        if ((played += block) >= kCrossFadeEvery)
        {
            played = 0;
            processor.shapePreview.publish((flip = !flip) ? b : a);
        }
        if (!processor.audition.active.load(std::memory_order_relaxed))
        {
            const juce::SpinLock::ScopedLockType hold(processor.audition.lock);
            auto& au = processor.audition;
            au.buffer = &recording;
            au.sourceRate = 44100.0;
            au.position = au.start = 0.0;
            au.end = recording.getNumSamples();
            au.playing = true;
            au.active.store(true);
        }
        knob = (knob + 1) % 24;
        const float dB = (float) (knob < 12 ? knob : 24 - knob) - 6.0f;
        processor.parameters.getRawParameterValue("eqBass")->store(dB);
        processor.parameters.getRawParameterValue("eqMid")->store(-dB);
        processor.parameters.getRawParameterValue("eqTreble")->store(dB * 0.5f);

        render(midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }

    int block;
    SorrelwickProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::AudioBuffer<float> recording;
    juce::MidiBuffer midi;
    std::shared_ptr<const Sound> a = previewSound(0.25, 110.0, 0.6f), b = previewSound(0.3, 130.0, 0.6f);
    bool flip = false;
    int played = 0, knob = 0;
};
} // namespace

static void BM_BlockPath(benchmark::State& state)
{
    Rig rig((int) state.range(0));
    for (auto _ : state)
        for (int i = 0; i < kSecond; i += rig.block)
            rig.step();
    if (!rig.processor.shapePreview.anyActive() || rig.processor.meters.takeLimiterGain() >= 1.0f)
        state.SkipWithError("the preview voices stopped or the limiter did not reduce");
    reportPerAudioSecond(state);
}
BENCHMARK(BM_BlockPath)
    ->Name("block_path")
    ->Arg(32)
    ->Arg(128)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// renderVoices alone: 16 voices cross-fading all the time, in 128-sample blocks. Arg 0: every voice
// restarts each second, so it never leaves the first pass of a 2 s sound; arg 1: the voices started
// long before and read only inside the loop.
static void BM_PreviewVoices(benchmark::State& state)
{
    const bool looping = state.range(0) == 1;
    constexpr int kBlock = 128;
    const auto a = previewSound(2.0, 110.0, 0.5f), b = previewSound(2.0, 130.0, 0.5f);
    sw::ShapePreview preview;
    preview.prepare(kRate);
    preview.publish(a);
    preview.startBlock();
    juce::AudioBuffer<float> out(2, kBlock);
    bool flip = false;
    int played = 0;

    const auto startVoices = [&]
    {
        for (int v = 0; v < sw::ShapePreview::kVoices; ++v)
            preview.noteOn(45 + v, 1.0f);
    };
    const auto second = [&]
    {
        for (int i = 0; i < kSecond; i += kBlock)
        {
            if ((played += kBlock) >= kCrossFadeEvery)
            {
                played = 0;
                preview.publish((flip = !flip) ? b : a);
            }
            preview.startBlock();
            out.clear();
            preview.renderVoices(out, 0, kBlock, 1.0f, 0.0);
            benchmark::DoNotOptimize(out.getReadPointer(0));
        }
    };
    startVoices();
    if (looping)
        for (int s = 0; s < 4; ++s)
            second();

    for (auto _ : state)
    {
        if (!looping)
            startVoices();
        second();
    }
    reportPerAudioSecond(state);
}
BENCHMARK(BM_PreviewVoices)
    ->Name("block_path/preview_voices")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
