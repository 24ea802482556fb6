#include "engine/WickVoiceFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
using sw::WickVoiceFilter;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHostRate = 48000.0;
constexpr int kChunk = 256;
constexpr WickVoiceFilter::Type kTypes[] = {WickVoiceFilter::lowPass, WickVoiceFilter::bandPass,
                                            WickVoiceFilter::highPass, WickVoiceFilter::notch};

WickVoiceFilter preparedFilter(int voiceIndex = 3)
{
    WickVoiceFilter f;
    f.prepare(kHostRate);
    f.startVoice(voiceIndex);
    return f;
}

// Runs `input(i)` (the same on both channels) through the filter at a fixed cutoff and resonance, chunk
// by chunk as the voice does, and hands each output pair to `sink(i, left, right)`.
template <typename Input, typename Sink>
void runFilter(WickVoiceFilter& f, int samples, float cutoff, float q, WickVoiceFilter::Type type, bool slope24,
               Input input, Sink sink)
{
    std::vector<float> left(kChunk), right(kChunk), cut(kChunk, cutoff), res(kChunk, q);
    for (int start = 0; start < samples; start += kChunk)
    {
        const int n = std::min(kChunk, samples - start);
        for (int i = 0; i < n; ++i)
            left[(size_t) i] = right[(size_t) i] = input(start + i);
        f.process(left.data(), right.data(), cut.data(), res.data(), n, type, slope24);
        for (int i = 0; i < n; ++i)
            sink(start + i, left[(size_t) i], right[(size_t) i]);
    }
}

TEST(WickVoiceFilter, HalfBandTapsAreSymmetricAndSumToOneHalf)
{
    const auto& taps = WickVoiceFilter::taps();
    double sum = 0.0;
    for (int i = 0; i < WickVoiceFilter::kNumTaps; ++i)
    {
        EXPECT_FLOAT_EQ(taps[(size_t) i], taps[(size_t) (WickVoiceFilter::kNumTaps - 1 - i)]) << i;
        sum += taps[(size_t) i];
    }
    EXPECT_NEAR(sum, 0.5, 1e-6);
    EXPECT_GT(taps[15], 0.3f) << "the centre pair carries most of the half-sample shift";
}

