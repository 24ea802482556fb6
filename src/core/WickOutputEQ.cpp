/*
 * Runs three second-order filters in series over the output, in place, with gains that glide
 * instead of jumping. process() turns the knobs into targets and hands a running band to
 * processBand(), which moves the gain, has computeCoefficients() refresh the filter when the gain
 * changed, and calls filter(). Gains, coefficients and filter states persist between blocks, so
 * blocks must arrive in playing order. prepare() derives the values that depend on the sample rate
 * and must run again when the rate changes.
 */
#include "core/WickOutputEQ.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace sw
{
namespace
{
    // A knob value as a band target in dB. A restored project may hold NaN or infinity; that reads as 0 dB.
    double targetFor(float db) noexcept
    {
        if (!std::isfinite(db))
            return 0.0;
        return std::clamp(static_cast<double>(db), -WickOutputEQ::kMaxGainDb, WickOutputEQ::kMaxGainDb);
    }

    // NaN and ±infinity become 0; every finite sample keeps its bits. A select rather than a branch, so that
    // it vectorises.
    void zeroNonFinite(float* samples, int numSamples) noexcept
    {
        // Any comparison with NaN is false, so this one test catches NaN as well as both
        // infinities.
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::abs(samples[i]) <= FLT_MAX ? samples[i] : 0.0f;
    }

    // Transposed direct form II over samples [from, to) of the filtered channels, in double precision; each
    // result is written back as float. Both channels run in one loop: their recursions are independent, so
    // the processor overlaps them.
    void filter(WickOutputEQ::Band& band, float* const* channels, int filtered, int from, int to) noexcept
    {
        const double b0 = band.b0, b1 = band.b1, b2 = band.b2, a1 = band.a1, a2 = band.a2;

        if (filtered == 2)
        {
            float* const left = channels[0];
            float* const right = channels[1];
            double l1 = band.states[0][0], l2 = band.states[0][1];
            double r1 = band.states[1][0], r2 = band.states[1][1];
            for (int i = from; i < to; ++i)
            {
                const double xl = left[i], xr = right[i];
                const double yl = b0 * xl + l1;
                const double yr = b0 * xr + r1;
                // The first state takes in the old second state, so it must be updated before the
                // second is overwritten. The feedback uses the double result, so rounding the
                // output to float does not enter the recursion.
                l1 = b1 * xl - a1 * yl + l2;
                r1 = b1 * xr - a1 * yr + r2;
                l2 = b2 * xl - a2 * yl;
                r2 = b2 * xr - a2 * yr;
                left[i] = static_cast<float>(yl);
                right[i] = static_cast<float>(yr);
            }
            band.states[0] = {l1, l2};
            band.states[1] = {r1, r2};
        }
        else if (filtered == 1)
        {
            float* const mono = channels[0];
            double s1 = band.states[0][0], s2 = band.states[0][1];
            for (int i = from; i < to; ++i)
            {
                const double x = mono[i];
                const double y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                mono[i] = static_cast<float>(y);
            }
            band.states[0] = {s1, s2};
        }
    }
} // namespace

void WickOutputEQ::prepare(double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate > 0.0 && std::isfinite(newSampleRate) ? newSampleRate : kDefaultSampleRate;
    // At 44100 Hz this is 1 - exp(-1/882), about 0.00113: the share of the remaining distance the
    // gain covers per sample.
    smoothing = 1.0 - std::exp(-1.0 / (kSmoothingSeconds * sampleRate));

    for (int b = 0; b < kNumBands; ++b)
    {
        // The cap keeps the centre below half the sample rate. At 16000 Hz it is 7200 Hz, which
        // pulls the high shelf down from 8000 Hz and leaves the other two where they are.
        const double centre = std::min(kMaxCentreFraction * sampleRate, kCentreHz[(size_t) b]);
        const double w0 = 2.0 * juce::MathConstants<double>::pi * centre / sampleRate;
        cosW0[(size_t) b] = std::cos(w0);
        sinW0[(size_t) b] = std::sin(w0);

        // The band jumps to its last target: a new rate is a new start, not a knob movement.
        auto& band = bands[(size_t) b];
        band.current = band.rampStart = band.target;
        band.active = band.target != 0.0;
        band.states = {};
        // The cosine and sine may have changed, so coefficients from the old rate must not be
        // reused even when the gain is the same.
        band.coefGain = kNeverComputed;
    }
}

void WickOutputEQ::process(juce::AudioBuffer<float>& buffer, float bassDb, float midDb, float trebleDb) noexcept
{
    process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), bassDb, midDb, trebleDb);
}

