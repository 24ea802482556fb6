#pragma once

// Part of the voice path's translation unit (see VoiceChunk.h): the samples before a voice starts, and
// the fade and the envelopes of the samples that sound, which also find where the voice ends.

// Samples before the voice starts (its start delay): silence, while a postponed release counts on.
[[gnu::always_inline]] inline void voiceStartDelay(VoiceChunk& c) noexcept
{
    Voice& v = c.v;
    auto& L = c.out.lanes;
    const int n = c.n;
    const float* const cutoffBase = c.engine.cutoffLane.data();
    const float* const resonance = c.lane[laneResonance];
    int j0 = 0;
    for (; j0 < n && v.startCountdown >= 1; ++j0)
    {
        if (v.releaseCountdown > 0 && --v.releaseCountdown == 0)
        {
            v.ampEnvelope.noteOff();
            v.filterEnvelope.noteOff();
        }
        L[outDry0][(size_t) j0] = L[outDry1][(size_t) j0] = 0.0f;
        L[outAmplitude][(size_t) j0] = 0.0f;
        L[outFinal0][(size_t) j0] = L[outFinal1][(size_t) j0] = 0.0f;
        L[outPan][(size_t) j0] = 0.0f;
        L[outCutoff][(size_t) j0] = cutoffBase[j0]; // log2 Hz until the chunk's end
        L[outResonance][(size_t) j0] = resonance[j0];
        --v.startCountdown;
        if (v.fading)
        {
            c.finished = true;
            c.count = j0 + 1;
            break;
        }
    }
    c.j0 = j0;
}

// The amplitude level slews towards its envelope by at most slewLimit a sample; a chunk whose levels all
// hold the settled slew's very bits (the sustain) is left as it is.
[[gnu::always_inline]] inline void slewLevels(Voice& v, float* ampLevel, int j0, int j, float slewLimit) noexcept
{
    float slew = v.ampSlew;
    bool settled = slew == slew; // a NaN never settles
    if (settled)
    {
        const simd::Int4 held = (simd::Int4) simd::splat(slew);
        simd::Int4 differs = simd::splat4i(0);
        int k = j0;
        for (; k + simd::kWidth <= j; k += simd::kWidth)
            differs |= (simd::Int4) simd::load(ampLevel + k) ^ held;
        for (; k < j; ++k)
            settled = settled && std::memcmp(&ampLevel[(size_t) k], &slew, sizeof slew) == 0;
        settled = settled && (differs[0] | differs[1] | differs[2] | differs[3]) == 0;
    }
    for (int k = settled ? j : j0; k < j; ++k)
    {
        const float raw = ampLevel[(size_t) k];
        if (raw != slew) // a settled level stays as it is
            slew += std::clamp(raw - slew, -slewLimit, slewLimit);
        ampLevel[(size_t) k] = slew;
    }
    v.ampSlew = v.ampValue = slew;
}

// The sounding samples' fade and envelopes. The envelopes run up to and including the sample that ends
// the voice, which gives no output.
[[gnu::always_inline]] inline void voiceEnvelopes(VoiceChunk& c) noexcept
{
    Voice& v = c.v;
    ChunkWork& work = c.work;
    c.ageBefore = v.age;
    if (c.finished)
        return;
    const int n = c.n, j0 = c.j0;
    const float fadeStep = c.engine.fadeStep;
    auto& fadeLevel = work.fadeLevel;
    auto& ampLevel = work.ampLevel;
    auto& filterLevel = work.filterLevel;
    bool finished = false;
    int limit = n;
    float fade = v.fadeLevel;
    if (v.fading)
    {
        for (int j = j0; j < n; ++j)
        {
            fade -= fadeStep;
            fadeLevel[(size_t) j] = fade;
            // Half a step of slack: the summed steps may leave a rounding crumb above 0.
            if (fade <= 0.5f * fadeStep)
            {
                limit = j + 1;
                finished = true;
                break;
            }
        }
        v.fadeLevel = fade;
    }
    else if (fade == 1.0f)
        c.unfaded = true; // the level pass leaves out the factor 1
    else
        std::fill(fadeLevel.begin() + j0, fadeLevel.begin() + n, fade);

    int j = j0;
    while (j < limit)
    {
        if (v.releaseCountdown == 1)
        {
            v.releaseCountdown = 0;
            v.ampEnvelope.noteOff();
            v.filterEnvelope.noteOff();
        }
        // A postponed release starts at the sample where its countdown reaches 0.
        const int end = v.releaseCountdown > 1 ? std::min(limit, j + v.releaseCountdown - 1) : limit;
        // Both in their decay (the usual held note) they run side by side, then each on alone.
        const int both = WickEnvelope::fillDecays(v.ampEnvelope, v.filterEnvelope, ampLevel.data() + j,
                                                  filterLevel.data() + j, end - j);
        const int made = both + v.ampEnvelope.fill(ampLevel.data() + j + both, end - j - both);
        const int filtered = both + v.filterEnvelope.fill(filterLevel.data() + j + both, made - both);
        std::fill(filterLevel.begin() + j + filtered, filterLevel.begin() + j + made, 0.0f); // idle stays 0
        if (v.releaseCountdown > 1)
            v.releaseCountdown -= made;
        j += made;
        if (made < end - (j - made))
        {
            finished = true; // the amplitude envelope went idle
            break;
        }
    }
    const int ran = j - j0;
    c.ageBefore = v.age;
    v.age += ran;
    if (finished)
    {
        c.finished = true;
        c.count = j - 1;
    }
    if (v.fading && ran > 0)
        v.fadeLevel = fadeLevel[(size_t) j - 1];
    if (ran > 0)
    {
        slewLevels(v, ampLevel.data(), j0, j, c.engine.slewLimit);
        v.filterValue = filterLevel[(size_t) j - 1];
    }
}
