/*
 * Implements the drive, fold, crush and excite processes, which change the work buffers in place.
 * Each sets the peak level before its nonlinear step, because the effect of these curves depends
 * on how large the samples are. Drive, fold and excite bend the signal at a higher rate through
 * one shared routine that also cancels the filter delay, while crush works at the original rate.
 * Curves that can shift the mean are followed by a filter that removes the offset.
 */
#include "making/ShapeWaveshapers.h"
#include "making/SpectralFunctions.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace sw::shape
{
namespace
{
    constexpr double kHalfPi = 1.5707963267948966;

    // Two 2× stages of half-band equiripple FIR filters at maximum quality, with integer latency.
    // Made per process run: it lives only while one process runs.
    std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler(int numChannels)
    {
        auto oversampler = std::make_unique<juce::dsp::Oversampling<float>>(
            (size_t) numChannels, (size_t) kOversamplingStages,
            juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        // Sets the largest block the oversampler will be given, so runOversampled must not pass a
        // longer one.
        oversampler->initProcessing((size_t) kOversamplingBlock);
        return oversampler;
    }

    int latencyOf(const juce::dsp::Oversampling<float>& oversampler)
    {
        // The latency is reported as a floating-point number; rounding avoids truncating a value
        // just under a whole number.
        return (int) std::lround(oversampler.getLatencyInSamples());
    }

    // Runs shaper(x) on every sample of the work buffers at 4× the rate. The signal leaves delayed by
    // the oversampler's latency L; the input is padded with L zeros and the output read L samples later,
    // so it comes back aligned with the lead-in and the span. Written in place: a block's output lands
    // L samples behind its input, on samples already copied into the block buffer.
    template <typename Shaper> void runOversampled(WorkBuffers& work, Shaper shaper)
    {
        const int numChannels = (int) work.size();
        if (numChannels == 0)
            return;
        const auto oversampler = makeOversampler(numChannels);
        const int latency = latencyOf(*oversampler);
        const int n = (int) work.front().size();

        juce::AudioBuffer<float> blockBuffer(numChannels, kOversamplingBlock);
        // Runs L samples beyond the input to push the last real samples out of the filters. The
        // last block may be shorter than the others.
        for (int p = 0; p < n + latency; p += kOversamplingBlock)
        {
            const int m = std::min(kOversamplingBlock, n + latency - p);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto& in = work[(size_t) ch];
                float* block = blockBuffer.getWritePointer(ch);
                // All channels are copied before any output is written, since the oversampler
                // takes them together as one block.
                for (int j = 0; j < m; ++j)
                    block[j] = p + j < (int) in.size() ? in[(size_t) (p + j)] : 0.0f;
            }

            auto block = juce::dsp::AudioBlock<float>(blockBuffer).getSubBlock(0, (size_t) m);
            auto up = oversampler->processSamplesUp(block);
            for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
            {
                float* samples = up.getChannelPointer(ch);
                // Bending the signal creates new high frequencies. At the raised rate many of them
                // still fit, and the filter on the way down can remove them instead of letting
                // them fold back as false tones. The samples are changed in the oversampler's own
                // buffer, which processSamplesDown then reads.
                for (size_t j = 0; j < up.getNumSamples(); ++j)
                    samples[j] = shaper(samples[j]);
            }
            oversampler->processSamplesDown(block);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* down = blockBuffer.getReadPointer(ch);
                auto& out = work[(size_t) ch];
                for (int j = 0; j < m; ++j)
                {
                    // The first L outputs have negative indexes and are dropped. With L = 60,
                    // output sample 60 lands on index 0.
                    const int index = p + j - latency;
                    if (index >= 0 && index < (int) out.size())
                        out[(size_t) index] = down[j];
                }
            }
        }
    }
} // namespace

int oversamplingLatency(int numChannels)
{
    // Builds a temporary oversampler just to ask for its delay. At least one channel is requested,
    // so a count of 0 also gets an answer.
    return latencyOf(*makeOversampler(std::max(numChannels, 1)));
}

void removeOffset(std::vector<float>& samples, double sampleRate) noexcept
{
    // The feedback factor of a one-pole high-pass, closer to 1 for a lower corner or a higher
    // sample rate.
    const double r = std::exp(-kTwoPi * kOffsetCornerHz / sampleRate);
    double x1 = 0.0, y1 = 0.0;
    for (auto& sample : samples)
    {
        const double x = sample;
        // The filter passes changes and lets a constant die away: a steady 0.5 gives 0.5r, then
        // 0.5r², and so on. State starts at zero for each call, so channels do not affect one
        // another.
        y1 = r * (y1 + x - x1);
        x1 = x;
        sample = (float) y1;
    }
}

