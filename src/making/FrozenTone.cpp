#include "making/FrozenTone.h"
#include "making/SpectralFunctions.h"

#include "making/LoopLayers.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{

    // One harmonic's cluster of bins: spectrum[first .. first + count - 1].
    struct Group
    {
        int first = 0;
        int count = 0;
    };

    // The harmonic groups of the bins from half the pitch up: runs of bins sharing the nearest harmonic
    // number. Groups of one bin are left out, since they stay unchanged.
    std::vector<Group> harmonicGroups(int bins, int N, double sr, double f0)
    {
        std::vector<Group> groups;
        const double firstBin = std::ceil(0.5 * f0 * N / sr);
        if (!(firstBin < (double) bins))
            return groups;
        auto harmonicOf = [&](int k) { return std::round(((double) k * sr) / N / f0); };
        for (int a = std::max(0, (int) firstBin); a < bins;)
        {
            const double h = harmonicOf(a);
            int b = a + 1;
            while (b < bins && harmonicOf(b) == h)
                ++b;
            if (b - a >= 2)
                groups.push_back({a, b - a});
            a = b;
        }
        return groups;
    }

    // Flattens the time envelope of one group's narrow-band signal by alternating projections: a flat
    // magnitude in time, the group's own magnitudes in frequency. Only the phases change.
    void flattenGroup(std::complex<float>* bins, int count, RealFFT& fft)
    {
        std::vector<float> target((size_t) count);
        double sum = 0.0;
        for (int j = 0; j < count; ++j)
        {
            target[(size_t) j] = std::abs(bins[j]);
            sum += target[(size_t) j];
        }
        if (!(sum > 0.0))
            return;

        int order = 1;
        while ((1 << order) < 4 * count)
            ++order;
        const int m = 1 << order;
        auto& transform = fft.transform(m);
        std::vector<std::complex<float>> work(bins, bins + count);
        std::vector<std::complex<float>> time((size_t) m), freq((size_t) m);
        // Magnitudes as sqrt(re^2 + im^2) in double: exact enough, and far cheaper than hypot.
        auto magnitudeOf = [](std::complex<float> x)
        {
            const double re = x.real(), im = x.imag();
            return std::sqrt(re * re + im * im);
        };
        for (int pass = 0; pass < frozen::kSteadyPasses; ++pass)
        {
            std::fill(freq.begin() + count, freq.end(), std::complex<float>());
            std::copy(work.begin(), work.end(), freq.begin());
            transform.perform(freq.data(), time.data(), true);
            double power = 0.0;
            for (const auto& x : time)
                power += (double) x.real() * x.real() + (double) x.imag() * x.imag();
            const double rms = std::sqrt(power / m);
            for (auto& x : time)
            {
                const double magnitude = magnitudeOf(x);
                x = magnitude <= frozen::kTinyMagnitude ? std::complex<float>((float) rms, 0.0f)
                                                        : x * (float) (rms / magnitude);
            }
            transform.perform(time.data(), freq.data(), false);
            for (int j = 0; j < count; ++j)
            {
                const auto y = freq[(size_t) j];
                const double magnitude = magnitudeOf(y);
                work[(size_t) j] = magnitude <= frozen::kTinyMagnitude ? std::complex<float>(target[(size_t) j], 0.0f)
                                                                       : y * (float) (target[(size_t) j] / magnitude);
            }
        }
        std::copy(work.begin(), work.end(), bins);
    }

    // Loop magnitudes of a moving method: loop bin i carries the power of the d analysed bins it stands
    // for; bin 0 is 0.
    std::vector<float> groupedMagnitudes(const Spectrum& analysed, int d)
    {
        std::vector<float> a((size_t) frozen::kMovingBins, 0.0f);
        const int bins = (int) analysed.size();
        for (int i = 1; i < frozen::kMovingBins; ++i)
        {
            const auto [begin, end] = frozen::detail::groupOf(i, d, bins);
            double sum = 0.0;
            for (int j = begin; j < end; ++j)
                sum += (double) std::norm(analysed[(size_t) j]);
            a[(size_t) i] = (float) std::sqrt(sum);
        }
        return a;
    }
} // namespace

namespace frozen::detail
{
    Spectrum windowedSpectrum(const std::vector<float>& channel, const std::vector<float>& window, int N, RealFFT& fft)
    {
        std::vector<float> x(channel.size());
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = window[i] * channel[i];
        Spectrum out;
        fft.forward(x.data(), (int) x.size(), N, out);
        return out;
    }

