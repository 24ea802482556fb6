/*
 * Finds how the level, stereo balance and pitch of a held sound move, and shapes one cycle of that
 * movement so that it can loop. measureMovement drives the steps in order: a grid of band powers
 * per frame, level and balance tracks taken from it, the lag at which those tracks repeat, then
 * the envelope and shares of a cycle made of whole repeats. The cycle length must be settled
 * before the pitch curve, which is fitted to it. Frames, pitch points and lags are spread over the
 * workers, each task filling its own entries of vectors sized beforehand.
 */
#include "making/MovementAnalysis.h"

#include "making/BandPowers.h"
#include "making/Pitch.h"
#include "making/SpectralFunctions.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    // Keeps logarithms and divisions away from zero, and marks the power at or below which a band
    // counts as silent for the gains.
    constexpr double kTiny = 1e-30;
    constexpr double kQuietFrame = 1e-6; // of a band's mean stereo power: the frame takes the band's mean
    // How far a frame's left share must stray from its band's mean before the balance counts as
    // moving.
    constexpr double kShareMoves = 1e-4;


    // The band powers of all frames, stored frame by frame: the entry for frame m and band b is m
    // * bands + b in each of the four vectors.
    struct Grid
    {
        int frames = 0;
        int bands = 0;
        // Both gain lists are taken from this one, so that their ratios compare powers measured
        // with the same window in every band.
        std::vector<double> totalLong; // long-window T of every band
        std::vector<double> total;     // T, each band from its own window
        std::vector<double> left;      // Lp
        std::vector<double> right;     // Rp
    };

    // Powers gathered for one band in one frame. Left is mid + side and right is mid - side, so l
    // + r = 2t: a bin with mid 3 and side 1 adds 10 to t, 16 to l and 4 to r.
    struct Sums
    {
        double t = 0.0, l = 0.0, r = 0.0;
    };

    // Step 3: per frame and band the powers of mid and side together, of left and of right.
    Grid bandGrid(const float* mid, const float* side, double sr, const std::vector<double>& edges, int hop, int nl,
                  int ns, int frames, MakeWorkers& workers)
    {
        Grid g;
        g.frames = frames;
        g.bands = (int) edges.size() - 1;
        const int B = g.bands;
        const size_t cells = (size_t) frames * (size_t) B;
        g.totalLong.assign(cells, 0.0);
        g.total.assign(cells, 0.0);
        g.left.assign(cells, 0.0);
        g.right.assign(cells, 0.0);
        const auto longWindow = hanning(nl);
        const auto shortWindow = hanning(ns);
        // The band of each FFT bin, looked up once here because it is the same for every frame.
        // Bin 0 is skipped here and in the sums, so a constant offset adds no power.
        std::vector<int> longBand((size_t) nl / 2 + 1), shortBand((size_t) ns / 2 + 1);
        for (int k = 1; k <= nl / 2; ++k)
            longBand[(size_t) k] = bandHolding(k * sr / nl, edges, B);
        for (int k = 1; k <= ns / 2; ++k)
            shortBand[(size_t) k] = bandHolding(k * sr / ns, edges, B);
        // Bands that start below the split take the long window, whose bins lie closer together;
        // the others take the short one, which follows quick changes better.
        std::vector<bool> isLow((size_t) B);
        for (int b = 0; b < B; ++b)
            isLow[(size_t) b] = edges[(size_t) b] < movement::kSplitHz;

        // Rounded up so that a last, partly filled task takes the remaining frames: 10 frames at 4
        // per task make 3 tasks, the last with 2.
        const int tasks = (frames + movement::kFramesPerTask - 1) / movement::kFramesPerTask;
        workers.forEach(tasks,
                        [&](int task, RealFFT& fft)
                        {
                            // Scratch buffers belong to the task, so tasks running side by side
                            // share nothing but the inputs and the grid, where their rows do not
                            // overlap.
                            std::vector<float> m((size_t) nl), s((size_t) nl);
                            RealFFT::Spectrum X, Y;
                            std::vector<Sums> sums((size_t) B);
                            auto transform =
                                [&](int start, int length, const std::vector<float>& w, const std::vector<int>& bandOf)
                            {
                                for (int i = 0; i < length; ++i)
                                {
                                    m[(size_t) i] = mid[start + i] * w[(size_t) i];
                                    s[(size_t) i] = side[start + i] * w[(size_t) i];
                                }
                                fft.forward(m.data(), length, length, X);
                                fft.forward(s.data(), length, length, Y);
                                std::fill(sums.begin(), sums.end(), Sums{});
                                for (int k = 1; k <= length / 2; ++k)
                                {
                                    const auto a = X[(size_t) k], c = Y[(size_t) k];
                                    const auto l = a + c, r = a - c;
                                    auto& sum = sums[(size_t) bandOf[(size_t) k]];
                                    sum.t += a.real() * a.real() + a.imag() * a.imag() +
                                             (c.real() * c.real() + c.imag() * c.imag());
                                    sum.l += l.real() * l.real() + l.imag() * l.imag();
                                    sum.r += r.real() * r.real() + r.imag() * r.imag();
                                }
                            };
                            const int first = task * movement::kFramesPerTask;
                            const int last = std::min(frames, first + movement::kFramesPerTask);
                            for (int f = first; f < last; ++f)
                            {
                                const size_t row = (size_t) f * (size_t) B;
                                // The long transform's sums must be copied into the grid before
                                // the short transform runs, since it clears and refills the same
                                // buffer.
                                transform(f * hop, nl, longWindow, longBand);
                                for (int b = 0; b < B; ++b)
                                {
                                    g.totalLong[row + (size_t) b] = sums[(size_t) b].t;
                                    if (isLow[(size_t) b])
                                    {
                                        g.total[row + (size_t) b] = sums[(size_t) b].t;
                                        g.left[row + (size_t) b] = sums[(size_t) b].l;
                                        g.right[row + (size_t) b] = sums[(size_t) b].r;
                                    }
                                }
                                // The offset puts both windows on the same centre, so low and high
                                // bands of a frame describe the same moment: with nl = 4096 and ns
                                // = 1024 the short one starts 1536 samples later, and both are
                                // centred on sample 2048.
                                transform(f * hop + (nl - ns) / 2, ns, shortWindow, shortBand);
                                for (int b = 0; b < B; ++b)
                                    if (!isLow[(size_t) b])
                                    {
                                        g.total[row + (size_t) b] = sums[(size_t) b].t;
                                        g.left[row + (size_t) b] = sums[(size_t) b].l;
                                        g.right[row + (size_t) b] = sums[(size_t) b].r;
                                    }
                            }
                        });
        return g;
    }

    // Steps 7.3 and 7.4: the first lag of a strong repeat, 0 when none. With `inner` the lag must leave
    // both neighbours inside the searched range.
    int repeatLag(const std::vector<double>& r, int minLag, int maxLag, bool inner)
    {
        // r starts at minLag, so lag k sits at index k - minLag.
        auto at = [&](int k) { return r[(size_t) (k - minLag)]; };
        // The search begins where the correlation first turns negative. Short lags correlate well
        // just because neighbouring frames are alike, and this passes over that slope. A track
        // that stays at or above zero has no repeat.
        int k0 = -1;
        for (int k = minLag; k <= maxLag; ++k)
            if (at(k) < 0.0)
            {
                k0 = k;
                break;
            }
        if (k0 < 0)
            return 0;
        double peak = at(k0);
        for (int k = k0; k <= maxLag; ++k)
            peak = std::max(peak, at(k));
        if (!(peak > movement::kMinPeak))
            return 0;
        // Starts one past minLag at the earliest because the test below reads the lag before k.
        const int start = std::max(k0, minLag + 1);
        const int end = inner ? maxLag - 1 : maxLag;
        if (start > end)
            return 0;
        // Takes the first local peak close enough to the highest one, so that the period itself
        // wins over a multiple of it that scores slightly better. With minLag = 2 and r = 0.5,
        // -0.3, 0.2, 0.9, 0.4, k0 is 3 and, if 0.9 passes both thresholds, the result is lag 5.
        for (int k = start; k <= end; ++k)
            if (at(k) >= at(k - 1) && at(k) >= movement::kPeakShare * peak && (k == maxLag || at(k) >= at(k + 1)))
                return k;
        return 0;
    }

    // Step 9: the vibrato folded into a cycle of C frames; empty when none was found.
    std::vector<float> vibrato(const float* mid, int count, double sr, double f0, int hop, int nl, int frames,
                               int cycle, double frameSeconds, int minLag, int maxLag, MakeWorkers& workers)
    {
        // Room for three periods of the lowest pitch considered, 0.7 * f0, and no less than a long
        // frame. With f0 = 100 at 48000 Hz the first term is 2058 samples.
        const int wp = std::max(nl, (int) std::ceil(3.0 * sr / (0.7 * f0)));
        if (count < wp)
            return {};
        const int step = std::max(1, (int) std::round(movement::kPitchStepSeconds / frameSeconds));
        const int q = (frames + step - 1) / step;
        // Pitch is sought between 0.7 and 1.4 times f0, which keeps octave errors out. With f0 =
        // 100 at 48000 Hz the lags run from 342 up to 685.
        const int tauMax = (int) (sr / (0.7 * f0));
        const int tauMin = std::max(1, (int) (sr / (1.4 * f0)));
        const int window = std::min(wp - tauMax, movement::kMaxPitchWindow);
        if (tauMax - 1 < tauMin || window < 1)
            return {};

        std::vector<double> raw((size_t) q);
        workers.forEach(q,
                        [&](int j, RealFFT&)
                        {
                            // Centred on the same sample as the long frame it stands for, then
                            // shifted where it would run past either end of the part. The earlier
                            // test of count against wp keeps the clamp's bounds in order.
                            const int start = std::clamp(j * step * hop + nl / 2 - wp / 2, 0, count - wp);
                            const auto d = pitch::detail::cmnd(mid + start, window, tauMax);
                            int tau = tauMin;
                            // Stopping before tauMax, with tauMin at least 1, keeps both
                            // neighbours read by the parabola within lags 0 to tauMax.
                            for (int t = tauMin + 1; t < tauMax; ++t)
                                if (d[(size_t) t] < d[(size_t) tau])
                                    tau = t;
                            const double offset =
                                pitch::detail::parabolaOffset(d[(size_t) tau - 1], d[(size_t) tau], d[(size_t) tau + 1]);
                            // Cents above f0: at 48000 Hz with f0 = 100, a refined lag of 470
                            // samples is about 102.1 Hz, or 36 cents.
                            raw[(size_t) j] = 1200.0 * std::log2((sr / (tau + offset)) / f0);
                        });

        std::vector<double> smooth((size_t) q);
        for (int j = 0; j < q; ++j)
        {
            // A median of three removes a single stray pitch point. At either end two values are
            // left, and the greater is taken.
            double v[3];
            int n = 0;
            for (int i = std::max(0, j - 1); i <= std::min(q - 1, j + 1); ++i)
                v[n++] = raw[(size_t) i];
            std::sort(v, v + n);
            smooth[(size_t) j] = n == 2 ? v[1] : v[n / 2];
        }

        std::vector<double> y((size_t) frames);
        for (int m = 0; m < frames; ++m)
        {
            // Pitch was measured every step frames, so the frames between are interpolated: with
            // step = 4, frame 6 lies halfway between points 1 and 2. Frames past the last point
            // hold its value.
            const double p = (double) m / step;
            const int k = std::min((int) p, q - 1);
            const int k1 = std::min(k + 1, q - 1);
            const double c = smooth[(size_t) k] + (p - k) * (smooth[(size_t) k1] - smooth[(size_t) k]);
            y[(size_t) m] = std::clamp(c, -movement::kMaxCents, movement::kMaxCents);
        }
        // A straight line fitted by least squares is taken off, so that a steady glide or a
        // constant detuning is not mistaken for part of the vibrato.
        double meanM = (frames - 1) / 2.0, meanC = 0.0;
        for (double c : y)
            meanC += c;
        meanC /= frames;
        double num = 0.0, den = 0.0;
        for (int m = 0; m < frames; ++m)
        {
            num += (m - meanM) * (y[(size_t) m] - meanC);
            den += (m - meanM) * (m - meanM);
        }
        const double slope = den > 0.0 ? num / den : 0.0;
        for (int m = 0; m < frames; ++m)
            y[(size_t) m] -= meanC + slope * (m - meanM);

        if (maxLag < minLag)
            return {};
        const auto r = movement::detail::lagCorrelations(y, frames, 1, minLag, maxLag, workers);
        const int k = repeatLag(r, minLag, maxLag, true);
        if (k == 0)
            return {};
        const double a = r[(size_t) (k - 1 - minLag)], b = r[(size_t) (k - minLag)], c = r[(size_t) (k + 1 - minLag)];
        // A parabola through the three correlations refines the lag to a fraction of a frame: 0.6,
        // 0.9, 0.8 give den2 = -0.4 and an offset of 0.25. Without a downward curve the whole lag
        // is kept.
        const double den2 = a - 2.0 * b + c;
        const double offset = den2 < 0.0 ? std::clamp(0.5 * (a - c) / den2, -0.5, 0.5) : 0.0;
        const double pv = k + offset;
        if (pv < 2.0)
            return {};

        const int n = std::max(2, (int) std::round(pv));
        // Just the frames of whole periods are folded, so no part of the vibrato weighs more
        // through a cut-off period: 100 frames with pv = 30.4 hold 3 periods, or 91 frames.
        const int used = (int) (std::floor(frames / pv) * pv);
        double mu = 0.0;
        for (int m = 0; m < used; ++m)
            mu += y[(size_t) m];
        mu /= std::max(1, used);
        auto place = [&](double phase, int& i, int& i1, double& f)
        {
            // Maps a phase counted in periods to two neighbouring table points and the fraction
            // between them, wrapping at the end: with n = 8, phase 1.45 gives i = 3, i1 = 4 and f
            // = 0.6.
            const double phi = (phase - std::floor(phase)) * n;
            i = ((int) phi) % n;
            i1 = (i + 1) % n;
            f = phi - std::floor(phi);
        };
        // Each frame is shared between its two nearest points by distance, and the collected
        // weights turn the sums into averages. This lets a period of fractional length fill a
        // table of whole length.
        std::vector<double> sum((size_t) n, 0.0), weight((size_t) n, 0.0);
        for (int m = 0; m < used; ++m)
        {
            int i, i1;
            double f;
            place(m / pv, i, i1, f);
            sum[(size_t) i] += (1.0 - f) * (y[(size_t) m] - mu);
            weight[(size_t) i] += 1.0 - f;
            sum[(size_t) i1] += f * (y[(size_t) m] - mu);
            weight[(size_t) i1] += f;
        }
        std::vector<double> avg((size_t) n);
        double depth = 0.0;
        for (int i = 0; i < n; ++i)
        {
            avg[(size_t) i] = sum[(size_t) i] / std::max(weight[(size_t) i], 1e-9);
            depth = std::max(depth, std::abs(avg[(size_t) i]));
        }
        auto model = [&](double phase)
        {
            int i, i1;
            double f;
            place(phase, i, i1, f);
            return (1.0 - f) * avg[(size_t) i] + f * avg[(size_t) i1];
        };
        double var = 0.0, fit = 0.0;
        for (int m = 0; m < used; ++m)
        {
            var += (y[(size_t) m] - mu) * (y[(size_t) m] - mu);
            const double v = model(m / pv);
            fit += v * v;
        }
        // fit / var is the folded curve's power against the track's own. It is low when successive
        // periods disagree and cancel out, and then no vibrato is reported, nor when the depth is
        // too small.
        if (!(var > 0.0) || depth < movement::kMinVibratoCents || fit / var < movement::kMinVibratoFit)
            return {};

        // The rate is bent slightly so that whole periods fill the cycle and its end meets its
        // start: a cycle of 100 frames with pv = 12.3 gets 8 periods of 12.5 frames.
        const int periods = std::max(1, (int) std::round(cycle / pv));
        std::vector<float> cents((size_t) cycle);
        for (int j = 0; j < cycle; ++j)
            cents[(size_t) j] = (float) model((double) j * periods / cycle);
        return cents;
    }
} // namespace

