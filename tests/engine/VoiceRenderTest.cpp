#include "../../bench/EngineFixture.h" // the 32-voice scene of the benchmarks
#include "SyntheticLoopSet.h"
#include "engine/LoopEngine.h"
#include "engine/WideVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// The voice renderer through the engine's block call: pitch, version and row, aliasing, the fill skip,
// the onset hand-over, start delay, pan, PHASE, chunking, output channels, lanes, movement sync, the
// display data and the snapshot.
namespace
{
using sw::LoopEngine;
using sw::testing::Partial;

constexpr double kRate = 48000.0;
constexpr int kLength = 8192;
constexpr double kPi = 3.14159265358979323846;

struct Event
{
    int at;
    std::vector<uint8_t> bytes;
};
Event on(int at, int note, int channel = 1)
{
    return {at, {(uint8_t) (0x90 | (channel - 1)), (uint8_t) note, 100}};
}
Event off(int at, int note)
{
    return {at, {0x80, (uint8_t) note, 0}};
}

// A sound whose every method plays `partials` (moving methods as one band with a flat envelope), no
// onset.
std::shared_ptr<sw::LoopSet> partialsSound(const std::vector<Partial>& partials, int versions, double rootHz = 440.0)
{
    sw::testing::SyntheticSound design;
    design.onset = false;
    design.bands = 1;
    design.versions = versions;
    auto set = sw::testing::makeSyntheticLoopSet(design);
    for (auto& m : set->methods)
    {
        m.layers = {sw::testing::partialsLayer(partials, kLength, versions)};
        m.rootHz = rootHz;
        m.bandLowHz = {0.0f};
    }
    return set;
}

// A prepared engine at 48 kHz playing one sound, with plain settings: no envelope shaping to speak of,
// velocity insensitive, filter off, steady and onset at full level. Output is collected per channel.
struct Rig
{
    explicit Rig(std::shared_ptr<sw::LoopSet> s, int64_t seed = 7) : sound(std::move(s))
    {
        engine = std::make_unique<LoopEngine>();
        engine->prepare(kRate);
        engine->seedRandom(seed);
        settings.method = 0;
        settings.voices = 32;
        settings.unison = 1;
        settings.attack = 0.0;
        settings.decay = 0.1;
        settings.sustain = 1.0f;
        settings.release = 0.5;
        settings.fAttack = 0.0;
        settings.fDecay = 0.1;
        settings.fSustain = 1.0f;
        settings.fRelease = 0.5;
        settings.velocity = 0.0;
        settings.volume = 0.0;
        settings.onset = 1.0f;
        settings.steady = 1.0f;
        settings.rootNote = 69;
        settings.cutoff = 20000.0;
        engine->publishedSound.store(sound.get());
        run({}, 64);
        clear();
    }

    void run(const std::vector<Event>& events, int samples, int channels = 2)
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent(e.bytes.data(), (int) e.bytes.size(), e.at);
        juce::AudioBuffer<float> out(channels, samples);
        out.clear();
        engine->render(out, midi, settings);
        if ((int) channel.size() < channels)
            channel.resize((size_t) channels);
        for (int c = 0; c < channels; ++c)
            channel[(size_t) c].insert(channel[(size_t) c].end(), out.getReadPointer(c),
                                       out.getReadPointer(c) + samples);
    }

    // Renders `samples` in host blocks of `block`.
    void play(int samples, int block = 512)
    {
        for (int done = 0; done < samples; done += block)
            run({}, std::min(block, samples - done));
    }

    void clear() { channel.assign(2, {}); }

    // Lets changed settings pass their block ramp and 10 ms smoother before a note starts.
    void settle()
    {
        play(9600);
        clear();
    }
    const std::vector<float>& left() const { return channel[0]; }
    const std::vector<float>& right() const { return channel[1]; }

    const LoopEngine::Voice* voiceOf(int note) const
    {
        for (const auto& v : engine->voiceSlots)
            if (v.active && v.note == note)
                return &v;
        return nullptr;
    }

