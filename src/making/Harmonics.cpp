/*
 * Splits held audio into a line at each harmonic and a remainder with random phases, then
 * recombines the two into loops for two methods. The first split makes its own analysis spectra at
 * the loop's length; the second reads longer-lived spectra from an earlier method, so that method
 * must have run before. In both, mid and side are split in parallel from private generator copies,
 * the side's remainder is made to follow the mid's, and only then are the lines added back. The
 * shared generator moves on by one loop length per split, which keeps later draws reproducible.
 */
#include "making/Harmonics.h"
#include "making/SpectralFunctions.h"

#include "making/LoopLayers.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{

    // Share of a bin's magnitude that stays in the remainder: 0 up to 0.8 of the half width,
    // rising to 1 at the edge. With a half width of 10, distance 8 gives 0, 9 gives 0.5 and 10
    // gives 1.
    double maskRamp(double distance, double halfWidth)
    {
        return std::clamp((distance / halfWidth - frozen::kMaskFlat) / frozen::kMaskRamp, 0.0, 1.0);
    }

    // Energy is a sum of squared magnitudes, so its root puts a whole region's power into a single
    // bin.
    std::complex<float> line(double energy, float phase)
    {
        const auto amplitude = (float) std::sqrt(energy);
        return {amplitude * std::cos(phase), amplitude * std::sin(phase)};
    }

    // Method 2: lines at multiples of the loop's fundamental bin h, each with its region's energy and the
    // phase of its own bin; the rest keeps its masked magnitudes with random phases.
    void staticSplit(const Spectrum& s, int h, double lobe, double sr, double f0, juce::Random& generator,
                     Spectrum& lines, Spectrum& rest)
    {
        const int n = (int) s.size();
        lines.assign((size_t) n, {});
        std::vector<float> mask((size_t) n, 1.0f);
        const double limit = sr / 2.0 - frozen::kNyquistMarginHz;
        if (lobe + h < n - 1)
            for (long long b = 1; b * f0 < limit && lobe + (double) (h * b) < n - 1; ++b)
            {
                const long long g = h * b;
                // The fixed lobe rules at low bins and the relative width takes over higher up:
                // with a lobe of 6 bins, from bin 400 on.
                const double r = std::max(lobe, frozen::kRelativeWidth * (double) g);
                const int from = std::max((int) std::floor((double) g - r), 1);
                // The end is exclusive, hence the added 1: g = 300 and r = 6 cover bins 294 to
                // 306.
                const int to = (int) std::min(std::ceil((double) g + r) + 1.0, (double) n);
                double energy = 0.0;
                for (int k = from; k < to; ++k)
                    energy += (double) std::norm(s[(size_t) k]);
                lines[(size_t) g] = line(energy, std::arg(s[(size_t) g]));
                // Where regions overlap, the minimum keeps the stronger removal, whichever
                // harmonic came first.
                for (int k = from; k < to; ++k)
                    mask[(size_t) k] = std::min(mask[(size_t) k], (float) maskRamp(std::abs((double) (k - g)), r));
            }
        auto magnitudes = frozen::detail::magnitudes(s);
        for (int k = 0; k < n; ++k)
            magnitudes[(size_t) k] *= mask[(size_t) k];
        rest = randomPhases(magnitudes, generator);
    }

    // Method 3, one channel: lines at multiples of the loop's fundamental bin h, each with the energy of
    // the region around the exact harmonic in the analysis spectrum s (n1 samples) and the phase at its
    // nearest bin moved to the held part's centre; the rest as grouped masked magnitudes with random
    // phases. Fills lines and rest (65537 bins each) and the analysis mask.
    void movingSplit(const Spectrum& s, int n1, int d, int h, int heldLength, double sr, double f0,
                     juce::Random& generator, Spectrum& lines, Spectrum& rest, std::vector<float>& mask)
    {
        const int bins = (int) s.size();
        lines.assign((size_t) frozen::kMovingBins, {});
        mask.assign((size_t) bins, 1.0f);
        const double limit = sr / 2.0 - frozen::kNyquistMarginHz;
        const double lobe = frozen::kLobeBins * n1 / std::max(heldLength, 1);
        // In analysis bins, 0.45 of the harmonic spacing, which keeps wide regions from reaching
        // the next harmonic's centre. The relative width meets this cap at harmonic 30, since 30 x
        // 0.015 = 0.45.
        const double cap = frozen::kMaxWidthOfPitch * f0 * n1 / sr;
        if (f0 < limit)
            for (long long w = 1;; ++w)
            {
                if (w * f0 >= limit)
                    break;
                const long long x = w * h;
                if (x >= frozen::kMovingBins - 1)
                    break;
                // Energy is read at the exact position u but written to loop bin x, a multiple of
                // the rounded h. At 110 Hz, 48 kHz and n1 = 131072, harmonic 20 is read around
                // 6007.5 and written to 6000.
                const double u = w * f0 * n1 / sr;
                const double r = std::min(cap, std::max(lobe, frozen::kRelativeWidth * u));
                const int from = std::max((int) std::floor(u - r), 1);
                const int to = (int) std::min(std::ceil(u + r) + 1.0, (double) bins);
                double energy = 0.0;
                for (int k = from; k < to; ++k)
                    energy += (double) std::norm(s[(size_t) k]);
                const int q = (int) std::clamp(std::round(u), 0.0, (double) (bins - 1));
                // Bin q's phase counts from the first held sample; advancing it by (heldLength -
                // 1) / 2 samples gives the phase at the centre, where the loop's lines then start.
                const auto phase = (float) (q * kTwoPi * ((heldLength - 1) * 0.5) / n1 + std::arg(s[(size_t) q]));
                lines[(size_t) x] = line(energy, phase);
                for (int k = from; k < to; ++k)
                    mask[(size_t) k] = std::min(mask[(size_t) k], (float) maskRamp(std::abs(k - u), r));
            }

        std::vector<float> magnitudes((size_t) frozen::kMovingBins, 0.0f);
        for (int i = 1; i < frozen::kMovingBins; ++i)
        {
            const auto [begin, end] = frozen::detail::groupOf(i, d, bins);
            double sum = 0.0;
            // The mask scales magnitudes, so it is squared when powers are summed. With d = 4,
            // loop bin 5 gathers analysed bins 18 to 21.
            for (int j = begin; j < end; ++j)
                sum += (double) (mask[(size_t) j] * mask[(size_t) j] * std::norm(s[(size_t) j]));
            magnitudes[(size_t) i] = (float) std::sqrt(sum);
        }
        rest = randomPhases(magnitudes, generator);
    }
} // namespace

