#pragma once

// The read-only hover summary of one knob's routes: the target's name, then one line per route with the
// source's label, the depth and BIP or UNI, muted routes dimmed. Built from the routes at the moment the
// pointer entered the knob; it takes no clicks, so the knob under it keeps its hover. Message thread.

#include "ui/panels/ModUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace sw
{
class WickLook;

class WickModSummary : public juce::Component
{
public:
    static constexpr int kWidth = 220;

    struct Line
    {
        int source = -1;
        juce::String label, amount, mode;
        bool muted = false;
    };

    WickModSummary(const WickLook& look, juce::String title, std::vector<Line> lines);
    ~WickModSummary() override = default;

    // 38 + 18 per line.
    static int heightFor(int lineCount) { return 38 + 18 * lineCount; }

    // A line for a route as the summary shows it.
    static Line lineFor(const mod::Route& route);

    void paint(juce::Graphics&) override;

    const WickLook* look;
    const juce::String title;
    const std::vector<Line> lines;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WickModSummary)
};
} // namespace sw