    std::vector<float> magnitudes(const Spectrum& bins)
    {
        std::vector<float> m(bins.size());
        for (size_t k = 0; k < bins.size(); ++k)
            m[k] = std::abs(bins[k]);
        return m;
    }

    std::pair<int, int> groupOf(int i, int d, int bins)
    {
        const long long first = (long long) i * d - d / 2;
        const long long begin = std::clamp<long long>(first, 0, bins);
        const long long end = std::clamp<long long>(first + d, begin, bins);
        return {(int) begin, (int) end};
    }

    juce::Random generatorAfter(const juce::Random& generator, std::int64_t draws)
    {
        juce::Random copy(generator.getSeed());
        advanceRandom(copy, draws);
        return copy;
    }
} // namespace frozen::detail

int staticLoopLength(int heldLength)
{
    int n = 1;
    while (n < heldLength && n < made::kMaxRecipeLength)
        n <<= 1;
    return std::max(n, frozen::kMinLoopLength);
}

int nearestEvenBin(double x)
{
    if (!std::isfinite(x))
        return 0;
    const double r = std::nearbyint(std::clamp(x, -1e9, 1e9));
    return (int) r;
}

void steadyHarmonicLevels(Spectrum& spectrum, int N, double sr, double f0, MakeWorkers& workers)
{
    if (!(f0 > 0.0) || !(sr > 0.0) || N <= 0 || spectrum.empty())
        return;
    const auto groups = harmonicGroups((int) spectrum.size(), N, sr, f0);
    // Each group is read and written by its own task only, so the worker count cannot change the bits.
    workers.forEach((int) groups.size(),
                    [&](int t, RealFFT& fft)
                    {
                        const auto g = groups[(size_t) t];
                        flattenGroup(spectrum.data() + g.first, g.count, fft);
                    });
}

Spectrum coherentDifference(const Spectrum& spectrum, const Spectrum& reference, int N, int R, double sr, double f0,
                            int L)
{
    const int n = (int) spectrum.size();
    Spectrum d((size_t) n);
    std::vector<float> mask((size_t) n, 0.0f);
    const double nyquistLimit = sr / 2.0 - frozen::kNyquistMarginHz;
    if (!(f0 > 0.0) || !(f0 < nyquistLimit) || n < 2 || reference.empty() || R <= 0)
        return d;

    const long long h = std::max(1, nearestEvenBin(N * f0 / sr));
    const double lobe = std::max(frozen::kLobeBins * N / std::max(L, 1), frozen::kMinLobeBins);
    const double cap = frozen::kMaxWidthOfPitch * f0 * N / sr;
    struct Line
    {
        int bin, a, b;
        double p;
    };
    std::vector<Line> lines;
    for (int J = 1;; ++J)
    {
        if (J * f0 >= nyquistLimit || J * h >= N / 2 || J * h >= n)
            break;
        const double p = J * f0 * N / sr;
        const double r = std::min(cap, std::max(lobe, frozen::kRelativeWidth * p));
        const int a = std::max((int) std::floor(p - r), 1);
        const int b = (int) std::min(std::ceil(p + r) + 1.0, (double) n);
        for (int k = a; k < b; ++k)
        {
            const double ramp = std::clamp((std::abs(k - p) / r - frozen::kMaskFlat) / frozen::kMaskRamp, 0.0, 1.0);
            mask[(size_t) k] = std::max(mask[(size_t) k], (float) (1.0 - ramp));
        }
        lines.push_back({(int) (J * h), a, b, p});
    }

    const int referenceBins = (int) reference.size();
    const double spread = std::max((double) (R / N), 1.0);
    for (const auto& line : lines)
    {
        double energy = 0.0;
        for (int k = line.a; k < line.b; ++k)
            energy += (double) mask[(size_t) k] * mask[(size_t) k] * (double) std::norm(spectrum[(size_t) k]);
        const int q = (int) std::clamp(std::round(line.p * spread), 0.0, (double) (referenceBins - 1));
        const auto phase = (float) ((L - 1) / 2.0 * kTwoPi * q / R + std::arg(reference[(size_t) q]));
        const auto amplitude = (float) std::sqrt(energy);
        d[(size_t) line.bin] += std::complex<float>(amplitude * std::cos(phase), amplitude * std::sin(phase));
    }
    for (int k = 0; k < n; ++k)
        d[(size_t) k] -= mask[(size_t) k] * spectrum[(size_t) k];
    return d;
}

namespace
{
    // Both channels' analysis spectra and loop spectra, mid first, as a frozen-tone maker starts them.
    struct FrozenStart
    {
        Spectrum analysed[2];
        Spectrum loop[2];
    };

