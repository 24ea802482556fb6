/*
 * Shows the modulation routes that lead to one target as a panel of rows, one per source, and
 * edits them in place. The rows hold widgets and a source number, while route values are read from
 * a fresh copy of the matrix and written through editRoutes(), which holds the matrix lock. Edits
 * that alter captions finish with refreshKeys(); those that alter the number or height of rows
 * finish with rebuildSoon(), which works from the message queue. Layout, hit testing and painting
 * each walk down the rows by adding rowHeight(), so they have to agree on it. A timer repaints the
 * panel to keep the live markers moving.
 */
#include "ui/panels/WickModOverlay.h"

#include "engine/WickModMatrix.h"
#include "ui/look/PaintSupport.h"
#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    constexpr int kBarLeft = 118;      // depth bars, keys and the slider start here
    constexpr int kBarRightInset = 22; // a depth bar ends at W - 22
    // The order in which the Q key cycles; 0 is off.
    constexpr int kQuantSteps[] = {0, 2, 4, 8, 16, 32};
    // A popup menu reports 0 when it is dismissed, so item ids start at 1. Sources are shifted by
    // 10 in the VIA menu, so source 0 becomes id 10 and cannot collide with SMOOTH or SLOW.
    constexpr int kMenuSmooth = 1, kMenuSlow = 2, kMenuSourceBase = 10;

    // These two via values are modes and not source numbers, so callers test for them before using
    // via as a source.
    bool isSmoothOrSlow(int via)
    {
        return via == mod::kViaSmooth || via == mod::kViaSlow;
    }

    // A published value; a non-finite one reads 0.
    float published(const std::atomic<float>& value)
    {
        // Relaxed order is enough because each value is drawn by itself and no other data is read
        // on the strength of it.
        const float v = value.load(std::memory_order_relaxed);
        return std::isfinite(v) ? v : 0.0f;
    }

    float finiteOr0(float v)
    {
        return std::isfinite(v) ? v : 0.0f;
    }

    void setKeyCaption(juce::TextButton& key, const juce::String& text)
    {
        if (key.getButtonText() != text)
            key.setButtonText(text);
    }

    juce::Font capsFont(const WickLook& look, float height, float kerning)
    {
        return look.capsTitleFont().withHeight(height).withExtraKerningFactor(kerning);
    }

    // Appends a route unless the matrix is full or the pair is already there.
    bool appendRoute(std::vector<mod::Route>& routes, const mod::Route& route)
    {
        // The limit counts the routes of the whole matrix, not just those of one target.
        if ((int) routes.size() >= mod::kMaxRoutes)
            return false;
        // Rows find their route by source and target and stop at the first match, so a second
        // route with the same pair could not be reached from the panel.
        for (const auto& r : routes)
            if (r.source == route.source && r.target == route.target)
                return false;
        routes.push_back(route);
        return true;
    }
} // namespace

WickModOverlay::WickModOverlay(WickLook& wickLook, WickModMatrix& modMatrix, int modTarget)
    : look(wickLook), matrix(modMatrix), target(modTarget)
{
    // The table lives only as long as the constructor. It refers to the member keys, and each
    // action is copied into onClick, so nothing points back into it afterwards.
    const struct
    {
        juce::TextButton& key;
        const char* tooltip;
        std::function<void()> action;
    } keys[] = {
        {copyKey, "Copy this knob's modulation", [this] { copyClicked(); }},
        {pasteKey, "Paste the copied modulation onto this knob, in place of what it has", [this] { pasteClicked(); }},
        {addKey, "Add a source to move this knob",
         [this] { showMenu(addMenu(), addKey, [this](int result) { addChosen(result); }); }},
    };
    for (const auto& k : keys)
    {
        WickLook::setPill(k.key, WickLook::Pill::Slate);
        k.key.setTooltip(k.tooltip);
        k.key.onClick = k.action;
        addAndMakeVisible(k.key);
    }

    // Without keyboard focus the Escape key would not reach keyPressed().
    setWantsKeyboardFocus(true);
    buildRows();
    startTimerHz(30);

    // Presses anywhere else close the overlay; registered once the opener has placed it.
    juce::Component::SafePointer<WickModOverlay> self(this);
    // The overlay may be deleted before the queued message runs, so the message holds a
    // SafePointer and tests it instead of capturing this.
    juce::MessageManager::callAsync(
        [self]
        {
            if (self != nullptr)
                juce::Desktop::getInstance().addGlobalMouseListener(self.getComponent());
        });
}

WickModOverlay::~WickModOverlay()
{
    // Also runs when the queued registration has not happened yet; removing a listener that was
    // not added does nothing.
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    stopTimer();
    rows.clear();
    onDismiss = nullptr;
}

std::vector<mod::Route>& WickModOverlay::clipboard()
{
    // One list shared by all overlays and kept until the program ends, which is what lets routes
    // copied from one knob be pasted after its overlay has closed.
    static std::vector<mod::Route> routes;
    return routes;
}

//==============================================================================
// Reading and editing the matrix.

