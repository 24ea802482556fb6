#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

namespace sw
{
// Pointers to the raw (unnormalised) values of the parameters that the audio block path reads, with
// each parameter's default, cached once by the processor constructor so that a block never looks a
// parameter up by its id. A project or preset can restore NaN or infinity into a raw value; such a
// value reads as the parameter's default, so no conversion downstream ever sees it.
class RawParameters
{
public:
    // In the order of the engine settings fields, then the output EQ. The voice counts close the first
    // group: the constructor sets "voices" from the per-user settings right after caching them.
    enum Id : int
    {
        method,
        speed,
        phase,
        onset,
        steady,
        coarse,
        fine,
        snap,
        rootAuto,
        rootNote,
        attack,
        release,
        decay,
        sustain,
        velocity,
        volume,
        pan,
        spread,
        analog,
        fluctuations,
        voices,
        unison,
        filterOn,
        filterType,
        filterSlope,
        cutoff,
        resonance,
        envAmount,
        filterVelocity,
        keyTrack,
        fAttack,
        fDecay,
        fRelease,
        fSustain,
        sync,
        syncLength,
        syncEven,
        syncEvenLength,
        lfo1Wave,
        lfo1Rate,
        lfo1Smooth,
        lfo1Fade,
        lfo1Retrig,
        lfo1Sync,
        lfo1Div,
        lfo2Wave,
        lfo2Rate,
        lfo2Smooth,
        lfo2Fade,
        lfo2Retrig,
        lfo2Sync,
        lfo2Div,
        lfo3Wave,
        lfo3Rate,
        lfo3Smooth,
        lfo3Fade,
        lfo3Retrig,
        lfo3Sync,
        lfo3Div,
        eqBass,
        eqMid,
        eqTreble,
        numIds
    };

    // LFO n (0-based) has its Wave at lfo1Wave + n * kLfoStride and its other values after it in the
    // order above.
    static constexpr int kLfoStride = lfo2Wave - lfo1Wave;
    static constexpr Id kFirstAfterVoices = filterOn;

    static constexpr std::array<const char*, numIds> kIds{
        "method",     "speed",      "phase",          "onset",          "steady",
        "coarse",     "fine",       "snap",           "rootAuto",       "rootNote",
        "attack",     "release",    "decay",          "sustain",        "velocity",
        "volume",     "pan",        "spread",         "analog",         "fluctuations",
        "voices",     "unison",     "filterOn",       "filterType",     "filterSlope",
        "cutoff",     "resonance",  "envAmount",      "filterVelocity", "keyTrack",
        "fAttack",    "fDecay",     "fRelease",       "fSustain",       "sync",
        "syncLength", "syncEven",   "syncEvenLength", "lfo1Wave",       "lfo1Rate",
        "lfo1Smooth", "lfo1Fade",   "lfo1Retrig",     "lfo1Sync",       "lfo1Div",
        "lfo2Wave",   "lfo2Rate",   "lfo2Smooth",     "lfo2Fade",       "lfo2Retrig",
        "lfo2Sync",   "lfo2Div",    "lfo3Wave",       "lfo3Rate",       "lfo3Smooth",
        "lfo3Fade",   "lfo3Retrig", "lfo3Sync",       "lfo3Div",        "eqBass",
        "eqMid",      "eqTreble",
    };

    // Message thread (processor constructor): caches the value pointer and the default of every id in
    // [first, end). Every id names a parameter of the layout.
    void cache(juce::AudioProcessorValueTreeState& parameters, Id first, Id end);

    // Any thread, after cache(): the raw value of `id`, or its parameter's default when the stored
    // value is not finite. One relaxed atomic load.
    float operator[](Id id) const noexcept
    {
        const auto i = static_cast<size_t>(id);
        const float value = values[i]->load(std::memory_order_relaxed);
        return std::isfinite(value) ? value : defaults[i];
    }

    // Any thread: the cached pointer, null before cache() reached `id`.
    const std::atomic<float>* pointer(Id id) const noexcept { return values[static_cast<size_t>(id)]; }

private:
    std::array<const std::atomic<float>*, numIds> values{};
    std::array<float, numIds> defaults{};
};
} // namespace sw
