#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace sw::filenote
{
// A note read from a file name. Travels between threads as one 64-bit value, pitch class in the low
// half, so a reader never sees the pitch class of one name with the octave of another.
struct FromName
{
    int pitchClass = -1; // 0 C .. 11 B; -1 none
    int octave = -1;     // the digit 0..8 written after the note; -1 none

    std::uint64_t pack() const noexcept
    {
        return (std::uint64_t(std::uint32_t(octave)) << 32) | std::uint64_t(std::uint32_t(pitchClass));
    }
    static FromName unpack(std::uint64_t packed) noexcept
    {
        return {int(std::int32_t(std::uint32_t(packed))), int(std::int32_t(std::uint32_t(packed >> 32)))};
    }
};

inline constexpr int kMaxTokenLength = 8; // longer tokens are words, not notes

// The 17 accepted note names (sharps and flats) and their pitch classes, compared ignoring case in this
// order.
inline constexpr std::array<const char*, 17> kNoteNames{"C",  "C#", "Db", "D",  "D#", "Eb", "E",  "F", "F#",
                                                        "Gb", "G",  "G#", "Ab", "A",  "A#", "Bb", "B"};
inline constexpr std::array<int, 17> noteMidi{0, 1, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 8, 9, 10, 10, 11};

// Any thread. One token such as "C#3", "Am" or "Ebmaj": the note and the octave digit after it;
// (-1, -1) when the token is not a note.
FromName readPart(const juce::String& token);

// Any thread. The key named in a file name (without extension): a whole token first, then a note that
// starts a camel-case tail ("violinG3", "120bpmAm"); (-1, -1) when there is none.
FromName fromFileName(const juce::String& name);
} // namespace sw::filenote
