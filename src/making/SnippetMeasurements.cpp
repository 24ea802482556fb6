/*
 * Measures a sound from its samples and from band powers per frame: how long it really sounds,
 * where it is steady, where its attack ends, how harmonic it is and how its tone changes after the
 * attack. frameLevels gives one power per frame, soundingFrames turns these into flags, and the
 * flags steer both soundingLength and the window search in findSteadyAndAttack. trebleLossDb and
 * measureToneChange take a frame index that splits attack from held part and compare the two
 * sides. Frame ranges are half-open, and a frame index times the hop gives samples. Nothing is
 * kept between calls; results are returned or written into the LoopSet passed in.
 */
#include "making/SnippetMeasurements.h"

#include "making/Pitch.h"
#include "making/SpectralFunctions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sw
{
namespace
{
    constexpr double kNoScore = 1e9;
    constexpr double kCountedBand = 1e-5; // of the peak: a band counts in a level comparison
    constexpr double kLevelFloor = 1e-6;  // of the peak: added before taking a level

    // The powers lie frame after frame, with p.bands values each. Neither index is checked.
    double powerAt(const BandPowers& p, int f, int b)
    {
        return p.power[(size_t) f * (size_t) p.bands + (size_t) b];
    }

    // Mean power per band over the frames of [from, to) that `use` accepts; zeros when it accepts none.
    template <typename Use> std::vector<double> meanPowersOf(const BandPowers& p, int from, int to, Use use)
    {
        std::vector<double> mean((size_t) p.bands, 0.0);
        int count = 0;
        for (int f = from; f < to; ++f)
        {
            if (!use(f))
                continue;
            for (int b = 0; b < p.bands; ++b)
                mean[(size_t) b] += powerAt(p, f, b);
            ++count;
        }
        if (count == 0)
            return mean;
        for (auto& m : mean)
            m /= count;
        return mean;
    }

    // Mean power per band over frames [from, to); zeros for an empty range.
    std::vector<double> meanPowers(const BandPowers& p, int from, int to)
    {
        return meanPowersOf(p, from, to, [](int) { return true; });
    }

    // Starts from 0, so an empty or all-zero spectrum gives 0; callers test for that before they
    // use the peak as a scale.
    double largest(const std::vector<double>& v)
    {
        double m = 0.0;
        for (double x : v)
            m = std::max(m, x);
        return m;
    }

    // The root mean square of the drifts (dB over the window) of the bands' level tracks.
    double driftScore(const BandPowers& p, int start, int w)
    {
        const auto mean = meanPowers(p, start, start + w);
        const double peak = largest(mean);
        // A silent window gets the worst score, so that its perfectly flat level cannot win as the
        // steadiest.
        if (!(peak > 0.0))
            return kNoScore;
        // Least-squares line through the band's levels, with the frame index centred on c. The
        // denominator depends only on w, so it is worked out once for all bands.
        const double c = (w - 1) / 2.0;
        double den = 0.0;
        for (int i = 0; i < w; ++i)
            den += (i - c) * (i - c);
        std::vector<double> v((size_t) w);
        double sumSquares = 0.0;
        int counted = 0;
        for (int b = 0; b < p.bands; ++b)
        {
            if (mean[(size_t) b] < kCountedBand * peak)
                continue;
            double vMean = 0.0;
            for (int i = 0; i < w; ++i)
            {
                // The floor keeps the logarithm finite for an empty band and limits how far down a
                // nearly silent frame can pull the line.
                v[(size_t) i] = 10.0 * std::log10(powerAt(p, start + i, b) + kLevelFloor * peak);
                vMean += v[(size_t) i];
            }
            vMean /= w;
            double num = 0.0;
            for (int i = 0; i < w; ++i)
                num += (i - c) * (v[(size_t) i] - vMean);
            const double slope = den > 0.0 ? num / den : 0.0;
            // Slope per frame times the w - 1 steps gives the change across the window: 0.1 dB a
            // frame over 21 frames is 2 dB. Squaring makes rising and falling bands count alike.
            const double drift = slope * (w - 1);
            sumSquares += drift * drift;
            ++counted;
        }
        return counted > 0 ? std::sqrt(sumSquares / counted) : kNoScore;
    }

    // Level distance in dB (rms over the counted bands) of frame f from the reference spectrum.
    double distance(const BandPowers& p, int f, const std::vector<double>& ref, double pk)
    {
        double sum = 0.0;
        int counted = 0;
        for (int b = 0; b < p.bands; ++b)
        {
            const double x = powerAt(p, f, b);
            // A band is passed over only when it is weak on both sides; one that is strong in just
            // one of them is the very difference to be measured.
            if (ref[(size_t) b] < kCountedBand * pk && x < kCountedBand * pk)
                continue;
            // With pk = 1, a power of 0.01 against a reference of 0.1 gives about -10 dB.
            const double d = 10.0 * std::log10((x + kLevelFloor * pk) / (ref[(size_t) b] + kLevelFloor * pk));
            sum += d * d;
            ++counted;
        }
        return counted > 0 ? std::sqrt(sum / counted) : 0.0;
    }

    // The hand-set end in frames, clamped in double before it becomes an int.
    int handSetEnd(double seconds, double sr, int hop, int maxEnd)
    {
        const double frames = seconds * sr / hop;
        const double clamped = std::clamp(frames, 0.0, (double) maxEnd); // NaN was excluded by the caller
        return (int) std::round(clamped);
    }

    // Median over frames of the treble power's share of the total, in dB. edges[b] is the lower
    // edge of band b, so a band that straddles kTrebleHz does not count as treble. `defined` is
    // false when no frame qualifies, and the returned 0 then means nothing.
    double medianTrebleShare(const BandPowers& p, int from, int to, const std::vector<double>& edges, double framePeak,
                             bool& defined)
    {
        std::vector<double> values;
        for (int f = from; f < to; ++f)
        {
            double total = 0.0, treble = 0.0;
            for (int b = 0; b < p.bands; ++b)
            {
                total += powerAt(p, f, b);
                if (edges[(size_t) b] >= measure::kTrebleHz)
                    treble += powerAt(p, f, b);
            }
            // Frames 60 dB or more below the loudest would add the share of mere noise, and a
            // frame without treble has no logarithm.
            if (total > 1e-6 * framePeak && treble > 0.0)
                values.push_back(10.0 * std::log10(treble / total));
        }
        defined = !values.empty();
        if (!defined)
            return 0.0;
        std::sort(values.begin(), values.end());
        // For an even count this is the upper of the two middle values: of four, the third
        // smallest.
        return values[values.size() / 2];
    }
} // namespace

// Level of a frame is the variance of its samples, summed over at most two channels; it is a
// power, not decibels. Taking the mean out per frame keeps a constant offset from counting as
// sound. Frames that start past the end of the buffer stay 0.
std::vector<double> frameLevels(const juce::AudioBuffer<float>& buffer, int hop, int frames)
{
    hop = std::max(1, hop);
    const int n = buffer.getNumSamples();
    const int channels = std::min(2, buffer.getNumChannels());
    std::vector<double> levels((size_t) std::max(0, frames), 0.0);
    for (int f = 0; f < frames; ++f)
    {
        // The product is formed in long long because frame times hop can exceed int.
        const int from = (int) std::min<long long>((long long) f * hop, n);
        const int to = std::min(from + hop, n);
        if (to <= from)
            break;
        double level = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = buffer.getReadPointer(ch);
            double sum = 0.0;
            for (int i = from; i < to; ++i)
                sum += x[i];
            // Divides by the samples really present, since the last frame may be shorter than hop.
            const double mean = sum / (to - from); // exact for a constant stretch, so its level is 0
            double power = 0.0;
            for (int i = from; i < to; ++i)
                power += (x[i] - mean) * (x[i] - mean);
            level += power / (to - from);
        }
        levels[(size_t) f] = level;
    }
    return levels;
}

