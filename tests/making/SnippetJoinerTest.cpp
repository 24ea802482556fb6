/*
 * Checks how spans of a recording are joined into one buffer with cross-fades, level matching and
 * optional pitch matching. Each test synthesises a source of one-second tones, joins spans given
 * as start, end and letter, and compares lengths, offsets and ratios with hand-computed values.
 * The first span is the reference: later ones adapt to its level and, when asked, its pitch. Each
 * fade overlaps two spans, so the total is shorter than the sum of its parts.
 */
#include "making/SnippetJoiner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kRate = 48000.0;

// Stereo source of consecutive 1 s stretches: each a sine of its frequency and amplitude.
juce::AudioBuffer<float> source(std::initializer_list<std::pair<double, float>> stretches)
{
    juce::AudioBuffer<float> b(2, (int) stretches.size() * 48000);
    int start = 0;
    for (const auto& [hz, amplitude] : stretches)
    {
        for (int i = 0; i < 48000; ++i)
        {
            const auto v = amplitude * (float) std::sin(2.0 * M_PI * hz * i / kRate);
            b.setSample(0, start + i, v);
            // The right channel carries half the level, so swapped or mixed-down channels would be
            // noticed.
            b.setSample(1, start + i, 0.5f * v);
        }
        start += 48000;
    }
    return b;
}

// Covers the samples from `from` up to but not including `to`, pooled over all channels. An empty
// range would divide by zero.
double rms(const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            sum += std::pow(b.getSample(c, i), 2.0);
    return std::sqrt(sum / (b.getNumChannels() * (to - from)));
}
} // namespace

TEST(SnippetJoiner, OneSpanIsCopiedBitForBit)
{
    const auto src = source({ { 440.0, 0.3f }, { 220.0, 0.9f } });
    // 0.25 s to 1.5 s is sample 12000 to 72000, hence 60000 samples. Pitch matching is on and the
    // span crosses from one tone to another, yet a lone span has nothing to adapt to, so the bytes
    // must match exactly.
    const auto joined = sw::SnippetJoiner::join(src, kRate, { { 0.25, 1.5, 3 } }, true);
    ASSERT_EQ(joined.buffer.getNumChannels(), 2);
    ASSERT_EQ(joined.buffer.getNumSamples(), 60000);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(0, std::memcmp(joined.buffer.getReadPointer(c), src.getReadPointer(c, 12000), 60000 * sizeof(float)));
    ASSERT_EQ(joined.segments.size(), 1u);
    EXPECT_EQ(joined.segments[0].offset, 0.0);
    EXPECT_EQ(joined.segments[0].ratio, 1.0);
    EXPECT_EQ(joined.segments[0].letter, 3);
    EXPECT_EQ(joined.segments[0].start, 0.25);
}

