#include "making/ShapePreview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using sw::ShapePreview;
using Sound = ShapePreview::Sound;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

juce::AudioBuffer<float> constant(int channels, int samples, float value)
{
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(b.getWritePointer(c), value, samples);
    return b;
}

juce::AudioBuffer<float> ramp(int samples)
{
    juce::AudioBuffer<float> b(1, samples);
    for (int i = 0; i < samples; ++i)
        b.setSample(0, i, (float) i);
    return b;
}

// A DC sound: every read gives `value` (Catmull-Rom of a constant), so mixes are easy to predict. Its
// seam blends the constant into itself with cos + sin weights, so reads stay inside [value, 1.42 value].
std::shared_ptr<const Sound> dc(float value, int samples = 48000)
{
    return Sound::make(constant(2, samples, value), kRate, 60.0);
}

struct Player
{
    Player() { preview.prepare(kRate); }

    // Publishes `sound` and takes it at a block start, as the block path does.
    void play(std::shared_ptr<const Sound> sound)
    {
        preview.publish(std::move(sound));
        preview.startBlock();
    }

    // Renders `samples` at full level with no transpose into a fresh stereo buffer.
    juce::AudioBuffer<float> render(int samples)
    {
        juce::AudioBuffer<float> out(2, samples);
        out.clear();
        preview.renderVoices(out, 0, samples, 1.0f, 0.0);
        return out;
    }

    ShapePreview preview;
};

TEST(ShapePreview, SeamIsAQuarterOfTheLengthUpToThirtyMillisecondsAndNoneBelowTwoSamples)
{
    struct Case
    {
        int samples;
        double rate;
        double loopStart;
    } cases[] = {
        {100, 48000.0, 25.0},     // a quarter of the length
        {7, 48000.0, 0.0},        // fade 1 < 2: the whole sound loops from 0
        {48000, 48000.0, 1440.0}, // 30 ms
        {10000, 44100.0, 1323.0},
    };
    for (const auto& c : cases)
    {
        const auto sound = Sound::make(constant(1, c.samples, 1.0f), c.rate, 60.0);
        EXPECT_EQ(sound->loopStart, c.loopStart) << c.samples;
        EXPECT_EQ(sound->loopEnd, (double) c.samples);
        EXPECT_EQ(sound->sampleRate, c.rate);
    }

    // The tail blends into the head: b[m - f + i] = b[m - f + i] cos θ + b[i] sin θ.
    const auto blended = Sound::make(ramp(100), kRate, 60.0);
    for (int i = 0; i < 25; ++i)
    {
        const float theta = ((float) i + 0.5f) / 25.0f * juce::MathConstants<float>::halfPi;
        EXPECT_FLOAT_EQ(blended->buffer.getSample(0, 75 + i), (75.0f + i) * std::cos(theta) + i * std::sin(theta));
    }
}

TEST(ShapePreview, ReadFoldsPastTheLoopEndAndSilencesTinySounds)
{
    const auto sound = Sound::make(ramp(100), kRate, 60.0); // loop 25..100
    for (double x : {30.25, 50.5, 80.75})
        EXPECT_FLOAT_EQ(sound->read(0, x + 75.0), sound->read(0, x)) << x;
    EXPECT_FLOAT_EQ(sound->read(0, 10.5), 10.5f) << "Catmull-Rom is exact on a straight line";
    EXPECT_FLOAT_EQ(sound->read(3, 10.5), 10.5f) << "a missing channel reads the last one";

    const auto tiny = Sound::make(constant(1, 3, 1.0f), kRate, 60.0);
    EXPECT_EQ(tiny->read(0, 1.0), 0.0f);
}

TEST(ShapePreview, CrossFadesToANewSoundWhileANoteSoundsAndSwitchesAtOnceOtherwise)
{
    Player p;
    const auto a = dc(0.5f), b = dc(-0.5f);
    p.play(a);
    EXPECT_EQ(p.preview.playing(), a.get());

    // No voice: the next sound is taken at once.
    p.play(b);
    EXPECT_EQ(p.preview.playing(), b.get());
    EXPECT_FALSE(p.preview.crossFading());

    // A held note: a 30 ms equal-power cross-fade, cos from the old sound, sin into the new.
    p.play(a);
    p.preview.noteOn(60, 1.0f);
    p.render(10000); // attack and level glide done, reading past the head
    p.play(b);
    ASSERT_TRUE(p.preview.crossFading());
    const auto out = p.render(2000);
    const int half = 720; // fade = 0.5 after 720 of the 1440 steps: cos = sin
    EXPECT_NEAR(out.getSample(0, 0), 0.5f, 1.0e-3f);
    EXPECT_NEAR(out.getSample(0, half), 0.0f, 2.0e-3f);
    EXPECT_NEAR(out.getSample(0, 1999), -0.5f, 1.0e-3f);
    p.preview.startBlock();
    EXPECT_EQ(p.preview.playing(), b.get());
    EXPECT_FALSE(p.preview.crossFading());
}

