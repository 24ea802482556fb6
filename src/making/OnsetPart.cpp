/*
 * Turns the attack at the start of a snippet into noise layers with gains per onset frame and
 * band, shapes relative to the held part and, where one is found, a pitch bend. makeOnset runs the
 * steps in order: onsetBandPowers measures the attack, its power is split between shapes and
 * gains, and noise is made from the attack's spectra with harmonicNotches cutting out the pitched
 * peaks. The gains are then capped by what the notches left, before the layers are built from
 * them. pitchBend works separately from the mid signal. Worker tasks share arrays but write
 * separate rows or entries.
 */
#include "making/OnsetPart.h"

#include "making/FrozenTone.h"
#include "making/LoopLayers.h"
#include "making/Pitch.h"
#include "making/SpectralFunctions.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;

    // Doubles from 1, so 1 or less gives 1 and 1920 gives 2048. The stop at 2^30 keeps the shift
    // within int.
    int powerOfTwoAtLeast(double x)
    {
        int n = 1;
        while (n < x && n < (1 << 30))
            n <<= 1;
        return n;
    }


    // Mean square of x[from .. to - 1] in double; 0 for an empty range.
    double meanSquare(const float* x, int from, int to)
    {
        if (to <= from)
            return 0.0;
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        return sum / (to - from);
    }

    // Harmonic notches of pitch f0 over the bins of a length-m transform of a len-sample attack: 0 within
    // 80 % of each harmonic's half width, rising to 1 at its edge; 1 everywhere without a usable pitch.
    std::vector<float> harmonicNotches(int m, int len, double sr, double f0)
    {
        const int bins = m / 2 + 1;
        std::vector<float> mask((size_t) bins, 1.0f);
        // The negated comparisons below also catch a NaN pitch, which then gets the flat mask.
        const double limit = sr / 2.0 - onset::kNyquistMarginHz;
        if (!(f0 > 0.0) || !(f0 < limit))
            return mask;
        // Widths are half widths in bins. Harmonics lie f0 * m / sr bins apart, so a cap of 0.45
        // of that keeps neighbouring notches from meeting.
        const double cap = onset::kNotchMaxWidthOfPitch * f0 * m / sr;
        const double lobe = onset::kNotchLobeBins * m / std::max(len, 1);
        for (int h = 1; h * f0 < limit; ++h)
        {
            const double c = h * f0 * m / sr;
            // At 48 kHz with m 65536, len 4800 and f0 100 Hz the lobe width is 41 bins; 1.5 % of
            // the centre overtakes it above harmonic 20 and is held at the cap of 61 bins from
            // harmonic 30 up.
            const double w = std::min(cap, std::max(lobe, onset::kNotchRelativeWidth * c));
            // Starting at bin 1 leaves the DC bin at 1.
            const int from = std::max(1, (int) std::floor(c - w));
            const int to = (int) std::min(std::ceil(c + w) + 1.0, (double) bins);
            for (int k = from; k < to; ++k)
            {
                // Distance from the centre as a share of the half width: 0.8 or less gives 0, 0.9
                // gives 0.5, 1 or more gives 1.
                const double v = std::clamp((std::abs(k - c) / w - onset::kNotchFlat) / onset::kNotchRamp, 0.0, 1.0);
                mask[(size_t) k] = std::min(mask[(size_t) k], (float) v);
            }
        }
        return mask;
    }

    // Step 6: the attack's pitch bend in cents per onset frame, tapered to 0 over its last frames; empty
    // when no frame is voiced or the bend never reaches a cent.
    std::vector<float> pitchBend(const std::vector<float>& mid, double sr, double f0, const OnsetSizes& sizes,
                                 MakeWorkers& workers)
    {
        const int n = (int) mid.size();
        // At 48 kHz and f0 100 Hz this is 2058 samples, searched over lags 342 to 685. A snippet
        // shorter than one window returns empty, which also keeps the upper bound n - wp of the
        // clamp below from going negative.
        const int wp = (int) std::ceil(onset::kPitchWindowPeriods * sr / (onset::kLowestPitchRatio * f0));
        if (n < wp || wp < 1)
            return {};
        const int step = std::max(1, (int) std::round(onset::kPitchStepSeconds * sr / sizes.hop));
        // Rounded up, so the last, partly filled step of frames has a pitch point too.
        const int q = (sizes.frames + step - 1) / step;
        // The level after the attack, which the voicing test compares against; n - 1 leaves at
        // least one sample when the attack fills the snippet.
        const double reference = meanSquare(mid.data(), std::min(sizes.length, n - 1), n);
        const int tauMax = (int) (sr / (onset::kLowestPitchRatio * f0));
        const int tauMin = std::max(1, (int) (sr / (onset::kHighestPitchRatio * f0)));
        // The difference function reads window + tauMax samples, so this keeps each read inside
        // the wp samples of its window.
        const int window = std::min(wp - tauMax, onset::kMaxPitchWindow);

        std::vector<double> value((size_t) q, 0.0);
        // Entries are char because tasks write neighbouring ones at the same time; a vector<bool>
        // would pack them into shared bytes.
        std::vector<char> voiced((size_t) q, 0);
        if (wp - tauMax > onset::kMinPitchTail && tauMax - 1 > tauMin)
            workers.forEach(q,
                            [&](int j, RealFFT&)
                            {
                                // Centres the window on the point's sample and shifts it inward at
                                // the snippet's ends. In the 48 kHz, 100 Hz example points 0, 1
                                // and 2 all measure the window starting at 0, and point 3 starts
                                // at 411.
                                const int start = std::clamp(j * step * sizes.hop - wp / 2, 0, n - wp);
                                const float* x = mid.data() + start;
                                const auto d = pitch::detail::cmnd(x, window, tauMax);
                                // Takes the deepest dip in the range. The search stops at tauMax -
                                // 1 and tauMin is at least 1, so both neighbours read for the
                                // parabola exist.
                                int tau = tauMin;
                                for (int t = tauMin + 1; t < tauMax; ++t)
                                    if (d[(size_t) t] < d[(size_t) tau])
                                        tau = t;
                                const double offset = pitch::detail::parabolaOffset(
                                    d[(size_t) tau - 1], d[(size_t) tau], d[(size_t) tau + 1]);
                                // Positive when the attack is sharp of f0. A minimum at the edge
                                // of the range need not be a true dip, so the offset can be large;
                                // a result that is not finite leaves the point unvoiced.
                                const double cents = 1200.0 * std::log2((sr / (tau + offset)) / f0);
                                if (!std::isfinite(cents))
                                    return;
                                value[(size_t) j] = std::clamp(cents, -onset::kMaxBendCents, onset::kMaxBendCents);
                                // A point counts only with a clear dip and at least a quarter of
                                // the held part's power; other points get their value from voiced
                                // ones below.
                                voiced[(size_t) j] = d[(size_t) tau] < onset::kVoicedDifference &&
                                                     meanSquare(x, 0, wp) >= onset::kVoicedPower * reference;
                            });

        const auto firstVoiced = std::find(voiced.begin(), voiced.end(), 1);
        if (firstVoiced == voiced.end())
            return {};
        // Unvoiced points before the first voiced one take its value; later ones repeat the point
        // before, which is already filled, so a gap of any length holds the last voiced value.
        std::vector<double> filled(value);
        const auto first = (size_t) (firstVoiced - voiced.begin());
        for (size_t j = 0; j < (size_t) q; ++j)
            if (!voiced[j])
                filled[j] = j < first ? value[first] : filled[j - 1];

        // A median of three removes single outliers: 0, 80, 5 gives 5 in the middle. Repeating the
        // end points leaves the first and last values unchanged.
        std::vector<double> smooth((size_t) q);
        for (int j = 0; j < q; ++j)
        {
            double v[3] = {filled[(size_t) std::max(j - 1, 0)], filled[(size_t) j],
                           filled[(size_t) std::min(j + 1, q - 1)]};
            std::sort(v, v + 3);
            smooth[(size_t) j] = v[1];
        }

        const int frames = sizes.frames, taper = sizes.taperFrames;
        std::vector<float> cents((size_t) frames);
        bool reachesACent = false;
        for (int i = 0; i < frames; ++i)
        {
            // Interpolates between pitch points: with step 10, frame 23 lies at 2.3 and takes 0.7
            // of point 2 and 0.3 of point 3. Past the last point the value is held.
            const double t = (double) i / step;
            const int k = std::min((int) t, q - 1);
            const int k1 = std::min(k + 1, q - 1);
            const double c = smooth[(size_t) k] + (t - k) * (smooth[(size_t) k1] - smooth[(size_t) k]);
            // u is 0 at the first taper frame and stays below 1 on the last: a taper of 4 frames
            // fades by 0, 0.15, 0.5 and 0.85.
            const double u = (double) (i - (frames - taper)) / taper;
            const float fade = u <= 0.0 ? 0.0f : u >= 1.0 ? 1.0f : (float) (0.5 - 0.5 * std::cos(kPi * u));
            cents[(size_t) i] = (float) (c * (1.0 - fade));
            // Judged after the taper, so a bend that shows only where it is faded out does not
            // count.
            reachesACent = reachesACent || std::abs(cents[(size_t) i]) >= onset::kMinBendCents;
        }
        if (!reachesACent)
            return {};
        return cents;
    }
} // namespace

