#pragma once

#include "engine/LoopEngine.h"
#include "engine/WickModMatrix.h"

#include "../tests/engine/SyntheticLoopSet.h"

#include <algorithm>
#include <memory>

// The shared engine scene of the voice benchmarks: a synthetic moving sound (23 or 48 bands with PHASE
// twins and an onset), PHASE 50 %, a 24 dB filter, ANALOG and FLUCTUATIONS, three LFOs and eight routes,
// with held notes sounding. Built off the clock; the render helper runs host blocks as the processor
// would, with or without a worker pool.
namespace sw::bench
{
struct EngineScene
{
    double sampleRate = 48000.0;
    int bands = 23;
    int notes = 32; // keys held
    int unison = 1; // voices per key
    bool filter = true;
    int method = 1; // 1: moving; 0: static (one layer and its twin)
    int note = 48;  // first key; the others follow a semitone apart
    int rootNote = 48;
    int block = 512; // host block, samples
    double warmUpSeconds = 0.5;
};

struct EngineFixture
{
    explicit EngineFixture(const EngineScene& sceneToUse) : scene(sceneToUse)
    {
        sw::testing::SyntheticSound design;
        design.sampleRate = 48000.0;
        design.length = 32768;
        design.versions = 4;
        design.bands = scene.bands;
        design.rootHz = 110.0;
        design.frames = 200;
        design.onset = true;
        sound = sw::testing::makeSyntheticLoopSet(design);
        for (auto& m : sound->methods)
        {
            for (const auto& layer : m.layers)
            {
                // A twin of the same length: the band's sine a quarter cycle on.
                sw::LoopLayer twin;
                for (const auto& b : layer.buffers)
                {
                    juce::AudioBuffer<float> t(b);
                    const int n = t.getNumSamples();
                    for (int c = 0; c < t.getNumChannels(); ++c)
                        std::rotate(t.getWritePointer(c), t.getWritePointer(c) + n / 4, t.getWritePointer(c) + n);
                    twin.buffers.push_back(std::move(t));
                }
                m.phaseLayers.push_back(std::move(twin));
            }
            if (m.banded)
                for (int f = 0; f < m.numFrames; ++f)
                    for (int b = 0; b < (int) m.layers.size(); ++b)
                        m.envelope[(size_t) (f * (int) m.layers.size() + b)] =
                            0.5f + 0.5f * (float) std::sin(0.07 * f + 0.9 * b);
        }

        engine = std::make_unique<sw::LoopEngine>();
        engine->prepare(scene.sampleRate);
        engine->seedRandom(2024);
        engine->publishedSound.store(sound.get());

        auto& s = settings;
        s.method = scene.method;
        s.voices = 32;
        s.unison = scene.unison;
        s.attack = 0.005;
        s.decay = 0.3;
        s.sustain = 0.7f;
        s.release = 0.5;
        s.fAttack = 0.01;
        s.fDecay = 0.4;
        s.fSustain = 0.5f;
        s.fRelease = 0.5;
        s.velocity = 0.5;
        s.volume = -12.0;
        s.phase = 0.5f;
        s.onset = 1.0f;
        s.steady = 1.0f;
        s.speed = 1.0;
        s.rootNote = scene.rootNote;
        s.filterOn = scene.filter;
        s.filterType = 0;
        s.filterSlope24 = true;
        s.cutoff = 3000.0;
        s.resonance = 0.4f;
        s.envAmount = 0.3f;
        s.keyTrack = 0.5f;
        s.analog = 0.4f;
        s.fluctuations = 0.5f;
        s.spread = 0.3f;
        s.lfos[0] = {0, 2.0, 0.0f, 0.0f, false, false, 0};
        s.lfos[1] = {1, 0.7, 0.01f, 0.0f, true, false, 0};
        s.lfos[2] = {5, 1.0, 0.0f, 0.0f, false, true, 11};

        // Eight routes: LFOs to cutoff, pan and PHASE, envelopes and controllers to levels and filter.
        const int sources[8] = {8, 9, 10, 7, 6, 5, 11, 3};
        const int targets[8] = {12, 26, 1, 13, 14, 3, 11, 5};
        for (int j = 0; j < 8; ++j)
        {
            auto& r = routes.routes[(size_t) j];
            r.source = sources[j];
            r.target = targets[j];
            r.depth = 0.2f;
            r.bipolar = j % 2 == 0;
            routes.hasRoute[(size_t) r.target] = true;
        }
        routes.count = 8;
        routes.version = 1;
        ranges.fill({0.0f, 100.0f});
        ranges[12] = {20.0f, 20000.0f};
        ranges[26] = {-100.0f, 100.0f};
        ranges[11] = {-96.0f, 12.0f};
        ranges[5] = {-100.0f, 100.0f};
        for (int t = 0; t < sw::mod::kNumTargets; ++t)
        {
            routes.range[(size_t) t] = &ranges[(size_t) t];
            routes.base[(size_t) t] = 0.5f;
        }
        s.modBlock = &routes;
        s.modMatrix = &matrix;

        out.setSize(2, scene.block);
        out.clear();
        engine->render(out, juce::MidiBuffer(), settings);
        juce::MidiBuffer chord;
        for (int k = 0; k < scene.notes; ++k)
        {
            const uint8_t noteOn[3] = {0x90, (uint8_t) std::clamp(scene.note + k, 0, 127), 100};
            chord.addEvent(noteOn, 3, 0);
        }
        out.clear();
        engine->render(out, chord, settings);
    }

    // Audio thread of the benchmark: one host block without MIDI.
    void block() noexcept
    {
        out.clear();
        engine->render(out, juce::MidiBuffer(), settings);
    }

    int activeVoices() const noexcept
    {
        int n = 0;
        for (const auto& v : engine->voiceSlots)
            n += v.active ? 1 : 0;
        return n;
    }

    EngineScene scene;
    std::shared_ptr<sw::LoopSet> sound;
    std::unique_ptr<sw::LoopEngine> engine;
    sw::EngineSettings settings;
    sw::mod::BlockRoutes routes;
    std::array<juce::NormalisableRange<float>, sw::mod::kNumTargets> ranges{};
    sw::WickModMatrix matrix;
    juce::AudioBuffer<float> out;
};

// Builds the scene, starts its notes and renders the warm-up (with `pool` as the engine's workers).
inline std::unique_ptr<EngineFixture> makeEngineFixture(const EngineScene& scene, sw::WickWorkerPool* pool = nullptr)
{
    auto f = std::make_unique<EngineFixture>(scene);
    f->engine->workers = pool;
    const int blocks = (int) (scene.warmUpSeconds * scene.sampleRate / scene.block);
    for (int i = 0; i < blocks; ++i)
        f->block();
    return f;
}

// Renders `seconds` of audio in the scene's host blocks, with `pool` as the engine's workers (null: all
// voices on this thread).
inline void renderSeconds(EngineFixture& f, double seconds, sw::WickWorkerPool* pool = nullptr)
{
    f.engine->workers = pool;
    const int blocks = std::max(1, (int) (seconds * f.scene.sampleRate / f.scene.block));
    for (int i = 0; i < blocks; ++i)
        f.block();
}
} // namespace sw::bench