    std::unique_ptr<LoopEngine> engine;
    sw::EngineSettings settings;
    std::shared_ptr<sw::LoopSet> sound;
    std::vector<std::vector<float>> channel{2};
};

// Frequency from the rising zero crossings of x[from..to), interpolated between samples.
double measuredHz(const std::vector<float>& x, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

// Least-squares fit of a sine of known frequency to x[from..to); returns {line rms, residual rms}.
std::pair<double, double> fitLine(const std::vector<float>& x, size_t from, size_t to, double hz)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * kPi * hz * (double) i / kRate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double line = 0, rest = 0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * kPi * hz * (double) i / kRate;
        const double y = a * std::sin(w) + b * std::cos(w);
        line += y * y;
        rest += (x[i] - y) * (x[i] - y);
    }
    const double count = (double) (to - from);
    return {std::sqrt(line / count), std::sqrt(rest / count)};
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt(sum / (double) (to - from));
}

double db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

// `blocks` of the fixture's blocks, both channels of each one after the other.
std::vector<float> blocksOf(sw::bench::EngineFixture& f, int blocks)
{
    std::vector<float> out;
    const int n = f.scene.block;
    for (int block = 0; block < blocks; ++block)
    {
        f.block();
        for (int ch = 0; ch < 2; ++ch)
            out.insert(out.end(), f.out.getReadPointer(ch), f.out.getReadPointer(ch) + n);
    }
    return out;
}

// Hz of a whole-cycle partial in a loop of kLength samples at 48 kHz.
double partialHz(int cycles)
{
    return cycles * kRate / kLength;
}

//==================================================================================================
// Pitch

TEST(VoiceRender, TransposesByWholeSemitonesWithinOneCent)
{
    const int cycles = 75; // 439.45 Hz
    for (const int offset : {-12, -7, 7, 12})
    {
        Rig rig(partialsSound({{cycles}}, 3));
        rig.run({on(0, 69 + offset)}, 512);
        rig.play(24000);
        const double expected = partialHz(cycles) * std::exp2(offset / 12.0);
        EXPECT_NEAR(cents(measuredHz(rig.left(), 2048, rig.left().size()), expected), 0.0, 1.0) << offset;
    }
}

TEST(VoiceRender, RootComesFromTheNameHintThenTheMeasuredPitchAndSnapKeepsOtherPitchClasses)
{
    struct Case
    {
        bool rootAuto, snap;
        int hint;
        double semitonesUp; // of note 62 over the layer's own pitch
    };
    // rootHz 259 Hz is nearest to note 60; the hint 62 is another pitch class, so snap leaves it alone.
    const Case cases[] = {
        {true, false, 62, 0.0}, {true, true, 62, 0.0}, {true, false, -1, 2.0}, {false, false, 62, -7.0}};
    const int cycles = 44; // 257.8 Hz
    for (const auto& c : cases)
    {
        Rig rig(partialsSound({{cycles}}, 3, 259.0));
        rig.settings.rootAuto = c.rootAuto;
        rig.settings.snap = c.snap;
        rig.settings.nameRootNote = c.hint;
        rig.run({on(0, 62)}, 512);
        rig.play(24000);
        const double expected = partialHz(cycles) * std::exp2(c.semitonesUp / 12.0);
        EXPECT_NEAR(cents(measuredHz(rig.left(), 2048, rig.left().size()), expected), 0.0, 1.0)
            << c.rootAuto << c.snap << c.hint;
    }
}

TEST(VoiceRender, PeakStepChoosesVersionAndRow)
{
    struct Case
    {
        double peak;
        int versions, version, row;
    };
    const Case cases[] = {{3.2, 4, 1, 29}, {1.0, 6, 0, 0},   {0.5, 6, 0, 0},
                          {2.0, 1, 0, 43}, {64.0, 6, 5, 43}, {1e300, 6, 5, 127}};
    for (const auto& c : cases)
    {
        const auto choice = LoopEngine::chooseVersion(c.peak, c.versions);
        EXPECT_EQ(choice.version, c.version) << c.peak;
        EXPECT_EQ(choice.row, c.row) << c.peak;
    }
}