TEST(WickVoiceFilter, CutoffAndResonanceClampsHoldAndMapNaNToTheLowerBound)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    WickVoiceFilter f = preparedFilter();
    EXPECT_DOUBLE_EQ(f.filterRate, 96000.0);
    EXPECT_DOUBLE_EQ(WickVoiceFilter::clampCutoff(100000.0, f.filterRate), 43200.0);
    EXPECT_DOUBLE_EQ(WickVoiceFilter::clampCutoff(1.0, f.filterRate), 16.0);
    EXPECT_DOUBLE_EQ(WickVoiceFilter::clampCutoff(nan, f.filterRate), 16.0);
    EXPECT_EQ(WickVoiceFilter::clampResonance(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(WickVoiceFilter::clampResonance(1.7f), 1.0f);
    EXPECT_FLOAT_EQ(f.driftRate, (float) (8.0 / 96000.0));
}

TEST(WickVoiceFilter, LadderFeedbackReaches5Point5WhileTheDrawnCurveCapsItAt3Point85)
{
    EXPECT_FLOAT_EQ(WickVoiceFilter::ladderFeedback(0.98f), 4.0f);
    EXPECT_FLOAT_EQ(WickVoiceFilter::ladderFeedback(1.0f), 5.5f);
    // At the cutoff H1^4 = -1/4, so the drawn low-pass is (1 + 0.5 k) / (4 - k) with k = 3.85.
    const double k = 3.85;
    const double expected = 20.0 * std::log10((1.0 + 0.5 * k) / (4.0 - k));
    EXPECT_NEAR(WickVoiceFilter::responseDb(WickVoiceFilter::lowPass, true, 1.0f, 1.0), expected, 1e-3);
}

TEST(WickVoiceFilter, DrawnResponseHasTheShapeOfEachTypeAndSlope)
{
    const struct
    {
        WickVoiceFilter::Type type;
        bool slope24;
        double ratio;
        double low, high; // dB
    } cases[] = {
        {WickVoiceFilter::lowPass, true, 0.01, -0.01, 0.01},
        {WickVoiceFilter::lowPass, true, 10.0, -81.0, -79.0}, // 24 dB per octave: -80 dB a decade up
        {WickVoiceFilter::lowPass, false, 10.0, -41.0, -39.0},
        {WickVoiceFilter::highPass, true, 100.0, -0.01, 0.01},
        {WickVoiceFilter::highPass, false, 0.1, -41.0, -39.0},
        {WickVoiceFilter::bandPass, false, 1.0, -0.01, 0.01},
        {WickVoiceFilter::notch, false, 1.0, -121.0, -9.0},
        {WickVoiceFilter::notch, true, 0.01, -0.1, 0.1},
        {WickVoiceFilter::lowPass, true, 0.0, -0.01, 0.01}, // ratio taken as at least 1e-4
    };
    for (const auto& c : cases)
    {
        const float db = WickVoiceFilter::responseDb(c.type, c.slope24, 0.0f, c.ratio);
        EXPECT_GE(db, c.low) << c.type << " " << c.slope24 << " " << c.ratio;
        EXPECT_LE(db, c.high) << c.type << " " << c.slope24 << " " << c.ratio;
    }
    EXPECT_TRUE(std::isfinite(WickVoiceFilter::responseDb(WickVoiceFilter::notch, true, std::nanf(""), std::nan(""))));
}

TEST(WickVoiceFilter, AnalogueFactorsAreSmallDifferentPerChannelAndRepeatForAVoice)
{
    const WickVoiceFilter a = preparedFilter(5), b = preparedFilter(5), c = preparedFilter(6);
    for (const auto& ch : a.channels)
    {
        EXPECT_NEAR(std::log2(ch.baseCutoffFactor), 0.0, 0.0025);
        EXPECT_EQ(ch.cutoffFactor, ch.baseCutoffFactor);
        EXPECT_NEAR(ch.resonanceFactor, 1.0, 0.012);
        EXPECT_NEAR(ch.driftTarget, 0.0, 0.0015);
        EXPECT_NEAR(ch.inputOffset, 0.12, 0.05);
    }
    EXPECT_NE(a.channels[0].inputOffset, a.channels[1].inputOffset);
    EXPECT_EQ(a.channels[1].inputOffset, b.channels[1].inputOffset);
    EXPECT_EQ(a.random, b.random);
    EXPECT_NE(a.channels[0].inputOffset, c.channels[0].inputOffset);
}

// 10 s of a full-scale 120 Hz square at full resonance and the highest cutoff: the filter stays finite
// and its level does not grow after the first second (beyond the 0.1 % the slow cutoff drift moves it,
// and the filter's own 1e-5 input noise on the quiet outputs of Band-pass and High-pass up there).
TEST(WickVoiceFilter, FullResonanceAtTheTopCutoffStaysBoundedForEveryTypeAndSlope)
{
    const int total = (int) (10 * kHostRate), firstSecond = (int) kHostRate;
    const auto square = [](int i) { return i % 400 < 200 ? 1.0f : -1.0f; };
    for (bool slope24 : {false, true})
        for (auto type : kTypes)
        {
            WickVoiceFilter f = preparedFilter();
            float firstPeak = 0.0f, laterPeak = 0.0f;
            bool finite = true;
            runFilter(f, total, (float) (0.45 * f.filterRate), 1.0f, type, slope24, square,
                      [&](int i, float l, float r)
                      {
                          finite = finite && std::isfinite(l) && std::isfinite(r);
                          float& peak = i < firstSecond ? firstPeak : laterPeak;
                          peak = std::max({peak, std::abs(l), std::abs(r)});
                      });
            EXPECT_TRUE(finite) << type << " " << slope24;
            EXPECT_GT(firstPeak, 1e-3f) << type << " " << slope24;
            EXPECT_LE(laterPeak, firstPeak * 1.001f + 1e-4f) << type << " " << slope24;
        }
}

// Loud noise, silence and a click at every resonance corner: outputs stay finite and silence stays quiet.
TEST(WickVoiceFilter, ExtremeInputsGiveFiniteOutputAndSilenceStaysNearSilent)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> loud(-1000.0f, 1000.0f);
    for (bool slope24 : {false, true})
        for (auto type : kTypes)
            for (float q : {0.0f, 0.95f, 1.0f})
                for (float cutoff : {0.0f, 1000.0f, 1e9f})
                {
                    WickVoiceFilter f = preparedFilter();
                    bool finite = true;
                    runFilter(
                        f, 4800, cutoff, q, type, slope24, [&](int) { return loud(random); },
                        [&](int, float l, float r) { finite = finite && std::isfinite(l) && std::isfinite(r); });
                    EXPECT_TRUE(finite) << type << " " << slope24 << " q " << q << " cutoff " << cutoff;

                    WickVoiceFilter g = preparedFilter();
                    float peak = 0.0f;
                    runFilter(
                        g, 9600, cutoff, q, type, slope24, [](int i) { return i == 0 ? 1.0f : 0.0f; },
                        [&](int i, float l, float r)
                        {
                            if (i >= 4800)
                                peak = std::max({peak, std::abs(l), std::abs(r)});
                        });
                    EXPECT_LT(peak, q < 1.0f ? 0.01f : 2.0f) << "click " << type << " " << slope24 << " q " << q;
                }
}

