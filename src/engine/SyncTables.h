#pragma once

#include <array>

// Constant tables shared by the engine, the parameter lists and the editor. The parameter choice lists
// repeat these labels index for index: change both sides together.
namespace sw
{
struct BeatDivision
{
    const char* label;
    float bars; // an LFO cycle lasts bars x 4 quarter notes
};

inline constexpr std::array<BeatDivision, 23> kBeatDivisions { {
    { "8 bars", 8.0f },         { "6 bars", 6.0f },         { "5 bars", 5.0f },
    { "4 bars", 4.0f },         { "3 bars", 3.0f },         { "2 bars", 2.0f },
    { "1.5 bars", 1.5f },       { "1 bar", 1.0f },          { "1/2", 0.5f },
    { "1/2D", 0.75f },          { "1/2T", 1.0f / 3.0f },    { "1/4", 0.25f },
    { "1/4D", 0.375f },         { "1/4T", 1.0f / 6.0f },    { "1/8", 0.125f },
    { "1/8D", 0.1875f },        { "1/8T", 1.0f / 12.0f },   { "1/16", 0.0625f },
    { "1/16D", 0.09375f },      { "1/16T", 1.0f / 24.0f },  { "1/32", 0.03125f },
    { "1/32D", 0.046875f },     { "1/32T", 1.0f / 48.0f },
} };
} // namespace sw

namespace sw::movesync
{
struct Length
{
    double length; // bars when `bars` is set (times the host's quarter notes per bar), else quarter notes
    bool bars;
    const char* label;
};

inline constexpr std::array<Length, 17> kLengths { {
    { 16.0, true, "16 BARS" },      { 8.0, true, "8 BARS" },     { 4.0, true, "4 BARS" },
    { 2.0, true, "2 BARS" },        { 1.0, true, "1 BAR" },      { 3.0, false, "1/2D" },
    { 2.0, false, "1/2" },          { 1.5, false, "1/4D" },      { 4.0 / 3.0, false, "1/2T" },
    { 1.0, false, "1/4" },          { 0.75, false, "1/8D" },     { 2.0 / 3.0, false, "1/4T" },
    { 0.5, false, "1/8" },          { 0.375, false, "1/16D" },   { 1.0 / 3.0, false, "1/8T" },
    { 0.25, false, "1/16" },        { 1.0 / 6.0, false, "1/16T" },
} };

// Rows of kLengths offered when only even lengths are wanted.
inline constexpr std::array<int, 9> kEven { 0, 1, 2, 3, 4, 6, 9, 12, 15 };
} // namespace sw::movesync