TEST(VoiceRender, TwoOctavesUpKeepsAliasesBelowMinus60Db)
{
    // 0.1 and 0.6 of the loop's Nyquist frequency; at +24 semitones the second lies far above the
    // output's Nyquist frequency and must vanish, with one version (sinc row) as with six (versions).
    const int low = 410, high = 2458;
    for (const int versions : {1, 6})
    {
        Rig lowRig(partialsSound({{low}}, versions));
        lowRig.run({on(0, 69 + 24)}, 512);
        lowRig.play(8192);
        const auto [line, rest] = fitLine(lowRig.left(), 4096, lowRig.left().size(), partialHz(low) * 4.0);
        EXPECT_LT(db(rest / line), -60.0) << versions;

        Rig highRig(partialsSound({{high}}, versions));
        highRig.run({on(0, 69 + 24)}, 512);
        highRig.play(8192);
        EXPECT_LT(db(rms(highRig.left(), 4096, highRig.left().size()) / line), -60.0) << versions;
    }
}

TEST(VoiceRender, ExtremeStepStaysFiniteAndTheFillSkipChangesNothing)
{
    std::vector<std::vector<float>> outputs;
    for (const bool skip : {true, false})
    {
        Rig rig(partialsSound({{75}, {400, 0.2f}}, 3));
        rig.engine->fillSkip = skip;
        rig.settings.rootNote = 0;
        rig.settings.coarse = 24.0;
        rig.settings.mpeBendRange = 48.0;
        const Event bendUp{0, {0xe1, 0x7f, 0x7f}}; // channel 2, 8191/8192 up
        rig.run({bendUp, on(0, 127, 2)}, 512);
        rig.play(1536);
        for (const float x : rig.left())
            ASSERT_TRUE(std::isfinite(x));
        outputs.push_back(rig.left());
    }
    EXPECT_GT(rms(outputs[0], 0, outputs[0].size()), 0.0);
    EXPECT_EQ(outputs[0], outputs[1]);
}

//==================================================================================================
// Onset, start delay, pan and PHASE

double largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    double largest = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        largest = std::max(largest, (double) std::abs(x[i] - x[i - 1]));
    return largest;
}

// The band mix, the sinc reads, the pan and the control passes have eight-float copies for processors
// that have them; they must give exactly the samples of the four-float copies (the full scene: 32 voices,
// 23 bands with PHASE twins, onset, fluctuations, drift, filter; then with the pitch bent every block, so
// the steps glide across each chunk).
TEST(VoiceRender, EightFloatCopiesGiveTheSamplesOfTheFourFloatOnes)
{
    if (!sw::simd::wideVectors())
        GTEST_SKIP() << "this processor has no eight-float registers";
    for (const bool bending : {false, true})
    {
        std::vector<std::vector<float>> outputs;
        for (const bool wide : {true, false})
        {
            sw::simd::allowWideVectors(wide);
            sw::bench::EngineScene scene;
            scene.warmUpSeconds = 0.0;
            auto f = sw::bench::makeEngineFixture(scene);
            std::vector<float> out;
            for (int block = 0; block < 40; ++block)
            {
                juce::MidiBuffer midi;
                if (bending)
                {
                    const int value = 8192 + (int) (6000.0 * std::sin(0.3 * block));
                    const uint8_t bend[3] = {0xe0, (uint8_t) (value & 0x7f), (uint8_t) (value >> 7)};
                    midi.addEvent(bend, 3, 100);
                }
                f->out.clear();
                f->engine->render(f->out, midi, f->settings);
                for (int c = 0; c < 2; ++c)
                    out.insert(out.end(), f->out.getReadPointer(c), f->out.getReadPointer(c) + scene.block);
            }
            outputs.push_back(std::move(out));
        }
        sw::simd::allowWideVectors(true);
        EXPECT_GT(rms(outputs[0], 0, outputs[0].size()), 0.01) << bending;
        EXPECT_EQ(outputs[0], outputs[1]) << bending;
    }
}

