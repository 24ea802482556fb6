#pragma once

// Part of the voice path's translation unit (see VoiceChunk.h): what a voice keeps after its chunk, the
// lead voice's band gains for the display, and the output record's flags.

// The movement's state and the fluctuations' gains kept for the next chunk.
[[gnu::always_inline]] inline void voiceKeepState(VoiceChunk& c) noexcept
{
    Voice& v = c.v;
    if (c.positionsFirst)
        v.mainRing.readPosition = c.readEnd;
    v.framePosition = c.motion.frame;
    v.movementTime = c.motion.time;
    v.syncOffset = c.motion.syncOffset;
    v.movementCycles = c.motion.cycles;
    v.snapToClock = c.motion.snap;
    if (c.fluctuating)
        for (int b = 0; b < c.fluctBands; ++b)
        {
            v.previousGainsLeft[(size_t) b] = c.fluctCurrent[(size_t) b].left;
            v.previousGainsRight[(size_t) b] = c.fluctCurrent[(size_t) b].right;
        }
}

// The lead voice of a moving method publishes its band gains at the chunk's end frame for the display.
[[gnu::always_inline]] inline bool voiceShowBands(VoiceChunk& c) noexcept
{
    LoopEngine& e = c.engine;
    const Voice& v = c.v;
    const bool lead = e.context.lead == c.index;
    if (!(lead && c.moving && c.count > 0 && v.startCountdown == 0))
        return lead;
    const int tableBands = c.tableBands, fluctBands = c.fluctBands;
    const bool fluctuating = c.fluctuating;
    const int f0 = frameIndex(v.framePosition, c.frames);
    const int f1 = f0 + 1 < c.frames ? f0 + 1 : 0;
    const float ft = (float) (v.framePosition - f0);
    const int bands = std::min(tableBands, kMaxBands);
    const float norm = fluctuating ? fluct::powerNormaliser(fluct::amount(c.fluctNow)) : 1.0f;
    for (int b = 0; b < bands; ++b)
    {
        float gl = tableAt(*c.tableLeft, tableBands, f0, f1, ft, b);
        float gr = c.stereoTable ? tableAt(*c.tableRight, tableBands, f0, f1, ft, b) : gl;
        if (fluctuating && b < fluctBands && norm > 0.0f)
        {
            gl *= c.fluctCurrent[(size_t) b].left / norm;
            gr *= c.fluctCurrent[(size_t) b].right / norm;
        }
        e.liveBands.left[(size_t) b].store(gl, std::memory_order_relaxed);
        e.liveBands.right[(size_t) b].store(gr, std::memory_order_relaxed);
    }
    e.liveBands.count.store(bands, std::memory_order_relaxed);
    e.liveBands.fresh.store(true, std::memory_order_relaxed);
    return lead;
}

// The output record: what the chunk gave, and on the filter path the cutoff in Hz and the dry samples
// the filter works on in place.
[[gnu::always_inline]] inline void voiceOutputs(VoiceChunk& c, bool lead) noexcept
{
    LoopEngine::VoiceOutput& out = c.out;
    auto& L = out.lanes;
    const int count = c.count;
    c.v.firstChunk = false;
    out.count = count;
    out.finished = c.finished;
    out.panUsed = c.panUsed;
    out.lead = lead;
    out.filterWaits = c.filterPath && count > 0;
    if (out.filterWaits)
    {
        exp2InPlace(L[outCutoff].data(), count);
        std::copy_n(L[outDry0].begin(), count, L[outFiltered0].begin());
        std::copy_n(L[outDry1].begin(), count, L[outFiltered1].begin());
    }
}