OnsetSizes onsetSizesOfLength(int length, double sr)
{
    OnsetSizes s;
    s.length = std::max(length, 0);
    s.hop = std::max(1, (int) std::round(onset::kHopSeconds * sr));
    // Length over hop, rounded up: 4800 samples at hop 48 give 100 frames. An empty attack still
    // gets one frame.
    s.frames = std::max(1, (s.length - 1 + s.hop) / s.hop);
    // The taper takes at most half the frames, and at least one, so the division by it in
    // pitchBend is defined.
    s.taperFrames = std::max(1, std::min(s.frames / 2, (int) std::round(onset::kMaxTaperSeconds * sr / s.hop)));
    s.minWindow = bandpower::windowLength(onset::kMinWindowSeconds, sr);
    s.maxWindow = bandpower::windowLength(onset::kMaxWindowSeconds, sr);
    s.transform = std::max(onset::kMinTransform, powerOfTwoAtLeast(s.length));
    return s;
}

OnsetSizes onsetSizes(int attackEnd, int hop, int n, double sr)
{
    // Multiplied in 64 bits and limited to n before narrowing, so a large frame count cannot
    // overflow int.
    const long long attack = (long long) std::max(attackEnd, 0) * std::max(hop, 1);
    return onsetSizesOfLength((int) std::min(attack, (long long) std::max(n, 0)), sr);
}