// Onset-free chunks of a moving method cut their runs in one pass; the sample-by-sample runs must give
// exactly the same samples (the full scene: the onset first, then runs by law across frames, band wraps
// and fluctuations, with and without the fill skip and the filter).
TEST(VoiceRender, WholeRunsGiveTheSamplesOfTheSampleBySampleRuns)
{
    struct Case
    {
        bool filter, fillSkip;
        int bands;
    };
    const Case cases[] = {{true, true, 23}, {false, false, 23}, {false, true, 48}};
    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> outputs;
        for (const bool whole : {true, false})
        {
            sw::bench::EngineScene scene;
            scene.warmUpSeconds = 0.0;
            scene.filter = c.filter;
            scene.bands = c.bands;
            auto f = sw::bench::makeEngineFixture(scene);
            f->engine->wholeRuns = whole;
            f->engine->fillSkip = c.fillSkip;
            outputs.push_back(blocksOf(*f, 40));
        }
        EXPECT_GT(rms(outputs[0], 0, outputs[0].size()), 0.01) << c.filter << c.fillSkip << c.bands;
        EXPECT_EQ(outputs[0], outputs[1]) << c.filter << c.fillSkip << c.bands;
    }
}

// A run's bands mixed all at once, their twins left unread while PHASE is 0, give exactly the samples of
// the bands mixed one after another with every twin read: PHASE and FLUCTUATIONS on and off (each picks
// its own form of the mix), PHASE 0 moved by an LFO's route, the sample-by-sample runs too, and 48 bands.
TEST(VoiceRender, BandsMixedAllAtOnceGiveTheSamplesOfBandByBand)
{
    struct Case
    {
        float phase, fluctuations;
        bool routes, wholeRuns;
        int bands;
    };
    const Case cases[] = {{0.0f, 0.0f, false, true, 23}, {0.0f, 0.5f, false, true, 23}, {0.5f, 0.0f, false, true, 23},
                          {0.0f, 0.5f, true, true, 23},  {0.5f, 0.5f, true, false, 23}, {0.0f, 0.0f, false, false, 48}};
    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> outputs;
        for (const bool across : {true, false})
        {
            sw::bench::EngineScene scene;
            scene.warmUpSeconds = 0.0;
            scene.filter = false;
            scene.bands = c.bands;
            scene.notes = 8; // each voice mixes its own bands: a few keys show what 32 would
            auto f = sw::bench::makeEngineFixture(scene);
            f->settings.phase = c.phase;
            f->settings.fluctuations = c.fluctuations;
            if (!c.routes)
                f->settings.modBlock = nullptr;
            f->engine->acrossBands = across;
            f->engine->wholeRuns = c.wholeRuns;
            outputs.push_back(blocksOf(*f, 40));
        }
        EXPECT_GT(rms(outputs[0], 0, outputs[0].size()), 0.01) << c.phase << c.fluctuations << c.routes << c.bands;
        EXPECT_EQ(outputs[0], outputs[1]) << c.phase << c.fluctuations << c.routes << c.wholeRuns << c.bands;
    }
}

TEST(VoiceRender, OnsetHandsOverToTheLoopWithoutAStep)
{
    // The onset plays the loop's sine a quarter cycle ahead, so a hard switch would jump by the level.
    auto set = partialsSound({{75}}, 3);
    auto& o = set->onset;
    o.available = true;
    o.numFrames = 8;
    o.taperFrames = 4;
    o.frameSeconds = 0.005;
    o.length = kLength;
    o.layers = {sw::testing::partialsLayer({{75, 0.5f, kPi / 2.0}}, kLength, 3)};
    o.bandLowHz = {0.0f};
    o.gains.assign(8, 1.0f);
    o.shape.assign(8, 0.0f);
    Rig rig(set);
    rig.settings.method = 1; // moving, one band
    rig.run({on(0, 69)}, 512);
    rig.play(24000);
    const auto& x = rig.left();
    const double steady = largestStep(x, 12000, 24000);
    EXPECT_GT(steady, 0.0);
    EXPECT_LE(largestStep(x, 0, 6000), 1.5 * steady);
    EXPECT_GT(rms(x, 0, 960), 0.1); // the onset sounds from the start
}

