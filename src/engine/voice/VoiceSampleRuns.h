#pragma once

// Part of the voice path's translation unit (see VoiceChunk.h): the runs of ring fills and reads sample
// by sample, for a static method or while the onset plays (with the onset, the positions and the movement
// too), and the mix of each run when it is full.

// Mixes the pending run of both rings, reads it and writes its dry outputs (on the plain path times the
// amplitude); empties the run.
[[gnu::always_inline]] inline void flushRun(VoiceChunk& c) noexcept
{
    if (c.pending == 0)
        return;
    Voice& v = c.v;
    ChunkWork& work = c.work;
    RingRun& mainRun = work.mainRun;
    RingRun& onsetRun = work.onsetRun;
    MixScratch& mix = work.mix;
    auto& L = c.out.lanes;
    const int pending = c.pending;
    const int row = c.row;
    const sinc::Bank& bank = sinc::Bank::get();
    TableGains table;
    if (mainRun.tableGains)
        table = lawTable(c, mainRun.frame0, mainRun.frame1);
    mixRun(v.mainRing, work.loopBands, mainRun, pending, true, mainRun.tableGains ? &table : nullptr, mix);
    if (onsetRun.readCount > 0)
        mixRun(v.onsetRing, work.onsetBands, onsetRun, pending, false, nullptr, mix);
    // The run's reads, each ring in one pass (silence where the onset does not read).
    bank.readRing(row, mainRun.readPosition.data(), nullptr, pending, v.mainRing.left.data(), v.mainRing.right.data(),
                  LoopEngine::kRingSize, mix.loopRead.data());
    const bool onsetReads = onsetRun.readCount > 0;
    if (onsetReads)
        bank.readRing(row, onsetRun.readPosition.data(), onsetRun.reads.data(), pending, v.onsetRing.left.data(),
                      v.onsetRing.right.data(), LoopEngine::kRingSize, mix.onsetRead.data());
    const bool moving = c.moving, filterPath = c.filterPath;
    const float methodGain = c.methodGain;
    for (int q = 0; q < pending; ++q)
    {
        const auto jq = (size_t) work.pendingSample[(size_t) q];
        sinc::StereoSample loop = mix.loopRead[(size_t) q];
        if (!moving)
        {
            loop.left *= work.pendingSteady[(size_t) q];
            loop.right *= work.pendingSteady[(size_t) q];
        }
        sinc::StereoSample onsetSample;
        if (onsetReads)
            onsetSample = mix.onsetRead[(size_t) q];
        const float dry0 = loop.left * methodGain + onsetSample.left;
        const float dry1 = loop.right * methodGain + onsetSample.right;
        if (filterPath)
        {
            L[outDry0][jq] = dry0;
            L[outDry1][jq] = dry1;
        }
        else
        {
            L[outFinal0][jq] = dry0 * L[outAmplitude][jq];
            L[outFinal1][jq] = dry1 * L[outAmplitude][jq];
        }
    }
    mainRun.clear();
    onsetRun.clear();
    c.pending = 0;
}

// Where a sample stands in the onset: the hand-over weight to the loop, the onset's level and its frame
// pair.
struct OnsetPoint
{
    bool inOnset = false;
    float handOver = 1.0f, onsetLevel = 0.0f;
    int of0 = 0, of1 = 0;
    float ot = 0.0f;
};

[[gnu::always_inline]] inline OnsetPoint onsetPoint(const VoiceChunk& c, int j) noexcept
{
    OnsetPoint o;
    const double q = c.v.onsetFramePosition;
    const int onsetFrames = c.onsetFrames;
    o.inOnset = c.onsetPlays && q < onsetFrames;
    if (o.inOnset)
    {
        const float taper = c.taper;
        const float u = (float) ((q - (onsetFrames - taper)) / taper);
        o.handOver = u <= 0.0f ? 0.0f : (u >= 1.0f ? 1.0f : (float) (0.5 - 0.5 * std::cos(kPi * u)));
        o.of0 = frameIndex(q, onsetFrames);
        o.of1 = std::min(o.of0 + 1, onsetFrames - 1);
        o.ot = (float) (q - o.of0);
        o.onsetLevel = c.lane[laneOnset][j] * (1.0f - o.handOver);
    }
    return o;
}

