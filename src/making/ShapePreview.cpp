/*
 * Builds seamless loops, hands them from a job thread to the audio thread and mixes them through
 * enveloped voices. A published sound waits as `pending` until a block start makes it `current`,
 * or `incoming` while notes sound; rendering then blends those two by `fade`. The pointers are
 * raw, so `kept` has to own whatever they name, and the lock guards the handover but not the
 * rendering. startBlock belongs before a block's notes and rendering, because the sounds it picks
 * stay in place until the next one.
 */
#include "making/ShapePreview.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace sw
{
namespace
{
    constexpr float kHalfPiF = juce::MathConstants<float>::halfPi;

    // Catmull-Rom through p0..p3 at t in 0..1 between p1 and p2.
    inline float catmullRom(float p0, float p1, float p2, float p3, float t) noexcept
    {
        // Passes exactly through p1 at t = 0 and p2 at t = 1, so consecutive segments join. Evenly
        // spaced points give a straight line: 0, 1, 2, 3 at t = 0.5 gives 1.5.
        return p1 + 0.5f * t *
                        ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
    }
} // namespace

std::shared_ptr<const ShapePreview::Sound> ShapePreview::Sound::make(juce::AudioBuffer<float> buffer, double sampleRate,
                                                                     double rootMidi)
{
    auto sound = std::make_shared<Sound>();
    sound->buffer = std::move(buffer);
    auto& b = sound->buffer;
    const int m = b.getNumSamples();
    // The quarter limit keeps the head and tail regions apart, so the blend reads head samples it
    // has not changed. One second at 44100 Hz gives min(11025, 1323) = 1323 samples; a buffer of
    // 1000 samples gives 250.
    const int seam = (int) std::min<double>(m / 4, std::round(kSeamSeconds * sampleRate));

    if (seam >= kMinSeamSamples)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            float* x = b.getWritePointer(c);
            for (int i = 0; i < seam; ++i)
            {
                // Equal-power weights: cos² + sin² = 1 at each step. The half-sample offset makes
                // the two curves mirror each other, so no step has a weight of exactly 0 or 1.
                const float theta = ((float) i + 0.5f) / (float) seam * kHalfPiF;
                x[m - seam + i] = x[m - seam + i] * std::cos(theta) + x[i] * std::sin(theta);
            }
        }
        // The tail now ends close to x[seam - 1], so the loop must continue at x[seam]. The head
        // itself is heard once, when a voice starts at position 0. Without a blend the loop keeps
        // its default start of 0.
        sound->loopStart = seam;
    }
    sound->loopEnd = m;
    sound->sampleRate = sampleRate;
    sound->rootMidi = rootMidi;
    return sound;
}

// Turns a position into four sample indexes and a fraction, which `sample` can reuse for each
// channel of the frame. Too short a buffer, no channels or a non-finite position returns the
// default tap, which is silent.
ShapePreview::Sound::Tap ShapePreview::Sound::tap(double x) const noexcept
{
    Tap tap;
    const int n = buffer.getNumSamples();
    if (n < kMinReadableSamples || buffer.getNumChannels() == 0 || !std::isfinite(x))
        return tap;

    const double loopLength = loopEnd - loopStart;
    const bool loops = loopLength > 1.0;
    // Positions before loopEnd pass unchanged, which lets the head play. With a loop from 1323 to
    // 44100, position 44110 becomes 1323 + 10 = 1333.
    auto fold = [&](double p) noexcept
    { return (loops && p >= loopEnd) ? loopStart + std::fmod(p - loopStart, loopLength) : p; };

    x = std::clamp(fold(x), 0.0, (double) n); // also keeps the cast below defined
    const double whole = std::floor(x);
    const int k = (int) whole;
    tap.t = (float) (x - whole);
    tap.silent = false;

    // Inside the buffer and away from the loop end no neighbour needs folding.
    if (k >= 1 && (double) (k + 2) < loopEnd && k + 2 < n)
    {
        tap.k0 = k - 1;
        tap.k1 = k;
        tap.k2 = k + 1;
        tap.k3 = k + 2;
        return tap;
    }
    // Near the loop end the right-hand neighbours come from the loop start: in a 1323..44100 loop,
    // k = 44099 reads 44098, 44099, 1323 and 1324. At k = 0 the missing left neighbour is replaced
    // by sample 0.
    auto index = [&](int i) noexcept { return std::clamp((int) fold((double) std::max(i, 0)), 0, n - 1); };
    tap.k0 = index(k - 1);
    tap.k1 = index(k);
    tap.k2 = index(k + 1);
    tap.k3 = index(k + 2);
    return tap;
}

