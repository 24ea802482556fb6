#include "making/Resynthesiser.h"

#include "making/BandPowers.h"
#include "making/FrozenTone.h"
#include "making/Harmonics.h"
#include "making/LoopLayers.h"
#include "making/MakeRun.h"
#include "making/MakeWorkers.h"
#include "making/MethodDisplay.h"
#include "making/MovementAnalysis.h"
#include "making/OnsetPart.h"
#include "making/SnippetMeasurements.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>

namespace sw
{
namespace resynth
{
    namespace
    {
        thread_local std::function<void(float)> progressObserver;
        // A signal without offset, rounded to floats, keeps a mean of at most this share of its peak.
        constexpr double kRoundingShare = 0x1p-24;

        struct Cancelled
        {
        };

        void midAndSide(const juce::AudioBuffer<float>& buffer, std::vector<float>& mid, std::vector<float>& side)
        {
            const int n = buffer.getNumSamples();
            const float* first = buffer.getReadPointer(0);
            const float* second = buffer.getReadPointer(buffer.getNumChannels() > 1 ? 1 : 0);
            mid.resize((size_t) n);
            side.resize((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                mid[(size_t) i] = (first[i] + second[i]) * 0.5f;
                side[(size_t) i] = (first[i] - second[i]) * 0.5f;
            }
        }

        // The first two channels of `buffer` with their offsets removed, into `out`; false, with `out`
        // untouched, when neither channel has an offset.
        bool removeOffsets(const juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& out)
        {
            const int channels = std::min(2, buffer.getNumChannels());
            double offsets[2] = {0.0, 0.0};
            bool any = false;
            for (int ch = 0; ch < channels; ++ch)
            {
                offsets[ch] = channelOffset(buffer, ch);
                any = any || offsets[ch] != 0.0;
            }
            if (!any)
                return false;
            const int n = buffer.getNumSamples();
            out.setSize(channels, n);
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* in = buffer.getReadPointer(ch);
                float* to = out.getWritePointer(ch);
                for (int i = 0; i < n; ++i)
                    to[i] = (float) ((double) in[i] - offsets[ch]);
            }
            return true;
        }

        // The first `count` samples of the snippet, first two channels at most.
        juce::AudioBuffer<float> head(const juce::AudioBuffer<float>& buffer, int count)
        {
            const int channels = std::min(2, buffer.getNumChannels());
            juce::AudioBuffer<float> out(channels, count);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom(ch, 0, buffer, ch, 0, count);
            return out;
        }

        // The snippet from sample `from` to its end, first two channels at most.
        juce::AudioBuffer<float> tail(const juce::AudioBuffer<float>& buffer, int from)
        {
            const int channels = std::min(2, buffer.getNumChannels());
            const int n = std::max(0, buffer.getNumSamples() - from);
            juce::AudioBuffer<float> out(channels, n);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom(ch, 0, buffer, ch, from, n);
            return out;
        }
    } // namespace

    double channelOffset(const juce::AudioBuffer<float>& buffer, int channel)
    {
        const int n = buffer.getNumSamples();
        if (n <= 0 || channel < 0 || channel >= buffer.getNumChannels())
            return 0.0;
        const float* x = buffer.getReadPointer(channel);
        double sum = 0.0, peak = 0.0;
        for (int i = 0; i < n; ++i)
        {
            sum += x[i];
            peak = std::max(peak, (double) std::abs(x[i]));
        }
        const double mean = sum / n;
        return std::abs(mean) > peak * kRoundingShare ? mean : 0.0;
    }

    juce::String refusal(const juce::AudioBuffer<float>& snippet, double sampleRate)
    {
        const int n = snippet.getNumSamples();
        if (snippet.getNumChannels() < 1 || n < (int) (kMinSnippetSeconds * sampleRate))
            return kTooShort;
        for (int ch = 0; ch < std::min(2, snippet.getNumChannels()); ++ch)
        {
            const double offset = channelOffset(snippet, ch);
            const float* x = snippet.getReadPointer(ch);
            for (int i = 0; i < n; ++i)
                if (std::abs((double) x[i] - offset) > kSilentPeak)
                    return {};
        }
        return kSilent;
    }

