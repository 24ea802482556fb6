#include "making/Pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sw::pitch
{
namespace
{
    constexpr double kThreshold = 0.15;     // first dip below this is taken
    constexpr double kOctaveMargin = 0.05;  // a doubled lag must be this much deeper to win
    constexpr int kMinWindow = 64;          // samples
    constexpr int kSpareSamples = 256;      // beyond the largest lag before the lag range shrinks
    constexpr int kMaxWindow = 65536;       // samples
    constexpr double kDirectProducts = 250000.0;
    constexpr double kTwoPi = 6.283185307179586476925286766559;

    const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Parabolic offset of the minimum around lag tau, 0 when the parabola is flat or undefined.
    double parabolaOffset(double a, double b, double c)
    {
        const double den = a - 2.0 * b + c;
        if (den == 0.0 || std::isnan(den))
            return 0.0;
        const double offset = 0.5 * (a - c) / den;
        return std::isfinite(offset) ? offset : 0.0;
    }

    std::vector<double> rawDirect(const float* x, int window, int maxLag)
    {
        std::vector<double> d((size_t) maxLag + 1, 0.0);
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            double sum = 0.0;
            for (int i = 0; i < window; ++i)
            {
                const double diff = (double) x[i] - x[i + tau];
                sum += diff * diff;
            }
            d[(size_t) tau] = sum;
        }
        return d;
    }

    std::vector<double> rawByFft(const float* x, int window, int maxLag)
    {
        const int total = window + maxLag;
        std::vector<double> prefix((size_t) total + 1, 0.0);
        for (int i = 0; i < total; ++i)
            prefix[(size_t) i + 1] = prefix[(size_t) i] + (double) x[i] * x[i];

        size_t size = 1;
        while (size < (size_t) total)
            size <<= 1;
        // Both real sequences in one complex transform: the window as the real part, the whole stretch
        // as the imaginary part.
        std::vector<std::complex<double>> z(size);
        for (int k = 0; k < total; ++k)
            z[(size_t) k] = { k < window ? (double) x[k] : 0.0, (double) x[k] };
        detail::fftInPlace(z, false);

        std::vector<std::complex<double>> product(size);
        const std::complex<double> twoI(0.0, 2.0);
        for (size_t k = 0; k < size; ++k)
        {
            const auto zc = std::conj(z[(size - k) % size]);
            const auto a = (z[k] + zc) / 2.0;
            const auto b = (z[k] - zc) / twoI;
            product[k] = std::conj(a) * b;
        }
        detail::fftInPlace(product, true);

        std::vector<double> d((size_t) maxLag + 1, 0.0);
        const double e0 = prefix[(size_t) window];
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            const double et = prefix[(size_t) tau + window] - prefix[(size_t) tau];
            const double r = product[(size_t) tau].real() / (double) size;
            d[(size_t) tau] = std::max(0.0, e0 + et - 2.0 * r);
        }
        return d;
    }
} // namespace

namespace detail
{
    void fftInPlace(std::vector<std::complex<double>>& data, bool inverse)
    {
        thread_local std::vector<std::complex<double>> roots;
        const size_t n = data.size();
        if (n <= 1)
            return;
        if (roots.size() != n / 2)
        {
            roots.resize(n / 2);
            for (size_t k = 0; k < n / 2; ++k)
                roots[k] = { std::cos(-kTwoPi * (double) k / (double) n), std::sin(-kTwoPi * (double) k / (double) n) };
        }

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(data[i], data[j]);
        }

        for (size_t length = 2; length <= n; length <<= 1)
        {
            const size_t half = length / 2, step = n / length;
            for (size_t block = 0; block < n; block += length)
                for (size_t k = 0; k < half; ++k)
                {
                    const auto w = inverse ? std::conj(roots[k * step]) : roots[k * step];
                    const auto u = data[block + k];
                    const auto v = data[block + k + half] * w;
                    data[block + k] = u + v;
                    data[block + k + half] = u - v;
                }
        }
    }

    std::vector<double> cmnd(const float* samples, int window, int maxLag, DifferencePath path)
    {
        maxLag = std::max(maxLag, 0);
        window = std::max(window, 0);
        if (path == DifferencePath::automatic)
            path = (double) window * (maxLag + 1.0) < kDirectProducts ? DifferencePath::direct : DifferencePath::fft;
        const auto d = path == DifferencePath::direct ? rawDirect(samples, window, maxLag)
                                                      : rawByFft(samples, window, maxLag);

        std::vector<double> normalised((size_t) maxLag + 1, 1.0);
        double running = 0.0;
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            running += d[(size_t) tau];
            normalised[(size_t) tau] = running > 0.0 ? d[(size_t) tau] * tau / running : 1.0;
        }
        return normalised;
    }
} // namespace detail

Result measurePitch(const float* samples, int count, double sampleRate, double lowestHz, double highestHz)
{
    const double shortest = sampleRate / highestHz, longest = sampleRate / lowestHz;
    constexpr double kLargestLag = (double) std::numeric_limits<int>::max();
    if (samples == nullptr || count <= 0 || ! (shortest >= 0.0 && shortest <= kLargestLag)
        || ! (longest >= 0.0 && longest <= kLargestLag))
        return {};

    const int minLag = std::max(2, (int) shortest);
    const int nominalMaxLag = (int) longest;
    int maxLag, window;
    if ((long long) count - nominalMaxLag >= kSpareSamples)
    {
        maxLag = nominalMaxLag;
        window = count - nominalMaxLag;
    }
    else
    {
        maxLag = count / 2;
        window = count - count / 2;
    }
    if (maxLag <= minLag + 2 || window < kMinWindow)
        return {};
    window = std::min(window, kMaxWindow);

    // Equal samples make every difference 0 and no lag a period.
    const float* end = samples + window + maxLag;
    if (std::all_of(samples, end, [first = samples[0]](float x) { return x == first; }))
        return {};

    const auto d = detail::cmnd(samples, window, maxLag);

    int tau = -1;
    for (int t = minLag; t < maxLag; ++t)
        if (d[(size_t) t] < kThreshold)
        {
            tau = t;
            break;
        }

    if (tau < 0)
    {
        int best = minLag;
        for (int t = minLag + 1; t < maxLag; ++t)
            if (d[(size_t) t] < d[(size_t) best])
                best = t;
        return { sampleRate / best, d[(size_t) best] };
    }

    while (tau + 1 < maxLag && d[(size_t) tau + 1] < d[(size_t) tau])
        ++tau;

    while (2 * tau + 1 < maxLag)
    {
        int best = 2 * tau;
        for (int t = std::max(minLag, 2 * tau - 2); t <= std::min(2 * tau + 2, maxLag - 2); ++t)
            if (d[(size_t) t] < d[(size_t) best])
                best = t;
        if (d[(size_t) best] < d[(size_t) tau] - kOctaveMargin)
            tau = best;
        else
            break;
    }

    const double offset = parabolaOffset(d[(size_t) tau - 1], d[(size_t) tau], d[(size_t) tau + 1]);
    return { sampleRate / (tau + offset), d[(size_t) tau] };
}

juce::String noteName(int midiNote)
{
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    return juce::String(names[pitchClass]) + juce::String(midiNote / 12 - 2);
}

int nearestNote(double hz)
{
    if (! (hz > 0.0) || ! std::isfinite(hz))
        return 0;
    const double note = std::round(69.0 + 12.0 * std::log2(hz / 440.0));
    return (int) std::clamp(note, 0.0, 127.0);
}
} // namespace sw::pitch