float ShapePreview::Sound::sample(const Tap& tap, int channel) const noexcept
{
    // This test must precede the channel clamp, whose upper limit would be -1 for a buffer without
    // channels. The tap has to come from this same sound, since its indexes are not checked again
    // here.
    if (tap.silent)
        return 0.0f;
    // Clamping the channel lets a mono sound feed both sides of a stereo output.
    const float* s = buffer.getReadPointer(std::clamp(channel, 0, buffer.getNumChannels() - 1));
    return catmullRom(s[tap.k0], s[tap.k1], s[tap.k2], s[tap.k3], tap.t);
}

void ShapePreview::prepare(double outputSampleRate) noexcept
{
    // The sounds, the cross-fade and the smoothed level survive this call; the voices and their
    // start numbers begin afresh.
    sampleRate = (std::isfinite(outputSampleRate) && outputSampleRate > 0.0) ? outputSampleRate : kDefaultSampleRate;
    voices = {};
    counter = 0;
}

void ShapePreview::publish(std::shared_ptr<const Sound> sound)
{
    if (sound == nullptr)
        return;

    // Declared outside the locked scope so that the buffers are freed after unlock, which keeps
    // the time the lock is held short.
    std::vector<std::shared_ptr<const Sound>> unused;
    {
        int expected = 0;
        while (!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            // A failed exchange overwrites `expected` with the value it found, so it must be reset
            // to 0 before the next attempt.
            expected = 0;
            std::this_thread::yield();
        }
        // Replaces a sound the audio thread has not yet taken. If A is playing and B is still
        // pending when C arrives, B is named by nothing and the loop below moves it out.
        pending = sound.get();
        kept.push_back(std::move(sound));

        // Keep what the audio thread may name, and the newest; move the rest out to free after unlocking.
        for (size_t i = 0; i + 1 < kept.size();)
        {
            const Sound* s = kept[i].get();
            // Comparing with `current` and `incoming` is valid because the audio thread changes
            // them under this same lock. After an erase the next element sits at i, so i does not
            // advance.
            if (s != current && s != incoming && s != pending)
            {
                unused.push_back(std::move(kept[i]));
                kept.erase(kept.begin() + (std::ptrdiff_t) i);
            }
            else
                ++i;
        }
        unlock();
    }
}