namespace
{
    double meanLevel(const std::vector<double>& levels, int from, int to)
    {
        double sum = 0.0;
        for (int f = from; f < to; ++f)
            sum += levels[(size_t) f];
        return to > from ? sum / (to - from) : 0.0;
    }
} // namespace

// Flags frames above a share of the mean level. The strict comparison leaves a wholly silent sound
// without a single flag.
std::vector<char> soundingFrames(const std::vector<double>& levels)
{
    const int frames = (int) levels.size();
    const double quiet = measure::kQuietShare * meanLevel(levels, 0, frames);
    std::vector<char> sounds((size_t) frames, 0);
    for (int f = 0; f < frames; ++f)
        sounds[(size_t) f] = levels[(size_t) f] > quiet ? 1 : 0;
    return sounds;
}

// Returns the length in samples up to the end of the stretch with the most summed power; what
// follows it is left out. Quiet runs shorter than gapFrames do not split a stretch. With gapFrames
// 3, the flags 1 1 0 1 0 0 0 1 form two stretches that end at frames 4 and 8; if the first has
// more power and hop is 512, the result is 2048.
int soundingLength(const std::vector<double>& levels, const std::vector<char>& sounds, int hop, int n, int minKeep,
                   int gapFrames)
{
    const int frames = std::min((int) levels.size(), (int) sounds.size());
    gapFrames = std::max(1, gapFrames);
    double most = -1.0;
    int keptEnd = 0; // frames
    int f = 0;
    while (f < frames)
    {
        while (f < frames && !sounds[(size_t) f])
            ++f;
        if (f >= frames)
            break;
        // One stretch: from a frame that sounds until gapFrames frames in a row do not.
        double level = 0.0;
        // `end` moves only on sounding frames, so the quiet run that closes a stretch is not part
        // of the length.
        int end = f + 1, quietRun = 0;
        for (; f < frames; ++f)
        {
            if (sounds[(size_t) f])
            {
                end = f + 1;
                quietRun = 0;
            }
            else if (++quietRun >= gapFrames)
                break;
            level += levels[(size_t) f];
        }
        // Strictly greater, so the earlier of two equal stretches is kept. Starting `most` at -1
        // lets even a stretch of zero power be taken.
        if (level > most)
        {
            most = level;
            keptEnd = end;
        }
    }
    const long long end = (long long) keptEnd * std::max(1, hop);
    // When nothing sounds keptEnd is 0 and the lower bound decides. Taking the smaller of n and
    // minKeep keeps that bound from passing n, which std::clamp requires.
    return (int) std::clamp<long long>(end, std::min(n, minKeep), n);
}

