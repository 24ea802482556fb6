#pragma once

// Part of the voice path's translation unit (see VoiceChunk.h): the runs of a moving method without the
// onset, whose band gains all come from the frame table by law.

// The gains of a run by law between frames f0 and f1.
[[gnu::always_inline]] inline TableGains lawTable(const VoiceChunk& c, int f0, int f1) noexcept
{
    const int tableBands = c.tableBands;
    TableGains table;
    table.left0 = c.tableLeft->data() + (size_t) f0 * (size_t) tableBands;
    table.left1 = c.tableLeft->data() + (size_t) f1 * (size_t) tableBands;
    table.right0 = c.tableRight->data() + (size_t) f0 * (size_t) tableBands;
    table.right1 = c.tableRight->data() + (size_t) f1 * (size_t) tableBands;
    table.previousLeft = c.v.previousGainsLeft.data();
    table.previousRight = c.v.previousGainsRight.data();
    table.currentLeft = c.fluctLeft.data();
    table.currentRight = c.fluctRight.data();
    table.fluctuatingBands = c.fluctuating ? c.fluctBands : 0;
    return table;
}

// The dry output of a law run's reads as the sample runs' flush gives it: a moving method's read, no
// onset (+ 0.0f all the same, as it turns a -0 into +0); on the plain path times the amplitude.
[[gnu::always_inline]] inline void lawRunOutput(VoiceChunk& c, int runStart, int reads) noexcept
{
    auto& L = c.out.lanes;
    const float methodGain = c.methodGain;
    const sinc::StereoSample* const loop = c.work.mix.loopRead.data();
    if (c.filterPath)
    {
        float* const dry0 = L[outDry0].data() + runStart;
        float* const dry1 = L[outDry1].data() + runStart;
        for (int q = 0; q < reads; ++q)
        {
            dry0[q] = loop[q].left * methodGain + 0.0f;
            dry1[q] = loop[q].right * methodGain + 0.0f;
        }
    }
    else
    {
        float* const final0 = L[outFinal0].data() + runStart;
        float* const final1 = L[outFinal1].data() + runStart;
        const float* const amplitude = L[outAmplitude].data() + runStart;
        for (int q = 0; q < reads; ++q)
        {
            final0[q] = (loop[q].left * methodGain + 0.0f) * amplitude[q];
            final1[q] = (loop[q].right * methodGain + 0.0f) * amplitude[q];
        }
    }
}

// Without the onset a moving method's runs all take their gains by law, and every sample's ring position
// and frame are known before them: each run is cut and its per-ring-sample values written in one pass,
// straight into the mix's working memory. The same runs, spans and reads as the sample runs.
[[gnu::always_inline]] inline void voiceLawRuns(VoiceChunk& c) noexcept
{
    Voice::Ring& ring = c.v.mainRing;
    ChunkWork& work = c.work;
    MixScratch& mix = work.mix;
    const float* const phaseLane = c.lane[lanePhase];
    const float* const steadyLane = c.lane[laneSteady];
    const double* const readAt = work.readAt.data();
    const double* const frameAt = work.frameAt.data();
    const int frames = c.frames, halfWidth = c.halfWidth, count = c.count;
    const bool fillSkip = c.engine.fillSkip;
    const float inverseN = c.inverseN;
    const sinc::Bank& bank = sinc::Bank::get();
    int j = c.first;
    // The per-ring-sample values no mix reads are not written: the chunk fractions without fluctuations,
    // and the PHASE amounts while every one of the chunk is 0 (they are 0 for the whole chunk instead).
    const bool fluctuating = c.fluctuating;
    const bool phased = !allZero(phaseLane + j, count - j);
    if (!phased)
        std::fill(mix.phase.begin(), mix.phase.end(), 0.0f);
    while (j < count)
    {
        const int runStart = j;
        const int end = std::min(count, j + kLawRunSamples);
        const int f0 = frameIndex(frameAt[(size_t) j], frames);
        const int f1 = f0 + 1 < frames ? f0 + 1 : 0;
        // A frame in [f0, f0 + 1) has f0 for its index; any other is looked up.
        const double frameFrom = (double) f0, frameTo = (double) (f0 + 1);
        const int64_t firstTap = floorIndex(readAt[(size_t) j]) - halfWidth + 1;
        int64_t next = ring.next;
        int filled = 0;
        // The stretches' starts; a new one where a span does not go on from the last (only after a
        // skip). The first, still empty, is replaced by the first span's own start if that differs.
        Stretches stretches;
        int lastStretch = 0;
        stretches.at[0] = Stretches::Span{next, 0, 0};
        for (; j < end; ++j)
        {
            const double read = readAt[(size_t) j];
            const double frame = frameAt[(size_t) j];
            const int64_t at = floorIndex(read);
            const int64_t last = at + halfWidth;
            int64_t from = fillSkip ? std::max(next, at - halfWidth + 1) : next;
            from = std::max(from, last - kRingSize + 1);
            const int samples = (int) std::max<int64_t>(last - from + 1, 0);
            // A run ends where a fill would overwrite a tap of its first read, its mix would pass one
            // ring's worth, or the frame pair changes (never at its first sample, whose taps span less
            // than a ring).
            if ((last - firstTap >= kRingSize) | (filled + samples > kRingSize))
                break;
            if (!(frame >= frameFrom && frame < frameTo)) [[unlikely]]
                if (frameIndex(frame, frames) != f0)
                    break;
            const float ph = phaseLane[j], ft = (float) (frame - frameFrom), st = steadyLane[j];
            const float f = (float) (j + 1) * inverseN;
            if (phased)
                splatLanes(mix.phase.data() + filled, ph);
            splatLanes(mix.frameFraction.data() + filled, ft);
            splatLanes(mix.steady.data() + filled, st);
            if (fluctuating)
                splatLanes(mix.chunkFraction.data() + filled, f);
            if (samples > kSplatSamples) [[unlikely]]
            {
                const int rest = samples - kSplatSamples;
                if (phased)
                    std::fill_n(mix.phase.data() + filled + kSplatSamples, rest, ph);
                std::fill_n(mix.frameFraction.data() + filled + kSplatSamples, rest, ft);
                std::fill_n(mix.steady.data() + filled + kSplatSamples, rest, st);
                if (fluctuating)
                    std::fill_n(mix.chunkFraction.data() + filled + kSplatSamples, rest, f);
            }
            // A span that fills anything starts at or after `next`, and a stretch ends at `next`.
            if (samples > 0 && from != next) [[unlikely]]
            {
                if (filled > stretches.at[(size_t) lastStretch].offset)
                    ++lastStretch;
                stretches.at[(size_t) lastStretch] = Stretches::Span{from, 0, filled};
            }
            filled += samples;
            next = std::max(next, last + 1);
        }
        for (int g = 0; g < lastStretch; ++g)
            stretches.at[(size_t) g].count = stretches.at[(size_t) g + 1].offset - stretches.at[(size_t) g].offset;
        stretches.at[(size_t) lastStretch].count = filled - stretches.at[(size_t) lastStretch].offset;
        stretches.count = lastStretch + 1;
        ring.next = next;
        if (filled > 0)
        {
            clearLawTail(mix, filled);
            const TableGains table = lawTable(c, f0, f1);
            mixBands(ring, work.loopBands, stretches, filled, &table, nullptr, true, mix);
        }
        const int reads = j - runStart;
        bank.readRing(c.row, readAt + runStart, nullptr, reads, ring.left.data(), ring.right.data(), kRingSize,
                      mix.loopRead.data());
        lawRunOutput(c, runStart, reads);
    }
}