// A moving method's band gains at one sample's frame kept per band number (a run between frames during
// the onset): the table's, shaped by the onset and scaled by the fluctuations.
[[gnu::always_inline]] inline void sampleBandGains(const VoiceChunk& c, const OnsetPoint& o, int f0, int f1, float ft,
                                                   float st, float f, float* gainLeft, float* gainRight) noexcept
{
    const int tableBands = c.tableBands, gainBands0 = c.gainBands0;
    const std::vector<float>& tableLeft = *c.tableLeft;
    const std::vector<float>& tableRight = *c.tableRight;
    const float* a = tableLeft.data() + (size_t) f0 * (size_t) tableBands;
    const float* b = tableLeft.data() + (size_t) f1 * (size_t) tableBands;
    for (int k = 0; k < gainBands0; ++k)
        gainLeft[(size_t) k] = (a[k] + (b[k] - a[k]) * ft) * st;
    if (c.stereoTable)
    {
        const float* ar = tableRight.data() + (size_t) f0 * (size_t) tableBands;
        const float* br = tableRight.data() + (size_t) f1 * (size_t) tableBands;
        for (int k = 0; k < gainBands0; ++k)
            gainRight[(size_t) k] = (ar[k] + (br[k] - ar[k]) * ft) * st;
    }
    else
        std::copy_n(gainLeft, gainBands0, gainRight);
    if (o.inOnset)
    {
        // gain_b = s w env_b + o (1 - w) shape_b for the bands the onset shapes.
        const OnsetLoops& onset = c.onset;
        const int shaped = std::min(gainBands0, (int) onset.layers.size());
        for (int k = 0; k < shaped; ++k)
        {
            const float shape =
                c.shapeOk && k < c.shapeBands ? tableAt(onset.shape, c.shapeBands, o.of0, o.of1, o.ot, k) : 0.0f;
            gainLeft[(size_t) k] = o.handOver * gainLeft[(size_t) k] + o.onsetLevel * shape;
            gainRight[(size_t) k] = o.handOver * gainRight[(size_t) k] + o.onsetLevel * shape;
        }
    }
    if (c.fluctuating)
    {
        const Voice& v = c.v;
        const int fb = std::min(gainBands0, c.fluctBands);
        for (int k = 0; k < fb; ++k)
        {
            const float pl = v.previousGainsLeft[(size_t) k], pr = v.previousGainsRight[(size_t) k];
            gainLeft[(size_t) k] *= pl + (c.fluctLeft[(size_t) k] - pl) * f;
            gainRight[(size_t) k] *= pr + (c.fluctRight[(size_t) k] - pr) * f;
        }
    }
}

// One sample's step with its pitch corrections (the pitch track's and the onset's cents), and the
// positions and the movement (or the onset's frame) moved on by it.
[[gnu::always_inline]] inline void sampleAdvance(VoiceChunk& c, Motion& motion, const OnsetPoint& o, int j, int f0,
                                                 int f1, float ft, float st, float f, float me) noexcept
{
    Voice& v = c.v;
    const OnsetLoops& onset = c.onset;
    double advance = c.work.advanceLane[(size_t) j];
    if (c.followsPitch || (o.inOnset && c.onsetCents))
    {
        double cents = 0.0;
        if (c.followsPitch)
        {
            const float a = c.m.pitchCents[(size_t) f0], b = c.m.pitchCents[(size_t) f1];
            cents += a + (b - a) * ft;
        }
        if (o.inOnset && c.onsetCents)
        {
            const float a = onset.cents[(size_t) o.of0], b = onset.cents[(size_t) o.of1];
            const float ol = c.lane[laneOnset][j];
            const float onsetRatio = ol / std::max({ol, st, kMinLevel});
            cents += onsetRatio * (a + (b - a) * o.ot);
        }
        cents += c.work.driftCents[(size_t) j]; // 0 without ANALOG, which leaves the sum as it is
        const double correction = cents != 0.0 ? simd::exp2Near0(cents / 1200.0) : 1.0;
        const double step = c.previousStep == c.currentStep ? c.peak : c.previousStep + c.stepDelta * f;
        advance = step * correction;
        if (!std::isfinite(advance))
            advance = 0.0;
    }
    v.loopPosition = wrapPosition(v.loopPosition + advance, c.loopLength);
    v.mainRing.readPosition += advance * c.versionScale;
    if (c.onsetPlays)
    {
        v.onsetPosition = wrapPosition(v.onsetPosition + advance, c.onsetLength);
        v.onsetRing.readPosition += advance * c.versionScale;
    }
    const double speed = c.speedLane[j];
    if (o.inOnset)
    {
        const double sr = c.engine.sampleRate;
        const double onsetSpeed = c.synced ? c.framesD * c.m.frameSeconds * sr * c.voiceCycles : speed;
        v.onsetFramePosition += onsetSpeed / (onset.frameSeconds * sr) * me;
        if (!std::isfinite(v.onsetFramePosition))
            v.onsetFramePosition = c.onsetFrames;
        v.onsetStepAge = c.ageBefore + (j - c.first + 1);
    }
    else
        moveOne(c, motion, j, speed, me);
}