std::vector<WickModOverlay::RowRoute> WickModOverlay::rowRoutes() const
{
    std::vector<mod::Route> copy;
    matrix.copyRoutes(copy);
    const int count = (int) copy.size();
    // The result runs parallel to rows: entry r belongs to rows[r]. A row whose route has left the
    // matrix keeps a default entry, so callers look at found before they use the route.
    std::vector<RowRoute> result(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (int i = 0; i < count; ++i)
            if (copy[(size_t) i].source == rows[r]->source && copy[(size_t) i].target == target)
            {
                // The stored index is the position in the whole matrix, not among this target's
                // routes; paintRow() needs it to look up routeValues.
                result[r] = {true, i, copy[(size_t) i]};
                break;
            }
    return result;
}

int WickModOverlay::rowHeight(const RowRoute& r)
{
    // A row without a route still takes the plain height, so the rows below it stay put until the
    // next rebuild.
    return r.found && r.route.via != mod::kViaNone ? kViaRowHeight : kRowHeight;
}

int WickModOverlay::rowsHeight(const std::vector<RowRoute>& routes) const
{
    int sum = 0;
    for (const auto& r : routes)
        sum += rowHeight(r);
    return sum;
}

int WickModOverlay::preferredHeight() const
{
    // An empty panel keeps the height of one row for its message. The 90 matches resized(): the
    // add key starts 50 below the row height and is 26 high, which leaves 14 as the bottom margin.
    return std::max(rowsHeight(rowRoutes()), kRowHeight) + 90;
}

bool WickModOverlay::editRoutes(const std::function<bool(std::vector<mod::Route>&)>& change)
{
    bool changed = false;
    {
        // A SpinLock is not re-entrant, so the change must not call editRoutes() or editRoute()
        // again, and it should stay short because others spin while it runs.
        const juce::SpinLock::ScopedLockType hold(matrix.lock);
        changed = change(matrix.routes);
    }
    // The version moves only when the change reports true, and after the lock has been released.
    if (changed)
        matrix.version.fetch_add(1);
    return changed;
}

bool WickModOverlay::editRoute(int source, const std::function<void(mod::Route&)>& change)
{
    // Changes the first route with this source and this target. When there is none, it returns
    // false and the version stays as it was.
    return editRoutes(
        [&](std::vector<mod::Route>& routes)
        {
            for (auto& r : routes)
                if (r.source == source && r.target == target)
                {
                    change(r);
                    return true;
                }
            return false;
        });
}

//==============================================================================
// Rows.

void WickModOverlay::buildRows()
{
    // This destroys the keys whose clicks ask for a rebuild, so row actions go through
    // rebuildSoon() and do not call it directly. The widgets are members of their Row and leave
    // the component tree before the rows are cleared.
    for (auto& row : rows)
    {
        for (juce::Component* c : std::initializer_list<juce::Component*>{&row->polarityKey, &row->quantiseKey,
                                                                          &row->scaleKey, &row->octaveKey, &row->viaKey,
                                                                          &row->removeKey, &row->viaAmountSlider})
            removeChildComponent(c);
    }
    rows.clear();

    std::vector<mod::Route> copy;
    matrix.copyRoutes(copy);
    const int count = (int) copy.size();
    for (int i = 0; i < count; ++i)
    {
        const auto& route = copy[(size_t) i];
        if (route.target != target)
            continue;
        // Each Row sits on the heap so that its address holds while the vector grows; the child
        // list and the lambdas below keep pointers to its widgets.
        auto row = std::make_unique<Row>();
        // The actions capture the source number and not a row index, so they still find their
        // route after other routes have been added or removed.
        const int source = route.source;
        row->source = source;

        const struct
        {
            juce::TextButton& key;
            const char* tooltip;
            std::function<void()> action;
        } keys[] = {
            {row->polarityKey,
             "BIP: the source moves the knob both ways. UNI: one way only. Switching resets the amount to 50 %",
             [this, source] { polarityClicked(source); }},
            {row->quantiseKey,
             "Q: cut this source's movement into equal steps. Cycles off, 2, 4, 8, 16 and 32. Turning it on "
             "switches P off",
             [this, source] { quantiseClicked(source); }},
            {row->scaleKey,
             "P: snap this source's movement to the notes of a scale, so a sweep walks through those notes. "
             "Turning it on switches Q off",
             [this, source, key = &row->scaleKey]
             { showMenu(scaleMenu(source), *key, [this, source](int result) { scaleChosen(source, result); }); }},
            {row->octaveKey, "How many octaves the full movement covers when a scale is chosen. Cycles 1, 2, 3 and 4",
             [this, source] { octaveClicked(source); }},
            {row->viaKey,
             "VIA: smooth this source (SMOOTH), let it go slowly (SLOW), or let a second source decide how much "
             "gets through. Click again to take the VIA off",
             [this, source] { viaClicked(source); }},
            {row->removeKey, "Remove this source from the knob", [this, source] { removeClicked(source); }},
        };
        for (const auto& k : keys)
        {
            k.key.getProperties().set(WickLook::pillProperty, (int) WickLook::Pill::Slate);
            k.key.setTooltip(k.tooltip);
            k.key.onClick = k.action;
            addAndMakeVisible(k.key);
        }
        row->removeKey.setMouseCursor(juce::MouseCursor::PointingHandCursor);

        auto& slider = row->viaAmountSlider;
        slider.setRange(0.0, 1.0);
        slider.setColour(juce::Slider::trackColourId, look.mix(0.5f));
        slider.setColour(juce::Slider::backgroundColourId, juce::Colours::black.withAlpha((juce::uint8) 0x80));
        slider.setColour(juce::Slider::thumbColourId, juce::Colours::white);
        slider.setTooltip("How much the VIA does: SMOOTH's time (up to 0.5 s), SLOW's release (up to 4 s), or how "
                          "much the VIA source decides");
        // The stored amount is set without notification and before onValueChange is attached, so
        // building a row does not write to the matrix. A non-finite amount is turned into 0 first,
        // since clamp would let a NaN through.
        slider.setValue(std::clamp((double) finiteOr0(route.viaAmount), 0.0, 1.0), juce::dontSendNotification);
        slider.onValueChange = [this, source, s = &slider] { viaAmountChanged(source, s->getValue()); };
        // Added hidden; resized() shows it when the route has a VIA.
        addChildComponent(slider);

        rows.push_back(std::move(row));
    }

    refreshKeys();
    addKey.setEnabled((int) rows.size() < kMaxRoutesPerTarget);
    // Called directly because new widgets have no bounds yet, and setting an unchanged size on the
    // overlay would not trigger a layout.
    resized();
}

void WickModOverlay::refreshKeys()
{
    // Captions come from what the matrix now holds, not from what a click meant to set, so an edit
    // that found no route shows no false state.
    const auto routes = rowRoutes();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (!routes[i].found)
            continue;
        auto& row = *rows[i];
        const auto& r = routes[i].route;
        setKeyCaption(row.polarityKey, r.bipolar ? "BIP" : "UNI");
        row.polarityKey.setToggleState(r.bipolar, juce::dontSendNotification);
        // The key shows the step count itself while quantising, for example 8, and the letter Q
        // when off.
        setKeyCaption(row.quantiseKey, r.quant <= 0 ? juce::String("Q") : juce::String(r.quant));
        row.quantiseKey.setToggleState(r.quant > 0, juce::dontSendNotification);
        // Scale 0 means no scale, so the key lights only for 1 up to the last entry of kScales.
        const bool scaled = r.scale >= 1 && r.scale < (int) modlaws::kScales.size();
        setKeyCaption(row.scaleKey, modui::scaleCaption(r.scale));
        row.scaleKey.setToggleState(scaled, juce::dontSendNotification);
        setKeyCaption(row.octaveKey, juce::String(r.scaleOct) + " OCT");
        row.octaveKey.setEnabled(r.scale > 0);
        row.viaKey.setToggleState(r.via != mod::kViaNone, juce::dontSendNotification);
    }
    repaint();
}

