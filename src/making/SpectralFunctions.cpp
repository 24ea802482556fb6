/*
 * Works on spectra one bin at a time: gives magnitudes random or borrowed phases, scales levels
 * along a curve through band gains and splits bins into bands. The functions write into the
 * caller's spectra or return new vectors, and the only state carried between calls is the caller's
 * generator. randomPhases and advanceRandom must agree on the count of draws: moving on by n - 1
 * equals one randomPhases call on n magnitudes, for n of at least 1. The phase and level functions
 * leave a bin as it was when they have nothing to go on.
 */
#include "making/SpectralFunctions.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    // juce::Random's generator: s <- (s x a + c) mod 2^48.
    constexpr std::uint64_t kMultiplier = 0x5deece66dULL;
    constexpr std::uint64_t kIncrement = 11;
    constexpr std::uint64_t kStateMask = (1ULL << 48) - 1;
} // namespace

std::vector<float> hanning(int n)
{
    if (n <= 0)
        return {};
    // One point would divide by n - 1 = 0 below. For n = 5 the formula gives 0, 0.5, 1, 0.5, 0.
    if (n == 1)
        return { 1.0f };
    std::vector<float> w((size_t) n);
    for (int i = 0; i < n; ++i)
        w[(size_t) i] = (float) (0.5 - 0.5 * std::cos(kTwoPi * i / (n - 1)));
    return w;
}

Spectrum randomPhases(const std::vector<float>& magnitudes, juce::Random& generator)
{
    Spectrum out(magnitudes.size());
    if (magnitudes.empty())
        return out;
    out[0] = { magnitudes[0], 0.0f };
    for (size_t k = 1; k < magnitudes.size(); ++k)
    {
        // The unsigned cast maps negative draws to the upper half of the range, so the phase
        // covers one turn from 0: u = 2^30 gives a quarter turn.
        const auto u = (std::uint32_t) generator.nextInt();
        const auto phase = (float) (kTwoPi * (double) u / 4294967296.0);
        out[k] = { magnitudes[k] * std::cos(phase), magnitudes[k] * std::sin(phase) };
    }
    return out;
}

void advanceRandom(juce::Random& generator, std::int64_t draws)
{
    // Compose the affine step with itself by squaring: after the loop, s -> s x a + c applied `draws`
    // times. Products wrap modulo 2^64, which keeps them exact modulo 2^48.
    std::uint64_t a = 1, c = 0;
    // stepA and stepC hold the step for 1, 2, 4... draws as the loop goes on. Five draws, binary
    // 101, combine the steps for 1 and 4. A count of 0 or less leaves the identity a = 1, c = 0.
    std::uint64_t stepA = kMultiplier, stepC = kIncrement;
    for (auto left = (std::uint64_t) std::max<std::int64_t>(draws, 0); left != 0; left >>= 1)
    {
        if (left & 1)
        {
            a = (a * stepA) & kStateMask;
            c = (c * stepA + stepC) & kStateMask;
        }
        // stepC needs the old stepA, so it comes before the squaring: (s x a + c) x a + c = s x
        // a^2 + c x (a + 1).
        stepC = (stepC * (stepA + 1)) & kStateMask;
        stepA = (stepA * stepA) & kStateMask;
    }
    const auto s = (std::uint64_t) generator.getSeed();
    generator.setSeed((juce::int64) ((s * a + c) & kStateMask));
}

void followMid(Spectrum& target, const Spectrum& reference, const Spectrum& from, const Spectrum& to)
{
    const size_t bins = std::min({ target.size(), reference.size(), from.size(), to.size() });
    for (size_t i = 0; i < bins; ++i)
    {
        const std::complex<double> t(target[i]), r(reference[i]);
        // The product's angle is the angle of `to` less that of `from`. Doubles keep products of
        // very small floats from vanishing.
        const std::complex<double> c = std::complex<double>(to[i]) * std::conj(std::complex<double>(from[i]));
        const double tm = std::abs(t), rm = std::abs(r), cm = std::abs(c);
        // A zero has no phase and would divide by zero here, so such a bin keeps its old value.
        // Otherwise the magnitude of target stays and only its phase changes.
        if (tm > 0.0 && rm > 0.0 && cm > 0.0)
            target[i] = std::complex<float>(tm * (r / rm) * (c / cm));
    }
}