void WickOutputEQ::process(float* const* channels, int numChannels, int numSamples, float bassDb, float midDb,
                           float trebleDb) noexcept
{
    if (numSamples <= 0)
        return;

    // With no channels the bands still run and their gains follow the knobs; there is just nothing
    // to filter.
    const int filtered = channels != nullptr ? std::clamp(numChannels, 0, kNumChannels) : 0;
    for (int c = 0; c < filtered; ++c)
        zeroNonFinite(channels[c], numSamples);

    const float knobs[kNumBands] = {bassDb, midDb, trebleDb};
    for (int b = 0; b < kNumBands; ++b)
    {
        auto& band = bands[(size_t) b];
        band.target = targetFor(knobs[b]);

        if (!band.active)
        {
            if (band.target == 0.0)
                continue;
            // A band wakes at 0 dB with empty states, so it starts close to unity gain and no
            // stale tail enters the signal.
            band.active = true;
            band.states = {};
            band.current = band.rampStart = 0.0;
            band.coefGain = kNeverComputed;
        }

        processBand(b, channels, filtered, numSamples);

        band.rampStart = band.target;
        // A gain of 0 dB is not enough to stop: states left from an earlier gain still ring out,
        // and skipping the band before they fade would cut that tail with a step.
        if (band.target == 0.0 && band.current == 0.0)
        {
            bool silent = true;
            for (const auto& channel : band.states)
                for (const double s : channel)
                    silent = silent && std::abs(s) < kSilentState;
            band.active = !silent;
        }
    }
}

bool WickOutputEQ::passesSilence(float bassDb, float midDb, float trebleDb) const noexcept
{
    const float knobs[kNumBands] = {bassDb, midDb, trebleDb};
    for (int b = 0; b < kNumBands; ++b)
        if (bands[(size_t) b].active || targetFor(knobs[b]) != 0.0)
            return false;
    return true;
}

void WickOutputEQ::processBand(int index, float* const* channels, int filtered, int numSamples) noexcept
{
    auto& band = bands[(size_t) index];
    const double n = numSamples;

    // The gain's goal ramps from the previous block's target to this one's across the block; the gain
    // follows it with the 20 ms lag and lands on it exactly once within kSnapDb.
    auto advance = [&](int position) noexcept
    {
        // With the target going from 0 to 6 dB over 480 samples, the goal at position 240 is 3 dB
        // and at position 480 it is 6 dB.
        const double goal = band.rampStart + (band.target - band.rampStart) * position / n;
        double next = band.current + (goal - band.current) * smoothing;
        if (std::abs(goal - next) < kSnapDb)
            next = goal;
        band.current = next;
        if (band.current != band.coefGain)
            computeCoefficients(index);
    };

    // Once the gain has settled, one set of coefficients serves the whole block. advance() is
    // still needed, because prepare() can leave a settled band whose coefficients are not yet
    // computed.
    if (band.current == band.target && band.rampStart == band.target)
    {
        advance(numSamples);
        filter(band, channels, filtered, 0, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        advance(i + 1);
        filter(band, channels, filtered, i, i + 1);
    }
}

void WickOutputEQ::computeCoefficients(int index) noexcept
{
    auto& band = bands[(size_t) index];
    const double gain = band.current;
    // A is the square root of the linear gain: +12 dB gives about 1.995, and the filter reaches A
    // squared, about 3.98, at the peak's centre or the shelf's outer end. At 0 dB A is 1 and the b
    // and a sets are equal, so the signal passes at unity.
    const double A = std::pow(10.0, gain / 40.0);
    const double cosW = cosW0[(size_t) index];
    const double alpha = sinW0[(size_t) index] / (2.0 * kQ[(size_t) index]);

    double b0, b1, b2, a0, a1, a2;
    if (index == peak)
    {
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cosW;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha / A;
    }
    else
    {
        const double twoSqrtAAlpha = 2.0 * std::sqrt(A) * alpha;
        const double ap1 = A + 1.0, am1 = A - 1.0;
        if (index == lowShelf)
        {
            b0 = A * (ap1 - am1 * cosW + twoSqrtAAlpha);
            b1 = 2.0 * A * (am1 - ap1 * cosW);
            b2 = A * (ap1 - am1 * cosW - twoSqrtAAlpha);
            a0 = ap1 + am1 * cosW + twoSqrtAAlpha;
            a1 = -2.0 * (am1 + ap1 * cosW);
            a2 = ap1 + am1 * cosW - twoSqrtAAlpha;
        }
        else
        {
            b0 = A * (ap1 + am1 * cosW + twoSqrtAAlpha);
            b1 = -2.0 * A * (am1 + ap1 * cosW);
            b2 = A * (ap1 + am1 * cosW - twoSqrtAAlpha);
            a0 = ap1 - am1 * cosW + twoSqrtAAlpha;
            a1 = 2.0 * (am1 - ap1 * cosW);
            a2 = ap1 - am1 * cosW - twoSqrtAAlpha;
        }
    }

    // Dividing by a0 makes the leading feedback coefficient 1, which filter() relies on by leaving
    // it out.
    band.b0 = b0 / a0;
    band.b1 = b1 / a0;
    band.b2 = b2 / a0;
    band.a1 = a1 / a0;
    band.a2 = a2 / a0;
    band.coefGain = gain;
}
} // namespace sw