int fundamentalBin(double f0, int n, double sr)
{
    // The floor of 1 keeps the multiples distinct; with 0 every line would land on bin 0. 110 Hz
    // at 48 kHz in 131072 samples is 300.37, so 300.
    return std::max(1, nearestEvenBin(f0 * n / sr));
}

bool makeHarmonics(LoopSet& sound, MakeRun& run, const HeldSpectra& analysed)
{
    using namespace frozen::detail;
    auto& harmonic = sound.methods[2];
    auto& moving = sound.methods[3];
    const double f0 = run.workingPitchHz, sr = run.sampleRate;
    // Written as a negation so that NaN also counts as no pitch. The result is true because
    // nothing was cancelled.
    if (!(f0 > 0.0))
    {
        harmonic.whyNot = harmonics::kNoPitchWhyNot;
        moving.whyNot = harmonics::kNoPitchWhyNot;
        return true;
    }
    auto& workers = *run.workers;
    juce::Random& generator = *run.phases;
    const int L = (int) run.heldMid.size();
    const std::vector<float>* channels[2] = {&run.heldMid, &run.heldSide};

    // Method 2.
    {
        const int n2 = staticLoopLength(L);
        const int h2 = fundamentalBin(f0, n2, sr);
        // The lobe widens with zero-padding: 65536 held samples in a loop of 131072 give 3 x 2 = 6
        // bins.
        const double lobe = frozen::kLobeBins * n2 / std::max(L, 1);
        const auto window = hanning(L);
        Spectrum analysedStatic[2], lines[2], loop[2];
        workers.forEach(2,
                        [&](int c, RealFFT& fft)
                        {
                            auto own = generatorAfter(generator, c == 0 ? 0 : n2 / 2);
                            analysedStatic[c] = windowedSpectrum(*channels[c], window, n2, fft);
                            staticSplit(analysedStatic[c], h2, lobe, sr, f0, own, lines[c], loop[c]);
                        });
        // Must follow the tasks, which copy the generator's state as their starting point.
        advanceRandom(generator, n2);
        // Runs on the remainders alone; adding the lines first would mix them into what is matched
        // to the mid.
        followMid(loop[1], loop[0], analysedStatic[0], analysedStatic[1]);
        analysedStatic[0] = {};
        analysedStatic[1] = {};
        for (int c = 0; c < 2; ++c)
            for (size_t k = 0; k < loop[c].size(); ++k)
                loop[c][k] += lines[c][k];
        // Comes after the lines are added, so that band levels are measured on the complete loop.
        matchBandLevels(loop[0], loop[1], n2, sr, run.edges, run.movement.staticBandGains);
        splitBands(harmonic, loop[0], loop[1], n2, sr, run.edges, workers, run.held);
        // The root is the pitch the lines really have, not the measured one: bin 300 at 48 kHz in
        // 131072 samples is 109.86 Hz.
        harmonic.rootHz = h2 * sr / n2;
    }
    if (!run.checkpoint(0.65))
        return false;

    // Method 3.
    {
        const int n1 = analysed.length;
        // Analysed bins per loop bin: 2 for an analysis length of 262144.
        const int d = std::max(1, n1 / layers::kMovingLoopLength);
        const int h3 = fundamentalBin(f0, layers::kMovingLoopLength, sr);
        const Spectrum* spectra[2] = {&analysed.mid, &analysed.side};
        Spectrum lines[2], rest[2];
        std::vector<float> mask[2];
        workers.forEach(2,
                        [&](int c, RealFFT&)
                        {
                            auto own = generatorAfter(generator, c == 0 ? 0 : layers::kMovingLoopLength / 2);
                            movingSplit(*spectra[c], n1, d, h3, L, sr, f0, own, lines[c], rest[c], mask[c]);
                        });
        advanceRandom(generator, layers::kMovingLoopLength);
        // The analysis spectra still contain the harmonics, so the mid's mask goes along with
        // them.
        followMidGrouped(rest[1], rest[0], analysed.mid, analysed.side, d, &mask[0]);
        // On cancel here method 2 is complete and method 3's entry is still untouched, but the
        // generator has already advanced for both.
        if (!run.checkpoint(0.97))
            return false;
        for (int c = 0; c < 2; ++c)
            for (size_t k = 0; k < rest[c].size(); ++k)
                rest[c][k] += lines[c][k];
        // No level matching is needed before this call, since makeBands does it with the moving
        // gains.
        makeBands(moving, std::move(rest[0]), std::move(rest[1]), sr, run.edges, run.movement, workers, run.held);
        moving.rootHz = h3 * sr / layers::kMovingLoopLength;
    }
    return true;
}
} // namespace sw
