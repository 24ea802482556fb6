#include "MakeSignals.h"

#include "making/BandPowers.h"
#include "making/Resynthesiser.h"
#include "making/SnippetMeasurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace maketest;

namespace
{
sw::SteadyAndAttack searchOf(const std::vector<float>& mono, double byHand = -1.0)
{
    const std::vector<float> side(mono.size(), 0.0f);
    sw::MakeWorkers workers(2);
    const auto powers =
        sw::bandPowers(mono.data(), side.data(), (int) mono.size(), kRate, sw::resynth::bandEdges(kRate), workers);
    return sw::findSteadyAndAttack(powers, (int) mono.size(), kRate, byHand);
}

sw::LoopSet pitchFieldsOf(const std::vector<float>& mid, std::vector<double>* reports = nullptr)
{
    sw::LoopSet sound;
    sw::MakeWorkers workers(3);
    sw::measurePitchFields(sound, mid.data(), (int) mid.size(), kRate, workers,
                           [reports](double p)
                           {
                               if (reports != nullptr)
                                   reports->push_back(p);
                           });
    return sound;
}

// A plucked 220 Hz tone with a noisy, loud first 80 ms settling into a steady level.
std::vector<float> plucked(int n)
{
    auto x = tone(220.0, n, [](double t) { return 0.2 + 0.8 * std::exp(-t / 0.02); });
    const auto burst = noise(n, 1.0, 7);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] += (float) (burst[(size_t) i] * std::exp(-i / kRate / 0.015));
    return x;
}
} // namespace

TEST(SteadyAndAttack, APluckedToneHasASettledAttackEnd)
{
    const auto r = searchOf(plucked(96000));
    EXPECT_TRUE(r.steadyFound);
    EXPECT_GT(r.attackEnd, 0);
    EXPECT_LT(r.attackEnd * 240, 96000 / 4);
    EXPECT_TRUE(r.settled);
}

TEST(SteadyAndAttack, ASustainedToneHasNoAttack)
{
    const auto r = searchOf(sine(440.0, 48000));
    EXPECT_TRUE(r.steadyFound);
    EXPECT_EQ(r.attackEnd, 0);
    EXPECT_TRUE(r.settled);
}

TEST(SteadyAndAttack, LevelsThatNeverSettleTakeHalfToThreeQuartersAndAreNotSettled)
{
    const int n = 96000;
    // Falls 60 dB per second: no window drifts by less than 2 dB.
    const auto r = searchOf(tone(440.0, n, [](double t) { return std::pow(10.0, -3.0 * t); }));
    EXPECT_FALSE(r.steadyFound);
    EXPECT_EQ(r.steadyBegin, (n / 2) / 240);
    EXPECT_EQ(r.steadyEnd, (int) (0.75 * n) / 240);
    EXPECT_GT(r.attackEnd, 0);
    EXPECT_FALSE(r.settled);
}