// Quiet sines (-40 dBFS, so the saturators stay linear) from 0.1 to 4 times a 1 kHz cutoff come out at
// the level the drawn curve shows, within 1 dB wherever it is above -30 dB.
TEST(WickVoiceFilter, QuietSinesMatchTheDrawnResponseAtLowResonance)
{
    constexpr float amplitude = 0.01f;
    constexpr double cutoff = 1000.0;
    const double ratios[] = {0.1, 0.2, 0.35, 0.5, 0.7, 0.85, 1.0, 1.2, 1.5, 2.0, 3.0, 4.0};
    const int settle = 9600, measure = 9600;
    for (float q : {0.0f, 0.3f})
        for (bool slope24 : {false, true})
            for (auto type : kTypes)
                for (double ratio : ratios)
                {
                    const double drawn = WickVoiceFilter::responseDb(type, slope24, q, ratio);
                    if (drawn <= -30.0)
                        continue;
                    const double w = kTwoPi * ratio * cutoff / kHostRate;
                    WickVoiceFilter f = preparedFilter();
                    std::complex<double> acc;
                    runFilter(
                        f, settle + measure, (float) cutoff, q, type, slope24,
                        [&](int i) { return (float) (amplitude * std::sin(w * i)); },
                        [&](int i, float l, float)
                        {
                            if (i >= settle)
                                acc += (double) l * std::polar(1.0, -w * i);
                        });
                    const double measured = 20.0 * std::log10(2.0 * std::abs(acc) / measure / amplitude);
                    EXPECT_NEAR(measured, drawn, 1.0)
                        << "type " << type << " 24 dB " << slope24 << " q " << q << " ratio " << ratio;
                }
}