TEST(SnippetJoiner, TwoSecondsJoinWithAQuarterSecondFadeAtTheFirstsLevel)
{
    const auto src = source({ { 440.0, 0.2f }, { 330.0, 0.8f } });
    const auto joined = sw::SnippetJoiner::join(src, kRate, { { 0.0, 1.0, 0 }, { 1.0, 2.0, 1 } }, false);
    // Two spans of 48000 samples overlap by a 12000-sample fade, which leaves 84000. The second
    // therefore begins at sample 36000, or 0.75 s.
    ASSERT_EQ(joined.buffer.getNumSamples(), 84000);
    ASSERT_EQ(joined.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(joined.segments[1].offset, 0.75);
    EXPECT_EQ(joined.segments[1].ratio, 1.0);
    // Both windows avoid the fade, which runs from 36000 to 48000. Unmatched, the second tone
    // would be four times as loud as the first.
    EXPECT_NEAR(rms(joined.buffer, 48000, 84000), rms(joined.buffer, 12000, 36000), 0.01 * rms(src, 0, 48000))
        << "the second span is brought to the first one's level";
    // Equal power through the fade: the sum of squares stays near that of either side.
    EXPECT_NEAR(rms(joined.buffer, 36000, 48000), rms(joined.buffer, 0, 36000), 0.2 * rms(joined.buffer, 0, 36000));
}

TEST(SnippetJoiner, SamePitchReadsALowerSpanFaster)
{
    const auto src = source({ { 440.0, 0.5f }, { 220.0, 0.5f }, { 0.0, 0.0f } });
    const auto joined = sw::SnippetJoiner::join(src, kRate, { { 0.0, 1.0, 0 }, { 1.0, 2.0, 1 }, { 2.0, 2.5, 2 } }, true);
    ASSERT_EQ(joined.segments.size(), 3u);
    // 440 / 220 = 2, so the second span advances two source samples per output sample and lasts
    // half as long. The tolerance allows for error in the pitch estimate.
    EXPECT_NEAR(joined.segments[1].ratio, 2.0, 0.002);
    EXPECT_EQ(joined.segments[2].ratio, 1.0) << "silence has no pitch";
    // 48000, then floor(47998 / ratio) samples faded over half of them at most, then 24000 faded over
    // half of the second span's nominal length at most.
    const int second = (int) std::floor(47998 / joined.segments[1].ratio);
    // At a ratio of exactly 2, second is 23999, fade1 is 11999 and fade2 is 12000. The total is
    // then 48000 + 23999 − 11999 + 24000 − 12000 = 72000, and the third span starts at 48000.
    const int fade1 = std::min(12000, second / 2), fade2 = std::min(12000, (int) std::lround(1.0 / joined.segments[1].ratio * kRate) / 2);
    EXPECT_EQ(joined.buffer.getNumSamples(), 48000 + second - fade1 + 24000 - fade2);
    EXPECT_NEAR(joined.segments[2].offset * kRate, 48000 + second - fade1 - fade2, 1e-6);
}

TEST(SnippetJoiner, AnEmptyLaterSpanAddsOnlyASegment)
{
    const auto src = source({ { 440.0, 0.5f } });
    // The second span has zero length and the third ends before it starts. Both add no audio, but
    // keep a segment at the current end, 0.5 s, so segments still match the spans one to one.
    const auto joined = sw::SnippetJoiner::join(src, kRate, { { 0.0, 0.5, 0 }, { 0.6, 0.6, 1 }, { 0.9, 0.2, 2 } }, false);
    EXPECT_EQ(joined.buffer.getNumSamples(), 24000);
    ASSERT_EQ(joined.segments.size(), 3u);
    EXPECT_DOUBLE_EQ(joined.segments[1].offset, 0.5);
    EXPECT_DOUBLE_EQ(joined.segments[2].offset, 0.5);
}

TEST(SnippetJoiner, TimesOutsideTheSourceAreClamped)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto src = source({ { 440.0, 0.5f } });
    struct Case
    {
        double start, end;
        int samples;
    };
    // Infinite and huge times clamp to the ends of the one-second source. A NaN start acts like 0,
    // giving 12000 samples up to 0.25 s, while a NaN end leaves the span empty.
    const Case cases[] = {
        { -1.0, 0.5, 24000 }, { 0.5, 7.0, 24000 }, { -1e300, 1e300, 48000 }, { nan, 0.25, 12000 },
        { 0.25, nan, 0 }, { -inf, inf, 48000 }, { 2.0, 3.0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto joined = sw::SnippetJoiner::join(src, kRate, { { c.start, c.end, 0 } }, false);
        EXPECT_EQ(joined.buffer.getNumSamples(), c.samples) << c.start << ".." << c.end;
        // A later span with the same times joins without reading outside the source either.
        const auto twice = sw::SnippetJoiner::join(src, kRate, { { 0.0, 0.1, 0 }, { c.start, c.end, 1 } }, true);
        EXPECT_EQ(twice.segments.size(), 2u);
        // The first span alone gives 0.1 s, or 4800 samples, and joining a second one must never
        // shorten that.
        EXPECT_GE(twice.buffer.getNumSamples(), 4800);
    }
    // With no source audio even a valid span yields no segment, unlike an empty span in a real
    // source. Without spans, the buffer has no channels either.
    EXPECT_EQ(sw::SnippetJoiner::join(juce::AudioBuffer<float>(), kRate, { { 0.0, 1.0, 0 } }, false).segments.size(), 0u);
    EXPECT_EQ(sw::SnippetJoiner::join(src, kRate, {}, false).buffer.getNumChannels(), 0);
}
