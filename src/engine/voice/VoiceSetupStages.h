/*
 * Fills the chunk's constants in four steps, each leaning on results already stored in VoiceChunk.
 * The pitch step and the shape step must both come before voiceVersion, which raises the peak step
 * by the possible pitch corrections and derives from it the version, the sinc row and the playing
 * bands. voiceMovementSetup comes last, because it reads the version, the playing bands and the
 * ANALOG amount that voiceVersion stored. A false result from voicePitch or voiceVersion means the
 * later stages have nothing valid to work on. The sample runs then only interpolate and look up
 * what was settled here.
 */
#pragma once

// Part of the voice path's translation unit (see VoiceChunk.h): the stages that settle, once per chunk,
// what a voice plays and how: its pitch step, its method's and the onset's shape, the version it reads
// and its bands, then its fluctuations, drift and movement clock.

// The step at the chunk's start and end from the root note, SNAP and the modulated pitch; false (the
// voice ends) when it is not a finite positive number.
[[gnu::always_inline]] inline bool voicePitch(VoiceChunk& c) noexcept
{
    const auto& s = c.engine.settings;
    const MethodLoops& m = c.m;
    const Voice& v = c.v;
    // -1 stands for no named note, so the clamp keeps that value apart from note 0.
    const int hint = std::clamp((int) s.nameRootNote, -1, 127);
    const bool rootKnown = std::isfinite(m.rootHz) && m.rootHz > 0.0;
    const int root = autoroot::rootNote(s.rootAuto, (int) s.rootNote, hint, autoroot::isPitched(c.sound), m.rootHz);
    double snapFactor = 1.0;
    if (s.snap && rootKnown)
    {
        // Retunes the loop to the nearest equal-tempered note: at 445 Hz k is 69 and the factor is
        // 440 / 445, about 0.989. A named note of another pitch class leaves the loop untuned. The
        // doubled modulo keeps a negative k in 0..11, so k = -3 gives 9.
        const int k = (int) std::round(69.0 + 12.0 * std::log2(m.rootHz / 440.0));
        if (hint < 0 || ((k % 12) + 12) % 12 == hint % 12)
            snapFactor = std::exp2((k - 69) / 12.0) * 440.0 / m.rootHz;
    }
    const double rateRatio = m.sampleRate / c.engine.sampleRate;
    // Loop samples per output sample. At equal rates and without modulation or SNAP, the root note
    // gives 1 and a note 12 above it gives 2; a 48000 Hz loop in a 96000 Hz engine halves both.
    const auto stepFor = [&](const Voice::Modulated& x)
    { return std::exp2((v.note - root + x.coarse + x.fine / 100.0 + x.bendSemis) / 12.0) * snapFactor * rateRatio; };
    c.previousStep = stepFor(c.previous);
    c.currentStep = stepFor(c.current);
    c.peak = std::max(c.previousStep, c.currentStep);
    return std::isfinite(c.peak) && c.peak > 0.0;
}