// Sums mid and side power into a frame-major table, frames x bands. Each band is read at a single
// window length, short for wide bands and long for narrow ones, and all windows of a frame share
// the same centre.
BandPowers onsetBandPowers(const float* mid, const float* side, int onsetLength, int n, double sr,
                           const std::vector<double>& edges, MakeWorkers& workers)
{
    const OnsetSizes sizes = onsetSizesOfLength(std::min(onsetLength, n), sr);
    BandPowers out;
    out.bands = std::max(0, (int) edges.size() - 1);
    out.hop = sizes.hop;
    out.frames = sizes.frames;
    out.power.assign((size_t) out.frames * (size_t) out.bands, 0.0);
    const int bands = out.bands;
    if (bands < 1)
        return out;

    // Each band's window length: about four periods of its width, within the window limits.
    std::vector<int> lengthOf((size_t) bands);
    for (int b = 0; b < bands; ++b)
    {
        // The upper edge stops at Nyquist, and the floor of 1 Hz keeps the division below defined.
        // A 100 Hz wide band at 48 kHz asks for 1920 samples and gets 2048 before the limits.
        const double width = std::max(1.0, std::min(sr / 2.0, edges[(size_t) b + 1]) - edges[(size_t) b]);
        const int length = powerOfTwoAtLeast(std::ceil(onset::kWindowPeriods * sr / width));
        lengthOf[(size_t) b] = std::clamp(length, sizes.minWindow, sizes.maxWindow);
    }

    // One window length in use, with the bins it supplies. The -1 entries keep a band from being
    // counted again at another length.
    struct Window
    {
        int length = 0;
        std::vector<float> shape;
        std::vector<int> bandOfBin; // bins 0..length/2; -1 where the bin's band has another length
    };
    std::vector<Window> windows;
    // Doubling meets the bands' lengths because those are powers of two, which relies on both
    // window limits being powers of two as well.
    for (int length = sizes.minWindow; length <= sizes.maxWindow; length *= 2)
    {
        Window w;
        w.length = length;
        w.bandOfBin.assign((size_t) length / 2 + 1, -1);
        bool used = false;
        for (int k = 1; k <= length / 2; ++k)
        {
            const int b = bandHolding(k * sr / length, edges, bands);
            if (lengthOf[(size_t) b] == length)
            {
                w.bandOfBin[(size_t) k] = b;
                used = true;
            }
        }
        // A length that supplies no band is dropped, which spares two transforms per frame.
        if (!used)
            continue;
        w.shape = hanning(length);
        windows.push_back(std::move(w));
    }

    const int frames = out.frames, hop = out.hop;
    double* power = out.power.data();
    const int tasks = (frames + onset::kFramesPerTask - 1) / onset::kFramesPerTask;
    workers.forEach(tasks,
                    [&](int task, RealFFT& fft)
                    {
                        std::vector<float> x;
                        RealFFT::Spectrum spectrum;
                        const int end = std::min(frames, (task + 1) * onset::kFramesPerTask);
                        for (int i = task * onset::kFramesPerTask; i < end; ++i)
                        {
                            // A frame belongs to exactly one task, so the rows need no locking.
                            double* row = power + (size_t) i * (size_t) bands;
                            for (const auto& w : windows)
                            {
                                const int length = w.length;
                                // The window is centred on sample i * hop and cut to the snippet:
                                // frame 0 with length 1024 starts at -512 and uses only entries
                                // 512 and up.
                                const int start = i * hop - length / 2;
                                const int from = std::max(0, -start), to = std::min(length, n - start);
                                // Only the part of the window inside the snippet counts, so frames
                                // at its ends are not measured too weak. A window wholly outside
                                // has no energy and adds nothing.
                                double energy = 0.0;
                                for (int j = from; j < to; ++j)
                                    energy += (double) w.shape[(size_t) j] * w.shape[(size_t) j];
                                if (!(energy > 0.0))
                                    continue;
                                // Dividing by energy and length turns squared magnitudes of an
                                // unscaled transform into mean power; the 2 accounts for the
                                // mirrored negative frequencies.
                                const double scale = 2.0 / (energy * length);
                                // Both channels overwrite the same range from..to, so the zeros
                                // around it are set once for the two.
                                x.assign((size_t) length, 0.0f);
                                for (const float* channel : {mid, side})
                                {
                                    for (int j = from; j < to; ++j)
                                        x[(size_t) j] = channel[start + j] * w.shape[(size_t) j];
                                    fft.forward(x.data(), length, length, spectrum);
                                    for (int k = 1; k <= length / 2; ++k)
                                    {
                                        const int b = w.bandOfBin[(size_t) k];
                                        if (b >= 0)
                                            row[b] += scale * (double) std::norm(spectrum[(size_t) k]);
                                    }
                                }
                            }
                        }
                    });
    return out;
}