TEST(SteadyAndAttack, TheSteadyPartIsWhereTheSnippetSounds)
{
    // 0.6 s of a tone, then 1.0 s of a constant 1e-6: what digital silence becomes once an offset is
    // taken off. Its band levels do not drift at all.
    const int n = 76800, sounding = 28800;
    auto x = sine(220.0, n);
    for (int i = sounding; i < n; ++i)
        x[(size_t) i] = 1.0e-6f;
    const std::vector<float> side(x.size(), 0.0f);
    sw::MakeWorkers workers(2);
    const auto powers = sw::bandPowers(x.data(), side.data(), n, kRate, sw::resynth::bandEdges(kRate), workers);
    const auto levels = sw::frameLevels(bufferOf({x}), powers.hop, powers.frames);
    ASSERT_EQ((int) levels.size(), powers.frames);
    EXPECT_EQ(levels.back(), 0.0) << "a constant stretch has no level";
    EXPECT_GT(levels.front(), 0.1);

    const auto unjudged = sw::findSteadyAndAttack(powers, n, kRate, -1.0);
    EXPECT_GE(unjudged.steadyBegin * powers.hop, sounding) << "the fault: the constant is the steadiest part";
    const auto r = sw::findSteadyAndAttack(powers, n, kRate, -1.0, levels);
    EXPECT_TRUE(r.steadyFound);
    EXPECT_LE(r.steadyEnd * powers.hop, sounding);
    EXPECT_EQ(r.attackEnd, 0);

    // Ending where it stops sounding, but never shorter than asked; a snippet sounding to its end whole.
    EXPECT_EQ(sw::soundingLength(levels, powers.hop, n, 0), sounding);
    EXPECT_EQ(sw::soundingLength(levels, powers.hop, n, 40000), 40000);
    const auto whole = sw::frameLevels(bufferOf({sine(220.0, n)}), powers.hop, powers.frames);
    EXPECT_EQ(sw::soundingLength(whole, powers.hop, n, 0), n);
    // Far below the snippet's level counts as not sounding; 40 dB below still sounds.
    auto faint = sine(220.0, n);
    for (int i = sounding; i < n; ++i)
        faint[(size_t) i] *= 1.0e-3f;
    EXPECT_EQ(sw::soundingLength(sw::frameLevels(bufferOf({faint}), powers.hop, powers.frames), powers.hop, n, 0),
              sounding);
    for (int i = sounding; i < n; ++i)
        faint[(size_t) i] *= 10.0f;
    EXPECT_EQ(sw::soundingLength(sw::frameLevels(bufferOf({faint}), powers.hop, powers.frames), powers.hop, n, 0), n);
}

TEST(SteadyAndAttack, AShortSnippetGetsNoSearch)
{
    const auto r = searchOf(plucked(9119)); // 0.19 s
    EXPECT_EQ(r.steadyBegin, 0);
    EXPECT_EQ(r.steadyEnd, 0);
    EXPECT_EQ(r.attackEnd, 0);
    EXPECT_TRUE(r.settled);
}

TEST(SteadyAndAttack, AHandSetEndIsClampedSoThatHalfTheSnippetOrHalfASecondStaysHeld)
{
    const auto x = sine(440.0, 48000); // 1 s: half a second stays held, at most frame 100
    struct Case
    {
        double seconds;
        int frames;
    };
    const Case cases[] = {{10.0, 100}, {std::numeric_limits<double>::infinity(), 100},
                          {0.3, 60},   {0.2526, 51}, // 50.52 frames, to the nearest
                          {0.009, 2},                // 1.8 frames: 10 ms, kept
                          {0.007, 0},                // 1.4 frames: 5 ms, under 10 ms
                          {0.0, 0}};
    for (const auto& c : cases)
    {
        const auto r = searchOf(x, c.seconds);
        EXPECT_EQ(r.attackEnd, c.frames) << c.seconds;
        EXPECT_TRUE(r.settled);
    }
    EXPECT_EQ(searchOf(x, std::numeric_limits<double>::quiet_NaN()).attackEnd, 0); // NaN: none set
}

TEST(PitchFields, APureSineIsAPureSteadySingleNote)
{
    std::vector<double> reports;
    const auto s = pitchFieldsOf(sine(440.0, 48000), &reports);
    EXPECT_TRUE(s.pitched);
    EXPECT_NEAR(s.pitchHz, 440.0, 0.5);
    EXPECT_NEAR(s.pitchSpreadCents, 0.0, 1.0);
    EXPECT_GT(s.harmonicPercent, 99.0);
    EXPECT_LE(s.harmonicPercent, 100.0);
    EXPECT_EQ(s.suggestion, 2);
    EXPECT_EQ(s.suggestionReason, sw::measure::kPureNote);
    EXPECT_EQ(reports, (std::vector<double>{0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0}));
}

TEST(PitchFields, WhiteNoiseHasAPitchButNoSingleSteadyOne)
{
    const auto s = pitchFieldsOf(noise(48000, 0.5, 11));
    EXPECT_GT(s.pitchHz, 0.0);
    EXPECT_FALSE(s.pitched);
    EXPECT_GE(s.aperiodicity, 0.2);
    EXPECT_EQ(s.suggestion, 1);
    EXPECT_EQ(s.suggestionReason, sw::measure::kNoSteadyPitch);
    const bool inRange = s.pitchHz >= 30.0 && s.pitchHz <= 2000.0;
    EXPECT_EQ(sw::workingPitch(s.pitchHz), inRange ? s.pitchHz : 0.0);
}

