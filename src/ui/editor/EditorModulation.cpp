#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"

#include <algorithm>

// The knobs' modulation gestures: the overlay a right-click opens, the badge's mute toggle and the hover
// summary. The routes may be replaced by a host on its own thread, so they are read and edited under the
// matrix's lock; menus and components are built outside it.

namespace
{
constexpr int kEdgeGap = 8;    // the overlay keeps this far from the editor's edges
constexpr int kKnobGap = 6;    // and this far from its knob
constexpr int kSummaryGap = 4; // the summary sits this far above its knob and from the sides
} // namespace

sw::WickKnob* SorrelwickEditor::modAnchor(int target) const
{
    if (target < 0 || target >= kNumKnobs)
        return nullptr;
    if (target == sw::mod::movementTarget)
        for (const char* id : {"syncEvenLength", "syncLength"})
            if (auto* knob = knobFor(id); knob != nullptr && knob->isVisible())
                return knob;
    return modKnobs[(size_t) target];
}

void SorrelwickEditor::closeModOverlay()
{
    modOverlay.reset();
}

void SorrelwickEditor::openModOverlay(int target)
{
    closeModOverlay();
    modSummary.reset();
    auto* anchor = modAnchor(target);
    if (anchor == nullptr)
        return;

    modOverlay = std::make_unique<sw::WickModOverlay>(look, processor.modMatrix, target);
    const int w = sw::WickModOverlay::kWidth, h = modOverlay->preferredHeight();
    const auto k = getLocalArea(anchor->getParentComponent(), anchor->getBounds());
    const int EW = getWidth(), EH = getHeight();

    int x = k.getX() + k.getWidth() / 2 - w / 2;
    x = x < kEdgeGap ? kEdgeGap : std::min(x, EW - w - kEdgeGap);
    int y = k.getBottom() + kKnobGap;
    if (y + h > EH - kEdgeGap)
        y = k.getY() - h - kKnobGap;
    y = y < kEdgeGap ? kEdgeGap : std::min(y, std::max(EH - h, 16) - kEdgeGap);
    modOverlay->setBounds(x, y, w, h);

    // Called from a later message than the press or key that asked, so the overlay can go at once.
    modOverlay->onDismiss = [this]
    {
        if (modOverlay != nullptr)
            removeChildComponent(modOverlay.get());
        modOverlay.reset();
    };
    addAndMakeVisible(*modOverlay);
    if (modOverlay->isShowing())
        modOverlay->grabKeyboardFocus();
}

void SorrelwickEditor::badgeClicked(int target)
{
    auto& matrix = processor.modMatrix;
    {
        // One locked section reads and changes: a host may have replaced the routes meanwhile.
        const juce::SpinLock::ScopedLockType hold(matrix.lock);
        bool any = false, allMuted = true;
        for (const auto& r : matrix.routes)
            if (r.target == target)
            {
                any = true;
                allMuted = allMuted && r.muted;
            }
        const bool mute = !(any && allMuted);
        for (auto& r : matrix.routes)
            if (r.target == target)
                r.muted = mute;
    }
    matrix.version.fetch_add(1);
    refreshModulation();
}

void SorrelwickEditor::showModSummary(int target, bool show)
{
    auto* anchor = show && modOverlay == nullptr ? modAnchor(target) : nullptr;
    std::vector<sw::WickModSummary::Line> lines;
    if (anchor != nullptr)
    {
        std::vector<sw::mod::Route> routes;
        processor.modMatrix.copyRoutes(routes);
        for (const auto& r : routes)
            if (r.target == target)
                lines.push_back(sw::WickModSummary::lineFor(r));
    }
    modSummary.reset();
    if (lines.empty())
        return;

    const int w = sw::WickModSummary::kWidth, h = sw::WickModSummary::heightFor((int) lines.size());
    modSummary = std::make_unique<sw::WickModSummary>(look, sw::mod::displayName(target), std::move(lines));
    const auto k = getLocalArea(anchor->getParentComponent(), anchor->getBounds());
    const int x = std::max(kSummaryGap, std::min(k.getX() + k.getWidth() / 2 - w / 2, getWidth() - w - kSummaryGap));
    const int y = std::max(k.getY() - h, kEdgeGap) - kSummaryGap;
    modSummary->setBounds(x, y, w, h);
    addAndMakeVisible(*modSummary);
}