// The steps written out plainly, one host sample at a time (cutoff drift held still in both): up-sample
// with the half-band taps, two filter steps per channel (channel 0 then 1 for each sub-sample),
// down-sample. process() must give the same samples.
TEST(WickVoiceFilter, ChunkProcessingMatchesTheStepsWrittenOutPlainly)
{
    constexpr int samples = 3000;
    constexpr float q = 0.5f;
    const auto& taps = WickVoiceFilter::taps();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    std::array<std::vector<float>, 2> input;
    for (auto& channel : input)
        for (int i = 0; i < samples; ++i)
            channel.push_back(noise(random));
    std::vector<float> cut((size_t) samples), res((size_t) samples, q);
    for (int i = 0; i < samples; ++i)
        cut[(size_t) i] = 300.0f + 4.0f * (float) i;

    using Line = std::array<float, WickVoiceFilter::kNumTaps>;
    const auto push = [](Line& line, float x)
    {
        std::copy_backward(line.begin(), line.end() - 1, line.end());
        line[0] = x;
    };
    const auto dot = [&](const Line& line)
    {
        double sum = 0.0;
        for (size_t k = 0; k < line.size(); ++k)
            sum += (double) taps[k] * line[k];
        return (float) sum;
    };
    for (bool slope24 : {false, true})
        for (auto type : {WickVoiceFilter::lowPass, WickVoiceFilter::bandPass, WickVoiceFilter::highPass})
        {
            WickVoiceFilter f = preparedFilter(9);
            for (auto& ch : f.channels)
                ch.driftTarget = 0.0f;
            WickVoiceFilter ref = f;

            std::array<std::vector<float>, 2> out = input;
            for (int start = 0; start < samples; start += kChunk)
            {
                const int n = std::min(kChunk, samples - start);
                f.process(out[0].data() + start, out[1].data() + start, cut.data() + start, res.data() + start, n, type,
                          slope24);
            }

            std::array<Line, 2> in{}, first{}, second{};
            const auto stepOf = [&](WickVoiceFilter::Channel& ch, float x, float g, float qq)
            { return slope24 ? ref.ladder(ch, x, g, qq, type) : ref.stateVariable(ch, x, g, qq, type); };
            for (int i = 0; i < samples; ++i)
            {
                const double c = WickVoiceFilter::clampCutoff(cut[(size_t) i], ref.filterRate);
                const float warped = std::tan((float) (3.14159265358979323846 * c / ref.filterRate));
                float g[2], qq[2], up1[2], up2[2], y1[2], y2[2];
                for (int k = 0; k < 2; ++k)
                {
                    const auto& ch = ref.channels[(size_t) k];
                    g[k] = std::min(warped * ch.cutoffFactor, WickVoiceFilter::kMaxG);
                    qq[k] = std::clamp(q * ch.resonanceFactor, 0.0f, 1.0f);
                    push(in[(size_t) k], input[(size_t) k][(size_t) i]);
                    up1[k] = 2.0f * dot(in[(size_t) k]);
                    up2[k] = in[(size_t) k][WickVoiceFilter::kCentreTap];
                }
                for (int k = 0; k < 2; ++k)
                    y1[k] = stepOf(ref.channels[(size_t) k], up1[k], g[k], qq[k]);
                for (int k = 0; k < 2; ++k)
                    y2[k] = stepOf(ref.channels[(size_t) k], up2[k], g[k], qq[k]);
                for (int k = 0; k < 2; ++k)
                {
                    push(first[(size_t) k], y1[k]);
                    push(second[(size_t) k], y2[k]);
                    const float expected =
                        dot(second[(size_t) k]) + 0.5f * first[(size_t) k][WickVoiceFilter::kCentreTap];
                    ASSERT_NEAR(out[(size_t) k][(size_t) i], expected, 1e-5f)
                        << "type " << type << " 24 dB " << slope24 << " channel " << k << " sample " << i;
                }
            }
        }
}

// How the samples are cut into process() calls changes nothing: the same input in calls of irregular
// lengths (odd counts, a single sample, more than one internal block) gives the same samples as in
// calls of 256, for each slope and a resonance that lifts the cutoff.
TEST(WickVoiceFilter, AnyChunkingGivesTheSameSamples)
{
    constexpr int samples = 2000;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    std::vector<float> left((size_t) samples), right((size_t) samples), cut((size_t) samples), res((size_t) samples);
    for (int i = 0; i < samples; ++i)
    {
        left[(size_t) i] = noise(random);
        right[(size_t) i] = noise(random);
        cut[(size_t) i] = 60.0f + 9.0f * (float) i;
        res[(size_t) i] = i < samples / 2 ? 0.4f : 0.97f;
    }
    const struct
    {
        std::vector<int> lengths; // repeated until the samples run out
    } cuts[] = {{{1}}, {{3, 7, 1, 61}}, {{65, 129, 2}}, {{255, 5}}, {{130}}};
    for (bool slope24 : {false, true})
        for (auto type : kTypes)
        {
            const auto render = [&](const std::vector<int>& lengths)
            {
                WickVoiceFilter f = preparedFilter(2);
                std::vector<float> l = left, r = right;
                for (int start = 0, k = 0; start < samples; ++k)
                {
                    const int n = std::min(lengths[(size_t) k % lengths.size()], samples - start);
                    f.process(l.data() + start, r.data() + start, cut.data() + start, res.data() + start, n, type,
                              slope24);
                    start += n;
                }
                l.insert(l.end(), r.begin(), r.end());
                return l;
            };
            const std::vector<float> reference = render({kChunk});
            for (const auto& c : cuts)
                ASSERT_EQ(render(c.lengths), reference)
                    << "type " << type << " 24 dB " << slope24 << " first length " << c.lengths[0];
        }
}