void followMidGrouped(Spectrum& target, const Spectrum& reference, const Spectrum& from, const Spectrum& to,
                      int d, const std::vector<float>* weights)
{
    constexpr size_t kMaxBins = 65537;
    // Bins past this limit, and bin 0, keep their values.
    const size_t handled = std::min({ target.size(), reference.size(), kMaxBins });
    if (target.size() < 2 || reference.size() < 2)
        return;
    const long long analysed = (long long) std::min(from.size(), to.size());
    const long long group = std::max(d, 1);
    for (size_t i = 1; i < handled; ++i)
    {
        const std::complex<double> t(target[i]), r(reference[i]);
        const double l = std::abs(t), m = std::abs(r);
        if (l == 0.0 || m == 0.0)
            continue;

        // The group is centred on bin i x group, and neighbouring groups meet without overlap:
        // with d = 4, bin 1 takes analysed bins 2 to 5 and bin 2 takes 6 to 9.
        const long long first = (long long) i * group - group / 2;
        const long long begin = std::max(first, 0LL);
        const long long end = std::min(first + group, analysed);
        std::complex<double> x;
        double pf = 0.0, pt = 0.0;
        for (long long j = begin; j < end; ++j)
        {
            double w = 1.0;
            if (weights != nullptr)
            {
                // Analysed bins past the end of weights count for nothing. The amplitude is
                // squared because the sums below are of powers.
                const double amplitude = j < (long long) weights->size() ? (*weights)[(size_t) j] : 0.0;
                w = amplitude * amplitude;
            }
            const std::complex<double> f(from[(size_t) j]), o(to[(size_t) j]);
            x += w * o * std::conj(f);
            pf += w * std::norm(f);
            pt += w * std::norm(o);
        }
        const double xm = std::abs(x);
        // Without power on both sides, or with no coherence at all, there is no offset to follow
        // and the target bin stays.
        if (pf <= 0.0 || pt <= 0.0 || xm == 0.0)
            continue;
        // The side's power that the mid explains. It can't exceed pt in exact arithmetic; the min
        // stops rounding from making the square root of pt - coherent NaN.
        const double coherent = std::min(xm * xm / pf, pt);
        // The coherent share takes the reference's phase plus the measured offset, the rest keeps
        // the target's own phase. With pt = 4 and coherent = 1 the weights are 0.5 and 0.87 of l.
        // A group of one bin is wholly coherent, which gives followMid's result.
        const std::complex<double> result =
            (l / std::sqrt(pt)) * (std::sqrt(coherent) * (r / m) * (x / xm) + std::sqrt(pt - coherent) * (t / l));
        target[i] = std::complex<float>(result);
    }
}

void matchBandLevels(Spectrum& a, Spectrum& b, int N, double sr, const std::vector<double>& edges,
                     const std::vector<double>& gains)
{
    if (edges.size() != gains.size() + 1 || gains.empty() || a.size() < 2 || b.size() < a.size())
        return;

    const size_t bands = gains.size();
    std::vector<double> centre(bands), level(bands);
    for (size_t k = 0; k < bands; ++k)
    {
        // The floors keep the logarithms finite and the band at least 1 Hz wide. Edges 0 and 100
        // Hz count as 20 and 100, centred near 44.7 Hz.
        const double e1 = std::max(edges[k], 20.0);
        const double e2 = std::max(e1 + 1.0, edges[k + 1]);
        centre[k] = (std::log(e1) + std::log(e2)) / 2.0;
        // A gain of 0 (or less, or NaN) takes the floor level.
        const double g = gains[k] > 0.0 ? 0.5 * std::log(gains[k]) : -2.3;
        // Levels are natural logs of amplitude, hence the half: a power gain of 4 becomes ln 2, a
        // factor of 2. The limits hold the factor between about 0.1 and 10.
        level[k] = std::clamp(std::isnan(g) ? -2.3 : g, -2.3, 2.3);
    }

    size_t band = 0;
    for (size_t i = 1; i < a.size(); ++i)
    {
        const double x = std::log(std::max((double) i * sr / N, 20.0));
        double l;
        if (x <= centre[0])
            l = level[0];
        else if (x >= centre[bands - 1])
            l = level[bands - 1];
        else
        {
            // x never falls from bin to bin, so band only moves forward. It stops with x above
            // centre[band] and at most centre[band + 1], so the division below has a positive
            // divisor.
            while (band + 1 < bands && centre[band + 1] < x)
                ++band;
            const double t = (x - centre[band]) / (centre[band + 1] - centre[band]);
            l = level[band] + t * (level[band + 1] - level[band]);
        }
        const auto factor = (float) std::exp(l);
        a[i] *= factor;
        b[i] *= factor;
    }
}

std::vector<int> bandStarts(int binCount, int firstBin, int N, double sr, const std::vector<double>& edges)
{
    const int bands = std::max(0, (int) edges.size() - 1);
    firstBin = std::max(firstBin, 0);
    std::vector<int> starts((size_t) bands + 1, firstBin);
    if (firstBin >= binCount || bands == 0)
        return starts;

    std::vector<int> counts((size_t) bands, 0);
    int band = 0;
    for (int k = firstBin; k < binCount; ++k)
    {
        // Bins only rise, so the band holding a bin never falls below the previous bin's.
        const double hz = (double) k * sr / N;
        // A bin exactly on an edge belongs to the band above it, as in bandHolding. Bins below the
        // first edge count in band 0 and those past the top edge in the last band.
        while (band < bands - 1 && ! (edges[(size_t) band + 1] > hz))
            ++band;
        ++counts[(size_t) band];
    }
    // Running sums turn counts into starts: firstBin 1 with counts 3, 0, 2 gives 1, 4, 4, 6. An
    // empty band has the same start as the next entry.
    int running = firstBin;
    for (int b = 0; b < bands; ++b)
    {
        starts[(size_t) b] = running;
        running += counts[(size_t) b];
    }
    starts[(size_t) bands] = running;
    return starts;
}
} // namespace sw
