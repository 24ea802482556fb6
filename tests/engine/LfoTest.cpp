/*
 * Checks the LFO functions by themselves: configure limits the settings and turns them into
 * per-sample values, which then drive a per-voice or a global state chunk by chunk. For a voice
 * the order is startVoice, voiceValue for the chunk at hand, then advanceVoice past it. The global
 * state goes through reset, beginChunk, which sets phase and output, and endChunk, which moves the
 * phase on when the LFO runs free.
 */
#include "engine/Lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace lfo = sw::lfo;

constexpr double kRate = 48000.0;
constexpr int kQuarter = 11; // "1/4" in kBeatDivisions

// Takes fade before smooth, while configure takes smooth first, so the two cross over here. Sync
// is off, which leaves the beat division and the tempo without effect on the rate.
lfo::Config freeLfo(int wave, double hz, float fade = 0.0f, float smooth = 0.0f)
{
    return lfo::configure(wave, hz, smooth, fade, false, false, 0, kRate, 120.0);
}

TEST(Lfo, ConfigurationLawLimitsRateFadeAndSmoothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* what;
        double rateHz;
        // smooth is in seconds and fade in percent: 100 means 2 s when free and 4 quarter notes
        // when synced, so 50 at 120 bpm is 2 x 0.5 = 1 s.
        float smooth, fade;
        bool sync;
        double bpm;
        double cyclesPerSecond, fadeSeconds;
    } cases[] = {
        {"rate 200 Hz is limited to 120", 200.0, 0.0f, 0.0f, false, 120.0, 120.0, 0.0},
        {"rate 0 is raised to 0.01", 0.0, 0.0f, 0.0f, false, 120.0, 0.01, 0.0},
        {"a NaN rate is 0.01", std::nan(""), 0.0f, 0.0f, false, 120.0, 0.01, 0.0},
        {"free fade 100 % lasts 2 s", 1.0, 0.0f, 100.0f, false, 120.0, 1.0, 2.0},
        {"fade beyond 100 % is 100 %", 1.0, 0.0f, 250.0f, false, 120.0, 1.0, 2.0},
        {"a negative or NaN fade is none", 1.0, 0.0f, -5.0f, false, 120.0, 1.0, 0.0},
        {"NaN fade", 1.0, 0.0f, nan, false, 120.0, 1.0, 0.0},
        {"synced 1/4 at 120 bpm lasts 0.5 s, fade 4 quarters", 5.0, 0.0f, 100.0f, true, 120.0, 2.0, 2.0},
        {"synced fade 100 % at 90 bpm is 4 quarter notes", 5.0, 0.0f, 100.0f, true, 90.0, 1.5, 4.0 * 60.0 / 90.0},
        {"tempo 0 counts as 120 bpm", 5.0, 0.0f, 50.0f, true, 0.0, 2.0, 1.0},
    };
    for (const auto& c : cases)
    {
        const lfo::Config cfg =
            lfo::configure(lfo::sine, c.rateHz, c.smooth, c.fade, false, c.sync, kQuarter, kRate, c.bpm);
        // rate is in cycles per sample and fadeLength in samples; the tolerance scales with the
        // rate so that 0.01 Hz is checked as strictly as 120.
        EXPECT_NEAR(cfg.rate * kRate, c.cyclesPerSecond, 1e-6 * c.cyclesPerSecond) << c.what;
        EXPECT_NEAR(cfg.fadeLength / kRate, c.fadeSeconds, 1e-5) << c.what;
    }
    // 5 ms are 240 samples, and the follower keeps exp(-1/240), about 0.9958, of its distance per
    // sample.
    EXPECT_FLOAT_EQ(freeLfo(0, 1.0, 0.0f, 0.005f).smooth, (float) std::exp(-1.0 / 240.0));
    EXPECT_EQ(freeLfo(0, 1.0, 0.0f, 0.0f).smooth, 0.0f);
    EXPECT_EQ(freeLfo(0, 1.0, 0.0f, nan).smooth, 0.0f);
    EXPECT_FLOAT_EQ(freeLfo(0, 1.0, 0.0f, 5.0f).smooth, (float) std::exp(-1.0 / kRate)) << "at most 1 s";
    EXPECT_EQ(freeLfo(9, 1.0).wave, lfo::randomGlide);
    EXPECT_EQ(freeLfo(-3, 1.0).wave, lfo::sine);
    EXPECT_NEAR(lfo::freeRate(500.0, 0.0) * 44100.0, 120.0, 1e-9) << "no rate counts as 44100 Hz";
}

