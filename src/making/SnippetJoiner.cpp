/*
 * Builds one buffer from time spans of a source, taking them in order and growing the result by
 * one piece a turn. The first span is copied as it is and sets the reference level and, if asked
 * for, the reference pitch. A later piece is cut out, resampled to that pitch, scaled to that
 * level and crossfaded onto the end. Resampling has to come first, since it changes the length and
 * level that the gain and the fade are worked out from. Each span leaves one entry in segments,
 * which the next turn reads to size its fade.
 */
#include "making/SnippetJoiner.h"

#include "making/Pitch.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    // trunc(seconds x sr) clamped to 0..limit, computed in double so that huge or NaN times stay defined.
    int sampleAt(double seconds, double sr, int limit)
    {
        const double position = seconds * sr;
        // The negated test also catches NaN, which would slip past position <= 0 and reach the int
        // cast.
        if (! (position > 0.0))
            return 0;
        if (position >= (double) limit)
            return limit;
        return (int) position;
    }

    // round(value) clamped to 0..limit; 0 for NaN.
    int roundedWithin(double value, int limit)
    {
        if (! (value > 0.0))
            return 0;
        if (value >= (double) limit)
            return limit;
        return (int) std::lround(value);
    }

    // Averages the first two channels; a mono piece is copied, and further channels are not read.
    std::vector<float> monoMix(const juce::AudioBuffer<float>& piece)
    {
        const int n = piece.getNumSamples();
        std::vector<float> mono((size_t) n);
        const float* a = piece.getReadPointer(0);
        if (piece.getNumChannels() == 1)
            std::copy_n(a, n, mono.data());
        else
        {
            const float* b = piece.getReadPointer(1);
            for (int i = 0; i < n; ++i)
                mono[(size_t) i] = (a[i] + b[i]) * 0.5f;
        }
        return mono;
    }

    // The piece's pitch when it lies from 30 to 2000 Hz, else 0.
    double pitchOf(const juce::AudioBuffer<float>& piece, double sr)
    {
        const auto mono = monoMix(piece);
        const double hz = pitch::measurePitch(mono.data(), (int) mono.size(), sr).hz;
        return hz >= pitch::kLowestHz && hz <= pitch::kHighestHz ? hz : 0.0;
    }

    // Pools the squares of all channels from sample `from` on, so that one gain can serve every
    // channel. An empty range gives 0.
    double rootMeanSquare(const juce::AudioBuffer<float>& piece, int from)
    {
        const int channels = piece.getNumChannels(), n = piece.getNumSamples();
        double sum = 0.0;
        long long count = 0;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = piece.getReadPointer(c);
            for (int i = from; i < n; ++i)
                sum += (double) x[i] * x[i];
            count += std::max(0, n - from);
        }
        return count > 0 ? std::sqrt(sum / (double) count) : 0.0;
    }

    // Catmull-Rom read of every channel at positions k x ratio.
    juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& piece, double ratio)
    {
        const int len = piece.getNumSamples();
        // Stopping two samples short keeps the fourth point, i + 2, inside the piece. 48002
        // samples at ratio 2 give 24000, the last read at position 47998.
        const int outLen = std::max(1, (int) std::floor((len - 2) / ratio));
        juce::AudioBuffer<float> out(piece.getNumChannels(), outLen);
        for (int c = 0; c < piece.getNumChannels(); ++c)
        {
            const float* y = piece.getReadPointer(c);
            float* o = out.getWritePointer(c);
            for (int k = 0; k < outLen; ++k)
            {
                const double x = k * ratio;
                const int i = (int) x;
                const auto t = (float) (x - i);
                const float ym1 = y[std::max(i - 1, 0)];
                const float y0 = y[std::min(i, len - 1)];
                const float y1 = y[std::min(i + 1, len - 1)];
                const float y2 = y[std::min(i + 2, len - 1)];
                o[k] = y0 + 0.5f * t * ((y1 - ym1) + t * ((2.0f * ym1 - 5.0f * y0 + 4.0f * y1 - y2)
                                                           + t * (3.0f * (y0 - y1) + y2 - ym1)));
            }
        }
        return out;
    }
} // namespace