    namespace
    {
        // Bytes of one set of two-channel band layers of loop length n: every version of every band.
        std::uint64_t layerSetBytes(const std::vector<double>& edges, double sr, int n)
        {
            std::uint64_t samples = 0;
            for (size_t b = 0; b + 1 < edges.size(); ++b)
            {
                const int versions = bandVersions(edges[b], sr, n);
                for (int v = 0; v < versions; ++v)
                    samples += (std::uint64_t) (n >> v);
            }
            return samples * 2u * sizeof(float);
        }

        std::uint64_t spectrumBytes(int n)
        {
            return ((std::uint64_t) n / 2u + 1u) * sizeof(std::complex<float>);
        }

        // Each worker keeps a forward and an inverse table for every transform size it has run (about
        // twice the largest size, as the sizes halve), a scratch block while it runs one and a work
        // buffer: about six times the largest transform in complex values.
        constexpr std::uint64_t kTransformCopies = 6;
        // Copies of the snippet's length a run holds at once: the snippet, its shaped and its centred
        // form, mid and side of each, the held part and its mid and side, the windows and the
        // transforms' inputs.
        constexpr std::uint64_t kSnippetCopies = 16;
        // Spectra of the held part's loop length alive at once besides the stored recipes: both
        // channels' analysis, loop and PHASE difference spectra, and the mixed loop's two channels.
        constexpr std::uint64_t kLoopSpectra = 8;
    } // namespace

    std::uint64_t memoryNeed(int channels, int samples, double sr, int workers)
    {
        if (samples < 1 || channels < 1 || !(sr > 0.0))
            return 0;
        const auto edges = bandEdges(sr);
        const auto n = (std::uint64_t) samples;
        const int moving = layers::kMovingLoopLength;
        // Methods 1 (with its PHASE twin) and 3: moving loops of a fixed length.
        const std::uint64_t movingBytes = 3u * layerSetBytes(edges, sr, moving) + 6u * spectrumBytes(moving);

        // The held part is at least min(n / 2, 0.5 s); the attack before it becomes the onset. Only the
        // powers of two the two lengths round up to matter, so the largest need is found at the longest
        // attack for each held loop length, and at the longest attack of all.
        const int longestAttack = samples - std::min(samples / 2, (int) (measure::kHalfCapSeconds * sr));
        std::vector<int> attacks{0, longestAttack};
        for (int j = 0; j < 31 && (1LL << j) < samples; ++j)
            attacks.push_back(samples - (1 << j) - 1);

        std::uint64_t most = 0;
        for (const int attack : attacks)
        {
            if (attack < 0 || attack > longestAttack)
                continue;
            const int held = staticLoopLength(samples - attack);
            // Methods 0 (with its PHASE twin) and 2 loop the held part.
            std::uint64_t bytes = 3u * layerSetBytes(edges, sr, held) + 6u * spectrumBytes(held);
            int largest = held;
            if (attack >= 1)
            {
                const int onset = onsetSizesOfLength(attack, sr).transform;
                bytes += layerSetBytes(edges, sr, onset) + 4u * spectrumBytes(onset);
                largest = std::max(largest, onset);
            }
            bytes += kLoopSpectra * spectrumBytes(largest);
            bytes += (std::uint64_t) std::max(workers, 1) * kTransformCopies * spectrumBytes(largest);
            most = std::max(most, bytes);
        }
        return most + movingBytes + kSnippetCopies * n * (std::uint64_t) std::max(channels, 2) * sizeof(float);
    }

    std::vector<double> bandEdges(double sr)
    {
        const double nyquist = sr / 2.0;
        std::vector<double> edges{0.0, 100.0, 200.0};
        for (double e = kFirstLadderEdgeHz; e < nyquist; e *= kLadderStep)
            edges.push_back(e);
        edges.push_back(nyquist + 1.0);
        return edges;
    }

    double progressValue(double v, bool workingPitch)
    {
        if (workingPitch || v <= kMeasureProgress)
            return v;
        return std::min(1.0, kMeasureProgress + 2.0 * (v - kMeasureProgress));
    }

    namespace detail
    {
        void setProgressObserver(std::function<void(float)> observer)
        {
            progressObserver = std::move(observer);
        }
    } // namespace detail