TEST(VoiceRender, StartDelayIsSilenceOverWholeChunks)
{
    Rig rig(partialsSound({{75}}, 3));
    rig.settings.fluctuations = 1.0f;
    int delay = 0;
    for (int note = 40; note < 90 && delay < 600; ++note)
    {
        rig.run({{0, {0xb0, 123, 0}}}, 1024);
        rig.clear();
        rig.run({on(0, note)}, 256);
        delay = rig.voiceOf(note) != nullptr ? rig.voiceOf(note)->startDelay : 0;
    }
    ASSERT_GE(delay, 600);
    const auto& outputs = rig.engine->outputs;
    rig.run({}, 256); // samples 256..511 of the delay
    int voice = 0;
    while (!rig.engine->voiceSlots[(size_t) voice].active || rig.engine->voiceSlots[(size_t) voice].fading)
        ++voice;
    EXPECT_EQ(outputs[(size_t) voice].count, 256);
    EXPECT_EQ(rms(rig.left(), 0, 512), 0.0);
    rig.play(2048);
    EXPECT_GT(rms(rig.left(), (size_t) delay + 200, rig.left().size()), 0.05);
}

TEST(VoiceRender, PanAtLeftGivesChannelZeroTimesRootTwoAndChannelOneSilence)
{
    Rig centre(partialsSound({{75}}, 3)), left(partialsSound({{75}}, 3));
    left.settings.pan = -1.0f;
    for (auto* rig : {&centre, &left})
    {
        rig->settle();
        rig->run({on(0, 69)}, 512);
        rig->play(2048);
    }
    ASSERT_GT(rms(centre.left(), 0, 2560), 0.1);
    for (size_t i = 0; i < 2560; ++i)
    {
        ASSERT_NEAR(left.left()[i], std::sqrt(2.0f) * centre.left()[i], 1e-5f);
        ASSERT_NEAR(left.right()[i], 0.0f, 1e-6f);
        ASSERT_EQ(centre.left()[i], centre.right()[i]);
    }
}

TEST(VoiceRender, PhaseTwinAddsNothingAtZeroAndItsSignalAtOne)
{
    auto withTwin = partialsSound({{75}}, 3);
    for (auto& m : withTwin->methods)
        m.phaseLayers = {sw::testing::partialsLayer({{200, 0.3f}}, kLength, 3)};
    Rig plain(partialsSound({{75}}, 3)), twinOff(withTwin), twinOn(withTwin);
    twinOn.settings.phase = 1.0f;
    for (auto* rig : {&plain, &twinOff, &twinOn})
    {
        rig->run({on(0, 69)}, 512);
        rig->play(4096);
    }
    EXPECT_EQ(plain.left(), twinOff.left());
    const auto [line, rest] = fitLine(twinOn.left(), 1024, twinOn.left().size(), partialHz(200));
    EXPECT_NEAR(line, 0.3 / std::sqrt(2.0), 0.02);
}

//==================================================================================================
// Chunks, channels and lanes

TEST(VoiceRender, BlocksAreCutIntoChunksOfAtMost256)
{
    Rig rig(partialsSound({{75}}, 3));
    rig.run({on(0, 69)}, 600);
    EXPECT_EQ(rig.engine->context.start, 512);
    EXPECT_EQ(rig.engine->context.n, 88);
    rig.run({}, 512);
    EXPECT_EQ(rig.engine->context.start, 256);
    EXPECT_EQ(rig.engine->context.n, 256);
}