// The runs sample by sample: each sample's fill span and read join the pending run (flushed first when
// the sample does not fit it or is of another kind), with its gains, the onset's layers and, unless the
// positions went first, its step.
[[gnu::always_inline]] inline void voiceSampleRuns(VoiceChunk& c, bool lawRuns) noexcept
{
    Voice& v = c.v;
    ChunkWork& work = c.work;
    RingRun& mainRun = work.mainRun;
    RingRun& onsetRun = work.onsetRun;
    const int count = c.count, halfWidth = c.halfWidth, frames = c.frames;
    const bool fillSkip = c.engine.fillSkip;
    const bool positionsFirst = c.positionsFirst, moving = c.moving, onsetPlays = c.onsetPlays;
    const float inverseN = c.inverseN;
    const float* const steadyLane = c.lane[laneSteady];
    const float* const phaseLane = c.lane[lanePhase];
    Motion motion = c.motion;
    for (int j = lawRuns ? count : c.first; j < count; ++j)
    {
        if (positionsFirst)
            v.mainRing.readPosition = work.readAt[(size_t) j];
        // The main ring's fill and read for this sample, as fitsRun and planRead work them out, with the
        // position's floor and the span taken once for both (a flush changes neither).
        const int64_t mainAt = floorIndex(v.mainRing.readPosition);
        FillSpan mainSpan;
        {
            const int64_t last = mainAt + halfWidth;
            int64_t from = fillSkip ? std::max(v.mainRing.next, mainAt - halfWidth + 1) : v.mainRing.next;
            from = std::max(from, last - kRingSize + 1);
            mainSpan.from = from;
            mainSpan.count = from <= last ? (int) (last - from + 1) : 0;
        }
        const bool mainFits = mainRun.readCount == 0 || (mainAt + halfWidth - mainRun.firstTap < kRingSize &&
                                                         mainRun.filled + mainSpan.count <= kRingSize);
        if (c.pending > 0 && (c.pending == (mainRun.tableGains ? kLawRunSamples : kRunSamples) || !mainFits ||
                              (onsetPlays && !fitsRun(v.onsetRing, onsetRun, halfWidth, fillSkip))))
            flushRun(c);

        const float f = (float) (j + 1) * inverseN;
        const float me = work.speedFactor[(size_t) j];
        const float st = steadyLane[j];
        const OnsetPoint o = onsetPoint(c, j);

        // Band gains of a moving method at this sample's frame. Between two frames and past the onset the
        // run keeps only this sample's factors and its mix works the gains out band by band; otherwise
        // they are kept per sample, indexed by band number. A run holds one kind and one frame pair.
        int f0 = 0, f1 = 0;
        float ft = 0.0f;
        if (moving)
        {
            const double frame = positionsFirst ? work.frameAt[(size_t) j] : motion.frame;
            f0 = frameIndex(frame, frames);
            f1 = f0 + 1 < frames ? f0 + 1 : 0;
            ft = (float) (frame - f0);
        }
        const bool byLaw = moving && !o.inOnset;
        if (c.pending > 0 && (mainRun.tableGains != byLaw || (byLaw && mainRun.frame0 != f0)))
            flushRun(c);
        const int pend = c.pending++;
        if (pend == 0)
        {
            mainRun.tableGains = byLaw;
            mainRun.frame0 = f0;
            mainRun.frame1 = f1;
        }
        // Only a run without table gains writes these rows, and it is never longer than kRunSamples.
        const auto gainRow = (size_t) std::min(pend, kRunSamples - 1);
        float* const gainLeft = mainRun.gainLeft[gainRow].data();
        float* const gainRight = mainRun.gainRight[gainRow].data();
        if (!moving)
            gainLeft[0] = gainRight[0] = 1.0f;
        if (byLaw)
        {
            mainRun.frameFraction[(size_t) pend] = ft;
            mainRun.steady[(size_t) pend] = st;
            mainRun.chunkFraction[(size_t) pend] = f;
        }
        else if (moving)
            sampleBandGains(c, o, f0, f1, ft, st, f, gainLeft, gainRight);

        work.pendingSample[(size_t) pend] = j;
        work.pendingSteady[(size_t) pend] = st;
        mainRun.phase[(size_t) pend] = phaseLane[j];
        mainSpan.offset = mainRun.filled;
        mainRun.filled += mainSpan.count;
        mainRun.spans[(size_t) pend] = mainSpan;
        v.mainRing.next = std::max(v.mainRing.next, mainAt + halfWidth + 1);
        if (mainRun.readCount++ == 0)
            mainRun.firstTap = mainAt - halfWidth + 1;
        mainRun.readPosition[(size_t) pend] = v.mainRing.readPosition;
        mainRun.reads[(size_t) pend] = true;

        // The onset layers.
        const BandList& onsetBands = work.onsetBands;
        if (o.inOnset && onsetBands.count > 0)
        {
            const OnsetLoops& onset = c.onset;
            for (int i = 0; i < onsetBands.count; ++i)
            {
                const int b = onsetBands.bands[(size_t) i].index;
                const float gain =
                    c.gainsOk && b < c.gainBands ? tableAt(onset.gains, c.gainBands, o.of0, o.of1, o.ot, b) : 0.0f;
                onsetRun.gainLeft[(size_t) pend][(size_t) b] = o.onsetLevel * gain;
            }
            onsetRun.phase[(size_t) pend] = 0.0f;
            planRead(v.onsetRing, onsetRun, pend, halfWidth, fillSkip);
        }
        else if (onsetPlays)
            planNothing(onsetRun, pend); // (without the onset its run stays empty and is never mixed)

        if (!positionsFirst)
            sampleAdvance(c, motion, o, j, f0, f1, ft, st, f, me);
    }
    c.motion = motion;
    flushRun(c);
}