// The vector tangent that warps the cutoff stays within a few float ulp of the true value over the
// whole range of pi C / F, with a count that is not a multiple of four and in place.
TEST(WickVoiceFilter, VectorTangentIsAccurateOverTheCutoffRange)
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double tolerance = 3.0 * std::numeric_limits<float>::epsilon(); // relative
    std::vector<float> x = {
        (float) (pi * WickVoiceFilter::kMinCutoff / 384000.0), // the lowest cutoff at the highest filter rate
        1.0e-3f,
        0.1f,
        0.5f,
        std::nextafter((float) (pi / 4.0), 0.0f),
        (float) (pi / 4.0),
        std::nextafter((float) (pi / 4.0), 1.0f),
        0.9f,
        1.2f,
        1.35f,
        (float) (WickVoiceFilter::kMaxCutoffRatio * pi), // the highest cutoff
    };
    const std::vector<float> in = x;
    WickVoiceFilter::tangents(x.data(), x.data(), (int) x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double expected = std::tan((double) in[i]);
        EXPECT_NEAR(x[i], expected, tolerance * expected) << "x " << in[i];
    }
}

TEST(WickVoiceFilter, CutoffDriftMovesSlowlyAndStaysWithinItsDepth)
{
    WickVoiceFilter f = preparedFilter();
    const float base = f.channels[0].baseCutoffFactor;
    float widest = 0.0f;
    runFilter(
        f, (int) (20 * kHostRate), 1000.0f, 0.0f, WickVoiceFilter::lowPass, true, [](int) { return 0.0f; },
        [&](int, float, float) { widest = std::max(widest, std::abs(std::log2(f.channels[0].cutoffFactor / base))); });
    EXPECT_GT(widest, 1e-5f);
    EXPECT_LE(widest, WickVoiceFilter::kDriftDepth + 1e-6f);
}
} // namespace

// The wider copies of the filter loop give exactly the samples of the four-float copy, for every type
// and slope, over a cutoff sweep with resonance rising into self-oscillation and an input loud enough to
// take the saturators past their knees now and then. Both channels' drift phases start near their wrap,
// so new drift targets are drawn from the generator between noise draws partway through.
TEST(WickVoiceFilter, WiderLoopCopiesGiveTheSamplesOfTheFourFloatOne)
{
    const int widest = WickVoiceFilter::copyInUse();
    if (widest == 0)
        GTEST_SKIP() << "this processor has no wider registers";
    constexpr int samples = 4000;
    std::mt19937 random(23);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> left((size_t) samples), right((size_t) samples), cut((size_t) samples), res((size_t) samples);
    for (int i = 0; i < samples; ++i)
    {
        const float level = i % 1000 < 100 ? 6.0f : 0.6f;
        left[(size_t) i] = level * noise(random);
        right[(size_t) i] = level * noise(random);
        cut[(size_t) i] = 40.0f * std::pow(500.0f, (float) i / samples);
        res[(size_t) i] = std::min(1.0f, 1.2f * (float) i / samples);
    }
    for (bool slope24 : {false, true})
        for (auto type : kTypes)
        {
            std::vector<std::vector<float>> outputs;
            for (int copy = 0; copy <= widest; ++copy)
            {
                WickVoiceFilter::limitCopy(copy);
                ASSERT_EQ(WickVoiceFilter::copyInUse(), copy);
                WickVoiceFilter f = preparedFilter(6);
                f.channels[0].driftPhase = 0.95f;
                f.channels[1].driftPhase = 0.7f;
                std::vector<float> l = left, r = right;
                for (int start = 0; start < samples; start += 100)
                    f.process(l.data() + start, r.data() + start, cut.data() + start, res.data() + start,
                              std::min(100, samples - start), type, slope24);
                l.insert(l.end(), r.begin(), r.end());
                outputs.push_back(std::move(l));
            }
            WickVoiceFilter::limitCopy(2);
            for (int copy = 1; copy <= widest; ++copy)
                EXPECT_EQ(outputs[(size_t) copy], outputs[0])
                    << "copy " << copy << " type " << type << " 24 dB " << slope24;
        }
}

