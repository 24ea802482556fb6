/*
 * Holds the small rules a MAKE job works by: its length refusal, time and frequency conversions,
 * the pitch taken ahead of shaping, and its thread count and memory claim. The claim is sized from
 * the thread count, so the two go together. The test hooks at the end are process-wide and take no
 * lock.
 */
#include "core/MakeOrchestration.h"

#include "core/WickGlobalSettings.h"
#include "making/Pitch.h"
#include "making/Resynthesiser.h"
#include "making/SnippetMeasurements.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace sw::makeflow
{
juce::String tooLongSentence(double seconds, int spans)
{
    return juce::String(spans > 1 ? "The snippets joined are " : "The snippet is ") + juce::String(seconds, 2) +
           " s long. MAKE takes up to " + juce::String(kMaxSnippetSeconds, 2) + " s.";
}

bool anyShapeOn(const ShapeSettings& s) noexcept
{
    return s.eqOn || s.driveOn || s.foldOn || s.crushOn || s.exciteOn || s.combOn || s.bellOn || s.chopOn;
}

double midiOf(double hz) noexcept
{
    // One octave up adds 12: 880 Hz gives 69 + 12 x 1 = 81.
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

int samplesAt(double seconds, double rate, int limit) noexcept
{
    const double x = std::trunc(seconds * rate);
    // Written as a negated test so that NaN, which fails every comparison, leaves here along with
    // zero and negative times.
    if (!(x > 0.0))
        return 0;
    return x < double(limit) ? int(x) : limit;
}

PitchBeforeShaping measureBeforeShaping(const juce::AudioBuffer<float>& buffer, int start, int end, double sampleRate)
{
    start = std::clamp(start, 0, buffer.getNumSamples());
    // Uses the start already clamped, so a reversed range becomes empty and is turned away by the
    // length test below.
    end = std::clamp(end, start, buffer.getNumSamples());
    const int n = end - start;
    const int channels = std::min(buffer.getNumChannels(), 2);
    if (n < kMinPitchSamples || channels < 1)
        return {};
    std::vector<float> mono((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += buffer.getSample(c, start + i);
        mono[(size_t) i] = sum / float(channels);
    }
    const auto found = sw::pitch::measurePitch(mono.data(), n, sampleRate);
    // Negated so that a NaN pitch is refused too.
    if (!(found.hz >= kMinShapePitchHz && found.hz <= kMaxShapePitchHz))
        return {};
    return {found.hz, sw::isSteadyPitch(found.hz, found.aperiodicity)};
}

double pitchBeforeShaping(const juce::AudioBuffer<float>& buffer, int start, int end, double sampleRate)
{
    return measureBeforeShaping(buffer, start, end, sampleRate).hz;
}

int makeThreads()
{
    const int logical = std::max(juce::SystemStats::getNumCpus(), 1);
    const int wanted = WickGlobalSettings::instance().makeCores.load();
    // With 8 logical processors a setting of 12 gives 8, and a setting of 0 gives 1.
    return wanted < 1 ? 1 : std::min(wanted, logical);
}

std::uint64_t memoryBudget()
{
    return memorybudget::limit();
}

memorybudget::Claim claimMemory(int channels, int samples, double sampleRate)
{
    // The thread count is read at this moment; a later change of the setting does not resize the
    // claim.
    return memorybudget::Claim(resynth::memoryNeed(channels, samples, sampleRate, makeThreads()));
}

namespace detail
{
    void setMemoryBudget(std::uint64_t bytes)
    {
        memorybudget::detail::setLimit(bytes);
    }

    namespace
    {
        std::function<void(JobStage)>& observer()
        {
            // Built on first use and returned by reference, so the setter and notifyJob work on
            // the same object.
            static std::function<void(JobStage)> o;
            return o;
        }
    } // namespace

    void setJobObserver(std::function<void(JobStage)> o)
    {
        observer() = std::move(o);
    }

    void notifyJob(JobStage stage)
    {
        // Calling an empty std::function would throw, so the call is skipped when no observer is
        // set.
        if (auto& o = observer())
            o(stage);
    }
} // namespace detail
} // namespace sw::makeflow