TEST(VoiceRender, BeatSplitStartsAChunkAtTheBoundaryWithTheFlag)
{
    sw::testing::SyntheticSound design;
    design.onset = false;
    auto set = sw::testing::makeSyntheticLoopSet(design);
    Rig rig(set);
    sw::mod::BlockRoutes routes;
    juce::NormalisableRange<float> range{-4.0f, 4.0f};
    routes.routes[0].source = sw::mod::Src::modWheel;
    routes.routes[0].target = sw::mod::movementTarget;
    routes.count = 1;
    routes.version = 2;
    routes.hasRoute[sw::mod::movementTarget] = true;
    routes.base[sw::mod::movementTarget] = 0.5f;
    routes.range[sw::mod::movementTarget] = &range;
    rig.settings.modBlock = &routes;
    rig.settings.method = 1;
    rig.settings.sync = true;
    rig.settings.syncLength = 4;
    rig.settings.hostBpm = 120.0;
    rig.settings.playing = true;
    rig.settings.hasPosition = true;
    // 120 bpm at 48 kHz: 1/24000 quarter note per sample; the next beat is 300 samples away.
    rig.settings.ppqPosition = 7.0 - 300.0 / 24000.0;
    rig.run({on(0, 69)}, 512);
    EXPECT_EQ(rig.engine->context.start, 300);
    EXPECT_EQ(rig.engine->context.n, 212);
    EXPECT_TRUE(rig.engine->context.beatStarts);
}

TEST(VoiceRender, MonoGetsTheMeanAndChannelsAboveTwoGetNothing)
{
    auto set = partialsSound({{75}}, 3);
    Rig stereo(set), mono(set), six(set);
    for (auto* rig : {&stereo, &mono, &six})
    {
        rig->settings.pan = -0.5f;
        rig->settle();
    }
    stereo.run({on(0, 69)}, 1024, 2);
    mono.run({on(0, 69)}, 1024, 1);
    six.run({on(0, 69)}, 1024, 6);
    ASSERT_GT(rms(stereo.left(), 0, 1024), 0.1);
    for (size_t i = 0; i < 1024; ++i)
    {
        ASSERT_FLOAT_EQ(mono.left()[i], 0.5f * (stereo.left()[i] + stereo.right()[i]));
        ASSERT_EQ(six.left()[i], stereo.left()[i]);
        ASSERT_EQ(six.right()[i], stereo.right()[i]);
        for (size_t c = 2; c < 6; ++c)
            ASSERT_EQ(six.channel[c][i], 0.0f);
    }
}

TEST(VoiceRender, AChangedSettingRampsAcrossTheWholeHostBlock)
{
    Rig rig(partialsSound({{75}}, 3));
    rig.run({}, 512);
    rig.settings.steady = 0.5f;
    rig.run({}, 512); // two chunks
    // The ramp target at the block's last sample is the new value; the smoother follows it, so after a
    // 512-sample ramp through a 10 ms one-pole the lane sits a little above it.
    const double c = 1.0 - std::exp(-1.0 / (0.01 * kRate));
    double s = 1.0;
    for (int j = 0; j < 512; ++j)
        s += (1.0 + (0.5 - 1.0) * (j + 1) / 512.0 - s) * c;
    EXPECT_NEAR(rig.engine->lanes[LoopEngine::laneSteady][255], s, 1e-6);
    EXPECT_GT(rig.engine->lanes[LoopEngine::laneSteady][255], 0.5f);
}

//==================================================================================================
// Movement sync, sound switch, display data

TEST(VoiceRender, SyncedMovementFollowsTheClockWithinOneFrame)
{
    sw::testing::SyntheticSound design;
    design.onset = false;
    design.frames = 16;
    auto set = sw::testing::makeSyntheticLoopSet(design);
    Rig rig(set);
    rig.settings.method = 1;
    rig.settings.sync = true;
    rig.settings.syncLength = 4; // "1 BAR"
    rig.settings.hostBpm = 120.0;
    rig.settings.barQuarters = 4.0;
    rig.settings.playing = true;
    rig.settings.hasPosition = true;
    double ppq = 0.0;
    const auto* voice = &rig.engine->voiceSlots[0];
    for (int block = 0; block < 200; ++block)
    {
        rig.settings.ppqPosition = ppq;
        rig.run(block == 0 ? std::vector<Event>{on(0, 69)} : std::vector<Event>{}, 512);
        ppq += 512.0 / 24000.0;
        if (ppq < 1.0)
            continue;
        const double clockFrame = std::fmod(ppq / 4.0, 1.0) * 16.0;
        double e = voice->framePosition - clockFrame;
        e -= 16.0 * std::round(e / 16.0);
        ASSERT_LE(std::abs(e), 1.0) << block;
    }
    EXPECT_GE(voice->movementCycles, 1);
}

