#pragma once

// The interface's fixed colours (ARGB) and the stage area. Nothing changes them while the plug-in runs;
// the only colours that follow the user's theme are the look's accent pair (sw::WickLook).

#include <juce_graphics/juce_graphics.h>

namespace sw::look
{
inline const juce::Colour stage{0xff07060cu};      // header and stage background; outer stage gradient
inline const juce::Colour stageLine{0xff1d1830u};  // line under the header
inline const juce::Colour stageText{0xffe9e2ffu};  // light text on the stage
inline const juce::Colour stageDim{0xff8f86a8u};   // dimmed text on the stage
inline const juce::Colour deckTop{0xfff0f0f4u};    // light knob deck gradient, top
inline const juce::Colour deckBottom{0xffd8d8dfu}; // light knob deck gradient, bottom
inline const juce::Colour deckTitle{0xff655e7cu};  // column captions on the deck
inline const juce::Colour deckLabel{0xff5a536fu};  // knob captions on the deck
inline const juce::Colour deckText{0xff3f3954u};   // text on the deck
inline const juce::Colour deckDim{0xff6d6684u};    // dimmed text on the deck
inline const juce::Colour stripTop{0xff2b2833u};   // bottom strip gradient, top
inline const juce::Colour stripBottom{0xff17151du};
inline const juce::Colour stripText{0xffb9b3cbu};   // captions in the bottom strip
inline const juce::Colour glassTop{0xff140c26u};    // glass status panel gradient, top
inline const juce::Colour glassBottom{0xff07040fu}; // glass status panel gradient, bottom
inline const juce::Colour warning{0xffff8c2eu};     // warnings, the limiter lamp, a rejected typed value
inline const juce::Colour stageGlow{0xff1a0f2eu};   // centre of the stage's radial gradient

// The stage under the header, in editor points (the editor is 1280 x 1080): y 56 to 496.
inline const juce::Rectangle<float> stageArea{0.0f, 56.0f, 1280.0f, 440.0f};
} // namespace sw::look
