#pragma once

// Part of the voice path's translation unit (see VoiceChunk.h): the movement through the frames (free or
// locked to the clock) and the positions of the samples, worked out ahead of the runs when no onset
// plays.

// A frame position that left 0..frames: wrapped back, the wraps counted (a value that is not finite
// restarts at 0).
[[gnu::always_inline]] inline double wrapFrame(double pos, int& cycles, double framesD) noexcept
{
    if (!std::isfinite(pos))
        pos = 0.0;
    if (pos < 0.0)
        pos += framesD * std::ceil(-pos / framesD);
    if (pos >= framesD)
    {
        const double wraps = std::floor(pos / framesD);
        // Saturates: a runaway frame rate from bad file data must not overflow the count.
        cycles = (int) std::min((double) cycles + wraps, kMaxCycles);
        pos -= framesD * wraps;
        if (!(pos >= 0.0 && pos < framesD))
            pos = 0.0;
    }
    return pos;
}

// One sample's movement of `mo` at `speed` with the speed factor `me`.
[[gnu::always_inline]] inline void moveOne(const VoiceChunk& c, Motion& mo, int j, double speed, float me) noexcept
{
    const double framesD = c.framesD;
    if (c.moving)
    {
        double pos = mo.frame;
        if (c.synced)
        {
            const auto& clock = c.engine.clock;
            const double phase =
                clock.beatSplit ? frac(clock.positionLane[(size_t) j] / c.voiceQuarters) : clock.phaseLane[(size_t) j];
            if (mo.snap)
            {
                pos = phase * framesD;
                mo.snap = false;
            }
            else
            {
                const double rate = framesD * c.voiceCycles;
                if (c.lane[laneFluctuations][j] > 0.0f)
                    mo.syncOffset = wrapPosition(mo.syncOffset + (me - 1.0) * rate, framesD);
                double e = phase * framesD + mo.syncOffset - pos;
                e -= framesD * std::round(e / framesD);
                pos += rate * me + c.engine.laneCoefficient * e;
            }
        }
        else
            pos += speed * c.framesPerSample * me;
        if (!(pos >= 0.0 && pos < framesD)) // the common case needs no wrap; a NaN fails it
            pos = wrapFrame(pos, mo.cycles, framesD);
        mo.frame = pos;
    }
    mo.time += speed * me;
}

// A sample's advance along a pitch track (with the drift's cents).
[[gnu::always_inline]] inline double pitchAdvance(const VoiceChunk& c, int j, double frame) noexcept
{
    const int frames = c.frames;
    const int f0 = frameIndex(frame, frames);
    const int f1 = f0 + 1 < frames ? f0 + 1 : 0;
    const float ft = (float) (frame - f0);
    const float a = c.m.pitchCents[(size_t) f0], b = c.m.pitchCents[(size_t) f1];
    double cents = 0.0;
    cents += a + (b - a) * ft;
    cents += c.work.driftCents[(size_t) j];
    const float f = (float) (j + 1) * c.inverseN;
    const double step = c.previousStep == c.currentStep ? c.peak : c.previousStep + c.stepDelta * f;
    const double advance = step * (cents != 0.0 ? simd::exp2Near0(cents / 1200.0) : 1.0);
    return std::isfinite(advance) ? advance : 0.0;
}

// The positions of a free-running moving voice: the loop, ring and frame positions and the movement
// time, each its own sum, as moveOne() and the sample runs take them.
template <bool withPitch> [[gnu::always_inline]] inline void freePositions(VoiceChunk& c) noexcept
{
    Voice& v = c.v;
    ChunkWork& work = c.work;
    const int first = c.first, count = c.count;
    const double loopLength = c.loopLength, versionScale = c.versionScale, framesD = c.framesD;
    const double framesPerSample = c.framesPerSample;
    const float* const speedLane = c.speedLane;
    double loopPosition = v.loopPosition, read = v.mainRing.readPosition;
    double frame = c.motion.frame, time = c.motion.time;
    int cycles = c.motion.cycles;
    for (int j = first; j < count; ++j)
    {
        work.readAt[(size_t) j] = read;
        work.frameAt[(size_t) j] = frame;
        double advance;
        if constexpr (withPitch)
            advance = pitchAdvance(c, j, frame);
        else
            advance = work.advanceLane[(size_t) j];
        loopPosition = wrapPosition(loopPosition + advance, loopLength);
        read += advance * versionScale;
        const double speed = speedLane[j];
        const float me = work.speedFactor[(size_t) j];
        double pos = frame + speed * framesPerSample * me;
        if (!(pos >= 0.0 && pos < framesD))
            pos = wrapFrame(pos, cycles, framesD);
        frame = pos;
        time += speed * me;
    }
    v.loopPosition = loopPosition;
    c.readEnd = read;
    c.motion.frame = frame;
    c.motion.time = time;
    c.motion.cycles = cycles;
}

// Without the onset nothing the runs do feeds back into the positions: they go first, in a loop of their
// own, and the runs read each sample's ring position and frame from there.
[[gnu::always_inline]] inline void voicePositions(VoiceChunk& c) noexcept
{
    Voice& v = c.v;
    c.motion = Motion{v.framePosition, v.movementTime, v.syncOffset, v.movementCycles, v.snapToClock};
    c.positionsFirst = !c.onsetPlays;
    c.readEnd = v.mainRing.readPosition;
    if (!c.positionsFirst)
        return;
    if (c.moving && !c.synced)
    {
        if (c.followsPitch)
            freePositions<true>(c);
        else
            freePositions<false>(c);
        return;
    }
    ChunkWork& work = c.work;
    const int first = c.first, count = c.count;
    const double loopLength = c.loopLength, versionScale = c.versionScale;
    const bool followsPitch = c.followsPitch;
    Motion motion = c.motion;
    double loopPosition = v.loopPosition, read = v.mainRing.readPosition;
    for (int j = first; j < count; ++j)
    {
        work.readAt[(size_t) j] = read;
        work.frameAt[(size_t) j] = motion.frame;
        const double advance = followsPitch ? pitchAdvance(c, j, motion.frame) : work.advanceLane[(size_t) j];
        loopPosition = wrapPosition(loopPosition + advance, loopLength);
        read += advance * versionScale;
        moveOne(c, motion, j, c.speedLane[j], work.speedFactor[(size_t) j]);
    }
    v.loopPosition = loopPosition;
    c.readEnd = read;
    c.motion = motion;
}
