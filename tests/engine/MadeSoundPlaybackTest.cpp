#include "making/MakeSignals.h"

#include "engine/LoopEngine.h"
#include "making/Pitch.h"
#include "making/RealFFT.h"
#include "making/Resynthesiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Made sounds played from a key, as a user meets them: snippets of several kinds are made by MAKE and
// one note is rendered through the engine with the default root settings (rootAuto on, rootNote 60, no
// note in the file name).
namespace
{
using namespace maketest;

constexpr int kRootNote = 60;
constexpr int kBlock = 512;

std::shared_ptr<sw::LoopSet> made(const std::vector<float>& snippet)
{
    juce::String message;
    auto sound = sw::Resynthesiser::make(bufferOf({snippet}), kRate, nullptr, message, nullptr, 2, -1.0, nullptr);
    EXPECT_NE(sound, nullptr) << message;
    return sound;
}

struct Played
{
    std::vector<float> left;
    std::vector<double> positions; // the voice's loop position after each block, method samples
};

// `seconds` of one held note of `method`, started at the first sample.
Played play(const sw::LoopSet& sound, int method, int note, double seconds)
{
    sw::LoopEngine engine;
    engine.prepare(kRate);
    engine.seedRandom(7);
    sw::EngineSettings s;
    s.method = method;
    s.voices = 32;
    s.unison = 1;
    s.attack = 0.0;
    s.decay = 0.1;
    s.sustain = 1.0f;
    s.release = 0.5;
    s.fAttack = 0.0;
    s.fDecay = 0.1;
    s.fSustain = 1.0f;
    s.fRelease = 0.5;
    s.onset = 1.0f;
    s.steady = 1.0f;
    s.cutoff = 20000.0;
    s.rootAuto = true;
    s.rootNote = kRootNote;
    s.nameRootNote = -1;
    engine.publishedSound.store(&sound);

    Played played;
    const int total = (int) std::lround(seconds * kRate);
    for (int done = 0; done < total; done += kBlock)
    {
        juce::MidiBuffer midi;
        if (done == 0)
        {
            const uint8_t on[3] = {0x90, (uint8_t) note, 100};
            midi.addEvent(on, 3, 0);
        }
        juce::AudioBuffer<float> block(2, kBlock);
        block.clear();
        engine.render(block, midi, s);
        played.left.insert(played.left.end(), block.getReadPointer(0), block.getReadPointer(0) + kBlock);
        for (const auto& v : engine.voiceSlots)
            if (v.active && v.note == note)
                played.positions.push_back(v.loopPosition);
    }
    played.left.resize((size_t) total);
    return played;
}

// Power-weighted mean frequency of x[from, to) in Hz, from Hann-windowed frames of 4096 samples.
double centroidHz(const std::vector<float>& x, size_t from, size_t to)
{
    constexpr int kFrame = 4096;
    sw::RealFFT fft;
    sw::RealFFT::Spectrum bins;
    std::vector<float> frame(kFrame);
    double weighted = 0.0, total = 0.0;
    for (size_t start = from; start + kFrame <= to; start += kFrame / 2)
    {
        for (int i = 0; i < kFrame; ++i)
            frame[(size_t) i] = x[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos(kTwoPi * i / kFrame));
        fft.forward(frame.data(), kFrame, kFrame, bins);
        for (int k = 1; k <= kFrame / 2; ++k)
        {
            const double p = std::norm(bins[(size_t) k]);
            weighted += p * k * kRate / kFrame;
            total += p;
        }
    }
    return total > 0.0 ? weighted / total : 0.0;
}

std::vector<float> withAttack(std::vector<float> x, double seconds)
{
    const double n = seconds * kRate;
    for (size_t i = 0; i < x.size() && (double) i < n; ++i)
        x[i] *= (float) (i / n);
    return x;
}

// Two seconds at 120 bpm: a click with a short noisy tail on every beat, over quiet hiss.
std::vector<float> clickLoop()
{
    const int n = (int) (2.0 * kRate);
    auto x = noise(n, 0.03, 5);
    const auto hit = noise(n, 0.8, 6);
    for (int beat = 0; beat < 4; ++beat)
    {
        const int at = (int) (beat * 0.5 * kRate);
        for (int i = 0; i < (int) (0.06 * kRate) && at + i < n; ++i)
            x[(size_t) (at + i)] += hit[(size_t) (at + i)] * (float) std::exp(-i / (0.012 * kRate));
    }
    return x;
}

std::vector<float> sawtooth(double hz, int n, double amplitude)
{
    std::vector<float> x((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * (2.0 * std::fmod(hz * i / kRate, 1.0) - 1.0));
    return x;
}

// A plucked string: harmonics falling as 1/k, the higher ones dying away faster.
std::vector<float> pluck(double hz, int n)
{
    std::vector<float> x((size_t) n, 0.0f);
    for (int k = 1; k <= 24; ++k)
        for (int i = 0; i < n; ++i)
        {
            const double t = i / kRate;
            x[(size_t) i] += (float) (0.5 / k * std::exp(-t * (1.5 + 0.6 * k)) * std::sin(kTwoPi * k * hz * t));
        }
    return x;
}

double peak(const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// A 220 Hz note at -3 dBFS for 1 s, fading out over its last 0.1 s into digital silence, then two quiet
// (-15 dBFS) half-second plucks of it at 2 s and 3 s: an instrument played once, with far quieter echoes.
juce::AudioBuffer<float> noteThenEchoes(double from, double to)
{
    const int n = (int) std::lround((to - from) * kRate);
    const double loud = std::pow(10.0, -3.0 / 20.0), quiet = std::pow(10.0, -15.0 / 20.0);
    auto x = tone(220.0, n,
                  [=](double s)
                  {
                      const double t = s + from;
                      if (t < 1.0)
                          return loud * std::min(1.0, (1.0 - t) / 0.1);
                      for (const double at : {2.0, 3.0})
                          if (t >= at && t < at + 0.5)
                              return quiet * std::min(1.0, (at + 0.5 - t) / 0.1);
                      return 0.0;
                  });
    return bufferOf({x, x});
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt(sum / (double) (to - from));
}
} // namespace

TEST(MadeSoundPlayback, UnpitchedSoundsPlayAtTheirOwnSpeedOnTheRootNote)
{
    struct Case
    {
        const char* name;
        std::vector<float> snippet;
    };
    // The measurement reports about 42 Hz for the noise and about 131 Hz for the loop, neither steady.
    const Case cases[] = {{"white noise with a 5 ms attack", withAttack(noise((int) kRate, 0.5, 1), 0.005)},
                          {"click-and-noise loop at 120 bpm", clickLoop()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sound = made(c.snippet);
        ASSERT_NE(sound, nullptr);
        EXPECT_FALSE(sound->pitched);
        const double own = centroidHz(c.snippet, 0, c.snippet.size());
        for (const int method : {0, 1})
        {
            SCOPED_TRACE(method);
            const auto& m = sound->methods[(size_t) method];
            ASSERT_TRUE(m.available);
            ASSERT_EQ(m.sampleRate, kRate);
            // A pitch was measured all the same, one that would move the root a long way from 60.
            EXPECT_GE(std::abs(sw::pitch::nearestNote(m.rootHz) - kRootNote), 12) << m.rootHz;

            const auto played = play(*sound, method, kRootNote, 1.4);
            ASSERT_GT(played.positions.size(), 20u);
            double advance = kBlock; // per block, the one furthest from one loop sample per output sample
            for (size_t b = 10; b + 1 < played.positions.size(); ++b)
            {
                const double a = std::fmod(played.positions[b + 1] - played.positions[b] + m.length, m.length);
                if (std::abs(a - kBlock) > std::abs(advance - kBlock))
                    advance = a;
            }
            EXPECT_NEAR(advance, kBlock, 1e-6);
            EXPECT_NEAR(12.0 * std::log2(centroidHz(played.left, 9600, played.left.size()) / own), 0.0, 1.0);
        }
    }
}

TEST(MadeSoundPlayback, PitchedSoundsKeepTheirMeasuredRoot)
{
    struct Case
    {
        const char* name;
        std::vector<float> snippet;
        double hz;
        int note; // the note that plays the sound at its own pitch
    };
    const Case cases[] = {{"220 Hz sawtooth", sawtooth(220.0, (int) kRate, 0.4), 220.0, 57},
                          {"110 Hz pluck", pluck(110.0, (int) (1.5 * kRate)), 110.0, 45}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sound = made(c.snippet);
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(sound->pitched);
        for (const int method : {0, 1})
        {
            SCOPED_TRACE(method);
            const auto out = play(*sound, method, c.note, 1.0).left;
            const auto heard = sw::pitch::measurePitch(out.data() + 9600, (int) out.size() - 9600, kRate);
            EXPECT_NEAR(1200.0 * std::log2(heard.hz / c.hz), 0.0, 20.0);
        }
    }
}

TEST(MadeSoundPlayback, AnOffsetGivesNoStepAtNoteOnAndNothingBelowTenHertz)
{
    const auto plain = sine(220.0, (int) kRate, 0.4); // whole cycles: no offset of its own
    auto raised = plain;
    for (auto& x : raised)
        x += 0.5f;
    const auto plainSound = made(plain);
    const auto sound = made(raised);
    ASSERT_NE(plainSound, nullptr);
    ASSERT_NE(sound, nullptr);
    const size_t first = (size_t) (0.005 * kRate), steadyFrom = (size_t) (0.5 * kRate);
    for (int method = 0; method < sw::made::kNumMethods; ++method)
    {
        SCOPED_TRACE(method);
        ASSERT_TRUE(sound->methods[(size_t) method].available);
        const auto out = play(*sound, method, 57, 2.3).left;
        const auto reference = play(*plainSound, method, 57, 2.3).left;

        // The first 5 ms against the steady peak: as without the offset, and within 1 dB wherever the
        // method starts at full level (the moving frozen tone fades in over its first frame either way).
        const double start = db(peak(out, 0, first) / peak(out, steadyFrom, out.size()));
        const double plainStart = db(peak(reference, 0, first) / peak(reference, steadyFrom, reference.size()));
        EXPECT_NEAR(start, plainStart, 0.5);
        if (std::abs(plainStart) < 1.0)
        {
            EXPECT_NEAR(start, 0.0, 1.0);
        }

        // Power below 10 Hz against all power, over two Hann-windowed seconds (bins of 0.5 Hz).
        const size_t from = (size_t) (0.2 * kRate), count = (size_t) (2.0 * kRate);
        std::vector<double> w(count);
        double total = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            w[i] = out[from + i] * (0.5 - 0.5 * std::cos(kTwoPi * (double) i / (double) count));
            total += w[i] * w[i];
        }
        total *= (double) count;
        double low = 0.0;
        for (int k = 0; k < 20; ++k)
        {
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < count; ++i)
            {
                const double a = kTwoPi * k * (double) i / (double) count;
                re += w[i] * std::cos(a);
                im -= w[i] * std::sin(a);
            }
            low += (k == 0 ? 1.0 : 2.0) * (re * re + im * im);
        }
        EXPECT_LT(10.0 * std::log10(low / total), -60.0);
    }
}

TEST(MadeSoundPlayback, ANoteFollowedBySilenceAndQuietEchoesIsHeldAtTheNotesLevelInEveryMethod)
{
    // The snippet runs from 0.2 s to 3.2 s: most of it is silence, and a window around an echo barely
    // drifts. Held for 2 s, the note keeps the level it had in the recording (velocity 100 plays a made
    // sound at its source's level).
    juce::String message;
    const auto sound =
        sw::Resynthesiser::make(noteThenEchoes(0.2, 3.2), kRate, nullptr, message, nullptr, 2, -1.0, nullptr);
    ASSERT_NE(sound, nullptr) << message;
    EXPECT_NEAR(sound->pitchHz, 220.0, 0.5);
    const double sourceRms = std::pow(10.0, -3.0 / 20.0) / std::sqrt(2.0);

    const size_t window = (size_t) (0.25 * kRate);
    for (int m = 0; m < (int) sound->methods.size(); ++m)
    {
        SCOPED_TRACE(m);
        ASSERT_TRUE(sound->methods[(size_t) m].available) << sound->methods[(size_t) m].whyNot;
        const auto held = play(*sound, m, 57, 2.0).left;
        for (size_t from = 0; from + window <= held.size(); from += window)
            EXPECT_NEAR(db(rms(held, from, from + window) / sourceRms), 0.0, 6.0)
                << "at " << (double) from / kRate << " s";
    }
}
