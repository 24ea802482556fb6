/*
 * Cuts a span out of a recording, runs the switched-on effects over it and returns it at a matched
 * level. The span is copied into per-channel work vectors behind a short lead-in, scaled so that
 * it peaks at 1, passed through the processes in the order the settings give, then scaled by one
 * gain and copied out without the lead-in. The processes share a frame holding sample rate,
 * lead-in length, pitch and tempo; its clock reads zero at the first span sample, so oscillators
 * and gates line up with the span however long the lead-in is. The input level has to be measured
 * before the scaling and the output level after the last process.
 */
#include "making/SnippetShaper.h"
#include "making/SpectralFunctions.h"

#include "making/ShapeWaveshapers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sw
{
namespace shape
{
    namespace
    {
        constexpr double kSqrt2 = 1.4142135623730951;

        // Formant centres in Hz of the vowels 1..5 (AH, EH, EE, OH, OO), with the Q and the mix share
        // of each formant.
        constexpr std::array<std::array<double, 3>, kNumVowels> kFormantHz{{
            {730.0, 1090.0, 2440.0},
            {530.0, 1840.0, 2480.0},
            {270.0, 2290.0, 3010.0},
            {570.0, 840.0, 2410.0},
            {300.0, 870.0, 2240.0},
        }};
        constexpr std::array<double, 3> kFormantQ{6.0, 7.0, 8.0};
        // The first formant leads and the upper two are mixed in lower, so the vowel's output is a
        // weighted sum of three bands.
        constexpr std::array<double, 3> kFormantMix{1.0, 0.7, 0.45};

        // Chop length in bars of each chop rate (1/2, 1/4, 1/4T, 1/8, 1/8T, 1/16, 1/16T, 1/32).
        constexpr std::array<double, kNumChopRates> kChopBars{1.0 / 2,  1.0 / 4,  1.0 / 6,  1.0 / 8,
                                                              1.0 / 12, 1.0 / 16, 1.0 / 24, 1.0 / 32};

        // The published eight-section 90° phase-difference allpass network: four sections per chain,
        // each y[n] = c (x[n] + y[n − 2]) − x[n − 2].
        constexpr std::array<double, 4> kInPhase{0.47940086558884, 0.8762184935393101, 0.9765975895081993,
                                                 0.9974992559355491};
        constexpr std::array<double, 4> kQuadrature{0.16175849836770106, 0.7330289323414905, 0.9453497003291133,
                                                    0.9905991566845292};

        // Four allpass sections in series, each with its own two-sample history. The history
        // starts at zero and belongs to one signal, so every channel needs a fresh pair of chains;
        // the coefficients are only referenced and must outlive the chain.
        struct AllpassChain
        {
            const std::array<double, 4>& c;
            std::array<double, 4> x1{}, x2{}, y1{}, y2{};

            double process(double in) noexcept
            {
                for (size_t s = 0; s < c.size(); ++s)
                {
                    // At this point x2 and y2 still hold the values from two samples back. The
                    // shifts below must come after this line, with x2 and y2 taking the old x1 and
                    // y1 before those are overwritten.
                    const double out = c[s] * (in + y2[s]) - x2[s];
                    x2[s] = x1[s];
                    x1[s] = in;
                    y2[s] = y1[s];
                    y1[s] = out;
                    in = out;
                }
                return in;
            }
        };

        // Cookbook terms shared by both shelves: A, cos ω and 2√A α with slope 1.
        struct ShelfTerms
        {
            double a, cosW, twoSqrtAAlpha;
        };

        ShelfTerms shelfTerms(double hz, double gainDb, double sampleRate) noexcept
        {
            const double w = kTwoPi * std::min(hz, kMaxCornerShare * sampleRate) / sampleRate;
            // The divisor is 40, not 20, because a is the square root of the shelf's linear gain:
            // the shelf designs reach a squared on their plateau. For 12 dB, a is about 1.995 and
            // the plateau gain about 3.98.
            const double a = std::pow(10.0, gainDb / 40.0);
            // With slope 1 the cookbook's alpha reduces to sin(w) / sqrt(2), whatever the gain.
            const double alpha = std::sin(w) / kSqrt2;
            return {a, std::cos(w), 2.0 * std::sqrt(a) * alpha};
        }

        Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept
        {
            // Dividing by a0 here lets the run loop leave out that coefficient altogether.
            return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
        }

        // One RMS over the span samples of all channels together, not one per channel, so the gain
        // derived from it leaves the balance between channels alone. Returns 0 when there is no
        // span sample.
        double spanRms(const WorkBuffers& work, int leadIn) noexcept
        {
            double sum = 0.0;
            size_t count = 0;
            for (const auto& channel : work)
                for (size_t i = (size_t) leadIn; i < channel.size(); ++i)
                {
                    sum += (double) channel[i] * channel[i];
                    ++count;
                }
            return count > 0 ? std::sqrt(sum / (double) count) : 0.0;
        }

        // Must list the same switches as runProcess: a process missing here would be skipped
        // whenever it is the only one on.
        bool anyOn(const ShapeSettings& s) noexcept
        {
            return s.eqOn || s.driveOn || s.foldOn || s.crushOn || s.exciteOn || s.combOn || s.bellOn || s.chopOn;
        }

        // Maps a position value from the settings' order to a process. An index outside 0..7 does
        // nothing, and an index that occurs twice in the order runs its process twice.
        void runProcess(int index, WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& s)
        {
            switch (index)
            {
                case 0:
                    if (s.eqOn)
                        eq(work, frame.sampleRate, s);
                    break;
                case 1:
                    if (s.driveOn)
                        drive(work, frame, s);
                    break;
                case 2:
                    if (s.foldOn)
                        fold(work, frame, s);
                    break;
                case 3:
                    if (s.crushOn)
                        crush(work, frame, s);
                    break;
                case 4:
                    if (s.exciteOn)
                        excite(work, frame, s);
                    break;
                case 5:
                    if (s.combOn)
                        comb(work, frame, s);
                    break;
                case 6:
                    if (s.bellOn)
                        bell(work, frame, s);
                    break;
                case 7:
                    if (s.chopOn)
                        chop(work, frame, s);
                    break;
                default:
                    break;
            }
        }
    } // namespace

    double amount(float value, AmountRange range, float fallback) noexcept
    {
        // Infinities take the fallback too, not the nearer end of the range; the test has to
        // precede the clamp because clamping a NaN would return NaN.
        const double v = std::isfinite(value) ? (double) value : (double) fallback;
        return std::clamp(v, range.low, range.high);
    }

    int leadInSamples(int startSample, double sampleRate) noexcept
    {
        const double wanted = std::round(kLeadInSeconds * sampleRate);
        // Limited while still a double, so a very high rate cannot overflow the cast. At 44100 Hz
        // a span starting at sample 20000 gets 11025 samples, one starting at 5000 gets 5000.
        return (int) std::clamp(wanted, 0.0, (double) std::max(startSample, 0));
    }

    double referencePitch(double pitchHz) noexcept
    {
        return std::isfinite(pitchHz) && pitchHz >= kMinReferencePitchHz ? pitchHz : kFallbackPitchHz;
    }

    double referenceTempo(double tempoBpm) noexcept
    {
        return std::isfinite(tempoBpm) && tempoBpm > kMinReferenceTempoBpm ? tempoBpm : kFallbackTempoBpm;
    }

    double cappedCorner(double hz, double sampleRate) noexcept
    {
        // The upper limit is applied last and so wins when the two conflict, which happens at
        // sample rates below about 22 Hz.
        return std::min(std::max(hz, kMinCornerHz), kMaxCornerShare * sampleRate);
    }

    double chopBarFraction(int index) noexcept
    {
        return kChopBars[(size_t) std::clamp(index, 0, kNumChopRates - 1)];
    }

    double spanPeak(const WorkBuffers& work, int leadIn) noexcept
    {
        float peak = 0.0f;
        for (const auto& channel : work)
            for (size_t i = (size_t) leadIn; i < channel.size(); ++i)
                peak = std::max(peak, std::abs(channel[i]));
        return peak;
    }

    void normalisePeak(WorkBuffers& work, int leadIn) noexcept
    {
        const double peak = spanPeak(work, leadIn);
        if (peak <= kSilentPeak)
            return;
        // The lead-in gets the same factor as the span; otherwise the signal would jump in level
        // at the span start and disturb the filters that the lead-in is there to settle.
        for (auto& channel : work)
            for (auto& x : channel)
                x = (float) (x / peak);
    }

    Biquad Biquad::bandPass(double hz, double q, double sampleRate) noexcept
    {
        const double w = kTwoPi * cappedCorner(hz, sampleRate) / sampleRate;
        const double alpha = std::sin(w) / (2.0 * q);
        // The zero middle term and the opposite outer terms block both 0 Hz and Nyquist, while the
        // gain at the centre is exactly 1.
        return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w), 1.0 - alpha);
    }

    Biquad Biquad::lowShelf(double hz, double gainDb, double sampleRate) noexcept
    {
        // The gain is a squared at 0 Hz and falls or rises to 1 at Nyquist.
        const auto [a, c, k] = shelfTerms(hz, gainDb, sampleRate);
        return normalised(a * ((a + 1) - (a - 1) * c + k), 2 * a * ((a - 1) - (a + 1) * c),
                          a * ((a + 1) - (a - 1) * c - k), (a + 1) + (a - 1) * c + k, -2 * ((a - 1) + (a + 1) * c),
                          (a + 1) + (a - 1) * c - k);
    }

    Biquad Biquad::highShelf(double hz, double gainDb, double sampleRate) noexcept
    {
        // Mirror of the low shelf: the signs of the cosine terms swap, which puts gain 1 at 0 Hz
        // and a squared at Nyquist.
        const auto [a, c, k] = shelfTerms(hz, gainDb, sampleRate);
        return normalised(a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c),
                          a * ((a + 1) + (a - 1) * c - k), (a + 1) - (a - 1) * c + k, 2 * ((a - 1) - (a + 1) * c),
                          (a + 1) - (a - 1) * c - k);
    }

    Biquad Biquad::highPass(double hz, double q, double sampleRate) noexcept
    {
        const double w = kTwoPi * cappedCorner(hz, sampleRate) / sampleRate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    void Biquad::run(const std::vector<float>& in, std::vector<float>& out) const noexcept
    {
        out.resize(in.size());
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            // The input sample is read before the output is written, and earlier inputs come from
            // x1 and x2 instead of the vector, which is what makes filtering in place work.
            const double x = in[i];
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[i] = (float) y;
        }
    }

    void eq(WorkBuffers& work, double sampleRate, const ShapeSettings& s)
    {
        const int vowel = std::clamp(s.vowel, 0, kNumVowels);
        if (vowel > 0)
        {
            // Vowel 0 means off, so vowel 1 reads row 0.
            const auto& formants = kFormantHz[(size_t) vowel - 1];
            std::vector<float> band;
            for (auto& channel : work)
            {
                // All three band-passes must read the unfiltered channel, so their sum is gathered
                // here and written back only afterwards. It replaces the channel; no dry signal is
                // kept.
                std::vector<double> mix(channel.size(), 0.0);
                for (size_t f = 0; f < formants.size(); ++f)
                {
                    Biquad::bandPass(formants[f], kFormantQ[f], sampleRate).run(channel, band);
                    for (size_t i = 0; i < band.size(); ++i)
                        mix[i] += kFormantMix[f] * band[i];
                }
                for (size_t i = 0; i < channel.size(); ++i)
                    channel[i] = (float) mix[i];
            }
        }

        const double tilt = amount(s.tilt, kTiltRangeDb, kDefaultSettings.tilt);
        if (std::abs(tilt) < kFlatTiltDb)
            return;
        // Both shelves run in series with opposite gains: a tilt of 6 lowers the bottom by 6 dB
        // and raises the top by 6 dB, and a negative tilt does the reverse.
        const auto low = Biquad::lowShelf(kLowShelfHz, -tilt, sampleRate);
        const auto high = Biquad::highShelf(kHighShelfHz, tilt, sampleRate);
        for (auto& channel : work)
        {
            low.run(channel);
            high.run(channel);
        }
    }

    void comb(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& s)
    {
        const double ratio = std::exp2(amount(s.combTune, kCombTuneRangeSt, kDefaultSettings.combTune) / 12.0);
        // The range stops at 95 percent, so the feedback stays below 1 in size and the echoes die
        // away. Negative values invert each pass.
        const double g = amount(s.combFeedback, kCombFeedbackRange, kDefaultSettings.combFeedback) / 100.0;
        const double sweep = amount(s.combSweep, kPercentRange, kDefaultSettings.combSweep) / 100.0;
        // Delay in samples of one period of the tuned pitch. At 44100 Hz, 130.81 Hz and a tune of
        // 12 semitones, the ratio is 2 and the delay about 168.6 samples.
        const double baseDelay = frame.sampleRate / (frame.pitchHz * ratio);

        for (auto& channel : work)
        {
            const size_t n = channel.size();
            // Kept at least as large as the minimum delay, because std::clamp needs its lower
            // limit not to exceed its upper one, even for a channel shorter than two samples.
            const double longest = std::max((double) n, kCombMinDelay);
            std::vector<double> y(n, 0.0);
            for (size_t i = 0; i < n; ++i)
            {
                double delay = baseDelay;
                if (sweep > 0.0)
                    delay *= std::exp2(sweep * std::sin(kTwoPi * kCombSweepHz * frame.timeOf(i)));
                // A delay of at least 2 keeps both samples used for interpolation before i, so
                // they are already computed. A delay as long as the channel simply reads nothing.
                delay = std::clamp(delay, kCombMinDelay, longest);
                const double p = (double) i - delay;
                double delayed = 0.0;
                // Positions before the first work sample count as silence.
                if (p >= 0.0)
                {
                    const auto k = (size_t) p;
                    const double frac = p - (double) k;
                    const double next = k + 1 < i ? y[k + 1] : 0.0;
                    // Linear interpolation allows fractional delays, which exact tuning and a
                    // smooth sweep both need. It reads earlier output, not input, which makes this
                    // a feedback comb.
                    delayed = y[k] * (1.0 - frac) + next * frac;
                }
                y[i] = channel[i] + g * delayed;
            }
            for (size_t i = 0; i < n; ++i)
                channel[i] = (float) y[i];
        }
    }

    void bell(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& s)
    {
        const double ring = amount(s.ring, kRingRange, kDefaultSettings.ring);
        if (ring >= kMinRing)
        {
            const double hz = frame.pitchHz * ring;
            // The product replaces the signal, with no dry part. The sine is at phase 0 at the
            // span start in every channel.
            for (auto& channel : work)
                for (size_t i = 0; i < channel.size(); ++i)
                    channel[i] = (float) (channel[i] * std::sin(kTwoPi * hz * frame.timeOf(i)));
        }

        const double shift = amount(s.shift, kShiftRangeHz, kDefaultSettings.shift);
        // Only the shifter is skipped here; a ring modulation done above stays in place.
        if (shift < kMinShiftHz)
            return;
        for (auto& channel : work)
        {
            AllpassChain inPhase{kInPhase}, quadrature{kQuadrature};
            double delayedInPhase = 0.0; // the in-phase chain runs one sample late
            for (size_t i = 0; i < channel.size(); ++i)
            {
                const double x = channel[i];
                // Takes the previous output before the chain advances. This one-sample delay is
                // part of the network: without it the two chains would not stay 90 degrees apart.
                const double in = delayedInPhase;
                delayedInPhase = inPhase.process(x);
                const double q = quadrature.process(x);
                const double theta = kTwoPi * shift * frame.timeOf(i);
                // Combining the two phase-shifted copies with cosine and sine cancels one sideband
                // and keeps the one moved up, so every partial rises by the same number of Hz and
                // harmonic ratios are not preserved.
                channel[i] = (float) (in * std::cos(theta) + q * std::sin(theta));
            }
        }
    }

    void chop(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& s)
    {
        if (work.empty())
            return;
        const double depth = amount(s.chopDepth, kPercentRange, kDefaultSettings.chopDepth) / 100.0;
        // An eighth of a bar at 120 bpm gives 0.125 x 4 x 60 / 120 = 0.25 s: open for 0.125 s,
        // with a 3 ms attack and a 5 ms release.
        const double period = chopBarFraction(s.chopRate) * kBeatsPerBar * 60.0 / frame.tempoBpm;
        const double open = period / 2.0;
        // Each ramp takes at most an eighth of the period, together at most half of the open time,
        // so the gate reaches 1 even at fast rates.
        const double attack = std::min(period / 8.0, kChopMaxAttackSeconds);
        const double release = std::min(period / 8.0, kChopMaxReleaseSeconds);

        const size_t n = work.front().size();
        for (size_t i = 0; i < n; ++i)
        {
            // fmod rather than t − T floor(t / T): exact, and t / T cannot overflow for a tiny period.
            double phase = std::fmod(frame.timeOf(i), period);
            // Times in the lead-in are negative and fmod keeps their sign, so one period is added
            // to bring the phase into the cycle.
            if (phase < 0.0)
                phase += period;
            // The smallest of full level, rising ramp and falling ramp. In the 0.25 s example the
            // gate is 0.5 at 1.5 ms, 1 in the middle, 0.5 again at 122.5 ms and 0 from 125 ms on.
            const double gate = phase < open ? std::min({1.0, phase / attack, (open - phase) / release}) : 0.0;
            // Depth sets the floor: at 100 percent the closed gate is silent, at 40 percent it
            // still passes 0.6 of the signal.
            const double gain = (1.0 - depth) + depth * gate;
            for (auto& channel : work)
                if (i < channel.size())
                    channel[i] = (float) (channel[i] * gain);
        }
    }
} // namespace shape

