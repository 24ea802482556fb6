#pragma once

// The "OUTPUT" caption with two horizontal peak bars (-60 to 0 dB) and a decibel scale. The editor stores
// the two output channels' peak levels and repaints. Message thread only.

#include "ui/look/WickLook.h"

namespace sw
{
class OutputMeter : public juce::Component
{
public:
    OutputMeter() = default;
    explicit OutputMeter(WickLook& lookToUse) : look(&lookToUse) {}
    ~OutputMeter() override = default;

    void paint(juce::Graphics&) override;

    // Bar fill 0..1 of a linear peak level: -60 dB (and below) empty, 0 dB full; a non-finite level
    // (a broken signal) draws full.
    static float barProportion(float level);
    // The clip mark shows from full scale on, and for a non-finite level.
    static bool clips(float level);

    WickLook* look = nullptr;
    float firstLevel = 0.0f;  // linear amplitude, 1.0 full scale; drawn above
    float secondLevel = 0.0f; // drawn below

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OutputMeter)
};
} // namespace sw