namespace movement::detail
{
    // Normalised correlation of the signals with themselves for each lag, pooled over the width
    // values of a frame; entry 0 belongs to minLag. An exact repeat gives 1. Lags must not exceed
    // frames, or the energy lookups leave their ranges.
    std::vector<double> lagCorrelations(const std::vector<double>& signals, int frames, int width, int minLag,
                                        int maxLag, MakeWorkers& workers)
    {
        if (maxLag < minLag)
            return {};
        // prefix[t]: energy of frames 0..t-1; suffix[t]: energy of frames t..frames-1. Both are plain
        // running sums, so an all-zero stretch gives exactly 0.
        std::vector<double> prefix((size_t) frames + 1, 0.0), suffix((size_t) frames + 1, 0.0);
        std::vector<double> energy((size_t) frames, 0.0);
        for (int t = 0; t < frames; ++t)
            for (int j = 0; j < width; ++j)
                energy[(size_t) t] += signals[(size_t) t * width + j] * signals[(size_t) t * width + j];
        for (int t = 0; t < frames; ++t)
            prefix[(size_t) t + 1] = prefix[(size_t) t] + energy[(size_t) t];
        for (int t = frames - 1; t >= 0; --t)
            suffix[(size_t) t] = suffix[(size_t) t + 1] + energy[(size_t) t];

        std::vector<double> r((size_t) (maxLag - minLag + 1), 0.0);
        workers.forEach(maxLag - minLag + 1,
                        [&](int task, RealFFT&)
                        {
                            const int k = minLag + task;
                            // The energies of exactly the two stretches compared: with 10 frames
                            // and k = 3 these are frames 0 to 6 and 3 to 9. A silent stretch
                            // leaves the entry at 0 and avoids dividing by zero.
                            const double e1 = prefix[(size_t) (frames - k)];
                            const double e2 = suffix[(size_t) k];
                            if (e1 == 0.0 || e2 == 0.0)
                                return;
                            const double* a = signals.data();
                            const double* b = signals.data() + (size_t) k * width;
                            const size_t n = (size_t) (frames - k) * width;
                            double dot = 0.0;
                            for (size_t i = 0; i < n; ++i)
                                dot += a[i] * b[i];
                            r[(size_t) task] = dot / std::sqrt(e1 * e2);
                        });
        return r;
    }
} // namespace movement::detail