// Moving or static, the frame tables, and whether the onset plays and with what.
[[gnu::always_inline]] inline void voiceShape(VoiceChunk& c) noexcept
{
    const MethodLoops& m = c.m;
    const OnsetLoops& onset = c.onset;
    const bool frameTimeOk = std::isfinite(m.frameSeconds) && m.frameSeconds > 0.0;
    const int frames = m.numFrames;
    // The division drops a remainder, so the size is multiplied back below: 100 values over 12
    // frames give 8 bands, but 96 is not 100, and the method plays as static instead of reading
    // misaligned rows.
    const int tableBands = frames > 0 ? (int) (m.envelope.size() / (size_t) frames) : 0;
    const bool moving = m.banded && frames > 0 && tableBands >= 1 && frameTimeOk &&
                        m.envelope.size() == (size_t) frames * (size_t) tableBands;
    // Both sides must match the mono table's size, since they are indexed with its frame and band
    // counts; otherwise left and right both point at the mono table.
    const bool stereoTable =
        moving && m.envelopeLeft.size() == m.envelope.size() && m.envelopeRight.size() == m.envelope.size();
    c.frames = frames;
    c.tableBands = tableBands;
    c.moving = moving;
    c.stereoTable = stereoTable;
    c.tableLeft = stereoTable ? &m.envelopeLeft : &m.envelope;
    c.tableRight = stereoTable ? &m.envelopeRight : &m.envelope;

    const int onsetFrames = onset.numFrames;
    const bool onsetTimeOk = std::isfinite(onset.frameSeconds) && onset.frameSeconds > 0.0;
    c.onsetFrames = onsetFrames;
    // Settled for the whole chunk, though the onset may end inside it; onsetPoint therefore tests
    // the frame position again at each sample.
    c.onsetPlays = onset.available && onsetFrames > 0 && !onset.layers.empty() && onset.length >= 1 && onsetTimeOk &&
                   c.v.onsetFramePosition < onsetFrames;
    // A shape or gain table whose size is no whole number of rows is not read; the sample runs
    // then take 0 for its values.
    c.shapeBands = onsetFrames > 0 ? (int) (onset.shape.size() / (size_t) onsetFrames) : 0;
    c.shapeOk = c.shapeBands >= 1 && onset.shape.size() == (size_t) onsetFrames * (size_t) c.shapeBands;
    c.gainBands = onsetFrames > 0 ? (int) (onset.gains.size() / (size_t) onsetFrames) : 0;
    c.gainsOk = c.gainBands >= 1 && onset.gains.size() == (size_t) onsetFrames * (size_t) c.gainBands;
    // One value per frame is required because sampleAdvance indexes the cents by frame without a
    // bounds check. The same holds for the onset's cents below.
    c.followsPitch = moving && c.sound.pitched && m.pitchCents.size() == (size_t) frames;
    c.onsetCents = c.onsetPlays && c.sound.pitched && onset.cents.size() == (size_t) onsetFrames;
}

