/*
 * Checks the snippet shaper on two levels: through SnippetShaper::shape, from span to finished
 * buffer, and by calling single stages such as eq, comb, bell and chop directly. The whole-call
 * tests fix what must hold whichever stages run: span length, channel count, finite samples, and a
 * loudness equal to the input's or a peak of one. The stage tests hand over a one-channel work
 * buffer, which the stage changes in place, and compare it with values worked out by hand. Where
 * such a test names a pitch for the work frame, it passes it through referencePitch first.
 */
#include "making/SnippetShaper.h"
#include "making/ShaperSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace shapertest;
using sw::ShapeSettings;
using sw::SnippetShaper;

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Starts from the default settings, in which no stage is on, so a case built with this runs just
// the stage it turns on. The parameter is a plain function pointer, so a lambda passed here cannot
// capture.
ShapeSettings only(void (*turnOn)(ShapeSettings&))
{
    ShapeSettings s;
    turnOn(s);
    return s;
}

// Builds the frame a stage reads when it is called without shape. leadIn is the index of the
// span's first sample in the work buffer: with 6000, time 0 of the span is work[0][6000] and
// earlier samples are lead-in. Pitch and tempo default to the fallbacks, so a test names only the
// value it depends on.
sw::shape::WorkFrame frameAt(int leadIn, double pitchHz = sw::shape::kFallbackPitchHz,
                             double tempoBpm = sw::shape::kFallbackTempoBpm)
{
    sw::shape::WorkFrame frame;
    frame.sampleRate = kRate;
    frame.leadIn = leadIn;
    frame.pitchHz = pitchHz;
    frame.tempoBpm = tempoBpm;
    return frame;
}

// Gain of the EQ for a sine at hz, measured after the filters settled.
double eqGain(const ShapeSettings& s, double hz)
{
    sw::shape::WorkBuffers work{sine(hz, 48000, 0.5)};
    sw::shape::eq(work, kRate, s);
    // The 24000 samples from index 24000 are half a second. The frequencies tested are even whole
    // numbers, so each fits whole cycles into it (40 Hz fits 20). Dividing by the input amplitude
    // of 0.5 makes 1.0 mean unchanged.
    return amplitudeAt(work[0], hz, 24000, 24000) / 0.5;
}
} // namespace

TEST(SnippetShaper, ReturnsTheSpanBitExactWhenNothingIsOnOrTheSpanIsSilent)
{
    const auto loud = stereoTone(48000);
    auto quietSpan = stereoTone(48000);
    // Only the span itself is made quiet; the tone before it stays loud, so a lead-in ringing on
    // into the span would show. The samples are tiny but not zero, so silence has to be judged by
    // level and not by comparing with zero.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 10000; i < 20000; ++i)
            quietSpan.setSample(ch, i, (i % 2 == 0 ? 1.0e-10f : -1.0e-10f));

    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>* buffer;
        ShapeSettings settings;
    };
    const Case cases[] = {
        {"all off", &loud, ShapeSettings{}},
        {"silent span, all on", &quietSpan, allOn()},
    };
    for (const auto& c : cases)
    {
        const auto out = SnippetShaper::shape(*c.buffer, 10000, 20000, kRate, c.settings, 220.0, 120.0);
        juce::AudioBuffer<float> span(2, 10000);
        for (int ch = 0; ch < 2; ++ch)
            span.copyFrom(ch, 0, *c.buffer, ch, 10000, 10000);
        EXPECT_TRUE(sameSamples(out, span)) << c.name;
    }
}

TEST(SnippetShaper, ResultHasTheClampedSpanLengthAndTheBufferChannels)
{
    const auto buffer = stereoTone(1000);
    struct Case
    {
        int start, end, expected;
    };
    // Both ends are clamped to the 1000 samples there are: -50..100 becomes 0..100, and 900..5000
    // becomes 900..1000. A span wholly past the end or with its ends reversed is empty, yet the
    // result keeps its two channels.
    const Case cases[] = {{100, 300, 200}, {-50, 100, 100}, {900, 5000, 100},
                          {1200, 1300, 0}, {500, 400, 0},   {0, 1000, 1000}};
    for (const auto& c : cases)
    {
        const auto out = SnippetShaper::shape(buffer, c.start, c.end, kRate, allOn(), 220.0, 120.0);
        EXPECT_EQ(out.getNumSamples(), c.expected) << c.start << ".." << c.end;
        EXPECT_EQ(out.getNumChannels(), 2);
        EXPECT_TRUE(allFinite(out));
    }
}

