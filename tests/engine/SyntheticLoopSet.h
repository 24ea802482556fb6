#pragma once

#include "making/LoopSet.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// A made sound built without MAKE, for the engine tests: every method's layers are sines in 1 to 6
// versions of halving length, two methods static (one layer) and two moving (banded, with frames and a
// band envelope), plus an onset with its own sine layers.
namespace sw::testing
{
struct SyntheticSound
{
    double sampleRate = 48000.0;
    int length = 8192;     // loop length at version 0, a power of two
    int versions = 3;      // 1..6 per layer
    int bands = 3;         // layers of the moving methods, at most 48
    double rootHz = 440.0; // pitch of the first band's sine
    int frames = 16;       // movement frames of the moving methods
    bool onset = true;
};

// A stereo sine whose version v holds length >> v samples at sampleRate / 2^v and a whole number of
// cycles, so that every version loops without a step.
inline LoopLayer sineLayer(double hz, int length, double sampleRate, int versions, float level = 0.5f)
{
    LoopLayer layer;
    const int cycles = std::max(1, (int) std::lround(hz * length / sampleRate));
    for (int v = 0; v < std::clamp(versions, 1, made::kMaxVersions); ++v)
    {
        const int n = std::max(1, length >> v);
        juce::AudioBuffer<float> b(2, n);
        for (int i = 0; i < n; ++i)
        {
            const float x = level * (float) std::sin(2.0 * juce::MathConstants<double>::pi * cycles * i / n);
            b.setSample(0, i, x);
            b.setSample(1, i, x);
        }
        layer.buffers.push_back(std::move(b));
    }
    return layer;
}

// One sine of a layer: whole cycles per loop, peak level and starting phase in radians.
struct Partial
{
    int cycles = 1;
    float level = 0.5f;
    double phase = 0.0;
};

// A stereo layer summing whole-cycle sines. Version v holds length >> v samples and only the partials
// below its own Nyquist frequency, as MAKE's band-limited versions do.
inline LoopLayer partialsLayer(const std::vector<Partial>& partials, int length, int versions)
{
    LoopLayer layer;
    for (int v = 0; v < std::clamp(versions, 1, made::kMaxVersions); ++v)
    {
        const int n = std::max(1, length >> v);
        juce::AudioBuffer<float> b(2, n);
        b.clear();
        for (const auto& p : partials)
        {
            if (2 * p.cycles >= n)
                continue;
            for (int i = 0; i < n; ++i)
            {
                const double x = 2.0 * juce::MathConstants<double>::pi * p.cycles * i / n + p.phase;
                b.addSample(0, i, p.level * (float) std::sin(x));
                b.addSample(1, i, p.level * (float) std::sin(x));
            }
        }
        layer.buffers.push_back(std::move(b));
    }
    return layer;
}

inline std::shared_ptr<LoopSet> makeSyntheticLoopSet(const SyntheticSound& sound = {})
{
    auto set = std::make_shared<LoopSet>();
    set->pitched = true;
    set->pitchHz = sound.rootHz;
    for (int m = 0; m < made::kNumMethods; ++m)
    {
        auto& loops = set->methods[(size_t) m];
        const bool moving = m == 1 || m == 3;
        const int bands = moving ? std::clamp(sound.bands, 1, made::kMaxBands) : 1;
        loops.available = true;
        loops.length = sound.length;
        loops.sampleRate = sound.sampleRate;
        loops.rootHz = sound.rootHz;
        loops.banded = moving;
        for (int b = 0; b < bands; ++b)
        {
            loops.layers.push_back(sineLayer(sound.rootHz * (b + 1), sound.length, sound.sampleRate, sound.versions));
            loops.bandLowHz.push_back((float) (sound.rootHz * (b + 0.5)));
        }
        if (moving)
        {
            loops.numFrames = sound.frames;
            loops.envelope.assign((size_t) (sound.frames * bands), 1.0f / (float) bands);
        }
    }
    if (sound.onset)
    {
        auto& o = set->onset;
        o.available = true;
        o.numFrames = 8;
        o.seconds = 0.04;
        o.length = sound.length;
        o.layers.push_back(sineLayer(sound.rootHz * 2.0, sound.length, sound.sampleRate, sound.versions));
        o.bandLowHz.push_back((float) sound.rootHz);
        o.gains.assign((size_t) o.numFrames, 1.0f);
        o.shape.assign((size_t) o.numFrames, 1.0f);
        set->onsetSeconds = o.seconds;
    }
    return set;
}
} // namespace sw::testing
