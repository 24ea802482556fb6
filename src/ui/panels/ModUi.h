#pragma once

// What the modulation overlay, the hover summary and the knob rings share: the live offset of a target,
// the glass panel behind both popups, and the texts and colours a route is shown with. Message thread.

#include "engine/ModRoutes.h"

#include <juce_graphics/juce_graphics.h>

namespace sw
{
struct WickModMatrix;
class WickLook;
} // namespace sw

namespace sw::modui
{
// The sum of the live outputs of the target's unmuted routes, shaped as the engine shapes them (quantise,
// scale snap, VIA gain) but fed with the published values: the source values and levels, and for SMOOTH
// and SLOW routes the route's published value. Routes the engine would skip (source out of range,
// non-finite depth or amount) count nothing. The routes are copied under the matrix's lock.
float liveOffset(const WickModMatrix& matrix, int target);

// The frosted panel: shadow, body gradient, accent tint, accent rim and a top highlight.
void paintGlass(juce::Graphics& g, const WickLook& look, juce::Rectangle<float> area, float cornerRadius);

// round(100 x depth) with halves to even (depth clamped to 0..1 when unipolar), "+" before a bipolar
// value above 0, then " %": "+50 %", "0 %", "-25 %". A non-finite depth shows as 0.
juce::String depthText(float depth, bool bipolar);

// The scale key's caption for a scale row 1..11: "CHROM", "MAJOR", "MIXO", "PENT " ...; "P" otherwise.
juce::String scaleCaption(int scale);

// accent2 for every source but PITCH BEND, FOOT PEDAL and MOD WHEEL, which take accent1; brightened by
// 0.45 as names and thumbs are drawn.
juce::Colour sourceColour(const WickLook& look, int source);
juce::Colour brightSourceColour(const WickLook& look, int source);

// x rounded with halves to even, clamped in double to the int range first; a NaN gives 0.
int roundEven(double x);
} // namespace sw::modui
