/*
 * Turns a method's loops into decibel lists for display. One pass over the layers builds both a
 * mix and the energy of each layer; the energies give the band levels. One FFT over the whole loop
 * then gives the bin powers that the log spectrum and the harmonic levels both read, relative to
 * the same peak. Methods are measured in parallel, each task writing to its own method.
 */
#include "making/MethodDisplay.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    float decibels(double ratio)
    {
        // The ratio is one of powers, hence 10 and not 20: half the power gives about -3 dB. The
        // floor also keeps a zero ratio away from the logarithm.
        return (float) (10.0 * std::log10(std::max(ratio, display::kFloorRatio)));
    }
} // namespace

void measureMethodDisplay(MethodLoops& method, RealFFT& fft)
{
    const int length = method.length;
    if (!method.available || method.layers.empty() || length <= 0)
        return;

    // Mix of version 0 of every layer, and each layer's energy.
    std::vector<float> mix((size_t) length, 0.0f);
    std::vector<double> energy(method.layers.size(), 0.0);
    for (size_t b = 0; b < method.layers.size(); ++b)
    {
        const auto& buffers = method.layers[b].buffers;
        if (buffers.empty())
            continue;
        const auto& first = buffers.front();
        const int samples = std::min(first.getNumSamples(), length);
        for (int c = 0; c < first.getNumChannels(); ++c)
        {
            const float* x = first.getReadPointer(c);
            for (int i = 0; i < samples; ++i)
            {
                mix[(size_t) i] += 0.5f * x[i];
                energy[b] += (double) x[i] * x[i];
            }
        }
    }
    const double top = std::max(*std::max_element(energy.begin(), energy.end()), display::kTinyPower);
    method.bandLevelDb.clear();
    for (double e : energy)
        method.bandLevelDb.push_back(decibels(e / top));

    RealFFT::Spectrum spectrum;
    fft.forward(mix.data(), length, length, spectrum);
    const int bins = (int) spectrum.size();
    std::vector<float> power((size_t) bins);
    float loudest = 0.0f;
    for (int k = 0; k < bins; ++k)
    {
        power[(size_t) k] = std::norm(spectrum[(size_t) k]);
        loudest = std::max(loudest, power[(size_t) k]);
    }
    const double peak = std::max((double) loudest, display::kTinyPower);

    const double sr = method.sampleRate;
    const double lowLog = std::log(display::kLowestHz), highLog = std::log(sr / 2.0);
    method.spectrumDb.assign((size_t) display::kSpectrumPoints, display::kFloorDb);
    for (int i = 0; i < display::kSpectrumPoints && bins > 1; ++i)
    {
        const double lo = std::exp(lowLog + (highLog - lowLog) * i / display::kSpectrumPoints);
        const double hi = std::exp(lowLog + (highLog - lowLog) * (i + 1) / display::kSpectrumPoints);
        // Bin 0 is left out, and a point narrower than one bin still reads one. With length 480 at
        // 48000 Hz bins are 100 Hz apart, so the point at 30 Hz gets first = 1 and end = 1, which
        // is widened to 2.
        const int first = (int) std::clamp(std::floor(lo * length / sr), 1.0, (double) (bins - 1));
        int end = (int) std::min(std::ceil(hi * length / sr), (double) bins);
        if (end <= first)
            end = first + 1;
        const float strongest = *std::max_element(power.begin() + first, power.begin() + end);
        method.spectrumDb[(size_t) i] = decibels(strongest / peak);
    }

    method.harmonicDb.clear();
    const double root = method.rootHz;
    if (!(root > 0.0))
        return;
    for (int i = 1; i <= display::kMaxHarmonics && i * root < sr / 2.0 - display::kHarmonicMarginHz; ++i)
    {
        // The harmonic's position in bins, searched e bins to either side: p = 100 gives e = 2 and
        // bins 98 to 102, p = 1000 gives e = 6 and bins 994 to 1006.
        const double p = i * root * length / sr;
        const double e = std::max(display::kHarmonicWidth * p, display::kMinHarmonicBins);
        const int from = std::max((int) (p - e), 1);
        const int to = std::min((int) (p + e), bins - 1);
        float strongest = 0.0f;
        for (int k = from; k <= to; ++k)
            strongest = std::max(strongest, power[(size_t) k]);
        method.harmonicDb.push_back(decibels(strongest / peak));
    }
}

void makeMethodDisplay(LoopSet& sound, MakeWorkers& workers)
{
    workers.forEach(made::kNumMethods,
                    [&](int m, RealFFT& fft) { measureMethodDisplay(sound.methods[(size_t) m], fft); });
}
} // namespace sw