    // The opening both frozen-tone makers share, for a loop of loopLength samples from the held part's
    // spectra at analysisLength: each loop takes the magnitudes loopMagnitudes(analysed) under random
    // phases drawn from its own copy of the run's generator (the side's from loopLength / 2 draws on), so
    // the worker count cannot change them; the run's generator then moves on loopLength draws. With a
    // working pitch the mid loop's harmonic levels are steadied; the caller then makes the side follow the mid.
    template <typename LoopMagnitudes>
    FrozenStart startFrozenTone(MakeRun& run, int analysisLength, int loopLength, LoopMagnitudes loopMagnitudes)
    {
        using namespace frozen::detail;
        const auto window = hanning((int) run.heldMid.size());
        const std::vector<float>* channels[2] = {&run.heldMid, &run.heldSide};
        FrozenStart s;
        run.workers->forEach(2,
                             [&](int c, RealFFT& fft)
                             {
                                 auto own = generatorAfter(*run.phases, c == 0 ? 0 : loopLength / 2);
                                 s.analysed[c] = windowedSpectrum(*channels[c], window, analysisLength, fft);
                                 s.loop[c] = randomPhases(loopMagnitudes(s.analysed[c]), own);
                             });
        advanceRandom(*run.phases, loopLength);
        if (run.workingPitchHz > 0.0)
            steadyHarmonicLevels(s.loop[0], loopLength, run.sampleRate, run.workingPitchHz, *run.workers);
        return s;
    }

    // With a working pitch, each channel's PHASE difference of its loop against its analysis spectrum;
    // without one, `difference` stays empty.
    void pitchDifferences(Spectrum (&difference)[2], const FrozenStart& s, const MakeRun& run, int analysisLength,
                          int loopLength)
    {
        if (!(run.workingPitchHz > 0.0))
            return;
        const int heldLength = (int) run.heldMid.size();
        run.workers->forEach(2,
                             [&](int c, RealFFT&)
                             {
                                 difference[c] =
                                     coherentDifference(s.loop[c], s.analysed[c], loopLength, analysisLength,
                                                        run.sampleRate, run.workingPitchHz, heldLength);
                             });
    }
} // namespace

void makeFrozenTone(MethodLoops& method, MakeRun& run)
{
    const int n0 = staticLoopLength((int) run.heldMid.size());
    const double sr = run.sampleRate, f0 = run.workingPitchHz;
    const bool pitch = f0 > 0.0;

    auto s = startFrozenTone(run, n0, n0, frozen::detail::magnitudes);
    followMid(s.loop[1], s.loop[0], s.analysed[0], s.analysed[1]);
    Spectrum difference[2];
    pitchDifferences(difference, s, run, n0, n0);
    s.analysed[0] = {};
    s.analysed[1] = {};

    const auto& gains = run.movement.staticBandGains;
    matchBandLevels(s.loop[0], s.loop[1], n0, sr, run.edges, gains);
    if (pitch)
        matchBandLevels(difference[0], difference[1], n0, sr, run.edges, gains);
    splitBands(method, s.loop[0], s.loop[1], n0, sr, run.edges, *run.workers, run.held,
               pitch ? &difference[0] : nullptr, pitch ? &difference[1] : nullptr);
    method.rootHz = pitch ? f0 : 0.0;
}

bool makeMovingFrozenTone(MethodLoops& method, MakeRun& run, HeldSpectra& analysed)
{
    constexpr int loopLength = layers::kMovingLoopLength;
    const int n1 = staticLoopLength((int) run.heldMid.size());
    const int d = n1 / loopLength;
    const double sr = run.sampleRate, f0 = run.workingPitchHz;
    const bool pitch = f0 > 0.0;

    auto s = startFrozenTone(run, n1, loopLength, [d](const Spectrum& a) { return groupedMagnitudes(a, d); });
    followMidGrouped(s.loop[1], s.loop[0], s.analysed[0], s.analysed[1], d);
    Spectrum difference[2];
    pitchDifferences(difference, s, run, n1, loopLength);
    analysed.length = n1;
    analysed.mid = std::move(s.analysed[0]);
    analysed.side = std::move(s.analysed[1]);

    if (!run.checkpoint(0.58))
        return false;
    makeBands(method, std::move(s.loop[0]), std::move(s.loop[1]), sr, run.edges, run.movement, *run.workers, run.held,
              pitch ? &difference[0] : nullptr, pitch ? &difference[1] : nullptr);
    method.rootHz = pitch ? f0 : 0.0;
    return true;
}
} // namespace sw