SnippetJoiner::Joined SnippetJoiner::join(const juce::AudioBuffer<float>& source, double sr,
                                          const std::vector<Span>& spans, bool samePitch)
{
    Joined joined;
    const int channels = source.getNumChannels();
    if (spans.empty() || channels < 1)
        return joined;

    const int n = source.getNumSamples();
    constexpr int kLengthLimit = std::numeric_limits<int>::max() / 2;
    const int maxFade = roundedWithin(kMaxFadeSeconds * sr, kLengthLimit);
    double reference = 0.0, referencePitch = 0.0;

    for (size_t s = 0; s < spans.size(); ++s)
    {
        const auto& span = spans[s];
        const int a = sampleAt(span.start, sr, n);
        const int b = sampleAt(span.end, sr, n);
        // A reversed span becomes an empty piece. It adds no samples but still gets its segment,
        // so segments stay in step with spans.
        const int len = std::max(0, b - a);
        juce::AudioBuffer<float> piece(channels, len);
        for (int c = 0; c < channels; ++c)
            piece.copyFrom(c, 0, source, c, a, len);
        double ratio = 1.0;

        if (s == 0)
        {
            // The first quarter is left out, so a loud or slow start does not set the level that
            // later pieces are matched to.
            reference = rootMeanSquare(piece, len / 4);
            referencePitch = samePitch && len >= kMinPitchSamples ? pitchOf(piece, sr) : 0.0;
            joined.buffer = std::move(piece);
            joined.segments.push_back({ span.start, span.end, 0.0, ratio, span.letter });
            continue;
        }

        if (samePitch && referencePitch > 0.0 && len >= kMinPitchSamples)
        {
            const double hz = pitchOf(piece, sr);
            if (hz > 0.0)
            {
                // Above 1 reads faster, which raises the pitch and shortens the piece: a 220 Hz
                // piece against a 440 Hz reference gets ratio 2 and about half its length. Both
                // pitches lie from 30 to 2000 Hz, so the ratio is never 0.
                ratio = referencePitch / hz;
                piece = resample(piece, ratio);
            }
        }
        const int pieceLen = piece.getNumSamples();

        const double level = rootMeanSquare(piece, 0);
        // A silent or empty first span leaves reference at 0; later pieces then keep their own
        // level instead of being muted.
        if (level > kSilentLevel && reference > 0.0)
            piece.applyGain((float) (reference / level));

        // This reference goes stale at the push_back below, so it may be read only before that.
        const auto& previous = joined.segments.back();
        const int joinedLen = joined.buffer.getNumSamples();
        const int prevLen = roundedWithin((previous.end - previous.start) / previous.ratio * sr, kLengthLimit);
        // Half of each neighbour at most, so that a piece's fade-in and fade-out do not meet.
        // joinedLen guards the case where the previous span's times reach beyond the source and
        // prevLen is longer than what was copied.
        const int fade = std::max(0, std::min({ pieceLen / 2, prevLen / 2, joinedLen, maxFade }));

        juce::AudioBuffer<float> next(channels, joinedLen + pieceLen - fade);
        for (int c = 0; c < channels; ++c)
        {
            const float* old = joined.buffer.getReadPointer(c);
            const float* in = piece.getReadPointer(c);
            float* out = next.getWritePointer(c);
            std::copy_n(old, joinedLen - fade, out);
            for (int k = 0; k < fade; ++k)
            {
                // The half-sample offset makes the curve symmetric: a fade of 2 uses 22.5 and 67.5
                // degrees, so gains 0.92 and 0.38, then 0.38 and 0.92. The squares of the two
                // gains add up to 1 at each sample.
                const auto theta = (float) ((k + 0.5) / fade * juce::MathConstants<double>::halfPi);
                out[joinedLen - fade + k] = old[joinedLen - fade + k] * std::cos(theta) + in[k] * std::sin(theta);
            }
            std::copy(in + fade, in + pieceLen, out + joinedLen);
        }
        joined.buffer = std::move(next);
        // The segment's place in the result is where its fade-in begins, so it overlaps the end of
        // the previous one.
        joined.segments.push_back({ span.start, span.end, (joinedLen - fade) / sr, ratio, span.letter });
    }
    return joined;
}
} // namespace sw