TEST(VoiceRender, StolenVoiceEndingDuringASwitchRecordsItsNote)
{
    Rig rig(partialsSound({{75}}, 3));
    rig.settings.voices = 1;
    rig.run({on(0, 60), on(100, 62)}, 128); // 62 waits on the fading voice of 60
    auto next = partialsSound({{80}}, 3);
    rig.engine->publishedSound.store(next.get());
    rig.run({}, 2048);
    EXPECT_EQ(rig.engine->playingSound.load(), next.get());
    const auto* v = rig.voiceOf(62);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(rig.voiceOf(60), nullptr);
    rig.engine->publishedSound.store(rig.sound.get());
    rig.run({}, 2048); // let the engine leave `next` before it is freed
}

TEST(VoiceRender, LeadVoiceBandGainsFilterAndSnapshotReachTheEditor)
{
    sw::testing::SyntheticSound design;
    design.onset = false;
    design.bands = 3;
    auto set = sw::testing::makeSyntheticLoopSet(design);
    Rig rig(set);
    rig.settings.method = 1;
    rig.settings.filterOn = true;
    rig.settings.resonance = 0.3f;
    rig.settle();
    rig.run({on(0, 57), on(10, 64)}, 512);
    const auto& e = *rig.engine;
    EXPECT_TRUE(e.liveBands.freshPrevious.load());
    EXPECT_EQ(e.liveBands.count.load(), 3);
    EXPECT_NEAR(e.liveBands.left[1].load(), 1.0f / 3.0f, 1e-6f);
    EXPECT_TRUE(e.liveFilter.freshPrevious.load());
    EXPECT_NEAR(e.liveFilter.resonance.load(), 0.3f, 1e-6f);
    EXPECT_GT(e.liveFilter.cutoffHz.load(), 1000.0f);

    sw::VoiceSnapshot shot;
    ASSERT_TRUE(e.readSnapshot(shot));
    EXPECT_TRUE(shot.anyPlaying());
    int held = 0;
    for (const auto& k : shot.keys)
        if (k.state == 1)
        {
            ++held;
            EXPECT_TRUE(k.note == 57 || k.note == 64);
            EXPECT_EQ(k.method, 1);
            EXPECT_EQ(k.onsetSeconds, -1.0f);
            EXPECT_GT(k.ageSeconds, 0.0f);
            EXPECT_GT(k.loopPosition, 0.0f);
        }
    EXPECT_EQ(held, 2);

    rig.run({off(0, 57), off(0, 64)}, 512);
    ASSERT_TRUE(e.readSnapshot(shot));
    for (const auto& k : shot.keys)
        EXPECT_NE(k.state, 1);
}

TEST(VoiceRender, BadFrameDataPlaysStaticAndStaysFinite)
{
    struct Case
    {
        double frameSeconds;
        int frames;
    };
    const Case cases[] = {{0.0, 16}, {-0.01, 16}, {std::nan(""), 16}, {1e-300, 16}, {0.01, 1}};
    for (const auto& c : cases)
    {
        sw::testing::SyntheticSound design;
        design.frames = c.frames;
        auto set = sw::testing::makeSyntheticLoopSet(design);
        set->methods[1].frameSeconds = c.frameSeconds;
        set->onset.frameSeconds = c.frameSeconds;
        Rig rig(set);
        rig.settings.method = 1;
        rig.settings.speed = 16.0;
        rig.run({on(0, 69)}, 512);
        rig.play(4096);
        for (const float x : rig.left())
            ASSERT_TRUE(std::isfinite(x)) << c.frameSeconds;
        EXPECT_GT(rms(rig.left(), 0, rig.left().size()), 0.01) << c.frameSeconds;
        EXPECT_TRUE(std::isfinite(rig.voiceOf(69)->framePosition));
    }
}
} // namespace