// The version to read (with headroom for the pitch track, the onset's cents and ANALOG), its sinc row,
// the bands below the band limit, and the rings aimed and their first run prefetched. False (the voice
// ends) when the method has no versions.
[[gnu::always_inline]] inline bool voiceVersion(VoiceChunk& c) noexcept
{
    const MethodLoops& m = c.m;
    const OnsetLoops& onset = c.onset;
    Voice& v = c.v;
    const int n = c.n;
    // Grows into an upper estimate of the step, so that the version and band limit chosen from it
    // also suit the moments when corrections raise the pitch.
    double headroomStep = c.peak;
    if (c.followsPitch && std::isfinite(m.wobbleCents))
        headroomStep *= std::exp2(std::min(std::abs((double) m.wobbleCents), kMaxWobbleCents) / 1200.0);
    if (c.onsetCents && std::isfinite(onset.maxCents))
    {
        // Weights the onset's cents by its share of the level, as sampleAdvance does: onset 0.5
        // against steady 1.0 turns 40 cents into 20. kMinLevel avoids a division by zero when both
        // are silent, and negative cents never lower the headroom.
        const float ratio = c.current.onset / std::max({c.current.onset, c.current.steady, kMinLevel});
        const double cents = std::min((double) ratio * onset.maxCents, kMaxWobbleCents);
        headroomStep *= std::exp2(std::max(cents, 0.0) / 1200.0);
    }
    const float analogPeak = std::max(c.previous.analog, c.current.analog);
    const float* const analogLane = c.lane[laneAnalog];
    // Kept in the chunk because voiceMovementSetup decides from the same value whether the drift
    // runs.
    c.analogNow = c.modulated ? analogPeak : std::max(analogLane[0], analogLane[n - 1]);
    if (c.analogNow > 0.0f)
        headroomStep *= AnalogDrift::headroom(c.analogNow);

    // The first layer is read unchecked, so a method must have at least one layer here. Its number
    // of buffers stands for the versions on offer.
    const LoopEngine::VersionChoice choice = LoopEngine::chooseVersion(headroomStep, (int) m.layers[0].buffers.size());
    if (m.layers[0].buffers.empty())
        return false;
    const int version = choice.version;
    c.version = version;
    c.row = choice.row;
    c.halfWidth = sinc::Bank::get().row(c.row).halfWidth;
    const double nyquist = m.sampleRate / 2.0;
    // The lower of two bounds: the highest loop frequency that stays in range at this step, and
    // the version's own Nyquist frequency. With a 48000 Hz method, version 1 caps the limit at
    // 12000 Hz.
    const double limit =
        std::min(kBandLimitFactor * nyquist / std::max(headroomStep, kMinStep), nyquist / std::ldexp(1.0, version));

    // Playing bands.
    BandList& loopBands = c.work.loopBands;
    BandList& onsetBands = c.work.onsetBands;
    // Phase layers are paired with layers by index, so they are used only when the counts agree.
    const bool twins = m.phaseLayers.size() == m.layers.size();
    // A moving method needs an envelope column for every band it plays, hence the minimum with
    // tableBands. A static one plays layer 0 whatever the limit.
    if (c.moving)
    {
        const int count = std::min({(int) m.layers.size(), kMaxBands, c.tableBands});
        // A band without a stored low edge plays. Its number b goes along, because skipped bands
        // must not shift the lookups in the gain tables.
        for (int b = 0; b < count; ++b)
            if (b >= (int) m.bandLowHz.size() || m.bandLowHz[(size_t) b] < limit)
                addBand(loopBands, m.layers[(size_t) b], twins ? &m.phaseLayers[(size_t) b] : nullptr, version, b);
    }
    else
        addBand(loopBands, m.layers[0], twins ? &m.phaseLayers[0] : nullptr, version, 0);
    if (c.onsetPlays)
    {
        const int count = std::min((int) onset.layers.size(), kMaxBands);
        for (int b = 0; b < count; ++b)
            if (b >= (int) onset.bandLowHz.size() || onset.bandLowHz[(size_t) b] < limit)
                addBand(onsetBands, onset.layers[(size_t) b], nullptr, version, b);
    }

    aimRing(v.mainRing, v.loopPosition, version);
    if (c.onsetPlays)
        aimRing(v.onsetRing, v.onsetPosition, version);
    // The step in samples of the chosen version: a step of 3 at version 1 moves 1.5 samples in the
    // ring.
    const double ringStep = headroomStep / std::ldexp(1.0, version);
    const int firstRun = std::min(n, c.moving ? kLawRunSamples : kRunSamples);
    prefetchFirstRun(loopBands, v.mainRing, ringStep, firstRun, c.halfWidth, !allZero(c.lane[lanePhase], n));
    // The onset passes false for the phase because its runs are planned with phase 0.
    if (c.onsetPlays)
        prefetchFirstRun(onsetBands, v.onsetRing, ringStep, std::min(n, kRunSamples), c.halfWidth, false);
    return true;
}

