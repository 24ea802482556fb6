#pragma once

#include <array>
#include <cstdint>

namespace sw
{
struct WickModMatrix;

namespace mod
{
    struct BlockRoutes;
} // namespace mod

// The per-block snapshot of parameter values, host time and per-user values that the processor builds
// for the engine, already in engine units: every unit change, clamp and table lookup between the
// parameter table and the engine happens where the snapshot is built, not in the engine. A plain value
// that owns nothing and is copied freely; the editor reads the same record for its readouts.
//
// The parameter fields of a default-constructed record are neutral placeholders; a snapshot always
// overwrites them. The host and audio-path fields hold what a snapshot taken outside the block path
// reports.
struct EngineSettings
{
    struct Lfo
    {
        int32_t wave = 0;    // 0..6: Sine, Tri, Saw, Ramp, Square, S&H, Random
        double rate = 0.0;   // Hz, free-running
        float smooth = 0.0f; // seconds, 0..1
        float fade = 0.0f;   // percent of the longest fade, 0..100
        bool retrig = false;
        bool sync = false;
        int32_t div = 0; // row of kBeatDivisions, 0..22

        friend bool operator==(const Lfo&, const Lfo&) = default;
    };

    static constexpr int kNumLfos = 3;

    int32_t method = 0;  // loop method, 0..3
    double speed = 1.0;  // movement speed factor, 1/16..16
    float phase = 0.0f;  // share of the PHASE layers, 0..1
    float onset = 0.0f;  // 0..1
    float steady = 0.0f; // 0..1
    double coarse = 0.0; // semitones
    double fine = 0.0;   // cents
    bool snap = false;
    bool rootAuto = false;
    int32_t rootNote = 0;      // MIDI note used while rootAuto is off
    double attack = 0.0;       // seconds; the amplitude envelope is stored attack, release, decay, sustain
    double release = 0.0;      // seconds
    double decay = 0.0;        // seconds
    float sustain = 0.0f;      // 0..1
    double velocity = 0.0;     // velocity sensitivity, 0..1
    double volume = 0.0;       // dB
    float pan = 0.0f;          // -1..1
    float spread = 0.0f;       // 0..1
    float analog = 0.0f;       // 0..1
    float fluctuations = 0.0f; // 0..1
    int32_t voices = 1;        // voice limit, 1..32
    int32_t unison = 1;        // voices per note, 1..8
    bool filterOn = false;
    int32_t filterType = 0; // 0 low-pass, 1 band-pass, 2 high-pass, 3 notch
    bool filterSlope24 = false;
    double cutoff = 0.0;         // Hz
    float resonance = 0.0f;      // 0..1
    float envAmount = 0.0f;      // filter envelope amount, -1..1
    float filterVelocity = 0.0f; // 0..1
    float keyTrack = 0.0f;       // 0, 0.5 or 1
    double fAttack = 0.0;        // seconds
    double fDecay = 0.0;         // seconds
    double fRelease = 0.0;       // seconds
    float fSustain = 0.0f;       // 0..1
    bool sync = false;           // movement sync
    int32_t syncLength = 0;      // row of movesync::kLengths; already the even row while syncEven is set
    bool syncEven = false;
    int32_t syncEvenLength = 0; // index into movesync::kEven, 0..8

    double hostBpm = 120.0;    // the host tempo last seen by the block path
    double barQuarters = 4.0;  // bar length in quarter notes last seen by the block path
    double beatQuarters = 1.0; // quarter notes per beat: 4 / the time-signature denominator
    bool playing = false;      // block path only
    bool hasPosition = false;  // block path only: ppqPosition holds the host's position
    double ppqPosition = 0.0;  // quarter notes
    int32_t nameRootNote = -1; // MIDI note named in the recording's file name, -1 none

    const mod::BlockRoutes* modBlock = nullptr; // block path only: the block's route view
    WickModMatrix* modMatrix = nullptr;         // block path only: where the engine publishes live values

    double bendRange = 2.0;      // semitones; the per-user value on the block path only
    double mpeBendRange = 48.0;  // semitones; the per-user value on the block path only
    bool resetRequested = false; // block path only: one-shot engine reset taken in this block

    std::array<Lfo, kNumLfos> lfos{};

    friend bool operator==(const EngineSettings&, const EngineSettings&) = default;
};
} // namespace sw