    SnippetMeasure measureSnippet(MakeRun& mr, const juce::AudioBuffer<float>* measured, double attackEndByHand,
                                  const std::function<void(double)>& progress, const std::function<void()>& cancelCheck)
    {
        const auto& source = *mr.snippet;
        const int n = source.getNumSamples();
        const double sr = mr.sampleRate;
        auto& workers = *mr.workers;
        SnippetMeasure result;

        // 3.
        midAndSide(source, mr.mid, mr.side);
        result.powers = bandPowers(mr.mid.data(), mr.side.data(), n, sr, mr.edges, workers);
        const BandPowers& powers = result.powers;
        BandPowers unshapedPowers;
        if (measured != nullptr)
        {
            std::vector<float> m, s;
            midAndSide(*measured, m, s);
            unshapedPowers = bandPowers(m.data(), s.data(), n, sr, mr.edges, workers);
        }

        // 4, 5, 6.
        const auto& searched = measured != nullptr ? unshapedPowers : powers;
        const auto found =
            findSteadyAndAttack(searched, n, sr, attackEndByHand,
                                frameLevels(measured != nullptr ? *measured : source, searched.hop, searched.frames));
        result.found = found;
        const int e = found.attackEnd;
        // What is held after the attack must sound: a snippet that sounds only for its first moments
        // would otherwise become a blip and then silence. Before or after shaping is enough, so that a
        // shape that gates the snippet does not count as silence.
        if (mostlyQuiet(frameLevels(source, powers.hop, powers.frames), e) &&
            (measured == nullptr || mostlyQuiet(frameLevels(*measured, powers.hop, powers.frames), e)))
        {
            result.heldMostlyQuiet = true;
            return result;
        }
        const int heldFrom = e * powers.hop;
        mr.attackEnd = e;
        mr.held = tail(source, heldFrom);
        midAndSide(mr.held, mr.heldMid, mr.heldSide);
        cancelCheck();

        // 7, 8.
        std::vector<float> unshapedHeldMid, unshapedHeldSide;
        if (measured != nullptr)
            midAndSide(tail(*measured, heldFrom), unshapedHeldMid, unshapedHeldSide);
        result.sound = std::make_shared<LoopSet>();
        auto& sound = *result.sound;
        const auto& measuredMid = measured != nullptr ? unshapedHeldMid : mr.heldMid;
        measurePitchFields(sound, measuredMid.data(), (int) measuredMid.size(), sr, workers,
                           [&](double p) { progress(kMeasureProgress * p); });
        cancelCheck();

        // 10.
        mr.workingPitchHz = workingPitch(sound.pitchHz);
        progress(kMeasureProgress);

        // 12.
        if (e >= 1)
        {
            sound.onsetSettled = found.settled;
            sound.trebleLossDb = trebleLossDb(powers, e, mr.edges);
            if (!found.settled)
                measureToneChange(sound, powers, e, sr, mr.edges, mr.workingPitchHz);
        }
        sound.steadyStart = found.steadyBegin * (double) powers.hop / sr;
        sound.steadyEnd = found.steadyEnd * (double) powers.hop / sr;

        // 13, 14, 15.
        mr.movement = measureMovement(mr.heldMid.data(), mr.heldSide.data(), (int) mr.heldMid.size(), sr, mr.edges,
                                      mr.workingPitchHz, workers);
        sound.movementRateHz = mr.movement.rateHz;
        return result;
    }

