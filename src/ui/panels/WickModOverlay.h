#pragma once

// The modulation editor of one knob: one row per route aimed at the knob's target (polarity, quantise,
// scale, octaves, VIA with its amount, remove, a depth bar with a live marker), COPY and PASTE at the top
// and "+ ADD SOURCE" at the bottom. It edits the processor's matrix directly, so every change is heard at
// once. The editor opens, places and owns it; it asks to be closed through onDismiss. Message thread.
//
// A host may replace the routes on its own thread (a state or preset set), so every read copies them
// under the matrix's lock and every edit finds its route again inside the locked section that changes it.

#include "engine/ModRoutes.h"
#include "ui/look/OwnedDelay.h"
#include "ui/panels/ModUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace sw
{
struct WickModMatrix;
class WickLook;

class WickModOverlay : public juce::Component, private juce::Timer
{
public:
    static constexpr int kWidth = 452;
    static constexpr int kMaxRoutesPerTarget = mod::kNumSources; // one route per source
    static constexpr int kRowHeight = 56, kViaRowHeight = 84;
    static constexpr int kRowsTop = 42;
    static constexpr int kFlashMs = 220;

    // One route's controls; the route is the first of the matrix with this source and the overlay's target.
    struct Row
    {
        int source = -1;
        juce::TextButton polarityKey{"BIP"}, quantiseKey{"Q"}, scaleKey{"P"}, octaveKey{"1 OCT"}, viaKey{"VIA"},
            removeKey{juce::String::fromUTF8("\xc3\x97")};
        juce::Slider viaAmountSlider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    };

    WickModOverlay(WickLook& look, WickModMatrix& matrix, int target);
    ~WickModOverlay() override;

    // The process-wide clipboard of COPY and PASTE, shared by every overlay of every instance; never saved.
    static std::vector<mod::Route>& clipboard();

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;

    // Rows anew from the matrix, captions, "+ ADD SOURCE" (off at 12 routes), layout.
    void buildRows();
    // Captions and lights of the row keys from their routes, then a repaint.
    void refreshKeys();
    // A rebuild, height and vertical placement on a later turn of the message loop.
    void rebuildSoon();
    // onDismiss on a later turn of the message loop.
    void requestDismiss();
    // The dragged row's depth from x in overlay coordinates.
    void setDepthFrom(int x);
    // Lights COPY or PASTE and turns it off kFlashMs later.
    void flash(juce::TextButton& key);

    // The height of the overlay for its rows as the matrix holds them now: max(rows, 56) + 90.
    int preferredHeight() const;

    // Row and key actions; a row is named by its source.
    void polarityClicked(int source);
    void quantiseClicked(int source);
    void octaveClicked(int source);
    void viaClicked(int source);
    void removeClicked(int source);
    void viaAmountChanged(int source, double value);
    void copyClicked();
    void pasteClicked();

    // The three menus and the handlers their results go to (a result of 0 or less is ignored).
    juce::PopupMenu scaleMenu(int source) const;
    void scaleChosen(int source, int result);
    juce::PopupMenu viaMenu() const;
    void viaChosen(int source, int result);
    juce::PopupMenu addMenu() const;
    void addChosen(int result);

    WickLook& look;
    WickModMatrix& matrix;
    const int target; // the knob's target, fixed for the overlay's life

    std::vector<std::unique_ptr<Row>> rows;
    juce::TextButton copyKey{"COPY"}, pasteKey{"PASTE"}, addKey{"+ ADD SOURCE"};
    // Each key's flash ends on a timer of the overlay's own, so an overlay closed during a flash leaves
    // nothing pending; one each, as a copy and a paste may flash at once.
    look::OwnedDelay copyUnlight, pasteUnlight;
    std::function<void()> onDismiss;
    int dragRow = -1;
    int openMenus = 0;

private:
    // A row's route as the matrix held it at the copy, and its index there; found false when gone.
    struct RowRoute
    {
        bool found = false;
        int index = -1;
        mod::Route route;
    };
    // The routes of the rows, from one locked copy of the matrix.
    std::vector<RowRoute> rowRoutes() const;
    static int rowHeight(const RowRoute& r);
    int rowsHeight(const std::vector<RowRoute>& routes) const;

    // One matrix edit: `change` runs on the routes under the lock and says whether it changed them;
    // the version moves after the lock is released when it did.
    bool editRoutes(const std::function<bool(std::vector<mod::Route>&)>& change);
    // One edit of the row route of `source`; nothing when the route is gone.
    bool editRoute(int source, const std::function<void(mod::Route&)>& change);

    void showMenu(juce::PopupMenu menu, juce::Component& key, std::function<void(int)> chosen);
    void paintGlassCached(juce::Graphics& g);
    void paintRow(juce::Graphics& g, int index, int rowTop, const RowRoute& row,
                  const std::array<float, mod::kNumSources>& sources,
                  const std::array<float, mod::kNumSources>& levels) const;
    void timerCallback() override;

    bool dismissRequested = false;

    // The glass background does not change with the routes: drawn once into an image at the display's
    // pixel scale, redrawn when the size, the scale or the accent pair changes.
    struct GlassKey
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        juce::uint32 accent1 = 0, accent2 = 0;
        bool operator==(const GlassKey&) const = default;
    };
    juce::Image glassTop, glassCore, glassBottom; // the opaque core as RGB: copied, not blended
    int glassCoreTop = 0, glassBottomTop = 0;     // in physical pixels
    GlassKey glassKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WickModOverlay)
};
} // namespace sw
