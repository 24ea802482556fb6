#include "making/Pitch.h"
#include "making/SpectralFunctions.h"

#include <algorithm>
#include <bit>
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

    const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // The difference function d(tau) for tau 0..maxLag into d (entry 0 is 0), summing squares directly.
    void rawDirect(const float* x, int window, int maxLag, double* d)
    {
        d[0] = 0.0;
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            double sum = 0.0;
            for (int i = 0; i < window; ++i)
            {
                const double diff = (double) x[i] - x[i + tau];
                sum += diff * diff;
            }
            d[tau] = sum;
        }
    }

    // Twiddles of every stage up to the largest size asked for on this thread: stage `length` keeps
    // exp(-2 pi i k / length), k < length / 2, from index length / 2 - 1, so a table made for a large
    // size serves every smaller one. Each entry depends only on (k, length), never on which size grew
    // the table, so any thread computes bit-identical transforms.
    const std::complex<double>* stageTwiddles(size_t n)
    {
        thread_local std::vector<std::complex<double>> table;
        thread_local size_t largest = 1;
        if (largest < n)
        {
            table.resize(n - 1);
            for (size_t length = largest * 2; length <= n; length <<= 1)
                for (size_t k = 0; k < length / 2; ++k)
                {
                    const double angle = -kTwoPi * (double) k / (double) length;
                    table[length / 2 - 1 + k] = { std::cos(angle), std::sin(angle) };
                }
            largest = n;
        }
        return table.data();
    }

    // Radix-2 decimation in time, in place on n (a power of two) complex doubles, unscaled. Products are
    // written out by hand: std::complex's operator* goes through a library call checking for inf/NaN,
    // which cost most of the time.
    template <bool inverse>
    void transform(std::complex<double>* data, size_t n)
    {
        if (n <= 1)
            return;
        const std::complex<double>* twiddles = stageTwiddles(n);
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(data[i], data[j]);
        }

        // Stages in pairs (lengths 2h then 4h in one pass over memory), each point read and written
        // once per pair; a single stage of length 2 first when the stage count is odd.
        double* v = reinterpret_cast<double*>(data);
        size_t h = 1;
        if ((std::countr_zero(n) & 1) != 0)
        {
            for (size_t b = 0; b < 2 * n; b += 4)
            {
                const double ur = v[b], ui = v[b + 1], wr = v[b + 2], wi = v[b + 3];
                v[b] = ur + wr;
                v[b + 1] = ui + wi;
                v[b + 2] = ur - wr;
                v[b + 3] = ui - wi;
            }
            h = 2;
        }
        const double sign = inverse ? -1.0 : 1.0;
        for (; 4 * h <= n; h *= 4)
        {
            const double* w2 = reinterpret_cast<const double*>(twiddles + (h - 1));     // length 2h
            const double* w4 = reinterpret_cast<const double*>(twiddles + (2 * h - 1)); // length 4h
            for (size_t block = 0; block < n; block += 4 * h)
            {
                double* p0 = v + 2 * block;
                double* p1 = p0 + 2 * h;
                double* p2 = p1 + 2 * h;
                double* p3 = p2 + 2 * h;
                for (size_t k = 0; k < h; ++k)
                {
                    const size_t re = 2 * k, im = 2 * k + 1;
                    const double ar = w2[re], ai = sign * w2[im];
                    const double br = w4[re], bi = sign * w4[im];
                    // length 2h: (p0, p1) and (p2, p3), both by exp(-+2 pi i k / 2h)
                    const double t1r = p1[re] * ar - p1[im] * ai, t1i = p1[re] * ai + p1[im] * ar;
                    const double t3r = p3[re] * ar - p3[im] * ai, t3i = p3[re] * ai + p3[im] * ar;
                    const double x0r = p0[re] + t1r, x0i = p0[im] + t1i;
                    const double x1r = p0[re] - t1r, x1i = p0[im] - t1i;
                    const double x2r = p2[re] + t3r, x2i = p2[im] + t3i;
                    const double x3r = p2[re] - t3r, x3i = p2[im] - t3i;
                    // length 4h: (x0, x2) by exp(-+2 pi i k / 4h), (x1, x3) by that times -+i
                    const double u2r = x2r * br - x2i * bi, u2i = x2r * bi + x2i * br;
                    const double u3r = x3r * br - x3i * bi, u3i = x3r * bi + x3i * br;
                    const double s3r = sign * u3i, s3i = -sign * u3r; // u3 times -i (forward) or +i
                    p0[re] = x0r + u2r;
                    p0[im] = x0i + u2i;
                    p2[re] = x0r - u2r;
                    p2[im] = x0i - u2i;
                    p1[re] = x1r + s3r;
                    p1[im] = x1i + s3i;
                    p3[re] = x1r - s3r;
                    p3[im] = x1i - s3i;
                }
            }
        }
    }

    // Per-thread work buffers of the FFT path, grown on demand and kept, so the thousands of calls of a
    // movement analysis allocate nothing after the first.
    struct FftScratch
    {
        std::vector<double> prefix;
        std::vector<std::complex<double>> z;        // one block's transform
        std::vector<std::complex<double>> spectrum; // the summed cross spectrum, bins 0..size/2
    };

    // The difference function by FFT: d(tau) = e(0) + e(tau) - 2 r(tau), with the energies e from a
    // running sum of squares and the cross terms r from block transforms and one inverse. Called on MAKE
    // worker threads; allocates only when this thread meets a larger size than before.
    void rawByFft(const float* x, int window, int maxLag, double* d)
    {
        if (window == 0) // no products at all; rounding in the transforms would leave dust
        {
            std::fill(d, d + maxLag + 1, 0.0);
            return;
        }
        thread_local FftScratch scratch;
        const int total = window + maxLag;
        auto& prefix = scratch.prefix;
        if (prefix.size() < (size_t) total + 1)
            prefix.resize((size_t) total + 1);
        prefix[0] = 0.0;
        for (int i = 0; i < total; ++i)
            prefix[(size_t) i + 1] = prefix[(size_t) i] + (double) x[i] * x[i];

        // The cross terms r(tau) = sum over i < window of x(i) x(i + tau), by blocks: block j correlates
        // x[jB, jB + B) with x[jB, jB + B + maxLag) at a transform size of B + maxLag, and the cross
        // spectra of all blocks add up before one inverse. Small blocks keep the transforms in cache and
        // spare the near doubling of one transform over the whole stretch; the block count is chosen by
        // operation count alone, so the result depends on the input only.
        const auto work = [](size_t n) { return (double) n * std::log2((double) n); };
        size_t size = 0;
        double leastWork = std::numeric_limits<double>::infinity();
        for (size_t n = 4;; n <<= 1) // from 4: the half-size inverse pairs bins k and n/2 - k
        {
            if (n <= (size_t) maxLag)
                continue;
            const size_t block = n - (size_t) maxLag;
            const size_t blocks = std::max<size_t>(1, ((size_t) window + block - 1) / block);
            const double cost = (double) blocks * work(n) + 0.5 * work(n / 2);
            if (cost < leastWork)
            {
                leastWork = cost;
                size = n;
            }
            if (n >= (size_t) total)
                break;
        }
        const int block = (int) size - maxLag;
        const size_t half = size / 2;

        if (scratch.z.size() < size)
            scratch.z.resize(size);
        if (scratch.spectrum.size() < half + 1)
            scratch.spectrum.resize(half + 1);
        std::complex<double>* z = scratch.z.data();
        std::complex<double>* p = scratch.spectrum.data();
        std::fill(p, p + half + 1, std::complex<double>());

        for (int start = 0; start < window; start += block)
        {
            // Both real sequences in one complex transform: the block as the real part, the block and
            // the lags beyond it as the imaginary part.
            const int aEnd = std::min(start + block, window), bEnd = std::min(start + block + maxLag, total);
            for (int k = start; k < bEnd; ++k)
                z[k - start] = { k < aEnd ? (double) x[k] : 0.0, (double) x[k] };
            std::fill(z + (bEnd - start), z + size, std::complex<double>());
            transform<false>(z, size);

            // Adds conj(A) B, where A = (Z(k) + conj Z(n-k)) / 2 and B = (Z(k) - conj Z(n-k)) / 2i split
            // the two spectra.
            for (size_t k = 0; k <= half; ++k)
            {
                const auto zk = z[k], zm = z[(size - k) % size];
                const double ar = 0.5 * (zk.real() + zm.real()), ai = 0.5 * (zk.imag() - zm.imag());
                const double br = 0.5 * (zk.imag() + zm.imag()), bi = -0.5 * (zk.real() - zm.real());
                p[k] += std::complex<double>(ar * br + ai * bi, ar * bi - ai * br);
            }
        }

        // P is Hermitian (its inverse is real), so the inverse runs at half size on Y(k) = E(k) + i O(k),
        // the spectra of the even and odd outputs: E = P(k) + conj P(n/2-k),
        // O = (P(k) - conj P(n/2-k)) exp(2 pi i k / n).
        const std::complex<double>* twiddles = stageTwiddles(size) + (half - 1); // exp(-2 pi i k / n)
        for (size_t k = 0; k < half; ++k)
        {
            const auto pk = p[k], q = p[half - k];
            const auto c = std::conj(twiddles[k]);
            const double er = pk.real() + q.real(), ei = pk.imag() - q.imag();
            const double dr = pk.real() - q.real(), di = pk.imag() + q.imag();
            const double orr = dr * c.real() - di * c.imag(), oi = dr * c.imag() + di * c.real();
            z[k] = { er - oi, ei + orr };
        }
        transform<true>(z, half);

        const double e0 = prefix[(size_t) window];
        const double scale = 1.0 / (double) size;
        d[0] = 0.0;
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            const double et = prefix[(size_t) tau + window] - prefix[(size_t) tau];
            const auto pair = z[tau / 2];
            const double r = (tau % 2 == 0 ? pair.real() : pair.imag()) * scale;
            d[tau] = std::max(0.0, e0 + et - 2.0 * r);
        }
    }
} // namespace

