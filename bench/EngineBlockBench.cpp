/*
 * Times LoopEngine on a rig that owns the engine, its loop set, the settings with a full route
 * table, and the output buffer. Each benchmark builds its own rig, and the constructor renders one
 * empty block, so first-render work stays off the clock. Two benchmarks time whole blocks and
 * report CPU per second of audio. The third times noteOn calls alone and renders only while timing
 * is paused.
 */
#include "engine/LoopEngine.h"

#include "../tests/engine/FullRouteBlock.h"
#include "../tests/engine/SyntheticLoopSet.h"

#include <benchmark/benchmark.h>

#include <memory>

// The engine's block driver at 48 kHz in 512-sample blocks: the cost of settings, routes, MIDI and
// allocation, with the voices rendering for real where notes sound. The "cpu_s_per_audio_s" counter is
// CPU seconds per second of audio.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct EngineRig
{
    EngineRig()
        : routes(3,
                 [](int j, sw::mod::Route& r)
                 {
                     r.source = j % sw::mod::kNumSources;
                     r.target = j % sw::mod::kNumTargets;
                     r.bipolar = j % 2 == 0;
                     r.depth = 0.3f;
                     // The via choice repeats every four routes: j = 0 takes kViaSlow, 1 takes
                     // kViaSmooth, 2 and 3 take -1. The other options have different periods, so
                     // they combine in varying ways; j = 35 sets both quant and scale.
                     r.via = j % 4 == 0 ? sw::mod::kViaSlow : (j % 4 == 1 ? sw::mod::kViaSmooth : -1);
                     r.viaAmount = 0.4f;
                     r.quant = j % 7 == 0 ? 4 : 0;
                     r.scale = j % 5 == 0 ? 2 : 0;
                     r.scaleOct = 2;
                 })
    {
        engine = std::make_unique<sw::LoopEngine>();
        engine->prepare(kRate);
        engine->seedRandom(99);
        sound = sw::testing::makeSyntheticLoopSet();
        // Only a raw pointer is stored here; `sound` must keep the set alive while blocks render.
        engine->publishedSound.store(sound.get());
        settings.voices = 32;
        settings.unison = 1;
        settings.attack = 0.005;
        settings.decay = 0.2;
        settings.sustain = 0.8f;
        settings.release = 0.3;
        settings.fAttack = 0.005;
        settings.fDecay = 0.2;
        settings.fSustain = 0.8f;
        settings.fRelease = 0.3;
        settings.velocity = 1.0;
        // These point into the rig's own `routes`, so a copied or moved rig would still aim at the
        // old one.
        settings.modBlock = &routes.routes;
        settings.modMatrix = &routes.matrix;
        out.setSize(2, kBlock);
        engine->render(out, juce::MidiBuffer(), settings);
    }

    void block(const juce::MidiBuffer& midi)
    {
        out.clear();
        engine->render(out, midi, settings);
    }

    std::unique_ptr<sw::LoopEngine> engine;
    std::shared_ptr<sw::LoopSet> sound;
    sw::EngineSettings settings;
    sw::testing::FullRouteBlock routes;
    juce::AudioBuffer<float> out;
};

void perAudioSecond(benchmark::State& state)
{
    // Rate divides the audio seconds by CPU time and invert flips the result: 1000 iterations hold
    // 10.67 s of audio, so 0.2 s of CPU gives about 0.019.
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter((double) state.iterations() * kBlock / kRate,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// (a) No MIDI, 64 active routes.
static void BM_EngineBlockRoutes(benchmark::State& state)
{
    EngineRig rig;
    const juce::MidiBuffer midi;
    for (auto _ : state)
        rig.block(midi);
    perAudioSecond(state);
}
BENCHMARK(BM_EngineBlockRoutes)->Repetitions(5)->ReportAggregatesOnly(true);

// (b) Controller, bend and pressure events spread over the block (the argument is the event count), 64
// routes, no voice sounding: rendering would otherwise dominate what is the driver's cost.
static void BM_EngineBlockControllers(benchmark::State& state)
{
    EngineRig rig;
    const int events = (int) state.range(0);
    juce::MidiBuffer midi;
    for (int i = 0; i < events; ++i)
    {
        // Even spacing that stays inside the block: 64 events fall 8 samples apart, 256 fall 2
        // apart with the last at 510.
        const int at = i * kBlock / events;
        const uint8_t v = (uint8_t) (i & 0x7f);
        switch (i % 4)
        {
            case 0:
            {
                const uint8_t m[3] = {0xb0, 1, v};
                midi.addEvent(m, 3, at);
                break;
            }
            case 1:
            {
                // The value is the low data byte, so the bend is 8192 + v, at or just above
                // centre.
                const uint8_t m[3] = {0xe1, v, 0x40};
                midi.addEvent(m, 3, at);
                break;
            }
            case 2:
            {
                const uint8_t m[2] = {0xd2, v};
                midi.addEvent(m, 2, at);
                break;
            }
            default:
            {
                const uint8_t m[3] = {0xa0, 55, v};
                midi.addEvent(m, 3, at);
                break;
            }
        }
    }
    for (auto _ : state)
        rig.block(midi);
    perAudioSecond(state);
}
BENCHMARK(BM_EngineBlockControllers)->Arg(64)->Arg(128)->Arg(256)->Repetitions(5)->ReportAggregatesOnly(true);

// (c) The start of a 32-voice chord as 4 notes x unison 8: the four note-ons alone.
static void BM_EngineChordStart(benchmark::State& state)
{
    EngineRig rig;
    rig.settings.unison = 8;
    rig.settings.fluctuations = 0.5f;
    // The rig passes settings only through render, so this block must hand over the new unison
    // before the first noteOn.
    rig.block(juce::MidiBuffer());
    juce::MidiBuffer silence;
    const uint8_t allOff[3] = {0xb0, 123, 0};
    silence.addEvent(allOff, 3, 0);
    for (auto _ : state)
    {
        for (int k = 0; k < 4; ++k)
            rig.engine->noteOn(48 + 4 * k, 0.8f, 1);
        // The release blocks run off the clock.
        state.PauseTiming();
        rig.block(silence);
        rig.block(juce::MidiBuffer());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineChordStart)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
