#include "../EngineFixture.h"
#include "engine/WickVoiceFilter.h"
#include "engine/WickWorkerPool.h"
#include "engine/WideVectors.h"
#include "making/LoopLayers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

// sw_scene_dump: renders fixed engine scenes (those of the voice benchmarks and variations that reach
// every stage of a voice: methods, unison, bends, onset, pan, each filter type and slope, releases) and
// the voice filter alone, and prints one line per scene: its name, the number of floats rendered and a
// 64-bit FNV-1a hash of their bytes. Two builds that print the same lines rendered the same bytes; with
// a folder argument the raw floats (channel 0 then 1 per block, native order) are written there too, one
// file per scene, for a byte-wise diff. Meant for refactors of the voice path: build before and after,
// compare the output. Each scene is rendered with every copy of the vector kernels the processor can run
// (the name's suffix: the voice filter's copy, then w or n for the voice path's eight- or four-float copy).
namespace sw::scenedump
{
struct Digest
{
    uint64_t hash = 1469598103934665603ull;
    uint64_t floats = 0;
    FILE* raw = nullptr;

    void add(const float* x, int n)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(x);
        for (size_t i = 0; i < sizeof(float) * (size_t) n; ++i)
        {
            hash ^= bytes[i];
            hash *= 1099511628211ull;
        }
        floats += (uint64_t) n;
        if (raw != nullptr)
            std::fwrite(x, sizeof(float), (size_t) n, raw);
    }
};

struct EngineCase
{
    std::string name;
    sw::bench::EngineScene scene;
    std::function<void(sw::EngineSettings&)> adjust;          // settings changed after the notes start
    std::function<void(int block, juce::MidiBuffer&)> events; // MIDI of each rendered block
    double seconds = 2.0;
    int workers = 0;                               // 0: all voices on this thread
    std::function<void(sw::LoopSet&)> layers = {}; // replaces the synthetic sound's layers before the notes
};

// Replaces every method's layers and PHASE twins, and the onset's layers, with layers the builder
// makes from seeded random recipes of unit band power: in stereo, or mono (no side), where a layer's two
// channels are equal. The same samples from two builds mean the built layers and the engine's reading
// of them are unchanged.
void layersFromRecipes(sw::LoopSet& sound, bool mono)
{
    sw::MakeWorkers workers(2, 8);
    juce::Random random(61);
    const auto spectrum = [&random](int n, bool silent)
    {
        sw::Spectrum s((size_t) n / 2 + 1);
        if (!silent)
            for (size_t k = 1; k + 1 < s.size(); ++k)
                s[k] = {random.nextFloat() - 0.5f, random.nextFloat() - 0.5f};
        return s;
    };
    const auto recipeFor = [&](int n, double rate, const std::vector<float>& lowHz, bool pair)
    {
        sw::LayerRecipe r;
        r.length = n;
        r.mid = spectrum(n, false);
        r.side = spectrum(n, mono);
        if (pair)
        {
            r.phaseMid = spectrum(n, false);
            r.phaseSide = spectrum(n, mono);
        }
        std::vector<double> edges(lowHz.begin(), lowHz.end());
        edges.push_back(rate / 2.0 + 1.0);
        r.firstBin = sw::bandStarts(n / 2 + 1, 0, n, rate, edges);
        for (const float low : lowHz)
            r.versions.push_back(sw::bandVersions(low, rate, n));
        r.powerOne = true;
        return r;
    };
    for (auto& m : sound.methods)
        if (m.available && !m.layers.empty())
        {
            m.recipe = recipeFor(m.length, m.sampleRate, m.bandLowHz, !m.phaseLayers.empty());
            sw::buildFromRecipe(m.recipe, m.layers, m.phaseLayers, workers);
        }
    if (sound.onset.available && !sound.onset.layers.empty())
    {
        auto& o = sound.onset;
        o.recipe = recipeFor(o.layers.front().buffers.front().getNumSamples(), sound.methods[1].sampleRate, o.bandLowHz,
                             false);
        o.length = o.recipe.length;
        std::vector<sw::LoopLayer> none;
        sw::buildFromRecipe(o.recipe, o.layers, none, workers, &o.gains);
    }
}

void renderEngineCase(const EngineCase& c, Digest& d)
{
    std::unique_ptr<sw::WickWorkerPool> pool;
    if (c.workers > 0)
    {
        pool = std::make_unique<sw::WickWorkerPool>();
        pool->startWorkers(c.scene.sampleRate, c.scene.block, c.workers);
        pool->setMinShare(0); // every chunk shared, however little its voices take
    }
    sw::bench::EngineFixture f(c.scene);
    if (c.layers)
        c.layers(*f.sound);
    f.engine->workers = pool.get();
    if (c.adjust)
        c.adjust(f.settings);
    const int blocks = (int) (c.seconds * c.scene.sampleRate / c.scene.block);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (c.events)
            c.events(b, midi);
        f.out.clear();
        f.engine->render(f.out, midi, f.settings);
        for (int ch = 0; ch < f.out.getNumChannels(); ++ch)
            d.add(f.out.getReadPointer(ch), f.out.getNumSamples());
    }
}