// mid and side must both hold count samples, and edges the B + 1 borders of B bands. An input too
// short for three frames returns a still, one-frame movement whose two gain lists are empty.
Movement measureMovement(const float* mid, const float* side, int count, double sr, const std::vector<double>& edges,
                         double f0, MakeWorkers& workers)
{
    const int B = std::max(0, (int) edges.size() - 1);
    const int hop = std::max(1, (int) std::round(movement::kFrameSeconds * sr));
    const int nl = bandpower::windowLength(movement::kLongWindowSeconds, sr);
    const int ns = bandpower::windowLength(movement::kShortWindowSeconds, sr);

    Movement mv;
    mv.frameSeconds = hop / sr;
    mv.envelope.assign((size_t) B, 1.0f);
    if (B < 1 || count < nl + 2 * hop)
        return mv;

    // 2, 3. Frames and their band powers.
    const int M = (count - nl) / hop + 1;
    const Grid g = bandGrid(mid, side, sr, edges, hop, nl, ns, M, workers);
    auto cell = [B](int m, int b) { return (size_t) m * (size_t) B + (size_t) b; };

    // 4. Static band gains: plain against Hann-weighted mean power.
    std::vector<double> weightedMean((size_t) B, 0.0);
    {
        std::vector<double> w((size_t) M);
        double wSum = 0.0;
        for (int m = 0; m < M; ++m)
        {
            // The Hann curve over the whole part, read at the frame's centre and squared because
            // it weights powers. A band that is loudest mid-part has a weighted mean above its
            // plain mean and so a gain below 1.
            const double h = 0.5 - 0.5 * std::cos(kTwoPi * (m * hop + nl / 2) / (std::max(count, 2) - 1));
            w[(size_t) m] = h * h;
            wSum += w[(size_t) m];
        }
        mv.staticBandGains.assign((size_t) B, 1.0);
        for (int b = 0; b < B; ++b)
        {
            double weighted = 0.0, plain = 0.0;
            for (int m = 0; m < M; ++m)
            {
                weighted += w[(size_t) m] * g.totalLong[cell(m, b)];
                plain += g.totalLong[cell(m, b)];
            }
            weightedMean[(size_t) b] = weighted / std::max(wSum, kTiny);
            plain /= M;
            if (plain > kTiny && weightedMean[(size_t) b] > kTiny)
                mv.staticBandGains[(size_t) b] = plain / weightedMean[(size_t) b];
        }
        mv.movingBandGains = mv.staticBandGains;
    }

    // 5. Level tracks of the active bands.
    std::vector<double> meanT((size_t) B, 0.0);
    double loudest = 0.0;
    for (int b = 0; b < B; ++b)
    {
        for (int m = 0; m < M; ++m)
            meanT[(size_t) b] += g.total[cell(m, b)];
        meanT[(size_t) b] /= M;
        loudest = std::max(loudest, meanT[(size_t) b]);
    }
    std::vector<int> active;
    // The strict comparison leaves no band active when all are silent, and the period search is
    // then skipped.
    for (int b = 0; b < B; ++b)
        if (meanT[(size_t) b] > movement::kActiveBand * loudest)
            active.push_back(b);
    std::vector<double> x((size_t) M * B, 0.0);
    // Half the logarithm of a power ratio is the logarithm of an amplitude ratio: four times the
    // mean power gives 0.69, which exp later turns into 2.
    for (int b : active)
        for (int m = 0; m < M; ++m)
            x[cell(m, b)] = 0.5 * std::log((g.total[cell(m, b)] + kTiny) / (meanT[(size_t) b] + kTiny));

    // 6. Stereo balance.
    std::vector<double> share((size_t) M * B, -1.0), balance((size_t) M * B, 0.0);
    bool balanceMoves = false;
    for (int b : active)
    {
        double A = 0.0, R = 0.0;
        for (int m = 0; m < M; ++m)
        {
            A += g.left[cell(m, b)];
            R += g.right[cell(m, b)];
        }
        // Bands passed over here or not active keep share -1 in every frame, which step 8 relies
        // on when it looks at frame 0 alone.
        if (!(A + R > 0.0))
            continue;
        const double meanShare = A / (A + R);
        const double meanBalance = 0.5 * std::log((A + kTiny) / (R + kTiny));
        // The share of a nearly silent frame is mostly chance; without this limit it could swing
        // widely and make a still balance look moving.
        const double quiet = kQuietFrame * (A + R) / M;
        for (int m = 0; m < M; ++m)
        {
            const double lp = g.left[cell(m, b)], rp = g.right[cell(m, b)];
            if (lp + rp > quiet)
            {
                share[cell(m, b)] = lp / (lp + rp);
                balance[cell(m, b)] = 0.5 * std::log((lp + kTiny) / (rp + kTiny));
            }
            else
            {
                share[cell(m, b)] = meanShare;
                balance[cell(m, b)] = meanBalance;
            }
            if (std::abs(share[cell(m, b)] - meanShare) > kShareMoves)
                balanceMoves = true;
        }
    }

    // 7. Movement period over the level (and moving balance) tracks, each with its mean removed.
    const int minLag = std::max(2, (int) std::round(movement::kMinLagSeconds / mv.frameSeconds));
    // At most half the span, so that any period found fits at least twice into the M - 1 frames
    // available for the cycle.
    const int maxLag = (M - 1) / 2;
    int period = 0;
    if (!active.empty() && maxLag >= minLag)
    {
        const int tracks = (int) active.size();
        // Level tracks fill the first columns and balance tracks the next, so both have a say in
        // one common period. A still balance is left out.
        const int width = balanceMoves ? 2 * tracks : tracks;
        std::vector<double> signals((size_t) M * width);
        auto fill = [&](const std::vector<double>& source, int column0)
        {
            for (int j = 0; j < tracks; ++j)
            {
                const int b = active[(size_t) j];
                double mean = 0.0;
                for (int m = 0; m < M; ++m)
                    mean += source[cell(m, b)];
                mean /= M;
                for (int m = 0; m < M; ++m)
                    signals[(size_t) m * width + column0 + j] = source[cell(m, b)] - mean;
            }
        };
        fill(x, 0);
        if (balanceMoves)
            fill(balance, tracks);
        const auto r = movement::detail::lagCorrelations(signals, M, width, minLag, maxLag, workers);
        period = repeatLag(r, minLag, maxLag, false);
    }
    // One frame is held back because the drift removal reads frame C, the one just after the
    // cycle. With a period, C is cut to whole repeats: M = 101 and period 30 give 90.
    int C = M - 1;
    if (period > 0)
    {
        mv.rateHz = 1.0 / (mv.frameSeconds * period);
        C = ((M - 1) / period) * period;
    }

    // 8. The cycle envelope, its drift removed so that its last frame leads back into its first.
    if (C >= 1)
    {
        for (int b = 0; b < B; ++b)
        {
            double mean = 0.0;
            for (int m = 0; m < C; ++m)
                mean += g.totalLong[cell(m, b)];
            mean /= C;
            // The cycle's mean replaces the mean over all frames, while the weighted mean still
            // covers the whole part.
            mv.movingBandGains[(size_t) b] =
                mean > kTiny && weightedMean[(size_t) b] > kTiny ? mean / weightedMean[(size_t) b] : 1.0;
        }
        mv.numFrames = C;
        mv.envelope.assign((size_t) C * B, 1.0f);
        std::vector<double> e((size_t) C);
        for (int b : active)
        {
            // Spreads the difference between frame C and frame 0 evenly over the cycle, so that
            // frame C would land on frame 0's level: a rise from 0.1 to 0.3 over 100 frames gives
            // a slope of -0.002 per frame.
            const double slope = -(x[cell(C, b)] - x[cell(0, b)]) / C;
            double meanSquare = 0.0;
            for (int m = 0; m < C; ++m)
            {
                e[(size_t) m] = std::exp(x[cell(m, b)] + slope * m);
                meanSquare += e[(size_t) m] * e[(size_t) m];
            }
            // Scales the band to a mean square of 1, so the envelope carries the movement and not
            // the level. The cap comes afterwards, so a capped band ends slightly below 1.
            const double norm = 1.0 / std::sqrt(std::max(meanSquare / C, kTiny));
            for (int m = 0; m < C; ++m)
                mv.envelope[cell(m, b)] = (float) std::min(e[(size_t) m] * norm, (double) movement::kMaxEnvelope);
        }
        if (balanceMoves)
        {
            mv.leftShare.assign((size_t) C * B, -1.0f);
            for (int b = 0; b < B; ++b)
            {
                if (share[cell(0, b)] < 0.0)
                    continue;
                // The same drift removal as for the levels; the added slope can push a share
                // outside 0 to 1, hence the clamp.
                const double slope = -(share[cell(C, b)] - share[cell(0, b)]) / C;
                for (int m = 0; m < C; ++m)
                    mv.leftShare[cell(m, b)] = (float) std::clamp(share[cell(m, b)] + slope * m, 0.0, 1.0);
            }
        }

        // 9. Vibrato folded into the cycle.
        if (f0 > 0.0)
            mv.pitchCents = vibrato(mid, count, sr, f0, hop, nl, M, C, mv.frameSeconds, minLag, maxLag, workers);
    }
    return mv;
}
} // namespace sw