OnsetLoops makeOnset(MakeRun& run)
{
    const BandPowers& held = *run.powers;
    const int n = (int) run.mid.size();
    const double sr = run.sampleRate, f0 = run.workingPitchHz;
    const auto& edges = run.edges;
    const int bands = std::max(0, (int) edges.size() - 1);
    auto& workers = *run.workers;
    // The length is limited to n here, which the copies of the first sizes.length samples in step
    // 3 depend on.
    const OnsetSizes sizes = onsetSizes(run.attackEnd, held.hop, n, sr);

    OnsetLoops out;
    if (bands < 1 || sizes.length < 1)
        return out;
    out.seconds = sizes.length / sr;
    out.numFrames = sizes.frames;
    out.taperFrames = sizes.taperFrames;
    out.frameSeconds = sizes.hop / sr;
    const int frames = sizes.frames;

    // 1, 2. The attack's band powers against the held part's.
    const BandPowers attack = onsetBandPowers(run.mid.data(), run.side.data(), sizes.length, n, sr, edges, workers);
    // The reference runs from the attack's end to shortly before the snippet's end, and keeps at
    // least one frame while the attack ends inside the held frames. With 200 frames and a tail of
    // 5, attackEnd 40 gives 40..194 and attackEnd 198 gives 198 alone. With no frames ref stays 0
    // and all power goes to the gains.
    const int heldBegin = std::min(run.attackEnd, held.frames);
    const int heldEnd =
        std::min(held.frames, std::max(run.attackEnd + 1, held.frames - (int) std::ceil(onset::kHeldTailSeconds * sr /
                                                                                        std::max(held.hop, 1))));
    std::vector<double> ref((size_t) bands, 0.0);
    double strongest = 0.0;
    for (int b = 0; b < bands && heldEnd > heldBegin; ++b)
    {
        for (int f = heldBegin; f < heldEnd; ++f)
            ref[(size_t) b] += held.power[(size_t) f * (size_t) held.bands + (size_t) b];
        ref[(size_t) b] /= heldEnd - heldBegin;
        strongest = std::max(strongest, ref[(size_t) b]);
    }
    out.shape.assign((size_t) frames * (size_t) bands, 0.0f);
    out.gains.assign((size_t) frames * (size_t) bands, 0.0f);
    for (int i = 0; i < frames; ++i)
        for (int b = 0; b < bands; ++b)
        {
            const size_t cell = (size_t) i * (size_t) bands + (size_t) b;
            const double p = attack.power[cell], r = ref[(size_t) b];
            if (!(r >= onset::kAbsentBand * strongest) || !(r > 0.0))
            {
                // With too little held power to scale, the shape stays 0 and the noise gain
                // carries the whole cell.
                out.gains[cell] = (float) std::sqrt(std::max(0.0, p));
                continue;
            }
            // Shape squared times r plus gain squared makes up p. With p 1 and r 0.01 in a strong
            // band the shape is 10 and the gain about 0; in a faint band the shape stops at 4,
            // covers 0.16 and leaves a gain of 0.92.
            const float cap = r >= onset::kFaintBand * strongest ? onset::kStrongCap : onset::kFaintCap;
            const float shape = std::min((float) std::sqrt(p / r), cap);
            out.shape[cell] = shape;
            out.gains[cell] = (float) std::sqrt(std::max(0.0, p - (double) shape * shape * r));
        }

    // 3. Attack spectra: noise with the attack's magnitudes outside the harmonic peaks.
    const int m = sizes.transform;
    const int bins = m / 2 + 1;
    const auto window = hanning(sizes.length);
    const std::vector<float> attackMid(run.mid.begin(), run.mid.begin() + sizes.length);
    const std::vector<float> attackSide(run.side.begin(), run.side.begin() + sizes.length);
    RealFFT& fft = workers.fft(0);
    const Spectrum analysed[2] = {frozen::detail::windowedSpectrum(attackMid, window, m, fft),
                                  frozen::detail::windowedSpectrum(attackSide, window, m, fft)};
    const auto mask = harmonicNotches(m, sizes.length, sr, f0);
    // b only moves up because bins and edges both rise. A bin on an edge goes to the upper band,
    // and bins outside the edges fall to the first or last band.
    std::vector<int> bandOfBin((size_t) bins, 0);
    for (int k = 1, b = 0; k < bins; ++k)
    {
        while (b < bands - 1 && !(edges[(size_t) b + 1] > k * sr / m))
            ++b;
        bandOfBin[(size_t) k] = b;
    }
    std::vector<double> total((size_t) bands, 0.0), notched((size_t) bands, 0.0);
    Spectrum noise[2];
    for (int c = 0; c < 2; ++c)
    {
        auto magnitudes = frozen::detail::magnitudes(analysed[c]);
        for (int k = 1; k < bins; ++k)
        {
            // Power is summed before the mask is applied to the magnitudes below, and the mask is
            // squared because it scales amplitude.
            const auto power = (double) (magnitudes[(size_t) k] * magnitudes[(size_t) k]);
            total[(size_t) bandOfBin[(size_t) k]] += power;
            notched[(size_t) bandOfBin[(size_t) k]] += power * mask[(size_t) k] * mask[(size_t) k];
        }
        for (int k = 0; k < bins; ++k)
            magnitudes[(size_t) k] *= mask[(size_t) k];
        // Mid draws its phases before side; swapping the two would change the result for the same
        // generator state.
        noise[c] = randomPhases(magnitudes, *run.phases);
    }
    followMid(noise[1], noise[0], analysed[0], analysed[1]);

    // 4. The noise layers carry at most the attack's power outside the harmonic peaks.
    for (int b = 0; b < bands; ++b)
    {
        // A band without power gets 1, which leaves its gain alone. If the notches leave 0.2 of a
        // cell with power 1, a gain of 0.92 drops to 0.45. Without a usable pitch the share is 1
        // and nothing is lowered.
        const double share = total[(size_t) b] > 0.0 ? notched[(size_t) b] / total[(size_t) b] : 1.0;
        for (int i = 0; i < frames; ++i)
        {
            const size_t cell = (size_t) i * (size_t) bands + (size_t) b;
            const double g = out.gains[cell];
            out.gains[cell] = (float) std::sqrt(std::min(g * g, share * attack.power[cell]));
        }
    }

    // 5. Layers and recipe.
    out.bandLowHz.resize((size_t) bands);
    for (int b = 0; b < bands; ++b)
        out.bandLowHz[(size_t) b] = (float) edges[(size_t) b];
    out.length = m;
    LayerRecipe recipe;
    recipe.length = m;
    recipe.mid = std::move(noise[0]);
    recipe.side = std::move(noise[1]);
    recipe.firstBin = bandStarts(bins, 1, m, sr, edges);
    const double nyquist = sr / 2.0;
    for (int b = 0; b < bands; ++b)
    {
        const double low = edges[(size_t) b];
        // One version for a band starting in the top octave below Nyquist, and one more per octave
        // further down, up to the maximum: at 48 kHz a low edge of 13000 Hz gives 1 and 7000 Hz
        // gives 2.
        int versions = made::kMaxVersions;
        for (int v = 1; v < made::kMaxVersions; ++v)
            if (low >= nyquist / std::ldexp(1.0, v))
            {
                versions = v;
                break;
            }
        recipe.versions.push_back(versions);
    }
    recipe.powerOne = true;
    out.recipe = std::move(recipe);
    std::vector<LoopLayer> noPhaseLayers;
    // Uses out.recipe because recipe has been moved from, and comes after step 4 so that the gains
    // passed in are the capped ones.
    buildFromRecipe(out.recipe, out.layers, noPhaseLayers, workers, &out.gains);

    // 6. Pitch bend.
    if (f0 > 0.0)
        out.cents = pitchBend(run.mid, sr, f0, sizes, workers);
    // Tracks upward bends only; a bend that stays below the pitch leaves 0.
    out.maxCents = 0.0f;
    for (float c : out.cents)
        out.maxCents = std::max(out.maxCents, c);

    // Set last, so the early return above never marks the part as available.
    out.available = true;
    return out;
}
} // namespace sw
