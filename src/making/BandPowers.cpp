/*
 * Measures how much power a mid and side pair holds in each frequency band over time, as a grid of
 * frames by bands. Bands starting below kSplitHz are measured with a long window for finer
 * frequency detail, the others with a short one for finer timing. Each band belongs to one window
 * only, so both can add into the same row without counting anything twice. Tasks cover separate
 * frames and so write separate rows, which needs no locking.
 */
#include "making/BandPowers.h"

#include "making/SpectralFunctions.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace bandpower
{
    int windowLength(double seconds, double sr)
    {
        const double samples = std::round(seconds * sr);
        // The smallest power of two that holds the samples: 0.05 s at 48000 Hz is 2400 samples and
        // gives 4096. The cap at 2^30 keeps the shift from overflowing.
        int length = 1;
        while (length < samples && length < (1 << 30))
            length <<= 1;
        return length;
    }
} // namespace bandpower

namespace
{
    struct Window
    {
        int length = 1;
        std::vector<float> shape;
        std::vector<int> bandOfBin; // bins 0..length/2; -1 for a bin of no band
    };


    Window makeWindow(int length, double sr, const std::vector<double>& edges, int bands, bool low)
    {
        Window w;
        w.length = length;
        w.shape = hanning(length);
        w.bandOfBin.assign((size_t) length / 2 + 1, -1);
        for (int k = 0; k <= length / 2 && bands > 0; ++k)
        {
            const int b = bandHolding(k * sr / length, edges, bands);
            // A bin whose band belongs to the other window stays at -1 and is skipped when
            // measuring.
            if ((edges[(size_t) b] < bandpower::kSplitHz) == low)
                w.bandOfBin[(size_t) k] = b;
        }
        return w;
    }

    // Adds one window's measurement of frame f to its row of the grid.
    void measure(const Window& w, const float* mid, const float* side, int n, int f, int hop, int bands,
                 RealFFT& fft, std::vector<float>& scratch, RealFFT::Spectrum& spectrum, double* row)
    {
        const int length = w.length;
        // The window is centred on the frame, then pushed back inside the snippet: frame 0 with
        // length 4096 would start at -2048 and starts at 0. A snippet shorter than the window
        // fills only its first n samples.
        const int start = std::clamp(f * hop - length / 2, 0, std::max(0, n - length));
        const int inside = std::min(length, n - start);
        double energy = 0.0;
        // Only the part of the shape that meets samples counts, so a cut window is not read as
        // quieter sound. With no samples the row keeps its zeros.
        for (int j = 0; j < inside; ++j)
            energy += (double) w.shape[(size_t) j] * w.shape[(size_t) j];
        if (energy <= 0.0)
            return;

        // Divides out the window's energy and the transform length; the 2 accounts for the
        // mirrored half of the spectrum, which is not summed.
        const double scale = 2.0 / (energy * length);
        scratch.resize((size_t) length);
        for (const float* channel : { mid, side })
        {
            for (int j = 0; j < inside; ++j)
                scratch[(size_t) j] = channel[start + j] * w.shape[(size_t) j];
            fft.forward(scratch.data(), inside, length, spectrum);
            // Starts at 1 to leave out the constant offset in bin 0. Mid and side powers add up in
            // the same row.
            for (int k = 1; k <= length / 2; ++k)
            {
                const int b = w.bandOfBin[(size_t) k];
                if (b >= 0 && b < bands)
                    row[b] += scale * std::norm(std::complex<double>(spectrum[(size_t) k]));
            }
        }
    }
} // namespace

BandPowers bandPowers(const float* mid, const float* side, int n, double sr, const std::vector<double>& edges,
                      MakeWorkers& workers)
{
    BandPowers result;
    result.bands = std::max(0, (int) edges.size() - 1);
    result.hop = std::max(1, (int) std::lround(bandpower::kFrameSeconds * sr));
    if (result.bands < 1)
        return result;

    n = std::max(n, 0);
    const int bands = result.bands;
    const int hop = result.hop;
    // With 1000 samples and a hop of 480 there are 3 frames, at 0, 480 and 960.
    result.frames = (n - 1) / hop + 1; // the division truncates: an empty snippet has one silent frame
    result.power.assign((size_t) result.frames * (size_t) bands, 0.0);

    const Window windows[2] = {
        makeWindow(bandpower::windowLength(bandpower::kLongWindowSeconds, sr), sr, edges, bands, true),
        makeWindow(bandpower::windowLength(bandpower::kShortWindowSeconds, sr), sr, edges, bands, false),
    };

    const int frames = result.frames;
    double* power = result.power.data();
    const int tasks = (frames + bandpower::kFramesPerTask - 1) / bandpower::kFramesPerTask;
    workers.forEach(tasks, [&](int task, RealFFT& fft)
    {
        // Buffers belong to one task and are reused across its frames; the windows are shared but
        // only read.
        std::vector<float> scratch;
        RealFFT::Spectrum spectrum;
        const int end = std::min(frames, (task + 1) * bandpower::kFramesPerTask);
        for (int f = task * bandpower::kFramesPerTask; f < end; ++f)
            for (const auto& w : windows)
                measure(w, mid, side, n, f, hop, bands, fft, scratch, spectrum, power + (size_t) f * bands);
    });
    return result;
}
} // namespace sw
