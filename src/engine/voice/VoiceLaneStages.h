#pragma once

// Part of the voice path's translation unit (see VoiceChunk.h): the sounding samples' control values,
// each a pass over the chunk four or eight samples at a time: level, pan, the movement speed factor, the
// pitch drift's cents and each sample's position advance, and the cutoff. The movement and the runs
// after them keep only what carries from sample to sample.

// Level and pan into the voice's output lanes, and the movement speed factor.
[[gnu::always_inline]] inline void voiceLevelPanSpeed(VoiceChunk& c) noexcept
{
    ChunkWork& work = c.work;
    auto& L = c.out.lanes;
    const int first = c.first, count = c.count;
#if SW_WIDE_VECTORS
    const bool wide = simd::wideVectors();
#endif
    // Each pass runs over eight-float vectors where it may, then four-float ones, then the last few
    // samples one at a time; lane by lane the same sums.
    const float startGain = c.v.startGain;
    const float* const volume = c.lane[laneVolume];
    float* const amplitude = L[outAmplitude].data();
    const float* const ampLevel = work.ampLevel.data();
    const float* const fade = c.unfaded ? nullptr : work.fadeLevel.data(); // x 1 changes no product
    int j = first;
#if SW_WIDE_VECTORS
    if (wide)
        j = wide::levelVectors(amplitude, volume, ampLevel, fade, startGain, j, count);
#endif
    j = narrow::levelVectors(amplitude, volume, ampLevel, fade, startGain, j, count);
    if (c.unfaded)
        for (; j < count; ++j)
            amplitude[j] = volume[j] * ampLevel[(size_t) j] * startGain;
    for (; j < count; ++j)
        amplitude[j] = volume[j] * ampLevel[(size_t) j] * work.fadeLevel[(size_t) j] * startGain;

    const float* const panLane = c.lane[lanePan];
    const float* const spreadLane = c.lane[laneSpread];
    float* const panOut = L[outPan].data();
    const float position = c.v.spreadPosition;
    bool panUsed = false;
    j = first;
#if SW_WIDE_VECTORS
    if (wide)
        j = wide::panLaneVectors(panOut, panLane, spreadLane, position, j, count, panUsed);
#endif
    j = narrow::panLaneVectors(panOut, panLane, spreadLane, position, j, count, panUsed);
    for (; j < count; ++j)
    {
        float pan = panLane[j];
        const float spread = spreadLane[j];
        if (spread > 0.0f)
            pan = std::clamp(pan + position * spread, -1.0f, 1.0f);
        panOut[j] = pan;
        panUsed = panUsed || pan != 0.0f;
    }
    c.panUsed = panUsed;

    const float* const fluctLane = c.lane[laneFluctuations];
    float* const speedFactor = work.speedFactor.data();
    const float* const speedCurve = c.w.speedCurve.data();
    j = first;
    if (c.speedFluctuates)
    {
#if SW_WIDE_VECTORS
        if (wide)
            j = wide::speedFactorVectors(speedFactor, fluctLane, speedCurve, j, count);
#endif
        j = narrow::speedFactorVectors(speedFactor, fluctLane, speedCurve, j, count);
        for (; j < count; ++j)
        {
            const float fl = fluctLane[j];
            speedFactor[(size_t) j] = fl > 0.0f ? fluct::speedFactor(fl, speedCurve[(size_t) j]) : 1.0f;
        }
    }
    else
        std::fill(speedFactor + first, speedFactor + count, 1.0f);
}