void WickModOverlay::rebuildSoon()
{
    // The rebuild waits for the message queue because the caller is usually the onClick of a key
    // that buildRows() destroys.
    juce::Component::SafePointer<WickModOverlay> self(this);
    juce::MessageManager::callAsync(
        [self]
        {
            auto* overlay = self.getComponent();
            if (overlay == nullptr)
                return;
            // The rows come first, since preferredHeight() adds up the rows that exist.
            overlay->buildRows();
            auto bounds = overlay->getBounds().withHeight(overlay->preferredHeight());
            if (auto* parent = overlay->getParentComponent())
            {
                // The top margin wins when both cannot hold.
                bounds.setY(std::min(bounds.getY(), parent->getHeight() - 4 - bounds.getHeight()));
                // For a parent 400 high and an overlay 420 high, the step before gives at most -24
                // and this one gives 4, so the title bar stays visible and the bottom runs over.
                bounds.setY(std::max(bounds.getY(), 4));
            }
            overlay->setBounds(bounds);
            overlay->repaint();
        });
}

void WickModOverlay::requestDismiss()
{
    // An outside press and an Escape can both arrive before the queued message runs; the flag
    // keeps the callback from being queued twice. It is not cleared again here.
    if (dismissRequested)
        return;
    dismissRequested = true;
    juce::Component::SafePointer<WickModOverlay> self(this);
    // Queued because the caller is still inside mouseDown() or keyPressed() of the object that the
    // callback deletes.
    juce::MessageManager::callAsync(
        [self]
        {
            if (self == nullptr || !self->onDismiss)
                return;
            // A copy: the callback deletes the overlay and with it its own onDismiss.
            auto dismiss = self->onDismiss;
            dismiss();
        });
}

void WickModOverlay::flash(juce::TextButton& key)
{
    key.setToggleState(true, juce::dontSendNotification);
    // Each of the two keys has its own unlight member, so the pending switch-off of one is kept
    // apart from that of the other.
    auto& unlight = &key == &copyKey ? copyUnlight : pasteUnlight;
    unlight.callAfter(kFlashMs, [&key] { key.setToggleState(false, juce::dontSendNotification); });
}

//==============================================================================
// Row actions.

void WickModOverlay::polarityClicked(int source)
{
    editRoute(source, [](mod::Route& r) { r.bipolar = !r.bipolar; });
    // Depth is read as -1 to 1 for a bipolar route and 0 to 1 for a unipolar one, so the old
    // number would mean something else after the switch. At 0.5 the thumb stands halfway along the
    // bar in UNI and three quarters along in BIP.
    editRoute(source, [](mod::Route& r) { r.depth = 0.5f; });
    refreshKeys();
}