bool ShapePreview::tryLock() noexcept
{
    int expected = 0;
    // The strong form does not fail spuriously, which matters because a block tries once and
    // otherwise waits for the next block.
    return lock.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

bool ShapePreview::anyActive() const noexcept
{
    return std::any_of(voices.begin(), voices.end(), [](const Voice& v) { return v.active; });
}

// Requires the lock. It first retires a finished cross-fade, then places the pending sound. The
// old `current` is not freed here; a later publish finds it unnamed and releases it.
void ShapePreview::takeOver() noexcept
{
    if (incoming != nullptr && fade >= 1.0f)
    {
        current = incoming;
        incoming = nullptr;
    }
    if (pending == nullptr)
        return;
    if (pending == current || pending == incoming)
        pending = nullptr;
    else if (current == nullptr || !anyActive())
    {
        current = pending;
        incoming = nullptr;
        pending = nullptr;
    }
    else if (incoming == nullptr)
    {
        incoming = pending;
        fade = 0.0f;
        pending = nullptr;
    }
}

void ShapePreview::startBlock() noexcept
{
    if (tryLock())
    {
        takeOver();
        unlock();
    }
    // Taking and clearing the request in one step keeps a request that arrives at the same moment
    // from being lost. It affects voices already active, so notes started later in the block keep
    // sounding.
    if (releaseRequest.exchange(false, std::memory_order_acq_rel))
        for (auto& v : voices)
            if (v.active)
                v.releasing = true;
}

void ShapePreview::noteOn(int note, float gain) noexcept
{
    Voice* chosen = nullptr;
    for (auto& v : voices)
        if (!v.active)
        {
            chosen = &v;
            break;
        }
    // Age goes by start order, not by loudness or release state. A stolen voice restarts from
    // position 0 and envelope 0.
    if (chosen == nullptr)
        chosen = &*std::min_element(voices.begin(), voices.end(),
                                    [](const Voice& a, const Voice& b) { return a.order < b.order; });

    chosen->active = true;
    chosen->releasing = false;
    chosen->note = note;
    chosen->position = 0.0;
    chosen->env = 0.0f;
    chosen->gain = gain;
    chosen->order = ++counter;
}

void ShapePreview::noteOff(int note) noexcept
{
    // Repeating a note without a release gives it several voices, so the search does not stop at
    // the first match.
    for (auto& v : voices)
        if (v.active && v.note == note)
            v.releasing = true;
}

void ShapePreview::renderVoices(juce::AudioBuffer<float>& out, int from, int to, float levelTarget,
                                double transpose) noexcept
{
    from = std::max(from, 0);
    to = std::min(to, out.getNumSamples());
    // Leaving here also leaves `level` and `fade` where they are; both advance only with rendered
    // samples.
    if (from >= to || current == nullptr)
        return;

    const double rate = sampleRate;
    // At 44100 Hz the attack step is 1 / 132.3, so full level is reached on the 133rd sample. A
    // release from full level needs about 9.2 time constants, or 0.74 s, to fall below kSilentEnv.
    const float attackStep = (float) (1.0 / (kAttackSeconds * rate));
    const float releaseFactor = (float) std::exp(-1.0 / (kReleaseSeconds * rate));
    const float fadeStep = (float) (1.0 / (kCrossFadeSeconds * rate));
    const int channels = out.getNumChannels();
    float* const* dest = out.getArrayOfWritePointers();

    const Sound& cur = *current;
    const double loopLength = cur.loopEnd - cur.loopStart;
    const bool wraps = loopLength > 1.0;

    // Per voice, the step in samples of the playing sound per output sample; constant over the call.
    std::array<double, kVoices> steps{};
    for (size_t v = 0; v < voices.size(); ++v)
        if (voices[v].active)
            steps[v] = cur.sampleRate * std::exp2((voices[v].note + transpose - cur.rootMidi) / 12.0) / rate;

    // In chunks: first the per-sample level and cross-fade weights, shared by every voice, then each
    // voice over the whole chunk. Each output sample still receives the voices in slot order.
    const Sound* in = incoming;
    std::array<float, kChunk> levels{}, wcs{}, wis{};
    for (int start = from; start < to; start += kChunk)
    {
        const int n = std::min(kChunk, to - start);
        for (int i = 0; i < n; ++i)
        {
            // Level and fade advance here once per output sample. Inside the voice loop they would
            // run faster with more voices.
            level += (levelTarget - level) * kLevelGlide;
            levels[(size_t) i] = level;
            if (in != nullptr)
            {
                const float theta = std::min(fade, 1.0f) * kHalfPiF;
                wcs[(size_t) i] = std::cos(theta);
                wis[(size_t) i] = std::sin(theta);
                fade = std::min(fade + fadeStep, 1.0f);
            }
        }

        for (size_t vi = 0; vi < voices.size(); ++vi)
        {
            Voice& v = voices[vi];
            if (!v.active)
                continue;
            // Locals, so that the stores into `out` cannot make the compiler reload them.
            float env = v.env;
            double position = v.position;
            const float gain = v.gain;
            const double step = steps[vi];
            for (int i = 0; i < n; ++i)
            {
                if (v.releasing)
                {
                    // The fall starts from whatever level the attack had reached, so releasing a
                    // note early causes no jump.
                    env *= releaseFactor;
                    if (env < kSilentEnv)
                    {
                        v.active = false;
                        break;
                    }
                }
                else
                    env = std::min(env + attackStep, 1.0f);

                const float g = env * gain * levels[(size_t) i];
                const auto here = cur.tap(position);
                const int at = start + i;
                if (in == nullptr)
                    for (int j = 0; j < channels; ++j)
                        dest[j][at] += g * cur.sample(here, j);
                else
                {
                    // The incoming sound needs its own tap because its length and loop points may
                    // differ, though both are read at the same position.
                    const auto there = in->tap(position);
                    const float wc = wcs[(size_t) i], wi = wis[(size_t) i];
                    for (int j = 0; j < channels; ++j)
                        dest[j][at] += g * (cur.sample(here, j) * wc + in->sample(there, j) * wi);
                }

                position += step;
                // Keep the position inside the loop so reads after the first pass need no fold.
                if (wraps && position >= cur.loopEnd)
                {
                    position -= loopLength;
                    // One subtraction is enough for a small step. After a switch to a shorter
                    // sound it may not be: in a 1000..4000 loop, 10500 drops to 7500, and fmod
                    // then gives 1000 + 500 = 1500.
                    if (position >= cur.loopEnd)
                        position = cur.loopStart + std::fmod(position - cur.loopStart, loopLength);
                }
            }
            v.env = env;
            v.position = position;
        }
    }
}
} // namespace sw