void drive(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& s)
{
    const double a = amount(s.drive, kPercentRange, kDefaultSettings.drive) / 100.0;
    // An exponential scale: a = 0 gives kDriveMinK, a = 1 gives kDriveMinK x kDriveKRange, and
    // equal moves of the control multiply k by equal factors.
    const double k = kDriveMinK * std::pow(kDriveKRange, a);
    const double symmetry = amount(s.symmetry, kPercentRange, kDefaultSettings.symmetry) / 100.0;
    // Makes an input of ±1 come out as ±1 before the symmetry blend, whatever k is.
    const double scale = 1.0 / std::tanh(k);

    normalisePeak(work, frame.leadIn);
    runOversampled(work,
                   [=](float x)
                   {
                       const double y = std::tanh(k * x) * scale;
                       // Blends the curve with its absolute value. At symmetry 0.2, y = 0.8 stays
                       // 0.8 but y = -0.8 becomes -0.64 + 0.16 = -0.48; at 0.5 the negative half
                       // vanishes.
                       return (float) ((1.0 - symmetry) * y + symmetry * std::abs(y));
                   });
    // The absolute value raises the mean, so the filter is needed once any of it is mixed in.
    if (symmetry > 0.0)
        for (auto& channel : work)
            removeOffset(channel, frame.sampleRate);
}

void fold(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& s)
{
    // Without bias the sine first peaks at x = 1 / folds and then turns back. At 2.5 folds that is
    // x = 0.4, and x = 1 comes out as about -0.71.
    const double f = amount(s.folds, kFoldsRange, kDefaultSettings.folds) * kHalfPi;
    const double b = amount(s.bias, kSignedPercentRange, kDefaultSettings.bias) * kFoldBiasScale;

    normalisePeak(work, frame.leadIn);
    runOversampled(work, [=](float x) { return (float) std::sin(f * (x + b)); });
    // A bias turns even silence into the constant sin(f x b), which has to be taken out again.
    for (auto& channel : work)
        removeOffset(channel, frame.sampleRate);
}

void crush(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& s)
{
    normalisePeak(work, frame.leadIn);

    const double rate = amount(s.rate, kHoldRateRangeHz, kDefaultSettings.rate);
    if (rate < kCrushMaxRateShare * frame.sampleRate)
    {
        const double step = std::max(rate / frame.sampleRate, kCrushMinStep);
        for (auto& channel : work)
        {
            // Starting at 1 makes the first sample count as due, so the output does not begin with
            // the zero in `held`.
            double phase = 1.0;
            float held = 0.0f;
            for (auto& x : channel)
            {
                phase += step;
                if (phase >= 1.0)
                {
                    held = x;
                    // Keeping the fraction holds the average rate right when the step does not
                    // divide evenly. With a step of 0.25, samples 0, 3, 7 and 11 are taken.
                    phase -= std::floor(phase);
                }
                x = held;
            }
        }
    }

    const double bits = amount(s.bits, kBitsRange, kDefaultSettings.bits);
    if (bits >= kCrushMaxBits)
        return;
    // At 4 bits q is 8, so values fall on multiples of 1/8: 0.3 x 8 = 2.4 rounds to 2 and gives
    // 0.25.
    const double q = std::exp2(bits - 1.0); // fractional bit counts give fractional steps
    for (auto& channel : work)
        for (auto& x : channel)
            x = (float) (std::round(x * q) / q);
}

void excite(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& s)
{
    const double mix = amount(s.excite, kPercentRange, kDefaultSettings.excite) / 100.0;
    const double from = amount(s.exciteFrom, kExciteFromRangeHz, kDefaultSettings.exciteFrom);
    const auto highPass = Biquad::highPass(from, kExciteQ, frame.sampleRate);

    normalisePeak(work, frame.leadIn);
    WorkBuffers harmonics = work;
    // Filtering before the curve means harmonics are made from the upper part of the sound. The
    // second pass removes lower tones that the curve creates from differences between frequencies.
    for (auto& channel : harmonics)
        highPass.run(channel);
    runOversampled(harmonics, [](float x) { return (float) std::tanh(kExciteDrive * x); });
    for (auto& channel : harmonics)
        highPass.run(channel);

    // The original stays at full level and the harmonics are added on top. This relies on
    // runOversampled returning them aligned; a delay would cancel some frequencies in the sum.
    for (size_t ch = 0; ch < work.size(); ++ch)
        for (size_t i = 0; i < work[ch].size(); ++i)
            work[ch][i] = (float) (work[ch][i] + mix * harmonics[ch][i]);
}
} // namespace sw::shape