void WickModOverlay::quantiseClicked(int source)
{
    editRoute(source,
              [](mod::Route& r)
              {
                  // Starts at off, and the loop stops before the last step: 4 gives 8, 32 gives 0,
                  // and a stored value that is not in the list, such as 5, also gives 0.
                  int next = 0;
                  for (size_t i = 0; i + 1 < std::size(kQuantSteps); ++i)
                      if (r.quant == kQuantSteps[i])
                          next = kQuantSteps[i + 1];
                  r.quant = next;
                  // Steps and a scale exclude each other; scaleChosen() does the same the other
                  // way round. Cycling to off leaves the scale alone.
                  if (next != 0)
                      r.scale = 0;
              });
    refreshKeys();
}

void WickModOverlay::octaveClicked(int source)
{
    editRoute(source,
              [](mod::Route& r)
              {
                  // 1, 2, 3, 4 and back to 1; a stored value out of range joins the cycle.
                  const int v = r.scaleOct;
                  // With four octaves, 3 gives 4, 4 gives 1 and a stray 7 gives 4. Negative values
                  // need their own branch because the remainder keeps the sign in C++ and the
                  // result could fall below 1.
                  r.scaleOct = v < 0 ? 1 : v % mod::kMaxScaleOctaves + 1;
              });
    refreshKeys();
}

void WickModOverlay::viaClicked(int source)
{
    const auto routes = rowRoutes();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i]->source != source || !routes[i].found)
            continue;
        // Opening the menu changes nothing yet; the route is edited in viaChosen() once an item is
        // picked. With a VIA already set, the click takes it off at once.
        if (routes[i].route.via == mod::kViaNone)
            showMenu(viaMenu(), rows[i]->viaKey, [this, source](int result) { viaChosen(source, result); });
        else
        {
            editRoute(source, [](mod::Route& r) { r.via = mod::kViaNone; });
            // Taking the VIA off shortens the row, so the whole panel is laid out again.
            rebuildSoon();
        }
        return;
    }
}

void WickModOverlay::removeClicked(int source)
{
    editRoutes(
        [&](std::vector<mod::Route>& routes)
        {
            for (auto it = routes.begin(); it != routes.end(); ++it)
                if (it->source == source && it->target == target)
                {
                    routes.erase(it);
                    // Returns straight after the erase, which invalidates the iterator.
                    return true;
                }
            return false;
        });
    // Runs even when no route was found, which also clears away a row whose route had already
    // gone.
    rebuildSoon();
}

void WickModOverlay::viaAmountChanged(int source, double value)
{
    // The finite test comes before the clamp because comparisons with NaN are false and clamp
    // would return it unchanged.
    const float amount = (float) std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
    editRoute(source, [amount](mod::Route& r) { r.viaAmount = amount; });
    // Neither a caption nor a row height depends on the amount, so a repaint is enough to update
    // its text.
    repaint();
}

void WickModOverlay::copyClicked()
{
    auto& board = clipboard();
    // Copying from a knob without routes leaves the clipboard empty, and a later paste then
    // changes nothing.
    board.clear();
    std::vector<mod::Route> copy;
    matrix.copyRoutes(copy);
    const int count = (int) copy.size();
    for (int i = 0; i < count; ++i)
        if (copy[(size_t) i].target == target)
            board.push_back(copy[(size_t) i]);
    flash(copyKey);
}

void WickModOverlay::pasteClicked()
{
    const auto board = clipboard();
    if (!board.empty())
    {
        // The old routes go first. Otherwise appendRoute() would refuse a pasted source that the
        // knob already has, and the old routes would take up room under the matrix limit.
        editRoutes(
            [this](std::vector<mod::Route>& routes)
            {
                routes.erase(std::remove_if(routes.begin(), routes.end(),
                                            [this](const mod::Route& r) { return r.target == target; }),
                             routes.end());
                return true;
            });
        // Each route is a copy, as its target is rewritten from the knob it was copied from to
        // this one. Routes are added in clipboard order, and those past the matrix limit are
        // dropped.
        for (auto route : board)
        {
            route.target = target;
            editRoutes(
                [&route](std::vector<mod::Route>& routes)
                {
                    // A clipboard route is checked before it reaches the matrix.
                    if (route.source < 0 || route.source >= mod::kNumSources)
                        return false;
                    return appendRoute(routes, route);
                });
        }
        rebuildSoon();
    }
    flash(pasteKey);
}

//==============================================================================
// Menus.

void WickModOverlay::showMenu(juce::PopupMenu menu, juce::Component& key, std::function<void(int)> chosen)
{
    // While the count is above zero, mouseDown() ignores presses, so a click in the menu, which
    // lies outside the overlay, does not close the panel.
    ++openMenus;
    juce::Component::SafePointer<WickModOverlay> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&key),
                       [self, chosen = std::move(chosen)](int result)
                       {
                           // The chosen callback holds a plain this pointer, so it must not run
                           // once the overlay has gone.
                           if (self == nullptr)
                               return;
                           // Lowered for a dismissed menu too, which reports 0, or outside presses
                           // would stay ignored.
                           self->openMenus = std::max(0, self->openMenus - 1);
                           if (result > 0)
                               chosen(result);
                       });
}

