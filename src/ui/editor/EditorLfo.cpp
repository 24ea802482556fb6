// The LFO panel's handlers: wave, FADE in seconds or beats, the division menu, RETRIG and SYNC.

#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "engine/SyncTables.h"

#include <cmath>

namespace
{
constexpr double kFadeSecondsAtFull = 2.0; // FADE 100 % without SYNC
constexpr double kFadeBeatsAtFull = 4.0;   // and with SYNC: one 4/4 bar
constexpr double kFullBarFrom = 3.9999;    // beats that read as "1 bar"
constexpr double kOneBeatTolerance = 1.0e-4;
constexpr double kFadeSlack = 0.000001; // percent beyond 0..100 that a typed fade may round to

juce::String prefixOf(int group)
{
    return "lfo" + juce::String(group + 1);
}
} // namespace

void SorrelwickEditor::lfoWaveChosen(int group, int wave)
{
    writeParameter(prefixOf(group) + "Wave", (float) wave);
}

juce::String SorrelwickEditor::lfoFadeReadout(int group) const
{
    const auto lfo = processor.readSettings().lfos[(size_t) group];
    if (!lfo.sync)
        return juce::String(lfo.fade * kFadeSecondsAtFull / 100.0, 2) + " s";
    const double beats = lfo.fade * kFadeBeatsAtFull / 100.0;
    if (beats >= kFullBarFrom)
        return "1 bar";
    return juce::String(beats, 2) + (std::abs(beats - 1.0) < kOneBeatTolerance ? " beat" : " beats");
}

juce::String SorrelwickEditor::lfoFadeEditText(int group) const
{
    const auto lfo = processor.readSettings().lfos[(size_t) group];
    return juce::String(lfo.fade * (lfo.sync ? kFadeBeatsAtFull : kFadeSecondsAtFull) / 100.0, 2);
}

std::optional<float> SorrelwickEditor::parseLfoFade(int group, double typed)
{
    // NaN would pass both range tests below.
    if (!std::isfinite(typed))
        return std::nullopt;
    const bool sync = processor.readSettings().lfos[(size_t) group].sync;
    const double percent = typed / (sync ? kFadeBeatsAtFull : kFadeSecondsAtFull) * 100.0;
    if (percent > 100.0 + kFadeSlack || percent < -kFadeSlack)
        return std::nullopt;
    return (float) juce::jlimit(0.0, 100.0, percent);
}

juce::PopupMenu SorrelwickEditor::lfoDivisionMenu(int group) const
{
    const int current = processor.readSettings().lfos[(size_t) group].div;
    juce::PopupMenu menu;
    for (int row = 0; row < (int) sw::kBeatDivisions.size(); ++row)
        menu.addItem(row + 1, sw::kBeatDivisions[(size_t) row].label, true, row == current);
    return menu;
}

void SorrelwickEditor::lfoDivisionClicked(int group)
{
    juce::Component::SafePointer<SorrelwickEditor> self(this);
    lfoDivisionMenu(group).showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&lfoControls[(size_t) group].divisionKey),
        [self, group](int result) { lfoDivisionChosen(self, group, result); });
}

void SorrelwickEditor::lfoDivisionChosen(juce::Component::SafePointer<SorrelwickEditor> editor, int group, int result)
{
    if (editor == nullptr || result <= 0)
        return;
    editor->writeParameter(prefixOf(group) + "Div", (float) (result - 1));
}

void SorrelwickEditor::lfoRetrigClicked(int group)
{
    writeParameter(prefixOf(group) + "Retrig", processor.readSettings().lfos[(size_t) group].retrig ? 0.0f : 1.0f);
}

void SorrelwickEditor::lfoSyncClicked(int group)
{
    writeParameter(prefixOf(group) + "Sync", processor.readSettings().lfos[(size_t) group].sync ? 0.0f : 1.0f);
}