TEST(SnippetShaper, LeadInIsAQuarterSecondOrWhatLiesBeforeTheSpan)
{
    struct Case
    {
        int start;
        double rate;
        int expected;
    };
    // The shorter of start and a quarter second wins: 4800 is under 12000 and is taken whole,
    // 24000 is cut to 12000. A quarter of 44102 is 11025.5 and rounds up to 11026. A negative
    // start has nothing before it and gives 0.
    const Case cases[] = {{0, 48000.0, 0},         {4800, 48000.0, 4800},   {24000, 48000.0, 12000},
                          {20000, 44100.0, 11025}, {20000, 44102.0, 11026}, {-5, 48000.0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(sw::shape::leadInSamples(c.start, c.rate), c.expected) << c.start << " at " << c.rate;
}

TEST(SnippetShaper, LeadInLetsFiltersSettleBeforeTheSpan)
{
    // A steady 1 kHz tone (48 samples a period) through the vowel EE's narrow band-passes: spans with a
    // lead-in start settled and equal each other; the span at sample 0 has none and starts with a transient.
    const auto buffer = bufferOf({sine(1000.0, 48000, 0.5)});
    ShapeSettings s;
    s.eqOn = true;
    s.vowel = 3;
    s.tilt = 0.0f;
    // Both starts are whole numbers of periods, 4800 / 48 = 100 and 9600 / 48 = 200, so the two
    // input spans are alike and only filter state could set the results apart. Their lead-ins
    // differ, 4800 and 9600 samples, and both must be long enough.
    const auto at4800 = SnippetShaper::shape(buffer, 4800, 9600, kRate, s, 0.0, 0.0);
    const auto at9600 = SnippetShaper::shape(buffer, 9600, 14400, kRate, s, 0.0, 0.0);
    const auto at0 = SnippetShaper::shape(buffer, 0, 4800, kRate, s, 0.0, 0.0);
    EXPECT_LT(largestDifference(at4800, at9600), 1.0e-4);
    EXPECT_GT(largestDifference(at0, at4800), 0.05);
}

TEST(SnippetShaper, KeepsTheInputLoudnessOrBringsThePeakToOne)
{
    const auto buffer = stereoTone(48000);
    struct Case
    {
        const char* name;
        ShapeSettings settings;
    };
    const Case cases[] = {
        {"EQ", only([](ShapeSettings& s) { s.eqOn = true, s.vowel = 1; })},
        {"DRIVE", only([](ShapeSettings& s) { s.driveOn = true; })},
        {"FOLD", only([](ShapeSettings& s) { s.foldOn = true; })},
        {"CRUSH", only([](ShapeSettings& s) { s.crushOn = true; })},
        {"EXCITE", only([](ShapeSettings& s) { s.exciteOn = true; })},
        {"COMB", only([](ShapeSettings& s) { s.combOn = true, s.combSweep = 60.0f; })},
        {"BELL", only([](ShapeSettings& s) { s.bellOn = true, s.shift = 40.0f; })},
        {"CHOP", only([](ShapeSettings& s) { s.chopOn = true, s.chopDepth = 70.0f; })},
        {"all", allOn()},
    };
    juce::AudioBuffer<float> span(2, 24000);
    for (int ch = 0; ch < 2; ++ch)
        span.copyFrom(ch, 0, buffer, ch, 12000, 24000);
    for (const auto& c : cases)
    {
        const auto out = SnippetShaper::shape(buffer, 12000, 36000, kRate, c.settings, 220.0, 100.0);
        EXPECT_NEAR(rms(out) / rms(span), 1.0, 1.0e-5) << c.name;
        // A stage that passed the span through untouched would meet the loudness check as well, so
        // the result must also differ from the input.
        EXPECT_GT(largestDifference(out, span), 1.0e-3) << c.name << " did nothing";

        // The same settings again with the other way of setting the final level: the highest
        // sample comes to 1 and the loudness is no longer kept.
        auto toPeak = c.settings;
        toPeak.normaliseToPeak = true;
        EXPECT_NEAR(peak(SnippetShaper::shape(buffer, 12000, 36000, kRate, toPeak, 220.0, 100.0)), 1.0, 1.0e-6)
            << c.name;
    }
}

TEST(SnippetShaper, AChainThatSilencesTheSpanGivesZeros)
{
    // Silence, then a tone from sample 1000. A 500 Hz hold takes work samples 0, 96, ... 960, 1056: the span
    // 1000..1050 holds the silent sample 960 throughout.
    auto tone = sine(440.0, 4000, 0.8);
    std::fill(tone.begin(), tone.begin() + 1000, 0.0f);
    ShapeSettings s;
    s.crushOn = true;
    // 48000 / 500 = 96 samples a hold. The lead-in is limited to the 1000 samples before the span,
    // so work indexes equal buffer indexes here and the hold taken at 960 lasts until 1056, past
    // the span's end. The input span itself sounds, so this is not the silent-span case.
    s.rate = 500.0f;
    // Neither loudness nor peak can be restored by scaling zeros, and a gain worked out from the
    // output's level would divide by zero. Both modes must give zeros instead.
    for (const bool toPeak : {false, true})
    {
        s.normaliseToPeak = toPeak;
        const auto out = SnippetShaper::shape(bufferOf({tone}), 1000, 1050, kRate, s, 0.0, 0.0);
        ASSERT_EQ(out.getNumSamples(), 50);
        EXPECT_EQ(peak(out), 0.0);
    }
}

TEST(SnippetShaper, RunsTheListedIndexesInOrderSkippingUnknownOnes)
{
    const auto buffer = stereoTone(30000);
    auto run = [&](ShapeSettings s, ShapeSettings::Order order)
    {
        s.order = order;
        return SnippetShaper::shape(buffer, 15000, 30000, kRate, s, 220.0, 120.0);
    };

    // Two stages have to be on for the order to matter: with one on, a list and its reverse give
    // the same sound.
    ShapeSettings chopComb;
    chopComb.chopOn = chopComb.combOn = true;
    EXPECT_GT(largestDifference(run(chopComb, {0, 1, 2, 3, 4, 5, 6, 7}), run(chopComb, {7, 6, 5, 4, 3, 2, 1, 0})),
              1.0e-2);

    ShapeSettings comb;
    comb.combOn = true;
    const auto once = run(comb, {0, 1, 2, 3, 4, 5, 6, 7});
    // Index 5 is the comb. 9 and -1 name no stage and are skipped, and the other stages listed are
    // off, so the comb still runs once and the result is bit-exact. Listing 5 twice below runs it
    // twice.
    EXPECT_TRUE(sameSamples(run(comb, {9, -1, 5, 0, 1, 2, 3, 4}), once));
    EXPECT_GT(largestDifference(run(comb, {5, 5, 0, 1, 2, 3, 4, 6}), once), 1.0e-2); // twice
}

TEST(ShapeEq, FlatTiltAndNoVowelLeaveTheSpanUnchanged)
{
    const auto buffer = stereoTone(20000);
    ShapeSettings s;
    s.eqOn = true;
    // A tilt this close to zero must act as flat. Applied, 0.04 dB would be a gain of about 1.0046
    // at the ends of the spectrum, far more than the tolerance of 1e-6 allows.
    s.tilt = 0.04f;
    const auto out = SnippetShaper::shape(buffer, 5000, 15000, kRate, s, 0.0, 0.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 10000; ++i)
            ASSERT_NEAR(out.getSample(ch, i), buffer.getSample(ch, 5000 + i), 1.0e-6);
}

TEST(ShapeEq, TiltPutsHighsTwiceTheTiltAboveLows)
{
    for (const float tilt : {6.0f, -12.0f, 12.0f})
    {
        ShapeSettings s;
        s.tilt = tilt;
        const double lowDb = juce::Decibels::gainToDecibels(eqGain(s, 40.0));
        const double highDb = juce::Decibels::gainToDecibels(eqGain(s, 12000.0));
        // The tilt pivots: at 6, 40 Hz drops by 6 dB and 12 kHz rises by 6 dB, 12 dB apart. A
        // negative tilt swaps the two.
        EXPECT_NEAR(lowDb, -tilt, 0.3) << tilt;
        EXPECT_NEAR(highDb, tilt, 0.3) << tilt;
    }
}

TEST(ShapeEq, EachVowelPassesItsFirstFormantAndStopsRumble)
{
    // In hertz, ordered by vowel number from 1, hence the vowel - 1 below. Tilt is set to 0 so
    // that the gain measured comes from the vowel filters alone.
    const double firstFormant[] = {730.0, 530.0, 270.0, 570.0, 300.0};
    for (int vowel = 1; vowel <= 5; ++vowel)
    {
        ShapeSettings s;
        s.vowel = vowel;
        s.tilt = 0.0f;
        EXPECT_NEAR(eqGain(s, firstFormant[vowel - 1]), 1.0, 0.15) << vowel;
        EXPECT_LT(eqGain(s, 50.0), 0.05) << vowel;
    }
}

TEST(ShapeComb, ResonatesAtMultiplesOfPitchTimesRatio)
{
    struct Case
    {
        double pitch;
        float tune;
        double fundamental;
    };
    // The tune is in semitones: 12 doubles 100 Hz to 200 Hz, and -7 gives 440 * 2^(-7/12) = 293.66
    // Hz. A pitch of 0 is replaced by the fallback, 130.81 Hz.
    const Case cases[] = {{200.0, 0.0f, 200.0}, {100.0, 12.0f, 200.0}, {0.0, 0.0f, 130.81}, {440.0, -7.0f, 293.66}};
    for (const auto& c : cases)
    {
        ShapeSettings s;
        s.combTune = c.tune;
        s.combFeedback = 90.0f;
        sw::shape::WorkBuffers work{std::vector<float>(48000, 0.0f)};
        // A single impulse holds every frequency equally, so the amplitude read at a frequency
        // afterwards is the comb's own response there.
        work[0][0] = 1.0f;
        sw::shape::comb(work, frameAt(0, sw::shape::referencePitch(c.pitch)), s);
        for (int h = 1; h <= 3; ++h)
        {
            const double onPeak = amplitudeAt(work[0], h * c.fundamental, 0, 48000);
            // Halfway between two harmonics, where the recirculated sound arrives out of phase and
            // the response is low. For 200 Hz the first pair compared is 200 and 300 Hz.
            const double between = amplitudeAt(work[0], (h + 0.5) * c.fundamental, 0, 48000);
            EXPECT_GT(onPeak, 8.0 * between) << c.pitch << " Hz, " << c.tune << " st, harmonic " << h;
        }
    }
}

TEST(ShapeBell, ShiftMovesASineUpWithTheImageFarBelow)
{
    for (const float shift : {100.0f, 500.0f})
    {
        ShapeSettings s;
        // Ring modulation would add sidebands of its own, so it is off and the shift acts alone.
        s.ring = 0.0f;
        s.shift = shift;
        sw::shape::WorkBuffers work{sine(1000.0, 48000, 0.5)};
        sw::shape::bell(work, frameAt(12000), s);
        // Measuring starts where the lead-in ends, which leaves the start-up of the shifter out.
        // The 36000 samples are 0.75 s, whole cycles for each frequency read: 1100 Hz fits 825.
        const double shifted = amplitudeAt(work[0], 1000.0 + shift, 12000, 36000);
        const double image = amplitudeAt(work[0], 1000.0 - shift, 12000, 36000);
        const double carrier = amplitudeAt(work[0], 1000.0, 12000, 36000);
        EXPECT_NEAR(shifted, 0.5, 0.01) << shift;
        EXPECT_LT(juce::Decibels::gainToDecibels(image / shifted), -40.0) << shift;
        EXPECT_LT(juce::Decibels::gainToDecibels(carrier / shifted), -40.0) << shift;
    }
}

TEST(ShapeBell, RingModulatesAtTheReferencePitchTimesRing)
{
    struct Case
    {
        double pitch;
        double expectedHz;
    };
    // The infinite, NaN and 19.9 Hz pitches all become the fallback before they reach the stage;
    // 220 Hz is in range and is used as it is.
    const Case cases[] = {{0.0, 130.81}, {kInf, 130.81}, {kNaN, 130.81}, {19.9, 130.81}, {220.0, 220.0}};
    for (const auto& c : cases)
    {
        ShapeSettings s;
        s.ring = 1.0f;
        sw::shape::WorkBuffers work{sine(1000.0, 48000, 0.5)};
        sw::shape::bell(work, frameAt(0, sw::shape::referencePitch(c.pitch)), s);
        // Multiplying two sines leaves their sum and difference frequencies at half the product of
        // the amplitudes: 0.5 * 1 / 2 = 0.25. For 220 Hz these lie at 780 and 1220 Hz, and nothing
        // is left at 1000 Hz.
        EXPECT_NEAR(amplitudeAt(work[0], 1000.0 - c.expectedHz, 0, 48000), 0.25, 0.005) << c.pitch;
        EXPECT_NEAR(amplitudeAt(work[0], 1000.0 + c.expectedHz, 0, 48000), 0.25, 0.005) << c.pitch;
        EXPECT_LT(amplitudeAt(work[0], 1000.0, 0, 48000), 0.005) << c.pitch;
    }
}

TEST(ShapeChop, SixteenthsAt120BpmGateAnEighthOfASecond)
{
    // Period 0.125 s, open for 62.5 ms, 3 ms attack from each period start, 5 ms release before 62.5 ms.
    ShapeSettings s;
    // Index 5 is a sixteenth of a bar. A bar of four beats lasts 2 s at 120 BPM, the fallback
    // tempo of frameAt, so a period is 2 / 16 = 0.125 s.
    s.chopRate = 5;
    const int leadIn = 6000; // 0.125 s: one period
    sw::shape::WorkBuffers work{std::vector<float>(leadIn + 48000, 1.0f)};
    sw::shape::chop(work, frameAt(leadIn), s);
    struct Case
    {
        double seconds, gate;
    };
    // Halfway up the 3 ms attack, at 1.5 ms, the gate is 0.5; halfway down the 5 ms release, at 60
    // ms, it is 0.5 again. 0.1265 s is 1.5 ms into the second period. Negative times lie in the
    // lead-in and follow the same cycle: -0.1235 s is 1.5 ms after the period start at -0.125 s.
    const Case cases[] = {{0.0, 0.0},     {0.0015, 0.5},  {0.003, 1.0}, {0.03, 1.0},  {0.0575, 1.0},
                          {0.06, 0.5},    {0.0625, 0.0},  {0.1, 0.0},   {0.125, 0.0}, {0.1265, 0.5},
                          {-0.0625, 0.0}, {-0.1235, 0.5}, {-0.005, 0.0}};
    // The input is a constant 1, so each output sample is the gate's value at that moment.
    for (const auto& c : cases)
        EXPECT_NEAR(work[0][(size_t) std::lround(leadIn + c.seconds * kRate)], c.gate, 1.0e-6) << c.seconds;

    // Depth sets how far the closed gate falls, to 1 - 0.5 = 0.5 here, and leaves the open part at
    // 1.
    s.chopDepth = 50.0f;
    sw::shape::WorkBuffers half{std::vector<float>(48000, 1.0f)};
    sw::shape::chop(half, frameAt(0), s);
    EXPECT_NEAR(half[0][4800], 0.5, 1.0e-6); // 0.1 s: closed
    EXPECT_NEAR(half[0][1440], 1.0, 1.0e-6); // 0.03 s: open
}

TEST(ShapeChop, ChopLengthsInBarsFollowTheRateList)
{
    // The first and last entries belong to the indexes -1 and 8, which are outside the list and
    // must give the same as 0 and 7. That is why the lookup adds 1.
    const double expected[] = {1.0 / 2,  1.0 / 2,  1.0 / 4,  1.0 / 6,  1.0 / 8,
                               1.0 / 12, 1.0 / 16, 1.0 / 24, 1.0 / 32, 1.0 / 32};
    for (int index = -1; index <= 8; ++index)
        EXPECT_DOUBLE_EQ(sw::shape::chopBarFraction(index), expected[index + 1]) << index;
}

TEST(ShapeReference, PitchAndTempoFallBackUnlessFiniteAndInRange)
{
    const std::pair<double, double> pitches[] = {{0.0, 130.81},  {19.99, 130.81}, {20.0, 20.0},  {440.0, 440.0},
                                                 {kInf, 130.81}, {-kInf, 130.81}, {kNaN, 130.81}};
    for (const auto& [in, out] : pitches)
        EXPECT_EQ(sw::shape::referencePitch(in), out) << in;
    // The lower limits differ: a tempo of exactly 20 falls back, while a pitch of exactly 20 is
    // accepted above.
    const std::pair<double, double> tempos[] = {{0.0, 120.0},  {20.0, 120.0},  {20.5, 20.5}, {174.0, 174.0},
                                                {kInf, 120.0}, {-kInf, 120.0}, {kNaN, 120.0}};
    for (const auto& [in, out] : tempos)
        EXPECT_EQ(sw::shape::referenceTempo(in), out) << in;
}

TEST(SnippetShaper, UntrustedPitchAndTempoShapeAsTheFallbacks)
{
    const auto buffer = stereoTone(30000);
    auto s = allOn();
    s.shift = 120.0f;
    // The fallback values are given outright here, so each run below must match bit for bit: a bad
    // pitch or tempo may leave no trace in any stage.
    const auto reference = SnippetShaper::shape(buffer, 12000, 30000, kRate, s, 130.81, 120.0);
    for (const double tempo : {0.0, 20.0, kInf, -kInf, kNaN})
        EXPECT_TRUE(sameSamples(SnippetShaper::shape(buffer, 12000, 30000, kRate, s, 130.81, tempo), reference))
            << "tempo " << tempo;
    for (const double pitch : {0.0, 10.0, kInf, kNaN})
        EXPECT_TRUE(sameSamples(SnippetShaper::shape(buffer, 12000, 30000, kRate, s, pitch, 120.0), reference))
            << "pitch " << pitch;
}

TEST(SnippetShaper, NonFiniteAmountsReadAsTheParameterDefaults)
{
    const auto buffer = stereoTone(30000);
    // The reference is allOn() itself, so this test needs allOn() to leave the float amounts
    // listed below at their defaults. Changing one of them there makes the comparison fail.
    const auto defaults = SnippetShaper::shape(buffer, 12000, 30000, kRate, allOn(), 220.0, 120.0);
    ASSERT_TRUE(allFinite(defaults));
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        auto s = allOn();
        // The float amounts are spoiled together. vowel and chopRate are integers, which cannot be
        // NaN or infinite. A new float amount needs adding here to be covered.
        for (float* f : {&s.tilt, &s.drive, &s.symmetry, &s.folds, &s.bias, &s.bits, &s.rate, &s.excite, &s.exciteFrom,
                         &s.combTune, &s.combFeedback, &s.combSweep, &s.ring, &s.shift, &s.chopDepth})
            *f = bad;
        EXPECT_TRUE(sameSamples(SnippetShaper::shape(buffer, 12000, 30000, kRate, s, 220.0, 120.0), defaults)) << bad;
    }
}

TEST(SnippetShaper, AmountsBeyondTheirRangesActAsTheRangeEnds)
{
    const auto buffer = stereoTone(30000);
    struct Case
    {
        const char* name;
        std::function<void(ShapeSettings&, bool)> set; // false: the range end, true: beyond it
    };
    // Each case tries one end of one range, such as bits at -4 against 1, or the chop rate index
    // at 40 against 7.
    const Case cases[] = {
        {"tilt", [](ShapeSettings& s, bool beyond) { s.tilt = beyond ? 40.0f : 12.0f; }},
        {"vowel", [](ShapeSettings& s, bool beyond) { s.vowel = beyond ? 9 : 5; }},
        {"drive", [](ShapeSettings& s, bool beyond) { s.drive = beyond ? 900.0f : 100.0f; }},
        {"folds", [](ShapeSettings& s, bool beyond) { s.folds = beyond ? 0.0f : 1.0f; }},
        {"bias", [](ShapeSettings& s, bool beyond) { s.bias = beyond ? -300.0f : -100.0f; }},
        {"bits", [](ShapeSettings& s, bool beyond) { s.bits = beyond ? -4.0f : 1.0f; }},
        {"rate", [](ShapeSettings& s, bool beyond) { s.rate = beyond ? 1.0f : 500.0f; }},
        {"exciteFrom", [](ShapeSettings& s, bool beyond) { s.exciteFrom = beyond ? 1.0e6f : 8000.0f; }},
        {"combFeedback", [](ShapeSettings& s, bool beyond) { s.combFeedback = beyond ? 400.0f : 95.0f; }},
        {"combTune", [](ShapeSettings& s, bool beyond) { s.combTune = beyond ? -90.0f : -24.0f; }},
        {"ring", [](ShapeSettings& s, bool beyond) { s.ring = beyond ? 50.0f : 4.0f; }},
        {"shift", [](ShapeSettings& s, bool beyond) { s.shift = beyond ? 1.0e5f : 500.0f; }},
        {"chopRate", [](ShapeSettings& s, bool beyond) { s.chopRate = beyond ? 40 : 7; }},
        {"chopDepth", [](ShapeSettings& s, bool beyond) { s.chopDepth = beyond ? -30.0f : 0.0f; }},
    };
    for (const auto& c : cases)
    {
        // Both start from the same settings, so they differ in one field only, and its stage is on
        // in both.
        auto atEnd = allOn(), beyond = allOn();
        c.set(atEnd, false);
        c.set(beyond, true);
        EXPECT_TRUE(sameSamples(SnippetShaper::shape(buffer, 12000, 30000, kRate, beyond, 220.0, 120.0),
                                SnippetShaper::shape(buffer, 12000, 30000, kRate, atEnd, 220.0, 120.0)))
            << c.name;
    }
}

TEST(SnippetShaper, ExtremeInputsAndSettingsKeepTheLoudnessFinite)
{
    auto extreme = allOn();
    extreme.tilt = -12.0f;
    extreme.vowel = 3;
    extreme.drive = 100.0f;
    extreme.symmetry = 100.0f;
    extreme.folds = 8.0f;
    extreme.bias = 100.0f;
    extreme.bits = 1.0f;
    extreme.rate = 500.0f;
    extreme.excite = 100.0f;
    extreme.exciteFrom = 500.0f;
    extreme.combFeedback = -95.0f;
    extreme.combSweep = 100.0f;
    extreme.combTune = 24.0f;
    extreme.ring = 4.0f;
    extreme.shift = 500.0f;
    extreme.chopRate = 7;

    std::vector<float> square(30000);
    // Fifty samples up and fifty down make a period of 100 samples, 480 Hz at 48 kHz.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    // A constant is all offset, which band-pass filters such as the vowel's do not pass once
    // settled, yet the loudness has to come out equal to the input's.
    std::vector<float> offset(30000, -0.75f);
    const std::pair<const char*, juce::AudioBuffer<float>> inputs[] = {
        {"huge noise", bufferOf({noise(30000, 1.0e6, 3), noise(30000, 1.0e6, 4)})},
        {"tiny noise", bufferOf({noise(30000, 1.0e-8, 5)})},
        {"full-scale square", bufferOf({square})},
        {"negative offset", bufferOf({offset})},
    };
    for (const auto& [name, buffer] : inputs)
        for (const auto& settings : {extreme, allOn()})
            for (const double pitch : {0.0, 2000.0, 1.0e9})
            {
                // A tempo or pitch of 1e9 is finite, so a check for infinity or NaN does not catch
                // it, though such a period is far shorter than one sample.
                const auto out = SnippetShaper::shape(buffer, 10000, 30000, kRate, settings, pitch, 1.0e9);
                // This has to stop the test on failure: with a NaN or an infinity in the output,
                // the loudness ratio below would mean nothing.
                ASSERT_TRUE(allFinite(out)) << name;
                juce::AudioBuffer<float> span(buffer.getNumChannels(), 20000);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    span.copyFrom(ch, 0, buffer, ch, 10000, 20000);
                EXPECT_NEAR(rms(out) / rms(span), 1.0, 1.0e-4) << name << ", pitch " << pitch;
            }
}

TEST(SnippetShaper, AnUnusableSampleRateReturnsTheSpanUnchanged)
{
    const auto buffer = stereoTone(2000);
    // Times and frequencies cannot be turned into samples at these rates. The stages are on, yet
    // the span must come back bit for bit, at its full length of 1000.
    for (const double rate : {0.0, -48000.0, kInf, kNaN})
    {
        const auto out = SnippetShaper::shape(buffer, 500, 1500, rate, allOn(), 220.0, 120.0);
        juce::AudioBuffer<float> span(2, 1000);
        for (int ch = 0; ch < 2; ++ch)
            span.copyFrom(ch, 0, buffer, ch, 500, 1000);
        EXPECT_TRUE(sameSamples(out, span)) << rate;
    }
}