TEST(ShapePreview, TwoPublishesInOneFadeFreeTheEarlierAtTheSecondAndQueueTheLater)
{
    Player p;
    p.play(dc(0.25f));
    p.preview.noteOn(60, 1.0f);
    p.render(64);

    p.preview.publish(dc(0.5f));
    p.preview.startBlock(); // the cross-fade starts
    ASSERT_TRUE(p.preview.crossFading());
    const Sound* fadingIn = nullptr;

    std::weak_ptr<const Sound> earlier, later;
    {
        auto c = dc(0.75f);
        earlier = c;
        p.preview.publish(std::move(c));
    }
    p.render(64);
    p.preview.startBlock(); // the fade runs: the earlier waits
    EXPECT_FALSE(earlier.expired());
    {
        auto d = dc(1.0f);
        later = d;
        p.preview.publish(std::move(d));
    }
    EXPECT_TRUE(earlier.expired()) << "replaced in pending and freed by the second publish";

    p.render(2000); // the first cross-fade ends
    p.preview.startBlock();
    fadingIn = later.lock().get();
    EXPECT_TRUE(p.preview.crossFading()) << "the later sound is cross-faded in next";
    p.render(2000);
    p.preview.startBlock();
    EXPECT_EQ(p.preview.playing(), fadingIn);
}

TEST(ShapePreview, SeventeenthNoteStealsTheOldestVoice)
{
    Player p;
    p.play(dc(0.1f));
    for (int n = 0; n < ShapePreview::kVoices; ++n)
        p.preview.noteOn(40 + n, 1.0f);
    p.preview.noteOn(40, 1.0f); // the same note may sound twice
    p.preview.noteOn(90, 0.5f);

    EXPECT_EQ(p.preview.voice(0).note, 40) << "slot 0 was the oldest, then slot 1";
    EXPECT_EQ(p.preview.voice(0).order, 17);
    EXPECT_EQ(p.preview.voice(1).note, 90);
    EXPECT_EQ(p.preview.voice(1).gain, 0.5f);
    EXPECT_EQ(p.preview.voice(2).note, 42);
}

TEST(ShapePreview, EnvelopeRisesInThreeMillisecondsAndFallsToSilenceInEightyMillisecondSteps)
{
    Player p;
    p.play(dc(0.5f));
    p.preview.noteOn(60, 0.8f);
    // Steps of 1 / 144 per sample: the float sum lands a hair under 1 at 144, so it holds from 145.
    p.render(143);
    EXPECT_NEAR(p.preview.voice(0).env, 143.0f / 144.0f, 1.0e-5f);
    p.render(2);
    EXPECT_EQ(p.preview.voice(0).env, 1.0f);

    p.preview.noteOff(61);
    EXPECT_FALSE(p.preview.voice(0).releasing) << "another note's off";
    p.preview.noteOff(60);
    // e^(-t / 80 ms) reaches 1e-4 after 80 ms × ln(1e4) ≈ 737 ms.
    p.render((int) (0.73 * kRate));
    EXPECT_TRUE(p.preview.voice(0).active);
    const auto tail = p.render((int) (0.01 * kRate));
    EXPECT_FALSE(p.preview.anyActive());
    EXPECT_EQ(tail.getSample(0, tail.getNumSamples() - 1), 0.0f);
}

TEST(ShapePreview, ReleaseRequestReleasesEveryVoiceAtTheNextBlock)
{
    Player p;
    p.play(dc(0.5f));
    p.preview.noteOn(60, 1.0f);
    p.preview.noteOn(64, 1.0f);
    p.preview.releaseRequest.store(true);
    p.preview.startBlock();
    EXPECT_FALSE(p.preview.releaseRequest.load());
    EXPECT_TRUE(p.preview.voice(0).releasing);
    EXPECT_TRUE(p.preview.voice(1).releasing);
}