TEST(Lfo, WavesHaveTheirShapes)
{
    const struct
    {
        int wave;
        double x;
        float value;
    } cases[] = {
        {lfo::sine, 0.25, 1.0f},
        {lfo::sine, 0.75, -1.0f},
        {lfo::triangle, 0.0, 0.0f},
        {lfo::triangle, 0.25, 1.0f},
        {lfo::triangle, 0.75, -1.0f},
        {lfo::saw, 0.0, -1.0f},
        {lfo::saw, 0.75, 0.5f},
        {lfo::ramp, 0.25, 0.5f},
        {lfo::square, 0.49, 1.0f},
        {lfo::square, 0.5, -1.0f},
        {lfo::sampleHold, 0.9, 0.2f},
        {lfo::randomGlide, 0.25, 0.35f},
        {42, 0.5, 0.0f},
    };
    // The last two arguments are the current and the next random value. Sample and hold shows the
    // current 0.2 even at phase 0.9, the glide gives 0.2 + 0.25 x 0.6 = 0.35, and the unknown wave
    // 42 gives 0.
    for (const auto& c : cases)
        EXPECT_NEAR(lfo::waveValue(c.wave, c.x, 0.2f, 0.8f), c.value, 1e-6f) << c.wave << " at " << c.x;
}

TEST(Lfo, VoiceSeedRepeatsForAVoiceAndStampAndTheGlobalResetMatchesTheEngineDefaults)
{
    lfo::VoiceState a, b, c;
    lfo::startVoice(a, 4, 17, 1, true);
    lfo::startVoice(b, 4, 17, 1, true);
    lfo::startVoice(c, 4, 18, 1, true);
    EXPECT_EQ(a.random, b.random);
    EXPECT_EQ(a.current, b.current);
    EXPECT_NE(a.random, c.random);
    EXPECT_EQ(a.fadeGain, 0.0f);
    EXPECT_EQ(a.phase, 0.0);
    // The S&H value a retriggered LFO shows at phase 0 before any voice starts.
    const float engineValues[] = {-0.24106714f, -0.92697465f, 0.38905528f};
    for (int i = 0; i < lfo::kNumLfos; ++i)
    {
        lfo::GlobalState g;
        g.reset(i);
        EXPECT_NEAR(g.current, engineValues[i], 1e-7f) << "LFO " << i + 1;
    }
}

// A per-voice S&H holds its value for a whole cycle and changes exactly on the chunk whose advance
// wraps the phase; the Random wave glides linearly to the next value across the cycle.
TEST(Lfo, SampleAndHoldChangesExactlyOnAWrapAndRandomGlides)
{
    const lfo::Config cfg = freeLfo(lfo::sampleHold, kRate / 1000.0); // one cycle per 1000 samples
    lfo::VoiceState s;
    lfo::startVoice(s, 0, 1, 0, false);
    // next is read before any advance, because the wrap makes it the current value.
    const float first = lfo::voiceValue(s, cfg, 100), second = s.next;
    for (int chunk = 1; chunk <= 15; ++chunk)
    {
        // Each advance adds 0.1 to the phase, so the tenth one wraps. The -1 stands for no fade
        // override, and true lets the voice move its own phase.
        lfo::advanceVoice(s, cfg, true, -1.0f, cfg.rate, 100);
        const float v = lfo::voiceValue(s, cfg, 100);
        if (chunk < 10)
            EXPECT_EQ(v, first) << "chunk " << chunk;
        else
            EXPECT_EQ(v, second) << "chunk " << chunk;
    }
    EXPECT_EQ(s.cycles, 1);

    const lfo::Config glide = freeLfo(lfo::randomGlide, kRate / 1000.0);
    lfo::VoiceState r;
    lfo::startVoice(r, 0, 1, 0, false);
    const float from = r.current, to = r.next;
    for (int chunk = 0; chunk < 10; ++chunk)
    {
        EXPECT_NEAR(lfo::voiceValue(r, glide, 100), from + (to - from) * chunk / 10.0f, 1e-5f) << chunk;
        lfo::advanceVoice(r, glide, true, -1.0f, glide.rate, 100);
    }
    // The wrap has made the old target the current value, so phase 0 of the new cycle continues
    // without a jump.
    EXPECT_NEAR(lfo::voiceValue(r, glide, 100), to, 1e-5f);
}

TEST(Lfo, FadeRunsOverTheConfiguredOrOverriddenLengthAndAGlobalLfoMovesOnlyItsFade)
{
    const lfo::Config cfg = freeLfo(lfo::square, 1.0, 50.0f); // a 1 s fade
    lfo::VoiceState s;
    lfo::startVoice(s, 2, 9, 2, true);
    // 24000 of 48000 fade samples give a gain of 0.5. Below, the override of 4800 samples adds
    // 2400 / 4800 = 0.5 on top of that and completes the fade.
    lfo::advanceVoice(s, cfg, false, -1.0f, cfg.rate, 24000);
    EXPECT_NEAR(s.fadeGain, 0.5f, 1e-6f);
    EXPECT_EQ(s.phase, 0.0) << "a voice on the global LFO keeps its phase";
    EXPECT_NEAR(lfo::voiceValue(s, cfg, 1), 0.5f, 1e-6f);
    lfo::advanceVoice(s, cfg, false, 4800.0f, cfg.rate, 2400);
    EXPECT_NEAR(s.fadeGain, 1.0f, 1e-6f);
    lfo::VoiceState t;
    lfo::startVoice(t, 2, 9, 2, true);
    lfo::advanceVoice(t, cfg, true, 0.0f, cfg.rate, 1);
    EXPECT_EQ(t.fadeGain, 1.0f) << "an override of 0 means no fade";
}