// Tells whether at least half of the frames from `from` on are quiet. The yardstick is the loudest
// frame of the whole sound, not the mean that soundingFrames uses.
bool mostlyQuiet(const std::vector<double>& levels, int from)
{
    double loudest = 0.0;
    for (double l : levels)
        loudest = std::max(loudest, l);
    int quiet = 0, count = 0;
    for (int f = std::max(0, from); f < (int) levels.size(); ++f, ++count)
        if (!(levels[(size_t) f] > measure::kQuietShare * loudest))
            ++quiet;
    // An empty range gives 0 >= 0 and so counts as quiet.
    return 2 * quiet >= count;
}

// Finds the steady range first, because the attack is then defined as the part whose spectrum
// differs from it. A sound that is too short skips both searches and keeps the default result, but
// an attack end set by hand is still applied. `levels` may be left empty; every frame then counts
// as sounding.
SteadyAndAttack findSteadyAndAttack(const BandPowers& p, int n, double sr, double attackEndByHand,
                                    const std::vector<double>& levels)
{
    SteadyAndAttack r;
    const int h = std::max(1, p.hop);
    const int F = p.frames;
    // Samples that must remain after the attack end: half the sound, but no more than a fixed
    // time.
    const int halfCap = std::min(n / 2, (int) (measure::kHalfCapSeconds * sr));
    const int minAttack = (int) (measure::kMinAttackSeconds * sr);
    // The last frames are kept out of the searches, so a closing fade is not taken for drift.
    const int L = std::max(2, F - (int) std::ceil(measure::kTailSeconds * sr / h));

    if (n >= (int) (measure::kMinSearchSeconds * sr) && F >= measure::kMinSearchFrames && p.bands > 0)
    {
        // 1. Steady window search.
        const int a = (int) std::round(std::min(measure::kSteadyWindowSeconds * sr, (double) (n / 2)) / h);
        const int b = (n / 4) / h;
        const int m = std::max(a, b);
        // The window is the longer of a fixed time (at most half the sound) and a quarter of the
        // sound. It has at least 2 frames, as a slope needs two points.
        const int W = m < 2 ? 2 : std::min(L, m);
        // Neighbouring candidates overlap by about seven eighths: a window of 40 frames moves by
        // 5.
        const int step = std::max(1, W / 8);
        // Windows that are mostly silence are no candidates, unless every window is; such a window is
        // never steady, however little its few sounding frames drift.
        const bool judged = (int) levels.size() >= F;
        std::vector<char> soundsAt(judged ? soundingFrames(levels) : std::vector<char>());
        std::vector<int> soundingBefore((size_t) F + 1, 0); // frames that sound in [0, f)
        for (int f = 0; f < F; ++f)
            soundingBefore[(size_t) f + 1] = soundingBefore[(size_t) f] + (judged && soundsAt[(size_t) f] ? 1 : 0);
        // Counts sounding frames in any range by one subtraction. Flags 1 0 1 give the running
        // counts 0 1 1 2, so the range [1, 3) holds 2 - 1 = 1.
        auto soundingIn = [&](int from, int to)
        {
            to = std::clamp(to, 0, F);
            from = std::clamp(from, 0, to);
            return judged ? soundingBefore[(size_t) to] - soundingBefore[(size_t) from] : to - from;
        };
        auto sounds = [&](int start)
        {
            const int to = std::min(start + W, F);
            return 2 * soundingIn(start, to) > to - start;
        };
        bool anySounds = false;
        for (int start = 0; !anySounds && (start == 0 || start + W <= L); start += step)
            anySounds = sounds(start);
        int bestStart = -1;
        double best = kNoScore;
        for (int start = 0; start == 0 || start + W <= L; start += step)
        {
            if (anySounds && !sounds(start))
                continue;
            const double score = driftScore(p, start, W);
            // The first candidate is taken whatever its score, so bestStart is set even if all of
            // them return kNoScore.
            if (bestStart < 0 || score < best)
            {
                best = score;
                bestStart = start;
            }
        }
        if (best <= measure::kSteadyDriftDb && anySounds)
        {
            r.steadyFound = true;
            r.steadyBegin = bestStart;
            r.steadyEnd = bestStart + W;
        }
        else
        {
            // No steady window: fall back to the third quarter of the sound. With n = 48000 and h
            // = 512 this is frames 46 to 70. steadyFound stays false, which later keeps `settled`
            // false too.
            const int q = (n / 2) / h;
            const int threeQuarters = (int) (0.75 * n) / h;
            r.steadyBegin = q;
            r.steadyEnd = threeQuarters > q ? std::min(L, threeQuarters) : q + 1;
            // Mostly silence there: the range of the same length where the most frames sound, the
            // nearest to it of equals.
            const int length = r.steadyEnd - r.steadyBegin;
            if (judged && 2 * soundingIn(r.steadyBegin, r.steadyEnd) <= length)
            {
                int bestBegin = r.steadyBegin, most = soundingIn(r.steadyBegin, r.steadyEnd);
                // The upper bound is never below length, so begin = 0 is tried even when the range
                // is longer than L.
                for (int begin = 0; begin + length <= std::max(L, length); ++begin)
                {
                    const int count = soundingIn(begin, begin + length);
                    if (count > most ||
                        (count == most && std::abs(begin - r.steadyBegin) < std::abs(bestBegin - r.steadyBegin)))
                    {
                        most = count;
                        bestBegin = begin;
                    }
                }
                r.steadyBegin = bestBegin;
                r.steadyEnd = bestBegin + length;
            }
        }

        // 2. Attack end search, against the frames of the steady part that sound.
        const int steadyTo = std::min(r.steadyEnd, F);
        // If no frame of the steady part sounds, all of them are accepted; otherwise the reference
        // would be all zeros and the attack search would be skipped.
        const bool anySteadySounds = soundingIn(r.steadyBegin, steadyTo) > 0;
        auto inReference = [&](int f) { return !judged || !anySteadySounds || soundsAt[(size_t) f] != 0; };
        const auto ref = meanPowersOf(p, r.steadyBegin, steadyTo, inReference);
        const double pk = largest(ref);
        // The search ends where the steady part begins, or earlier if the part left after it would
        // be shorter than halfCap.
        const int E = std::min(r.steadyBegin, (n - halfCap) / h);
        if (pk > 0.0 && (long long) E * h >= minAttack)
        {
            std::vector<double> spread;
            for (int f = r.steadyBegin; f < steadyTo; ++f)
                if (inReference(f))
                    spread.push_back(distance(p, f, ref, pk));
            std::sort(spread.begin(), spread.end());
            // The steady part's own scatter sets the yardstick, so a restless sound needs a larger
            // difference to count as attack. With 25 distances the index is 24 x 0.95 = 22.8, cut
            // to 22.
            const double p95 = spread.empty() ? 0.0 : spread[(size_t) ((spread.size() - 1) * 0.95)];

            double largestDistance = 0.0;
            int last = -1;
            for (int f = 0; f < E; ++f)
            {
                const double d = distance(p, f, ref, pk);
                largestDistance = std::max(largestDistance, d);
                // Keeps the last frame that stands out, not the first return to normal, so a brief
                // dip within the attack does not end it.
                if (d > p95 + measure::kAttackAboveDb)
                    last = f;
            }
            // Two thresholds: some frame must exceed this one for there to be an attack at all,
            // while the one above only marks how far it reaches.
            if (largestDistance > p95 + measure::kAttackPeakDb)
            {
                const int e0 = last + 1;
                // When the last frame searched still stands out, e0 equals E: the sound had not
                // settled within the range.
                r.settled = e0 < E && r.steadyFound;
                const int tail = std::max(1, (int) std::round(measure::kRefineSeconds * sr / h));
                // Staying `tail` frames short of L gives every candidate a full near part, so the
                // divisions by tail and by L - c below are right and never by 0.
                const int u = std::min(L - tail, std::max(e0, (n - halfCap) / h));
                int end = e0;
                if (u >= e0)
                {
                    // Suffix sums per band over [c, L) and prefix sums for the near part.
                    const int B = p.bands;
                    // With these running sums each candidate costs one pass over the bands,
                    // however many frames its means cover.
                    std::vector<double> suffix((size_t) (L + 1) * B, 0.0), prefix((size_t) (L + 1) * B, 0.0);
                    for (int f = L - 1; f >= 0; --f)
                        for (int bb = 0; bb < B; ++bb)
                            suffix[(size_t) f * B + bb] = suffix[(size_t) (f + 1) * B + bb] + powerAt(p, f, bb);
                    for (int f = 0; f < L; ++f)
                        for (int bb = 0; bb < B; ++bb)
                            prefix[(size_t) (f + 1) * B + bb] = prefix[(size_t) f * B + bb] + powerAt(p, f, bb);
                    std::vector<double> rest((size_t) B), near((size_t) B);
                    double bestD = std::numeric_limits<double>::infinity();
                    int bestC = e0;
                    bool found = false;
                    // Moves the end later until the frames just after it sound like everything
                    // from there to L. The first candidate within kRefineDb wins; if there is
                    // none, the closest match is used.
                    for (int c = e0; c <= u; ++c)
                    {
                        const int nearEnd = std::min(c + tail, L);
                        for (int bb = 0; bb < B; ++bb)
                        {
                            rest[(size_t) bb] = suffix[(size_t) c * B + bb] / (L - c);
                            near[(size_t) bb] =
                                (prefix[(size_t) nearEnd * B + bb] - prefix[(size_t) c * B + bb]) / tail;
                        }
                        const double pr = largest(rest);
                        double d = 0.0;
                        if (pr > 0.0)
                        {
                            double sum = 0.0;
                            int counted = 0;
                            for (int bb = 0; bb < B; ++bb)
                            {
                                if (rest[(size_t) bb] < kCountedBand * pr)
                                    continue;
                                const double x = 10.0 * std::log10((near[(size_t) bb] + kLevelFloor * pr) /
                                                                   (rest[(size_t) bb] + kLevelFloor * pr));
                                sum += x * x;
                                ++counted;
                            }
                            d = counted > 0 ? std::sqrt(sum / counted) : 0.0;
                        }
                        if (d <= measure::kRefineDb)
                        {
                            end = c;
                            found = true;
                            break;
                        }
                        if (d < bestD)
                        {
                            bestD = d;
                            bestC = c;
                        }
                    }
                    if (!found)
                        end = bestC;
                }
                // An attack shorter than minAttack is reported as none.
                r.attackEnd = (long long) end * h < minAttack ? 0 : end;
            }
        }
    }

    // 3. Attack end set by hand.
    if (attackEndByHand >= 0.0)
    {
        // Replaces the searched end but leaves the steady range alone. The same cap applies, so at
        // least halfCap samples remain after it. A negative or NaN time fails the test above and
        // means nothing was set.
        const int e = handSetEnd(attackEndByHand, sr, h, std::max(0, (n - halfCap) / h));
        r.attackEnd = (long long) e * h < minAttack ? 0 : e;
        r.settled = true;
    }
    return r;
}