// Two voices filtered together give each voice exactly the samples it gets alone, for each type, slope and
// loop copy: different inputs, cutoffs and resonances per voice (one rising into self-oscillation, with
// loud bursts past the saturators' knees), a NaN cutoff, uneven call lengths across the internal block,
// and a pair call between single calls, so the state each voice keeps carries over either way.
// Voices filtered two or four at a time (and now and then alone) give the samples each gets alone, on every
// copy of the loop, with chunks of uneven lengths.
TEST(WickVoiceFilter, PairedAndQuadVoicesGiveTheSamplesOfSingleVoices)
{
    constexpr int samples = 1500;
    std::mt19937 random(41);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> in[8], cut[4], res[4];
    for (int i = 0; i < samples; ++i)
    {
        const float level = i % 500 < 60 ? 5.0f : 0.5f;
        for (auto& c : in)
            c.push_back(level * noise(random));
        cut[0].push_back(50.0f * std::pow(400.0f, (float) i / samples));
        cut[1].push_back(i == 700 ? std::numeric_limits<float>::quiet_NaN() : 3000.0f - 1.5f * (float) i);
        cut[2].push_back(i % 300 < 150 ? 18000.0f : 120.0f);
        cut[3].push_back(800.0f + 600.0f * std::sin(0.003f * (float) i));
        res[0].push_back(std::min(1.0f, 1.3f * (float) i / samples));
        res[1].push_back(0.3f + 0.2f * std::sin(0.01f * (float) i));
        res[2].push_back(1.0f);
        res[3].push_back(i < 900 ? 0.0f : 0.95f);
    }
    const int lengths[] = {1, 64, 65, 130, 7, 3};
    const int seeds[4] = {4, 9, 2, 17};
    const int widest = WickVoiceFilter::copyInUse();
    for (int group : {2, 4})
        for (int copy = 0; copy <= widest; ++copy)
            for (bool slope24 : {false, true})
                for (auto type : kTypes)
                {
                    WickVoiceFilter::limitCopy(copy);
                    WickVoiceFilter single[4], grouped[4];
                    for (size_t v = 0; v < 4; ++v)
                        single[v] = grouped[v] = preparedFilter(seeds[v]);
                    std::vector<float> one[8], two[8];
                    for (size_t c = 0; c < 8; ++c)
                        one[c] = two[c] = in[c];
                    for (int start = 0, k = 0; start < samples; ++k)
                    {
                        const int n = std::min(lengths[k % 6], samples - start);
                        float* ch[8];
                        const float* c[4];
                        const float* r[4];
                        for (size_t v = 0; v < 4; ++v)
                        {
                            single[v].process(one[2 * v].data() + start, one[2 * v + 1].data() + start,
                                              cut[v].data() + start, res[v].data() + start, n, type, slope24);
                            ch[2 * v] = two[2 * v].data() + start;
                            ch[2 * v + 1] = two[2 * v + 1].data() + start;
                            c[v] = cut[v].data() + start;
                            r[v] = res[v].data() + start;
                        }
                        if (k % 6 == 4) // the group's filters on their own now and then
                            for (size_t v = 0; v < 4; ++v)
                                grouped[v].process(ch[2 * v], ch[2 * v + 1], c[v], r[v], n, type, slope24);
                        else if (group == 2)
                            for (size_t v = 0; v < 4; v += 2)
                                WickVoiceFilter::processPair(grouped[v], grouped[v + 1], ch + 2 * v, c + v, r + v, n,
                                                             type, slope24);
                        else
                        {
                            WickVoiceFilter* const four[4] = {&grouped[0], &grouped[1], &grouped[2], &grouped[3]};
                            WickVoiceFilter::processQuad(four, ch, c, r, n, type, slope24);
                        }
                        start += n;
                    }
                    for (size_t c = 0; c < 8; ++c)
                        ASSERT_EQ(two[c], one[c]) << group << " at once, copy " << copy << " type " << type
                                                  << " 24 dB " << slope24 << " channel " << c;
                }
    WickVoiceFilter::limitCopy(2);
}