// The drift's pitch in cents (0 without ANALOG), whether every one lies within the range exp2Near0
// takes from its series, and the position advance of each sample: its step times the drift's factor (a
// sample that follows a pitch track or the onset's cents works its own out later).
[[gnu::always_inline]] inline void voiceAdvance(VoiceChunk& c) noexcept
{
    ChunkWork& work = c.work;
    const int n = c.n, first = c.first, count = c.count;
#if SW_WIDE_VECTORS
    const bool wide = simd::wideVectors();
#endif
    float* const driftCents = work.driftCents.data();
    const float* const analogLane = c.lane[laneAnalog];
    const AnalogDrift::Span drift = c.drift;
    const float pitchDetune = c.v.pitchDetune;
    bool far = false;
    int j = first;
    {
        const float detune = AnalogDrift::kDetuneCents * pitchDetune;
#if SW_WIDE_VECTORS
        if (wide)
            j = wide::driftCentsVectors(driftCents, analogLane, detune, drift.aStart, drift.aEnd, n, j, count, far);
#endif
        j = narrow::driftCentsVectors(driftCents, analogLane, detune, drift.aStart, drift.aEnd, n, j, count, far);
        for (; j < count; ++j)
        {
            const float analog = analogLane[j];
            const float cents = analog > 0.0f ? AnalogDrift::pitchCents(analog, pitchDetune, drift.a(j, n)) : 0.0f;
            driftCents[(size_t) j] = cents;
            far = far || !(std::abs(cents) <= kCentsNear0);
        }
    }
    c.far = far;

    using simd::Double2;
    const auto d2 = [](double x) { return Double2{x, x}; };
    double* const advanceLane = work.advanceLane.data();
    const double peak = c.peak, previousStep = c.previousStep;
    const float stepDelta = c.stepDelta, inverseN = c.inverseN;
    const bool steady = previousStep == c.currentStep;
    j = first;
    if (!far)
    {
        // exp2Near0's series for every sample, 1 exactly for no cents.
#if SW_WIDE_VECTORS
        if (wide)
            j = wide::advanceVectors(advanceLane, driftCents, steady, peak, previousStep, stepDelta, inverseN, j,
                                     count);
#endif
        j = narrow::advanceVectors(advanceLane, driftCents, steady, peak, previousStep, stepDelta, inverseN, j, count);
    }
    for (; j + 2 <= count; j += 2)
    {
        const float fa = (float) (j + 1) * inverseN, fb = (float) (j + 2) * inverseN;
        const Double2 step =
            steady ? d2(peak) : d2(previousStep) + Double2{(double) (stepDelta * fa), (double) (stepDelta * fb)};
        const Double2 cents = {(double) driftCents[(size_t) j], (double) driftCents[(size_t) j + 1]};
        const Double2 correction = (Double2) ((simd::Long2) simd::exp2Near0(cents / d2(1200.0)) & (cents != d2(0.0))) +
                                   (Double2) ((simd::Long2) d2(1.0) & (cents == d2(0.0)));
        Double2 advance = step * correction;
        advance = (Double2) ((simd::Long2) advance & ((advance - advance) == d2(0.0))); // not finite: 0
        advanceLane[(size_t) j] = advance[0];
        advanceLane[(size_t) j + 1] = advance[1];
    }
    for (; j < count; ++j)
    {
        const float f = (float) (j + 1) * inverseN;
        const double step = steady ? peak : previousStep + stepDelta * f;
        const double cents = driftCents[(size_t) j];
        const double advance = step * (cents != 0.0 ? simd::exp2Near0(cents / 1200.0) : 1.0);
        advanceLane[(size_t) j] = std::isfinite(advance) ? advance : 0.0;
    }
}

// The filter path's cutoff (log2 Hz until the chunk's end) and resonance of the sounding samples.
[[gnu::always_inline]] inline void voiceCutoff(VoiceChunk& c) noexcept
{
    if (!c.filterPath)
        return;
    const Voice& v = c.v;
    auto& L = c.out.lanes;
    const int n = c.n, first = c.first, count = c.count;
    const auto& lane = c.lane;
    float* const cutoffOut = L[outCutoff].data();
    const float* const cutoffBase = c.engine.cutoffLane.data();
    const float* const envAmount = lane[laneEnvAmount];
    const float* const filterVelocity = lane[laneFilterVelocity];
    const float* const keyTrack = lane[laneKeyTrack];
    const float* const analogLane = lane[laneAnalog];
    const float* const transposeLane = c.transposeLane;
    const float* const cutoffOffset = c.cutoffOffset;
    const float* const filterLevel = c.work.filterLevel.data();
    const float velocity = c.velocity;
    const AnalogDrift::Span drift = c.drift;
    const CutoffLanes in{cutoffBase,     filterVelocity, transposeLane, keyTrack, envAmount,
                         filterLevel,    cutoffOffset,   analogLane,    velocity, (float) (v.note - 60),
                         v.cutoffDetune, drift.bStart,   drift.bEnd};
    int j = first;
#if SW_WIDE_VECTORS
    if (simd::wideVectors())
        j = wide::cutoffVectors(cutoffOut, in, n, j, count);
#endif
    j = narrow::cutoffVectors(cutoffOut, in, n, j, count);
    for (; j < count; ++j)
    {
        float octaves = 4.0f * filterVelocity[j] * velocity +
                        (float) (v.note - 60 + transposeLane[j]) * keyTrack[j] / 12.0f +
                        envAmount[j] * 10.0f * filterLevel[(size_t) j] + cutoffOffset[j];
        const float analog = analogLane[j];
        if (analog > 0.0f)
            octaves += AnalogDrift::cutoffOctaves(analog, v.cutoffDetune, drift.b(j, n));
        cutoffOut[j] = cutoffBase[j] + octaves; // log2 Hz until the chunk's end
    }
    std::copy(lane[laneResonance] + first, lane[laneResonance] + count, L[outResonance].begin() + first);
}