// Percentage of the power that lies close to whole multiples of hz. Returns 0 for silence, for an
// empty input and for an hz that is not between 0 and the limit below half the sample rate.
double harmonicPercent(const float* mid, int count, double sr, double hz, RealFFT& fft)
{
    if (count < 1)
        return 0.0;
    int M = measure::kMinShareFft;
    while (M < count)
        M <<= 1;
    // The window tapers the ends to limit leakage, which would otherwise spread a harmonic's power
    // into bins counted as not harmonic.
    const auto window = hanning(count);
    std::vector<float> x((size_t) count);
    for (int i = 0; i < count; ++i)
        x[(size_t) i] = mid[i] * window[(size_t) i];
    RealFFT::Spectrum X;
    fft.forward(x.data(), count, M, X);
    std::vector<double> power((size_t) M / 2 + 1);
    double total = 0.0;
    // Bin 0 is left out of the total, so a constant offset does not lower the share.
    for (int k = 1; k <= M / 2; ++k)
    {
        const float re = X[(size_t) k].real(), im = X[(size_t) k].imag();
        const float p = re * re + im * im;
        power[(size_t) k] = p;
        total += p;
    }
    double harmonic = 0.0;
    const double limit = sr / 2.0 - measure::kShareNyquistMarginHz;
    if (hz < limit && hz > 0.0)
    {
        // Upper bound for the half width: 0.45 of the spacing between harmonics, so that the
        // ranges of neighbours stay apart instead of covering the whole spectrum.
        const double halfMax = 0.45 * hz * M / sr;
        // Lower bound: a Hann peak reaches 2 bins to either side at transform length `count`,
        // which is 2 x M / count bins here; 3 leaves some room.
        const double minHalf = (double) (3 * (long long) M / count);
        for (int n = 1; n * hz < limit; ++n)
        {
            const double c = n * hz * M / sr;
            // Between the bounds the width is 1.5 % of the frequency, which allows for slight
            // detuning. For 440 Hz, sr 48000, M 65536 and count 48000, c is 600.7 and w is 9.0, so
            // bins 591 to 610 are added.
            const double w = std::min(halfMax, std::max(minHalf, 0.015 * c));
            const int from = std::max(1, (int) std::floor(c - w));
            const int to = std::min((int) std::ceil(c + w) + 1, M / 2 + 1);
            for (int k = from; k < to; ++k)
                harmonic += power[(size_t) k];
        }
    }
    return total > 0.0 ? 100.0 * harmonic / total : 0.0;
}