namespace detail
{
    void fftInPlace(std::vector<std::complex<double>>& data, bool inverse)
    {
        if (inverse)
            transform<true>(data.data(), data.size());
        else
            transform<false>(data.data(), data.size());
    }

    std::vector<double> cmnd(const float* samples, int window, int maxLag, DifferencePath path)
    {
        maxLag = std::max(maxLag, 0);
        window = std::max(window, 0);
        if (path == DifferencePath::automatic)
            path = (double) window * (maxLag + 1.0) < kDirectProducts ? DifferencePath::direct : DifferencePath::fft;
        // The raw differences go into the result and are normalised in place: entry tau is read just
        // before it is overwritten.
        std::vector<double> d((size_t) maxLag + 1, 1.0);
        if (path == DifferencePath::direct)
            rawDirect(samples, window, maxLag, d.data());
        else
            rawByFft(samples, window, maxLag, d.data());

        d[0] = 1.0;
        double running = 0.0;
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            running += d[(size_t) tau];
            d[(size_t) tau] = running > 0.0 ? d[(size_t) tau] * tau / running : 1.0;
        }
        return d;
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

    const double offset = detail::parabolaOffset(d[(size_t) tau - 1], d[(size_t) tau], d[(size_t) tau + 1]);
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

double detail::parabolaOffset(double a, double b, double c)
{
    const double den = a - 2.0 * b + c;
    if (den == 0.0 || std::isnan(den))
        return 0.0;
    const double offset = 0.5 * (a - c) / den;
    return std::isfinite(offset) ? offset : 0.0;
}
} // namespace sw::pitch