void addMessage(juce::MidiBuffer& midi, uint8_t a, uint8_t b, uint8_t c, int at)
{
    const uint8_t m[3] = {a, b, c};
    midi.addEvent(m, 3, at);
}

std::vector<EngineCase> engineCases()
{
    using sw::bench::EngineScene;
    std::vector<EngineCase> cases;
    auto scene = [](auto change)
    {
        EngineScene s;
        change(s);
        return s;
    };
    cases.push_back({"engine_32_voices_filter_on", scene([](EngineScene&) {}), {}, {}});
    cases.push_back({"engine_32_voices_filter_off", scene([](EngineScene& s) { s.filter = false; }), {}, {}});
    cases.push_back({"engine_4x8_unison_filter_on",
                     scene(
                         [](EngineScene& s)
                         {
                             s.notes = 4;
                             s.unison = 8;
                         }),
                     {},
                     {}});
    cases.push_back({"engine_4x8_unison_filter_off",
                     scene(
                         [](EngineScene& s)
                         {
                             s.notes = 4;
                             s.unison = 8;
                             s.filter = false;
                         }),
                     {},
                     {}});
    cases.push_back({"engine_32_voices_48_bands", scene([](EngineScene& s) { s.bands = 48; }), {}, {}});
    cases.push_back({"engine_96k_block_333",
                     scene(
                         [](EngineScene& s)
                         {
                             s.sampleRate = 96000.0;
                             s.block = 333;
                         }),
                     {},
                     {}});
    cases.push_back({"engine_static_extreme_transposition",
                     scene(
                         [](EngineScene& s)
                         {
                             s.method = 0;
                             s.notes = 8;
                             s.block = 256;
                             s.rootNote = 0;
                             s.note = 120;
                         }),
                     {},
                     {}});
    // Pitch moving under held notes: the wheel sweeps up and down, coarse and fine off zero, SNAP on.
    cases.push_back({"engine_bends_coarse_fine_snap", scene([](EngineScene& s) { s.notes = 8; }),
                     [](sw::EngineSettings& st)
                     {
                         st.coarse = 7.0;
                         st.fine = -23.0;
                         st.snap = true;
                         st.speed = 2.5;
                         st.pan = -0.4f;
                     },
                     [](int block, juce::MidiBuffer& midi)
                     {
                         const int bend = 8192 + (int) (8000.0 * std::sin(0.21 * block));
                         addMessage(midi, 0xE0, (uint8_t) (bend & 0x7F), (uint8_t) ((bend >> 7) & 0x7F), 17);
                     }});
    // Every method, filter type and slope in turn; notes start and end during the scene so onsets,
    // attacks and releases are all heard.
    for (int method = 0; method < 4; ++method)
        for (int type = 0; type < 4; ++type)
        {
            EngineCase c{"engine_method_" + std::to_string(method) + "_type_" + std::to_string(type),
                         scene(
                             [&](EngineScene& s)
                             {
                                 s.method = method;
                                 s.notes = 6;
                             }),
                         [type, method](sw::EngineSettings& st)
                         {
                             st.filterType = type;
                             st.filterSlope24 = method < 2;
                             st.resonance = 0.2f + 0.25f * (float) type;
                             st.sync = method == 3;
                             st.onset = 0.5f + 0.15f * (float) type;
                             st.steady = 1.0f - 0.2f * (float) type;
                             st.spread = 0.8f;
                         },
                         [](int block, juce::MidiBuffer& midi)
                         {
                             if (block % 20 == 5)
                                 addMessage(midi, 0x90, (uint8_t) (40 + block / 20), 70, 100);
                             if (block % 20 == 15)
                                 addMessage(midi, 0x80, (uint8_t) (40 + block / 20), 0, 300);
                         },
                         1.5};
            cases.push_back(std::move(c));
        }
    // A voice limit of 8 under a new note every few blocks: voices are taken over and fade out, and notes
    // end soon after they start.
    cases.push_back({"engine_voice_limit_8_takeovers", scene([](EngineScene& s) { s.notes = 4; }),
                     [](sw::EngineSettings& st) { st.voices = 8; },
                     [](int block, juce::MidiBuffer& midi)
                     {
                         const auto key = (uint8_t) (50 + (block * 7) % 24);
                         if (block % 3 == 0)
                             addMessage(midi, 0x90, key, (uint8_t) (40 + block % 80), block % 256);
                         if (block % 3 == 1)
                             addMessage(midi, 0x80, (uint8_t) (50 + ((block - 4) * 7 % 24 + 24) % 24), 0, 5);
                     }});
    cases.push_back({"engine_32_voices_on_2_workers", scene([](EngineScene&) {}), {}, {}, 1.0, 2});
    for (const int method : {0, 1})
        for (const bool mono : {false, true})
            cases.push_back(
                {std::string("engine_built_layers_method_") + std::to_string(method) + (mono ? "_mono" : "_stereo"),
                 scene([method](EngineScene& s) { s.method = method; }),
                 {},
                 {},
                 1.0,
                 0,
                 [mono](sw::LoopSet& sound) { layersFromRecipes(sound, mono); }});
    return cases;
}