// Fills the pitch fields and the suggestion from the held part. The fields are reset first, so a
// part that is too short leaves them at "no pitch" with suggestion 1 and an empty reason, and
// report is not called.
void measurePitchFields(LoopSet& sound, const float* heldMid, int count, double sr, MakeWorkers& workers,
                        const std::function<void(double)>& report)
{
    sound.pitched = false;
    sound.pitchHz = 0.0;
    sound.aperiodicity = 1.0;
    sound.pitchSpreadCents = 0.0;
    sound.harmonicPercent = 0.0;
    sound.suggestion = 1;
    sound.suggestionReason = {};
    if (count < measure::kMinPitchSamples)
        return;

    // Task 0 measures the whole held part and then its harmonic share, tasks 1..6 the spread windows.
    // Each writes only its own entry, so the fields are the same for any number of workers.
    const int half = count / 2;
    std::array<pitch::Result, 1 + measure::kSpreadWindows> results{};
    double share = 0.0;
    workers.forEach(1 + measure::kSpreadWindows,
                    [&](int task, RealFFT&)
                    {
                        if (task == 0)
                        {
                            results[0] = pitch::measurePitch(heldMid, count, sr);
                            if (results[0].hz > 0.0)
                            {
                                RealFFT own; // freed with its large transform when the task ends
                                share = harmonicPercent(heldMid, count, sr, results[0].hz, own);
                            }
                            return;
                        }
                        const int k = task - 1;
                        // Spreads the half-length windows evenly from the first sample to the
                        // last. With count 48000 they start at 0, 4800 and so on up to 24000,
                        // where the window ends exactly at the end.
                        const int start = (int) std::floor(k * (double) (count - half) / (measure::kSpreadWindows - 1));
                        results[(size_t) task] = pitch::measurePitch(heldMid + start, half, sr);
                    });

    // From here on the results of all tasks are read, so forEach must have finished every one of
    // them.
    const auto whole = results[0];
    report(0.125);
    sound.pitched = isSteadyPitch(whole.hz, whole.aperiodicity);
    sound.pitchHz = whole.hz;
    sound.aperiodicity = whole.aperiodicity;

    double lo = 0.0, hi = 0.0;
    for (int k = 0; k < measure::kSpreadWindows; ++k)
    {
        const auto& r = results[(size_t) k + 1];
        // Windows without a pitch are ignored. lo stays 0 until one has a pitch, which also marks
        // the case where the spread is reported as 0.
        if (r.hz > 0.0)
        {
            lo = lo > 0.0 ? std::min(lo, r.hz) : r.hz;
            hi = std::max(hi, r.hz);
        }
        report(0.25 + 0.125 * k);
    }
    // Distance from the lowest to the highest pitch in cents: 436 Hz to 444 Hz is about 31.5.
    sound.pitchSpreadCents = lo > 0.0 ? 1200.0 * std::log2(hi / lo) : 0.0;
    sound.harmonicPercent = share;
    report(1.0);

    if (sound.pitched && sound.harmonicPercent >= measure::kPurePercent &&
        sound.pitchSpreadCents < measure::kMovingSpreadCents && sound.aperiodicity < measure::kPureAperiodicity)
    {
        sound.suggestion = 2;
        sound.suggestionReason = measure::kPureNote;
    }
    else
    {
        sound.suggestion = 1;
        // Names the first condition that failed, in this order. The last reason also covers a
        // sound with enough harmonic power whose aperiodicity is too high for suggestion 2.
        sound.suggestionReason = !sound.pitched                                          ? measure::kNoSteadyPitch
                                 : sound.pitchSpreadCents >= measure::kMovingSpreadCents ? measure::kPitchMoves
                                                                                         : measure::kMoreThanHarmonics;
    }
}