juce::PopupMenu WickModOverlay::scaleMenu(int source) const
{
    // -1 matches no item, so nothing is ticked when the route is missing.
    int scale = -1;
    for (const auto& r : rowRoutes())
        if (r.found && r.route.source == source)
            scale = r.route.scale;
    juce::PopupMenu menu;
    // Item ids are the scale number plus one, since 0 is the menu's answer for no choice;
    // scaleChosen() subtracts it again.
    for (int k = 1; k <= (int) modlaws::kScales.size(); ++k)
        menu.addItem(k, modlaws::kScales[(size_t) k - 1].name, true, scale == k - 1);
    return menu;
}

void WickModOverlay::scaleChosen(int source, int result)
{
    if (result <= 0)
        return;
    const int scale = std::clamp(result - 1, 0, (int) modlaws::kScales.size() - 1);
    editRoute(source,
              [scale](mod::Route& r)
              {
                  r.scale = scale;
                  // Choosing a real scale switches the equal steps off. Choosing entry 0, no
                  // scale, leaves them as they are.
                  if (scale != 0)
                      r.quant = 0;
              });
    refreshKeys();
}

juce::PopupMenu WickModOverlay::viaMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(kMenuSmooth, "SMOOTH: slew this source (up to 0.5 s)");
    menu.addItem(kMenuSlow, "SLOW: rise at once, let go slowly (up to 4 s)");
    menu.addSeparator();
    menu.addSectionHeader("MIDI");
    for (int s : mod::menuOrder())
    {
        // The second heading goes in front of filterEnv, so the split between the groups depends
        // on where menuOrder() lists that source.
        if (s == mod::Src::filterEnv)
            menu.addSectionHeader("ENVELOPES AND LFOS");
        menu.addItem(s + kMenuSourceBase, juce::String(mod::sourceName(s)) + " decides how much gets through");
    }
    return menu;
}

void WickModOverlay::viaChosen(int source, int result)
{
    if (result <= 0)
        return;
    editRoute(source,
              [result](mod::Route& r)
              {
                  if (result == kMenuSmooth)
                  {
                      r.via = mod::kViaSmooth;
                      // The time grows with the square of the amount, so 0.25 of a 0.5 s maximum
                      // starts at about 0.03 s.
                      r.viaAmount = 0.25f;
                  }
                  else if (result == kMenuSlow)
                  {
                      r.via = mod::kViaSlow;
                      // By the same square, 0.5 of a 4 s maximum starts at 1 s.
                      r.viaAmount = 0.5f;
                  }
                  else if (result >= kMenuSourceBase && result < kMenuSourceBase + mod::kNumSources)
                  {
                      r.via = result - kMenuSourceBase;
                      // A second source starts with its full say. An id outside all three cases
                      // leaves the route untouched.
                      r.viaAmount = 1.0f;
                  }
              });
    // A row with a VIA is taller and shows a slider, so new captions alone would not do.
    rebuildSoon();
}

juce::PopupMenu WickModOverlay::addMenu() const
{
    // Marks the sources this knob already uses; they are listed but disabled, because a source and
    // target pair may occur once.
    std::array<bool, mod::kNumSources> taken{};
    for (const auto& r : rowRoutes())
        if (r.found && r.route.source >= 0 && r.route.source < mod::kNumSources)
            taken[(size_t) r.route.source] = true;
    juce::PopupMenu menu;
    menu.addSectionHeader("MIDI");
    for (int s : mod::menuOrder())
    {
        if (s == mod::Src::filterEnv)
            menu.addSectionHeader("ENVELOPES AND LFOS");
        menu.addItem(s + 1, juce::String(mod::sourceName(s)) + "  (" + mod::sourceDescription(s) + ")",
                     !taken[(size_t) s]);
    }
    return menu;
}

void WickModOverlay::addChosen(int result)
{
    if (result <= 0)
        return;
    // Undoes the offset of one that addMenu() puts on the item ids.
    const int source = result - 1;
    if (source < mod::kNumSources)
    {
        mod::Route route;
        route.source = source;
        route.target = target;
        route.depth = 0.5f;
        // Pitch sources and the LFOs start as BIP, the others as UNI; the polarity key can change
        // it later.
        route.bipolar = source == mod::Src::mpePitch || source == mod::Src::pitchBend || source == mod::Src::lfo1 ||
                        source == mod::Src::lfo2 || source == mod::Src::lfo3;
        route.muted = false;
        route.via = mod::kViaNone;
        route.viaAmount = 0.0f;
        route.quant = 0;
        route.scale = 0;
        route.scaleOct = 1;
        // The append may still be refused when the matrix is full. The rebuild below then shows
        // the rows unchanged.
        editRoutes(
            [&route](std::vector<mod::Route>& routes) { return appendRoute(routes, route); });
    }
    rebuildSoon();
}

//==============================================================================
// Mouse, keys, timer.