TEST(PitchFields, AGlideBetweenTheWindowsIsAMovingPitch)
{
    // 400 Hz rising by 2 semitones per second: the spread windows differ by a semitone.
    const int n = 48000;
    std::vector<float> x((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        x[(size_t) i] = (float) (0.5 * std::sin(phase));
        phase += kTwoPi * 400.0 * std::pow(2.0, 2.0 * i / kRate / 12.0) / kRate;
    }
    const auto s = pitchFieldsOf(x);
    ASSERT_TRUE(s.pitched);
    EXPECT_GE(s.pitchSpreadCents, 50.0);
    EXPECT_EQ(s.suggestion, 1);
    EXPECT_EQ(s.suggestionReason, sw::measure::kPitchMoves);
}

TEST(PitchFields, SilenceAndTinyHeldPartsHaveNoPitch)
{
    std::vector<double> reports;
    const auto tiny = pitchFieldsOf(sine(440.0, 63), &reports);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(tiny.pitchHz, 0.0);
    EXPECT_EQ(tiny.aperiodicity, 1.0);
    EXPECT_TRUE(tiny.suggestionReason.isEmpty());

    const auto silent = pitchFieldsOf(std::vector<float>(48000, 0.0f));
    EXPECT_EQ(silent.pitchHz, 0.0);
    EXPECT_EQ(silent.harmonicPercent, 0.0);
    EXPECT_EQ(sw::workingPitch(silent.pitchHz), 0.0);
    EXPECT_EQ(silent.suggestionReason, sw::measure::kNoSteadyPitch);
}

TEST(PitchFields, TheHarmonicShareCountsHarmonicsBelowNyquistLessTwoHundredHertz)
{
    struct Case
    {
        double hz;
        double lo, hi;
    };
    for (const Case c : {Case{12000.0, 99.0, 100.0}, Case{23790.0, 99.0, 100.0}, Case{23810.0, 0.0, 0.0}})
    {
        const auto x = sine(c.hz, 24000);
        sw::RealFFT fft;
        const double share = sw::harmonicPercent(x.data(), (int) x.size(), kRate, c.hz, fft);
        EXPECT_GE(share, c.lo) << c.hz;
        EXPECT_LE(share, c.hi) << c.hz;
    }
}

TEST(ToneMeasures, ABrightAttackOverADullHoldLosesTrebleAndAFadingFundamentalWarns)
{
    const int n = 96000;
    // Attack (first 0.3 s): loud 220 Hz fundamental and a 5 kHz partial; hold: fundamental 30 dB down,
    // its 2nd to 4th harmonics carry the sound, no treble.
    std::vector<float> x((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const bool attack = t < 0.3;
        double v = (attack ? 0.5 : 0.016) * std::sin(kTwoPi * 220.0 * t);
        for (int k = 2; k <= 4; ++k)
            v += 0.1 * std::sin(kTwoPi * 220.0 * k * t);
        if (attack)
            v += 0.2 * std::sin(kTwoPi * 5000.0 * t);
        x[(size_t) i] = (float) v;
    }
    const std::vector<float> side((size_t) n, 0.0f);
    const auto edges = sw::resynth::bandEdges(kRate);
    sw::MakeWorkers workers(2);
    const auto powers = sw::bandPowers(x.data(), side.data(), n, kRate, edges, workers);
    const int e = (int) (0.3 * kRate) / powers.hop;
    EXPECT_GT(sw::trebleLossDb(powers, e, edges), 20.0);
    EXPECT_EQ(sw::trebleLossDb(powers, 0, edges), 0.0);

    sw::LoopSet sound;
    sw::measureToneChange(sound, powers, e, kRate, edges, 220.0);
    EXPECT_GT(sound.toneChangeDb, 3.0);
    EXPECT_GE(sound.fundamentalDropDb, 8.0);
    EXPECT_EQ(sound.toneWarning, 1);

    sw::LoopSet unmeasured;
    sw::measureToneChange(unmeasured, powers, 3, kRate, edges, 220.0); // too few attack frames
    EXPECT_EQ(unmeasured.toneChangeDb, 0.0);
    EXPECT_EQ(unmeasured.toneWarning, 0);
}

TEST(SteadyAndAttack, ASnippetIsKeptToTheEndOfTheStretchThatHoldsTheMostLevel)
{
    // Frame levels by hand (0: digital silence); 100 samples a frame; three silent frames in a row part
    // the snippet.
    struct Case
    {
        const char* name;
        std::vector<double> levels;
        int kept;
    };
    const Case cases[] = {
        {"a note, silence, a far quieter echo", {1, 1, 1, 1, 0, 0, 0, 0, 0.06, 0.06, 0, 0}, 400},
        {"two equal notes: the first", {1, 1, 0, 0, 0, 1, 1, 0}, 200},
        {"a click, silence, a longer note", {4, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0}, 900},
        {"a pause shorter than the parting length", {1, 1, 0, 0, 1, 1, 0, 0, 0, 0}, 600},
        {"sounding to the end", {1, 0, 0, 0.5, 1}, 500},
        {"never sounding", {0, 0, 0}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int n = 100 * (int) c.levels.size();
        EXPECT_EQ(sw::soundingLength(c.levels, sw::soundingFrames(c.levels), 100, n, 0, 3), c.kept);
        EXPECT_EQ(sw::soundingLength(c.levels, sw::soundingFrames(c.levels), 100, n, 250, 3), std::max(c.kept, 250));
    }
}

TEST(SteadyAndAttack, AWindowOfSilenceAroundAQuietBlipIsNotSteady)
{
    // 2 s: a tone falling 60 dB a second for 0.6 s, digital silence, and a quiet steady blip of 0.2 s
    // at 1.4 s. A window centred on the blip barely drifts, but is mostly silence; the falling tone is
    // where the snippet sounds.
    const int n = 96000;
    auto x = tone(220.0, n,
                  [](double t)
                  {
                      if (t < 0.6)
                          return 0.7 * std::pow(10.0, -3.0 * t);
                      return t >= 1.4 && t < 1.6 ? 0.12 : 0.0;
                  });
    const std::vector<float> side(x.size(), 0.0f);
    sw::MakeWorkers workers(2);
    const auto powers = sw::bandPowers(x.data(), side.data(), n, kRate, sw::resynth::bandEdges(kRate), workers);
    const auto levels = sw::frameLevels(bufferOf({x}), powers.hop, powers.frames);

    const auto r = sw::findSteadyAndAttack(powers, n, kRate, -1.0, levels);
    EXPECT_FALSE(r.steadyFound);
    EXPECT_LE(r.steadyEnd * powers.hop, (int) (0.6 * kRate) + powers.hop) << "the range moved to the tone";
    EXPECT_GT(r.steadyEnd, r.steadyBegin);

    // Held from a frame on, the snippet would be mostly silence: from the start (60 % of it silent), from
    // before the blip, and after it. The tone alone is not, nor the blip alone, 15 dB under the tone.
    const int frame = powers.hop;
    EXPECT_TRUE(sw::mostlyQuiet(levels, 0));
    EXPECT_TRUE(sw::mostlyQuiet(levels, (int) (1.2 * kRate) / frame));
    EXPECT_TRUE(sw::mostlyQuiet(levels, (int) (1.7 * kRate) / frame));
    const std::vector<double> tonePart(levels.begin(), levels.begin() + (int) (0.6 * kRate) / frame);
    EXPECT_FALSE(sw::mostlyQuiet(tonePart, 0));
    std::vector<double> blipPart(levels.begin(), levels.begin() + (int) (1.6 * kRate) / frame);
    EXPECT_FALSE(sw::mostlyQuiet(blipPart, (int) (1.4 * kRate) / frame));
}