TEST(Lfo, SmoothingFollowsOverTheChunkWithTheCoefficientToThePowerN)
{
    const lfo::Config cfg = freeLfo(lfo::square, 1.0, 0.0f, 0.005f);
    lfo::VoiceState s;
    lfo::startVoice(s, 0, 1, 0, false);
    // The follower starts at 0 and moves towards 1, so the rest after 256 samples is
    // exp(-256/240), about 0.34, and the reading is about 0.66.
    const float sn = (float) std::pow((double) cfg.smooth, 256.0);
    EXPECT_NEAR(lfo::voiceValue(s, cfg, 256), 1.0f - sn, 1e-6f);
    EXPECT_NEAR(lfo::voiceValue(s, cfg, 0), 1.0f, 1e-6f) << "no smoothing for a start-time read";
    EXPECT_TRUE(lfo::isPerVoice(freeLfo(0, 1.0), true));
    // When synced, the answer follows the fifth argument of configure and not the second argument
    // here.
    EXPECT_FALSE(lfo::isPerVoice(lfo::configure(0, 1.0, 0, 0, false, true, 0, kRate, 120), true));
    EXPECT_TRUE(lfo::isPerVoice(lfo::configure(0, 1.0, 0, 0, true, true, 0, kRate, 120), false));
}

TEST(Lfo, SyncedGlobalLfoFollowsTheHostAndAJumpStepsTheRandomValuesAtMostEightTimes)
{
    const lfo::Config cfg = lfo::configure(lfo::sampleHold, 1.0, 0.0f, 0.0f, false, true, kQuarter, kRate, 120.0);
    const double qps = 120.0 / (60.0 * kRate);
    lfo::GlobalState s;
    s.reset(0);
    lfo::beginChunk(s, cfg, true, 1.5, qps, 256);
    EXPECT_TRUE(s.syncedThisChunk);
    EXPECT_NEAR(s.phase, 0.5, 1e-12);
    const struct
    {
        double position;
        int steps;
    } jumps[] = {
        {1.75, 0}, // same cycle
        {2.0, 1},  // the next cycle starts on this chunk's first sample
        {22.0, 8}, // 20 cycles forward
        {5.0, 1},  // backward
        {5.5, 0},
    };
    for (const auto& j : jumps)
    {
        const int before = s.cycles;
        lfo::beginChunk(s, cfg, true, j.position, qps, 256);
        EXPECT_EQ(s.cycles - before, j.steps) << "to " << j.position;
        lfo::endChunk(s, cfg, 256);
    }
    // A cycle boundary within the first sample counts as phase 0.
    lfo::beginChunk(s, cfg, true, 6.0 - 0.5 * qps, qps, 256);
    // Half a sample before quarter 6 the plain phase would be 1 - 0.5/24000, about 0.99998, and
    // the new cycle's random value would come a chunk late.
    EXPECT_EQ(s.phase, 0.0);
}

TEST(Lfo, HostPositionsThatAreNotFiniteOrTooFarCountAsNotPlaying)
{
    const lfo::Config cfg = lfo::configure(lfo::saw, 1.0, 0.0f, 0.0f, false, true, kQuarter, kRate, 120.0);
    const double qps = 120.0 / (60.0 * kRate);
    // The last two are finite but too large: near 1e17 neighbouring doubles lie 16 apart, so no
    // phase within a beat is left.
    for (double position : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e300, -1e17})
    {
        lfo::GlobalState s;
        s.reset(0);
        lfo::beginChunk(s, cfg, true, position, qps, 256);
        EXPECT_FALSE(s.syncedThisChunk) << position;
        EXPECT_FALSE(s.seen);
        lfo::endChunk(s, cfg, 256);
        EXPECT_NEAR(s.phase, 256 * cfg.rate, 1e-9) << "runs free instead";
    }
}

TEST(Lfo, FreeGlobalLfoRunsOnAfterEachChunkWithARandomStepPerWrap)
{
    const lfo::Config cfg = freeLfo(lfo::saw, kRate / 1000.0);
    lfo::GlobalState s;
    s.reset(1);
    for (int chunk = 0; chunk < 25; ++chunk)
    {
        lfo::beginChunk(s, cfg, false, 0.0, 0.0, 100);
        // A saw is 2 x phase - 1, and chunk 13 sits at phase 0.3, so its output is -0.4.
        EXPECT_NEAR(s.output, 2.0 * std::fmod(chunk * 0.1, 1.0) - 1.0, 1e-6) << chunk;
        lfo::endChunk(s, cfg, 100);
    }
    // 25 chunks of a tenth make 2.5 cycles, hence two wraps.
    EXPECT_EQ(s.cycles, 2);
}
} // namespace