// Both ends of the pitch range are included. The isfinite test matters for minus infinity, which
// would pass the comparison before it.
bool isSteadyPitch(double hz, double aperiodicity) noexcept
{
    // The comparisons are false for NaN; infinities fail the range.
    return hz >= pitch::kLowestHz && hz <= pitch::kHighestHz && aperiodicity < measure::kPitchedAperiodicity &&
           std::isfinite(aperiodicity);
}

// Same range as in isSteadyPitch but without the periodicity test; anything outside it, NaN
// included, becomes 0.
double workingPitch(double pitchHz)
{
    return pitchHz >= pitch::kLowestHz && pitchHz <= pitch::kHighestHz ? pitchHz : 0.0;
}

// Compares the median treble share before and after attackEnd: -10 dB against -16 dB is a loss of
// 6. A gain in treble gives 0, and so does a side without usable frames, such as the attack when
// attackEnd is 0.
double trebleLossDb(const BandPowers& p, int attackEnd, const std::vector<double>& edges)
{
    double framePeak = 0.0;
    for (int f = 0; f < p.frames; ++f)
    {
        double total = 0.0;
        for (int b = 0; b < p.bands; ++b)
            total += powerAt(p, f, b);
        // The loudest frame of the whole sound is the yardstick for both sides, so a frame is
        // judged alike wherever it lies.
        framePeak = std::max(framePeak, total);
    }
    const int e = std::clamp(attackEnd, 0, p.frames);
    bool attackDefined = false, heldDefined = false;
    const double a = medianTrebleShare(p, 0, e, edges, framePeak, attackDefined);
    const double s = medianTrebleShare(p, e, p.frames, edges, framePeak, heldDefined);
    return attackDefined && heldDefined ? std::max(0.0, a - s) : 0.0;
}