// Fluctuations of the bands (per chunk) and of the movement speed (per sample), the ANALOG drift, the
// movement clock of a synced voice, and the constants of the per-sample work.
[[gnu::always_inline]] inline void voiceMovementSetup(VoiceChunk& c) noexcept
{
    LoopEngine& e = c.engine;
    const MethodLoops& m = c.m;
    const OnsetLoops& onset = c.onset;
    Voice& v = c.v;
    const int n = c.n;
    const double sr = e.sampleRate;
    const float* const fluctLane = c.lane[laneFluctuations];
    const float fluctNow = c.modulated ? c.current.fluctuations : fluctLane[n - 1];
    auto& fluctCurrent = c.fluctCurrent;
    const int fluctBands = std::min(std::max((int) onset.layers.size(), (int) m.layers.size()), kMaxBands);
    const bool fluctuating = c.moving && fluctNow > 0.0f;
    c.fluctNow = fluctNow;
    c.fluctBands = fluctBands;
    c.fluctuating = fluctuating;
    if (fluctuating)
    {
        fluct::advanceBands(v.bandLevelCurves, v.bandBalanceCurves, fluctBands, n, v.curveRandom, sr, fluctNow,
                            fluctCurrent);
        // The gains glide from the previous values to the current ones across the chunk. On the
        // first fluctuating chunk both are made equal, so nothing glides in from stale values; the
        // flag is set again whenever fluctuation stops.
        if (v.fluctuationFirstChunk)
            for (int b = 0; b < fluctBands; ++b)
            {
                v.previousGainsLeft[(size_t) b] = fluctCurrent[(size_t) b].left;
                v.previousGainsRight[(size_t) b] = fluctCurrent[(size_t) b].right;
            }
        v.fluctuationFirstChunk = false;
    }
    else
        v.fluctuationFirstChunk = true;
    bool speedFluctuates = false;
    // The amount may change within the chunk, so a single sample above 0 is enough to need the
    // curve for all n samples.
    for (int j = 0; j < n && !speedFluctuates; ++j)
        speedFluctuates = fluctLane[j] > 0.0f;
    if (speedFluctuates)
        v.speedCurve.fill(c.w.speedCurve.data(), n, v.curveRandom, sr);
    c.speedFluctuates = speedFluctuates;

    const bool drifting = c.analogNow > 0.0f;
    c.drift = drifting ? v.drift.advance(n, sr) : AnalogDrift::Span{};

    // Movement sync for this voice.
    const auto& clock = e.clock;
    const bool synced = clock.active && c.moving;
    double voiceQuarters = clock.syncQuarters;
    if (synced)
    {
        // The length is held between chunks and taken anew only when unset, when snapping to the
        // clock or when a beat starts, so a changed setting does not bend a movement midway.
        if (v.syncLengthIndex < 0 || v.snapToClock || e.context.beatStarts)
            v.syncLengthIndex = std::clamp(c.current.syncIndex, 0, (int) movesync::kLengths.size() - 1);
        const auto& len = movesync::kLengths[(size_t) v.syncLengthIndex];
        const auto& s = e.settings;
        const double bar = std::isfinite(s.barQuarters) && s.barQuarters > 0.0 ? s.barQuarters : kDefaultBarQuarters;
        // A length of 2 bars with 4 quarters per bar gives 8 quarters.
        voiceQuarters = len.bars ? len.length * bar : len.length;
    }
    c.synced = synced;
    c.voiceQuarters = voiceQuarters;
    c.voiceCycles = synced ? clock.quartersPerSample / voiceQuarters : 0.0;

    // Constants of the per-sample work.
    c.versionScale = 1.0 / std::ldexp(1.0, c.version);
    c.loopLength = (double) m.length;
    c.onsetLength = (double) std::max(onset.length, 1);
    c.framesD = (double) c.frames;
    c.velocity = clampOrLow(v.noteVelocity, 0.0f, 1.0f);
    c.methodGain = std::isfinite(m.gain) ? m.gain : 0.0f;
    // onsetPoint divides by the taper, so it is at least 1.
    c.taper = (float) std::max(onset.taperFrames, 1);
    for (int b = 0; b < fluctBands; ++b)
    {
        c.fluctLeft[(size_t) b] = fluctCurrent[(size_t) b].left;
        c.fluctRight[(size_t) b] = fluctCurrent[(size_t) b].right;
    }
    const BandList& loopBands = c.work.loopBands;
    // One past the last playing band's number, not the count: bands 0, 1 and 5 give 6, since gains
    // are stored by band number. This relies on the bands having been added in ascending order.
    c.gainBands0 = loopBands.count > 0 ? loopBands.bands[(size_t) loopBands.count - 1].index + 1 : 0;
    c.stepDelta = (float) (c.currentStep - c.previousStep);
    c.framesPerSample = c.moving ? 1.0 / (m.frameSeconds * sr) : 0.0; // frames per sample at speed 1
    // Needs n of at least 1. The runs use (j + 1) / n, so with n = 4 the fractions are 0.25 to 1
    // and the last sample lands exactly on the chunk's end values.
    c.inverseN = 1.0f / (float) n;
    c.count = n;
}
