#include "core/PluginProcessor.h"

#include <algorithm>
#include <cmath>

std::array<juce::uint32, 2> SorrelwickProcessor::themeColours() const
{
    const juce::ScopedLock hold(mutex);
    return {colour1, colour2};
}

int SorrelwickProcessor::storedLfo() const
{
    const juce::ScopedLock hold(mutex);
    return editorLfo;
}

void SorrelwickProcessor::setStoredLfo(int group)
{
    const juce::ScopedLock hold(mutex);
    editorLfo = group;
}

juce::String SorrelwickProcessor::takePendingNotice()
{
    const juce::ScopedLock hold(mutex);
    return std::exchange(noticeText, juce::String());
}

sw::EditorView SorrelwickProcessor::editorView() const
{
    sw::EditorView v;
    const juce::ScopedLock hold(mutex);
    v.sources = sources;
    v.sound = currentSound;
    v.source = source;
    v.snippetStart = snippetStart;
    v.snippetEnd = snippetEnd;
    v.attackEnd = attackEnd;
    v.stage = stageView;
    v.view3d = stage3D;
    v.colours = {colour1, colour2};
    v.spans = snippetSpans();
    v.order = order;
    v.selected = selected;
    v.samePitch = samePitch;
    v.reversed = recordingReversed;
    v.norm = recordingNorm;
    v.recordingBpm = sourceBpm;
    v.recordingBpmFrom = sourceBpmFrom;
    v.statusText = statusText;
    v.statusIsError = statusIsError;
    v.presetName = presetName;
    v.hasStoredSound = storedSound != nullptr;
    v.soundRecordingPath = storedSound != nullptr ? storedSound->getStringAttribute("recording") : juce::String();
    return v;
}

void SorrelwickProcessor::setChosenSource(const juce::String& id)
{
    const juce::ScopedLock hold(mutex);
    source = id;
}

void SorrelwickProcessor::setStageView(int stage, bool view3d)
{
    const juce::ScopedLock hold(mutex);
    stageView = stage;
    stage3D = view3d;
}

void SorrelwickProcessor::copyRoutes(std::vector<sw::mod::Route>& into) const
{
    const juce::SpinLock::ScopedLockType hold(modMatrix.lock);
    into.assign(modMatrix.routes.begin(), modMatrix.routes.end());
}

bool SorrelwickProcessor::readLiveFilter(float& cutoffHz, float& resonance) const noexcept
{
    const auto& live = engine.liveFilter;
    if (!live.freshPrevious.load(std::memory_order_acquire))
        return false;
    cutoffHz = live.cutoffHz.load(std::memory_order_relaxed);
    resonance = live.resonance.load(std::memory_order_relaxed);
    return std::isfinite(cutoffHz) && std::isfinite(resonance);
}

int SorrelwickProcessor::readLiveBands(std::array<float, 48>& left, std::array<float, 48>& right) const noexcept
{
    left.fill(0.0f);
    right.fill(0.0f);
    const auto& live = engine.liveBands;
    if (!live.freshPrevious.load(std::memory_order_acquire))
        return 0;
    const int n = std::clamp((int) live.count.load(std::memory_order_relaxed), 0, sw::LiveBandGains::kMaxBands);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = live.left[(size_t) i].load(std::memory_order_relaxed);
        right[(size_t) i] = live.right[(size_t) i].load(std::memory_order_relaxed);
    }
    return n;
}