// The voice filter alone: noise through a pair of voices' filters (processPair) and a single voice
// (process) with the cutoff sweeping 50 Hz to 15 kHz, for every type and slope.
void renderFilterCase(int type, bool slope24, Digest& d)
{
    constexpr double kRate = 48000.0;
    constexpr int kChunk = 256, kSamples = 48000;
    std::mt19937 random(7u + (unsigned) type);
    std::uniform_real_distribution<float> u(-0.8f, 0.8f);
    auto filters = std::make_unique<std::array<sw::WickVoiceFilter, 3>>();
    for (int v = 0; v < 3; ++v)
    {
        (*filters)[(size_t) v].prepare(kRate);
        (*filters)[(size_t) v].startVoice(v);
    }
    std::array<std::array<float, kChunk>, 6> x{};
    std::array<std::array<float, kChunk>, 2> cutoff{}, resonance{};
    for (int start = 0; start < kSamples; start += kChunk)
    {
        for (int i = 0; i < kChunk; ++i)
        {
            const double t = (double) (start + i) / kSamples;
            for (size_t k = 0; k < 2; ++k)
            {
                cutoff[k][(size_t) i] = (float) (50.0 * std::pow(300.0, 0.5 + 0.5 * std::sin(6.0 * t + 1.3 * k)));
                resonance[k][(size_t) i] = (float) (0.5 + 0.5 * std::sin(3.0 * t + 0.7 * k));
            }
            for (auto& c : x)
                c[(size_t) i] = u(random);
        }
        float* const ch[4] = {x[0].data(), x[1].data(), x[2].data(), x[3].data()};
        const float* const cut[2] = {cutoff[0].data(), cutoff[1].data()};
        const float* const res[2] = {resonance[0].data(), resonance[1].data()};
        const auto t = (sw::WickVoiceFilter::Type) type;
        sw::WickVoiceFilter::processPair((*filters)[0], (*filters)[1], ch, cut, res, kChunk, t, slope24);
        (*filters)[2].process(x[4].data(), x[5].data(), cut[0], res[1], kChunk, t, slope24);
        for (auto& c : x)
            d.add(c.data(), kChunk);
    }
}
} // namespace sw::scenedump

int main(int argc, char** argv)
{
    using namespace sw::scenedump;
    const std::string folder = argc > 1 ? argv[1] : "";
    auto run = [&](const std::string& name, auto render)
    {
        Digest d;
        if (!folder.empty())
            d.raw = std::fopen((folder + "/" + name + ".f32").c_str(), "wb");
        render(d);
        if (d.raw != nullptr)
            std::fclose(d.raw);
        std::printf("%-40s %10llu %016llx\n", name.c_str(), (unsigned long long) d.floats, (unsigned long long) d.hash);
        std::fflush(stdout);
    };
    juce::ScopedNoDenormals noDenormals;
    // Every copy of the vector kernels this processor can run, widest first: the voice path's four- and
    // eight-float copies and the voice filter's copies (see WideVectors.h, WickVoiceFilter::limitCopy).
    std::vector<int> done;
    for (const int widest : {2, 1, 0})
    {
        sw::simd::allowWideVectors(widest > 0);
        sw::WickVoiceFilter::limitCopy(std::max(widest, 1));
        const int copy = sw::WickVoiceFilter::copyInUse();
        if (std::find(done.begin(), done.end(), copy) != done.end())
            continue;
        done.push_back(copy);
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "@%d%c", copy, sw::simd::wideVectors() ? 'w' : 'n');
        for (const auto& c : engineCases())
            run(c.name + suffix, [&](Digest& d) { renderEngineCase(c, d); });
        for (int type = 0; type < 4; ++type)
            for (int slope = 0; slope < 2; ++slope)
                run("filter_type_" + std::to_string(type) + (slope != 0 ? "_24dB" : "_12dB") + suffix,
                    [&](Digest& d) { renderFilterCase(type, slope != 0, d); });
    }
    sw::simd::allowWideVectors(true);
    sw::WickVoiceFilter::limitCopy(2);
    return 0;
}
