#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace sw
{
// Which shape processes run on a snippet, with which amounts (in parameter units) and in which order.
// A plain value: copied into jobs, never shared.
struct ShapeSettings
{
    static constexpr int kNumProcesses = 8; // 0 EQ, 1 DRIVE, 2 FOLD, 3 CRUSH, 4 EXCITE, 5 COMB, 6 BELL, 7 CHOP
    using Order = std::array<int, kNumProcesses>;
    static constexpr Order kDefaultOrder { 0, 1, 2, 3, 4, 5, 6, 7 };

    bool eqOn = false;
    float tilt = 6.0f;           // dB
    int vowel = 0;               // 0 OFF, 1 AH, 2 EH, 3 EE, 4 OH, 5 OO
    bool driveOn = false;
    float drive = 40.0f;
    float symmetry = 20.0f;
    bool foldOn = false;
    float folds = 2.5f;
    float bias = 0.0f;
    bool crushOn = false;
    float bits = 4.0f;
    float rate = 4000.0f;        // Hz
    bool exciteOn = false;
    float excite = 50.0f;
    float exciteFrom = 2000.0f;  // Hz
    bool combOn = false;
    float combTune = 12.0f;      // semitones from the reference pitch
    float combFeedback = 70.0f;  // percent
    float combSweep = 0.0f;      // hundredths of an octave
    bool bellOn = false;
    float ring = 1.41f;          // multiple of the reference pitch
    float shift = 0.0f;          // Hz
    bool chopOn = false;
    int chopRate = 5;            // chop length index 0..7
    float chopDepth = 100.0f;
    Order order = kDefaultOrder;
    // Set by the callers, not read from parameters: bring the result to full peak instead of matching
    // the input's loudness (the recording is normalised over a range only).
    bool normaliseToPeak = false;

    bool operator==(const ShapeSettings&) const = default;
};

namespace shape
{
    // The state property of the parameter tree that holds the running order.
    inline constexpr const char* kOrderProperty = "shapeOrder";

    // Message thread: the settings from the shape parameters and the "shapeOrder" property.
    ShapeSettings read(juce::AudioProcessorValueTreeState& parameters);

    // The order held in a "shapeOrder" text: exactly eight distinct indexes 0..7 separated by commas,
    // else the default order. A partly valid text never gives a partial order.
    ShapeSettings::Order orderFrom(const juce::String& text);

    // Stores the order as the "shapeOrder" property ("0,1,2,3,4,5,6,7").
    void writeOrder(juce::AudioProcessorValueTreeState& parameters, const ShapeSettings::Order& order);
} // namespace shape
} // namespace sw