TEST(ShapePreview, PlaysFromItsRootAndKeepsThePositionInsideTheLoop)
{
    // Root 60.5 on key 60 reads 2^(-0.5 / 12) samples of the sound per output sample: a quarter tone down.
    Player p;
    auto sound = Sound::make(constant(1, 96000, 0.0f), kRate, 60.5);
    p.play(sound);
    p.preview.noteOn(60, 1.0f);
    p.render(48000);
    EXPECT_NEAR(p.preview.voice(0).position, 48000.0 * std::exp2(-0.5 / 12.0), 1.0e-6);

    // A sound at another rate an octave below the key: 44.1 kHz read at twice its rate at 48 kHz.
    Player q;
    q.preview.publish(Sound::make(constant(1, 4410, 0.0f), 44100.0, 48.0));
    q.preview.startBlock();
    q.preview.noteOn(60, 1.0f);
    juce::AudioBuffer<float> out(1, 48000);
    out.clear();
    q.preview.renderVoices(out, 0, 480, 1.0f, 0.0);
    EXPECT_NEAR(q.preview.voice(0).position, 480 * 44100.0 * 2.0 / kRate, 1.0e-9);
    q.preview.renderVoices(out, 480, 48000, 1.0f, 0.0);
    // 88200 samples read of a loop 1102..4410 (seam a quarter of the length): the stored place stays
    // inside the loop, where the unwrapped place would fold.
    EXPECT_GE(q.preview.voice(0).position, 1102.0);
    EXPECT_LT(q.preview.voice(0).position, 4410.0);
    const double travelled = 48000.0 * 44100.0 * 2.0 / kRate;
    EXPECT_NEAR(q.preview.voice(0).position, 1102.0 + std::fmod(travelled - 1102.0, 4410.0 - 1102.0), 1.0e-6);
}

TEST(ShapePreview, LoopedSineStaysContinuousAcrossManyPasses)
{
    // 1000 Hz at 48 kHz in 1000 samples (not a whole number of periods: 20.83): the seam blends it.
    juce::AudioBuffer<float> b(1, 1000);
    for (int i = 0; i < 1000; ++i)
        b.setSample(0, i, (float) std::sin(kTwoPi * 1000.0 * i / kRate * 1.0416));
    Player p;
    p.play(Sound::make(std::move(b), kRate, 60.0));
    p.preview.noteOn(60, 1.0f);
    const auto out = p.render(48000);
    float jump = 0.0f;
    for (int i = 200; i < 48000; ++i)
        jump = std::max(jump, std::abs(out.getSample(0, i) - out.getSample(0, i - 1)));
    // The sine's own largest step is 2π × 1041.6 / 48000 ≈ 0.14 (up to √2 times that inside the blend); a
    // raw seam here would jump by 1.35.
    EXPECT_LT(jump, 0.25f);
}

TEST(ShapePreview, PublisherRacingTheAudioLoopLeavesTheNewestSoundPlaying)
{
    Player p;
    std::atomic<bool> done{false};
    std::vector<std::shared_ptr<const Sound>> sounds;
    for (int i = 0; i < 100; ++i)
        sounds.push_back(dc(0.01f * (float) i, 256));
    const Sound* newest = sounds.back().get();

    std::thread publisher(
        [&]
        {
            for (auto& s : sounds)
                p.preview.publish(std::move(s));
            done.store(true);
        });
    juce::AudioBuffer<float> out(2, 64);
    int notes = 0;
    while (!done.load())
    {
        p.preview.startBlock();
        if (notes++ % 8 == 0)
            p.preview.noteOn(60 + notes % 12, 1.0f);
        out.clear();
        p.preview.renderVoices(out, 0, 64, 1.0f, 0.0);
    }
    publisher.join();
    p.preview.releaseRequest.store(true);
    // Run until the release, any running cross-fade and the last take-over are through.
    for (int block = 0; block < 2000 && p.preview.playing() != newest; ++block)
    {
        p.preview.startBlock();
        out.clear();
        p.preview.renderVoices(out, 0, 64, 1.0f, 0.0);
    }
    EXPECT_EQ(p.preview.playing(), newest);
}
} // namespace