// Compares the spectrum of the attack, [k0, e), with that of the held part, [e, k1), and writes
// toneChangeDb, fundamentalDropDb and toneWarning. On every early return those fields stay as they
// were. `edges` needs one entry more than there are bands.
void measureToneChange(LoopSet& sound, const BandPowers& p, int e, double sr, const std::vector<double>& edges,
                       double f0)
{
    const int h = std::max(1, p.hop);
    const int B = p.bands;
    if (e < 1 || B <= 0)
        return;
    const int k0 = std::min((int) std::round(measure::kRefineSeconds * sr / h), e - 1);
    const int k1 = std::max(e + 1, p.frames - (int) std::ceil(measure::kTailSeconds * sr / h));
    // Fewer than 4 frames on either side are too few to compare. The last test keeps k1, which was
    // raised to at least e + 1, within the frames.
    if (e - k0 < 4 || k1 - e < 4 || k1 > p.frames)
        return;
    // Sums are enough, without dividing by the number of frames, because each side is later scaled
    // by its own peak.
    std::vector<double> a((size_t) B, 0.0), s((size_t) B, 0.0);
    for (int f = k0; f < e; ++f)
        for (int b = 0; b < B; ++b)
            a[(size_t) b] += powerAt(p, f, b);
    for (int f = e; f < k1; ++f)
        for (int b = 0; b < B; ++b)
            s[(size_t) b] += powerAt(p, f, b);
    const double pa = largest(a), ps = largest(s);
    if (!(pa > 0.0) || !(ps > 0.0))
        return;
    std::vector<double> change((size_t) B, 0.0);
    std::vector<bool> counted((size_t) B, false);
    int count = 0;
    double sum = 0.0;
    for (int b = 0; b < B; ++b)
    {
        if (a[(size_t) b] < 1e-4 * pa && s[(size_t) b] < 1e-4 * ps)
            continue;
        // Each side is taken relative to its strongest band, so a plain change in loudness or
        // length cancels out; the small term keeps the logarithm finite.
        change[(size_t) b] = 10.0 * std::log10((s[(size_t) b] / ps + 1e-7) / (a[(size_t) b] / pa + 1e-7));
        counted[(size_t) b] = true;
        sum += change[(size_t) b];
        ++count;
    }
    if (count < 3)
        return;
    const double mean = sum / count;
    double squares = 0.0;
    for (int b = 0; b < B; ++b)
        if (counted[(size_t) b])
            squares += (change[(size_t) b] - mean) * (change[(size_t) b] - mean);
    // Standard deviation of the changes around their mean: if all bands shift by the same amount
    // the result is 0, and only a change in the spectrum's shape counts.
    sound.toneChangeDb = std::sqrt(squares / count);
    if (f0 > 0.0)
    {
        // The band that holds f0 is the first whose upper edge lies above it; a pitch beyond all
        // edges falls to the last band.
        int band = B - 1;
        for (int b = 0; b < B; ++b)
            if (edges[(size_t) b + 1] > f0)
            {
                band = b;
                break;
            }
        // Positive when the fundamental fell more than the average band: with a mean of -2 dB and
        // -14 dB in its band, the drop is 12.
        if (counted[(size_t) band])
            sound.fundamentalDropDb = mean - change[(size_t) band];
    }
    if (sound.fundamentalDropDb >= measure::kFundamentalDropDb)
        sound.toneWarning = 1;
}
} // namespace sw