void WickModOverlay::mouseDown(const juce::MouseEvent& e)
{
    // Also called for presses anywhere on the desktop (the global listener).
    if (juce::Component::getCurrentlyModalComponent() != nullptr || openMenus > 0)
        return;
    // The press may belong to another component, so its position is converted before it is
    // compared with this one's size.
    const auto p = e.getEventRelativeTo(this).position;
    if (!(p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 0.0f && p.y < (float) getHeight()))
    {
        requestDismiss();
        return;
    }

    dragRow = -1;
    // Presses on the child keys also arrive through the global listener. They count as inside, but
    // must not start a depth drag.
    if (e.eventComponent != this || e.mods.isPopupMenu())
        return;
    const int W = getWidth();
    // The zone reaches a little past both ends of the bar, so the thumb, with its radius of 7, can
    // be grabbed at 0 and at full depth. Very narrow panels keep a sliver up to 110.
    const float right = W < 125 ? 110.0f : (float) (W - 14);
    if (!(p.x > 109.0f && p.x < right))
        return;
    const auto routes = rowRoutes();
    int rowTop = kRowsTop;
    for (size_t i = 0; i < routes.size(); ++i)
    {
        // Just the band around the bar reacts; the row's keys begin 28 below its top.
        if (p.y >= (float) (rowTop - 2) && p.y < (float) (rowTop + 26))
        {
            dragRow = (int) i;
            setDepthFrom((int) p.x);
            return;
        }
        rowTop += rowHeight(routes[i]);
    }
}

void WickModOverlay::mouseDrag(const juce::MouseEvent& e)
{
    // The row is fixed by the press, so a drag may leave the bar or even the panel; setDepthFrom()
    // clamps the position.
    if (!e.mods.isPopupMenu() && dragRow >= 0 && e.eventComponent == this)
        setDepthFrom((int) e.position.x);
}

void WickModOverlay::mouseUp(const juce::MouseEvent&)
{
    dragRow = -1;
}

void WickModOverlay::setDepthFrom(int x)
{
    // A rebuild during a drag can leave dragRow beyond the rows that remain.
    if (dragRow < 0 || dragRow >= (int) rows.size())
        return;
    const int W = getWidth();
    // The bar runs from 118 to W - 22, hence W - 140. Narrow panels use 1, so the division below
    // cannot meet zero or a negative span.
    const double span = W < 142 ? 1.0 : (double) (W - 140);
    const double v = std::clamp((x - kBarLeft) / span, 0.0, 1.0);
    editRoute(rows[(size_t) dragRow]->source,
              [v](mod::Route& r) {
                  // The inverse of the thumb position in paintRow(). With W = 340 the span is 200,
                  // and x = 268 gives v = 0.75, stored as 0.75 in UNI and as 0.5 in BIP.
                  r.depth = r.bipolar ? (float) std::clamp(2.0 * v - 1.0, -1.0, 1.0) : (float) std::clamp(v, 0.0, 1.0);
              });
    repaint();
}

bool WickModOverlay::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() &&
        !mods.isAltDown() && !mods.isCommandDown())
    {
        requestDismiss();
        return true;
    }
    // Other keys, and Escape with a modifier, are reported as unused so that they can travel on to
    // the parent.
    return false;
}

void WickModOverlay::timerCallback()
{
    repaint();
}

//==============================================================================
// Layout and drawing.

void WickModOverlay::resized()
{
    const int W = getWidth();
    copyKey.setBounds(14, 7, 58, 22);
    // Placed from the copy key's edge; paint() in turn starts the title from this key's edge.
    pasteKey.setBounds(copyKey.getRight() + 6, 7, 62, 22);

    const auto routes = rowRoutes();
    int rowTop = kRowsTop;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = *rows[i];
        const int y = rowTop + 28;
        // From the left at 6-point gaps, remove and VIA from the right; each key shrinks to the room left.
        const int right = W - 14;
        // With W = 340 the remove key takes 300 to 326 and VIA 250 to 294. The maximum keeps both
        // from sliding left of the bar on a narrow panel.
        const int removeX = std::max(right - 26, kBarLeft);
        row.removeKey.setBounds(removeX, y, std::max(0, std::min(26, right - removeX)), 22);
        const int viaX = std::max(removeX - 6 - 44, kBarLeft);
        row.viaKey.setBounds(viaX, y, std::max(0, std::min(44, removeX - 6 - viaX)), 22);
        int x = kBarLeft;
        for (auto [key, width] : {std::pair{&row.polarityKey, 44}, std::pair{&row.quantiseKey, 36},
                                  std::pair{&row.scaleKey, 64}, std::pair{&row.octaveKey, 56}})
        {
            // The limit is 6 before VIA. At W = 340 that is 244, so the scale key at 210 shrinks
            // from 64 to 34 and the octave key at 280 gets no width at all.
            key->setBounds(x, y, std::max(0, std::min(width, viaX - 6 - x)), 22);
            x += width + 6;
        }
        const bool hasVia = routes[i].found && routes[i].route.via != mod::kViaNone;
        // Ends at W - 78, which leaves a gap of 6 before the amount text that paintRow() draws in
        // the last 72.
        row.viaAmountSlider.setBounds(kBarLeft, rowTop + 59, std::max(0, W - 196), 22);
        row.viaAmountSlider.setVisible(hasVia);
        rowTop += rowHeight(routes[i]);
    }
    const int S = std::max(rowsHeight(routes), kRowHeight);
    addKey.setBounds(14, S + 50, std::max(0, W - 28), 26);
}