    namespace
    {
        std::shared_ptr<LoopSet> run(const juce::AudioBuffer<float>& snippet, double sr,
                                     const std::atomic<bool>* cancel, juce::String& message,
                                     std::atomic<float>* progress, int cores, double attackEndByHand,
                                     const juce::AudioBuffer<float>* unshaped)
        {
            auto store = [progress](double v)
            {
                if (progress == nullptr)
                    return;
                const float value = (float) std::min(1.0, v);
                progress->store(value);
                if (progressObserver)
                    progressObserver(value);
            };
            auto cancelCheck = [cancel]
            {
                if (cancel != nullptr && cancel->load())
                    throw Cancelled{};
            };

            // 1, 2.
            MakeWorkers workers(cores);
            store(0.0);
            if (const auto refused = refusal(snippet, sr); refused.isNotEmpty())
            {
                message = refused;
                return {};
            }
            int n = snippet.getNumSamples();
            const bool useUnshaped = unshaped != nullptr && unshaped->getNumChannels() == snippet.getNumChannels() &&
                                     unshaped->getNumSamples() == n;

            // Each channel's offset goes first: the window would spread it into the lowest bins, and the
            // band levels would be matched to a level that includes it.
            juce::AudioBuffer<float> centred, centredUnshaped;
            const juce::AudioBuffer<float>* made = removeOffsets(snippet, centred) ? &centred : &snippet;
            const juce::AudioBuffer<float>* measured = nullptr;
            if (useUnshaped)
                measured = removeOffsets(*unshaped, centredUnshaped) ? &centredUnshaped : unshaped;

            // A snippet that stops sounding before its end (a note followed by digital silence, perhaps
            // with a far quieter echo of it later) is made from the part that sounds: a silent stretch
            // would otherwise be measured as the steadiest part, or be held, and leave the note itself to
            // the attack. A frame sounds when it sounds before or after shaping, so that a shape that
            // gates the snippet keeps it whole. A snippet that sounds to its end is kept whole.
            const int hop = std::max(1, (int) std::lround(bandpower::kFrameSeconds * sr));
            const int frames = (n - 1) / hop + 1;
            auto levels = frameLevels(*made, hop, frames);
            auto sounds = soundingFrames(levels);
            if (useUnshaped)
            {
                levels = frameLevels(*measured, hop, frames);
                const auto alsoSounds = soundingFrames(levels);
                for (size_t f = 0; f < sounds.size(); ++f)
                    sounds[f] = sounds[f] || alsoSounds[f] ? 1 : 0;
            }
            const int kept = soundingLength(levels, sounds, hop, n, (int) (measure::kMinSearchSeconds * sr),
                                            (int) std::ceil(measure::kSilentGapSeconds * sr / hop));
            juce::AudioBuffer<float> keptMade, keptMeasured;
            if (kept < n)
            {
                keptMade = head(*made, kept);
                made = &keptMade;
                if (useUnshaped)
                {
                    keptMeasured = head(*measured, kept);
                    measured = &keptMeasured;
                }
                n = kept;
            }
            const auto& source = *made;

            // 3 .. 10, 12 (the measurements), 13 .. 15.
            MakeRun mr;
            mr.sampleRate = sr;
            mr.edges = bandEdges(sr);
            mr.snippet = &source;
            mr.workers = &workers;
            auto measure = measureSnippet(mr, measured, attackEndByHand, store, cancelCheck);
            if (measure.heldMostlyQuiet)
            {
                message = kSilent;
                return {};
            }
            mr.powers = &measure.powers;
            auto sound = std::move(measure.sound);
            const bool pitchWorks = mr.workingPitchHz > 0.0;
            mr.checkpoint = [&](double v)
            {
                if (cancel != nullptr && cancel->load())
                    return false;
                store(progressValue(v, pitchWorks));
                return true;
            };
            auto checkpoint = [&](double v)
            {
                if (!mr.checkpoint(v))
                    throw Cancelled{};
            };

            // 11, 12. The one phase generator of the run, made before the onset.
            juce::Random phases(kPhaseSeed);
            mr.phases = &phases;
            if (mr.attackEnd >= 1)
            {
                sound->onset = makeOnset(mr);
                sound->onsetSeconds = sound->onset.seconds;
            }
            cancelCheck();
            checkpoint(0.36);

            // 16 .. 19.
            makeFrozenTone(sound->methods[0], mr);
            checkpoint(0.4);
            HeldSpectra analysed; // method 1's, read by method 3
            if (!makeMovingFrozenTone(sound->methods[1], mr, analysed))
                throw Cancelled{};
            checkpoint(0.6);
            if (!makeHarmonics(*sound, mr, analysed))
                throw Cancelled{};
            analysed = {};

            // 20, 21.
            makeMethodDisplay(*sound, workers);
            store(1.0);
            return sound;
        }
    } // namespace
} // namespace resynth

std::shared_ptr<LoopSet> Resynthesiser::make(const juce::AudioBuffer<float>& snippet, double sampleRate,
                                             const std::atomic<bool>* cancel, juce::String& message,
                                             std::atomic<float>* progress, int cores, double attackEndByHand,
                                             const juce::AudioBuffer<float>* unshaped)
{
    // Every working value lives inside run(), so each exit below has already released it.
    try
    {
        return resynth::run(snippet, sampleRate, cancel, message, progress, cores, attackEndByHand, unshaped);
    }
    catch (const resynth::Cancelled&)
    {
        message = resynth::kCancelled;
    }
    catch (const std::bad_alloc&)
    {
        message = resynth::kOutOfMemory;
    }
    return {};
}
} // namespace sw