juce::AudioBuffer<float> SnippetShaper::shape(const juce::AudioBuffer<float>& buffer, int start, int end,
                                              double sampleRate, const ShapeSettings& settings, double pitchHz,
                                              double tempoBpm)
{
    namespace sh = sw::shape;
    const int length = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    start = std::clamp(start, 0, length);
    // Uses the already clamped start, so an end before the start gives an empty span, not a
    // negative length.
    end = std::clamp(end, start, length);
    const int spanLength = end - start;

    // Filled with the untouched span first, so that each early return below can hand it back as it
    // is.
    juce::AudioBuffer<float> result(numChannels, spanLength);
    for (int ch = 0; ch < numChannels; ++ch)
        result.copyFrom(ch, 0, buffer, ch, start, spanLength);

    const bool usableRate = std::isfinite(sampleRate) && sampleRate > 0.0;
    if (numChannels == 0 || spanLength == 0 || !sh::anyOn(settings) || !usableRate)
        return result;

    sh::WorkFrame frame;
    frame.sampleRate = sampleRate;
    frame.leadIn = sh::leadInSamples(start, sampleRate);
    frame.pitchHz = sh::referencePitch(pitchHz);
    frame.tempoBpm = sh::referenceTempo(tempoBpm);

    sh::WorkBuffers work((size_t) numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Cannot point before the buffer, since the lead-in is never longer than start.
        const float* source = buffer.getReadPointer(ch, start - frame.leadIn);
        work[(size_t) ch].assign(source, source + frame.leadIn + spanLength);
    }

    const double inputPeak = sh::spanPeak(work, frame.leadIn);
    if (inputPeak < sh::kSilentPeak)
        return result;
    // Has to be read before normalisePeak, which discards the original level that the final gain
    // restores.
    const double inputRms = sh::spanRms(work, frame.leadIn);
    // Brings quiet and loud recordings to the same level before the first process.
    sh::normalisePeak(work, frame.leadIn);

    // Each process works on the previous one's output, so changing the order can change the sound.
    for (const int index : settings.order)
        sh::runProcess(index, work, frame, settings);

    double gain = 0.0;
    if (settings.normaliseToPeak)
    {
        const double peak = sh::spanPeak(work, frame.leadIn);
        // A span that the processes have silenced gets gain 0, which avoids dividing by nearly
        // nothing.
        gain = peak > sh::kSilentPeak ? 1.0 / peak : 0.0;
    }
    else
    {
        const double outputRms = sh::spanRms(work, frame.leadIn);
        // An input RMS of 0.1 and a shaped RMS of 0.25 give a gain of 0.4. Matching RMS does not
        // bound the peaks, so samples may go beyond 1.
        gain = outputRms > sh::kSilentRms ? inputRms / outputRms : 0.0;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& channel = work[(size_t) ch];
        float* out = result.getWritePointer(ch);
        for (int i = 0; i < spanLength; ++i)
            out[i] = (float) (gain * channel[(size_t) (frame.leadIn + i)]);
    }
    return result;
}
} // namespace sw