void WickModOverlay::paintGlassCached(juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The panel repaints many times a second, so the glass is rendered into images and reused
    // until the size, the pixel scale or an accent colour changes.
    const GlassKey key{getWidth(), getHeight(), scale, look.accent1.getARGB(), look.accent2.getARGB()};
    if (!glassTop.isValid() || !(key == glassKey))
    {
        // Rounded up to whole physical pixels, and at least one, since an image needs a size.
        const int pw = std::max(1, (int) std::ceil((float) getWidth() * scale));
        const int ph = std::max(1, (int) std::ceil((float) getHeight() * scale));
        juce::Image glass(juce::Image::ARGB, pw, ph, true);
        {
            juce::Graphics glassGraphics(glass);
            glassGraphics.addTransform(juce::AffineTransform::scale(scale));
            modui::paintGlass(glassGraphics, look, getLocalBounds().toFloat(), 12.0f);
        }
        // Between the rounded corners (radius 12) the body covers every pixel of the width.
        glassCoreTop = std::min(ph, (int) std::ceil(14.0f * scale));
        // For a height of 200 at scale 2, the strips split at pixels 28 and 372. On a very low
        // panel the maximum stops the bottom strip from overlapping the top one, and no middle is
        // left.
        glassBottomTop = std::max(glassCoreTop, (int) std::floor(((float) getHeight() - 14.0f) * scale));
        const auto part = [&](int top, int bottom) {
            // A clipped image shares the pixels of the whole, so the copy lets the full-size image
            // be freed.
            return glass.getClippedImage({0, top, pw, std::max(1, bottom - top)}).createCopy();
        };
        glassTop = part(0, glassCoreTop);
        // The middle needs no transparency, and an RGB image can be drawn without blending; the
        // end strips keep alpha for their corners.
        glassCore = glass.getClippedImage({0, glassCoreTop, pw, std::max(1, glassBottomTop - glassCoreTop)})
                        .convertedToFormat(juce::Image::RGB);
        glassBottom = part(glassBottomTop, ph);
        glassKey = key;
    }
    juce::Graphics::ScopedSaveState saved(g);
    // The images already have the resolution of the screen, so smoother resampling would cost time
    // without adding detail.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // The strips are placed in pixels and then scaled back to points, which undoes the scale they
    // were rendered at.
    const auto toPoints = juce::AffineTransform::scale(1.0f / scale);
    g.drawImageTransformed(glassTop, toPoints);
    if (glassBottomTop > glassCoreTop)
        g.drawImageTransformed(glassCore,
                               juce::AffineTransform::translation(0.0f, (float) glassCoreTop).followedBy(toPoints));
    g.drawImageTransformed(glassBottom,
                           juce::AffineTransform::translation(0.0f, (float) glassBottomTop).followedBy(toPoints));
}

void WickModOverlay::paint(juce::Graphics& g)
{
    const int W = getWidth();
    paintGlassCached(g);

    const int titleX = pasteKey.getRight() + 12;
    g.setColour(look::stageText);
    g.setFont(capsFont(look, 13.0f, 0.14f));
    g.drawFittedText(mod::displayName(target), titleX, 0, std::max(0, W - pasteKey.getRight() - 26), 36,
                     juce::Justification::centredLeft, 1, 0.75f);

    g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x1a));
    g.fillRect(14, 36, std::max(0, W - 28), 1);

    if (rows.empty())
    {
        g.setColour(look::stageDim);
        g.setFont(look.standardFont().withHeight(13.0f));
        g.drawText("Nothing moves this knob yet. Add a source below.", juce::Rectangle<int>(0, kRowsTop, W, 56),
                   juce::Justification::centred, false);
        return;
    }

    std::array<float, mod::kNumSources> sources, levels;
    // Read once per frame, so all rows are drawn from the same set of values.
    for (size_t s = 0; s < sources.size(); ++s)
    {
        sources[s] = published(matrix.sourceValues[s]);
        levels[s] = published(matrix.sourceLevels[s]);
    }

    const auto routes = rowRoutes();
    int rowTop = kRowsTop;
    for (size_t i = 0; i < routes.size(); ++i)
    {
        if (routes[i].found)
            paintRow(g, (int) i, rowTop, routes[i], sources, levels);
        // Advances for a missing route as well, which keeps the painted rows level with the keys
        // placed by resized().
        rowTop += rowHeight(routes[i]);
    }
}

void WickModOverlay::paintRow(juce::Graphics& g, int index, int rowTop, const RowRoute& row,
                              const std::array<float, mod::kNumSources>& sources,
                              const std::array<float, mod::kNumSources>& levels) const
{
    using look::alphaTimes;
    const auto& r = row.route;
    const float W = (float) getWidth(), top = (float) rowTop;
    // A muted route is drawn at 40 % strength.
    const float m = r.muted ? 0.4f : 1.0f;
    const auto white = juce::Colours::white;
    const auto bright = modui::brightSourceColour(look, r.source);
    const float depth = finiteOr0(r.depth);
    const bool validSource = r.source >= 0 && r.source < mod::kNumSources;

    if (index % 2 == 1)
    {
        g.setColour(white.withAlpha((juce::uint8) 0x09));
        g.fillRoundedRectangle(10.0f, top, W - 20.0f, 56.0f, 6.0f);
    }

    g.setColour(alphaTimes(bright, m));
    g.setFont(capsFont(look, 11.5f, 0.1f));
    g.drawText(mod::sourceName(r.source), juce::Rectangle<int>(14, rowTop, 104, 24), juce::Justification::centredLeft,
               true);

    g.setColour(alphaTimes(look::stageText, 0.85f * m));
    g.setFont(capsFont(look, 11.0f, 0.0f));
    g.drawText(modui::depthText(r.depth, r.bipolar), juce::Rectangle<int>(14, rowTop + 28, 104, 22),
               juce::Justification::centredLeft, true);

    // Track.
    const float span = W - 140.0f;
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x80));
    g.fillRoundedRectangle((float) kBarLeft, top + 8.0f, span, 8.0f, 4.0f);
    g.setColour(white.withAlpha((juce::uint8) 0x1f));
    g.drawRoundedRectangle(kBarLeft + 0.5f, top + 8.5f, W - 141.0f, 7.0f, 4.0f, 1.0f);

    const float c = kBarLeft + span / 2.0f;
    if (r.bipolar)
    {
        g.setColour(white.withAlpha((juce::uint8) 0x40));
        g.fillRect(c - 0.5f, top + 9.0f, 1.0f, 6.0f);
    }

    // Fill and thumb.
    const float f = std::clamp(r.bipolar ? (depth + 1.0f) / 2.0f : depth, 0.0f, 1.0f);
    const float v = kBarLeft + f * span;
    // The fill starts from the centre in BIP and from the left end in UNI. With W = 340, a BIP
    // depth of -0.5 puts the thumb at 168 and fills from there to 218.
    const float s = r.bipolar ? c : (float) kBarLeft;
    g.setGradientFill(alphaTimes(
        look::gradient(look.accent1, {(float) kBarLeft, top + 16.0f}, look.accent2, {W - kBarRightInset, top + 8.0f}),
        0.75f * m));
    g.fillRoundedRectangle(std::min(v, s), top + 9.0f, std::abs(v - s), 6.0f, 3.0f);

    g.setColour(alphaTimes(bright, m));
    g.fillEllipse(v - 7.0f, top + 5.0f, 14.0f, 14.0f);
    g.setColour(look::glassBottom);
    g.fillEllipse(v - 2.5f, top + 9.5f, 5.0f, 5.0f);

    // Live marker: the source (or the smoothed route value) times depth, without VIA gain or snapping.
    bool marked = true;
    float e = 0.0f;
    if (isSmoothOrSlow(r.via))
        e = row.index < mod::kMaxRoutes ? published(matrix.routeValues[(size_t) row.index]) : 0.0f;
    else if (validSource)
    {
        e = sources[(size_t) r.source];
        // A unipolar route takes half the source plus half its level, so with a level of 1, a
        // source from -1 to 1 becomes 0 to 1.
        if (!r.bipolar)
            e = 0.5f * e + 0.5f * levels[(size_t) r.source];
    }
    else
        marked = false; // a source the engine skips has no value
    if (marked)
    {
        // For example, a source at 0.8 with depth 0.5 gives 0.4, which BIP moves to 0.7 of the
        // bar, or x = 258 when W = 340.
        e *= depth;
        if (r.bipolar)
            e = (e + 1.0f) / 2.0f;
        e = std::clamp(finiteOr0(e), 0.0f, 1.0f);
        const float l = kBarLeft + e * span;
        juce::Path diamond;
        diamond.startNewSubPath(l, top + 4.0f);
        diamond.lineTo(l + 5.0f, top + 12.0f);
        diamond.lineTo(l, top + 20.0f);
        diamond.lineTo(l - 5.0f, top + 12.0f);
        diamond.closeSubPath();
        g.setColour(white.withAlpha(0.9f * m));
        g.fillPath(diamond);
    }

    if (r.via == mod::kViaNone)
        return;

    // VIA line; the mute does not dim it.
    const int lineTop = rowTop + 56;
    g.setFont(capsFont(look, 10.5f, 0.1f));
    g.setColour(look::stageDim);
    g.drawText("VIA", juce::Rectangle<int>(14, lineTop, 30, 28), juce::Justification::centredLeft, false);

    juce::String name, amount;
    const float t = std::clamp(finiteOr0(r.viaAmount), 0.0f, 1.0f);
    if (isSmoothOrSlow(r.via))
    {
        name = r.via == mod::kViaSmooth ? "SMOOTH" : "SLOW";
        g.setColour(look.mix(0.5f).brighter(0.4f));
        // Squaring gives the slider finer control over short times: half the travel is a quarter
        // of the maximum.
        const double seconds = (r.via == mod::kViaSmooth ? mod::kSmoothMaxSeconds : mod::kSlowFallSeconds) * t * t;
        amount = juce::String(seconds, 2) + " s";
    }
    else
    {
        // Here via is a source number, so the name and colour are those of the second source.
        name = mod::sourceName(r.via);
        g.setColour(modui::brightSourceColour(look, r.via));
        amount = juce::String(modui::roundEven(100.0 * finiteOr0(r.viaAmount))) + " %";
    }
    g.drawText(name, juce::Rectangle<int>(44, lineTop, 74, 28), juce::Justification::centredLeft, true);

    const int w = std::min(getWidth() - 28, 58);
    g.setColour(alphaTimes(look::stageText, 0.85f));
    g.setFont(capsFont(look, 11.0f, 0.0f));
    g.drawText(amount, juce::Rectangle<int>(getWidth() - w - 14, lineTop, w, 28), juce::Justification::centredRight,
               false);
}
} // namespace sw
