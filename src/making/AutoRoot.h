#pragma once

#include "making/LoopSet.h"

namespace sw::autoroot
{
inline constexpr int kMaxMidiNote = 127;

// Any thread. Whether a made sound's root may follow its measured pitch: its own `pitched` flag, with a
// finite pitch and aperiodicity (a damaged archive can hold anything else).
bool isPitched(const LoopSet& sound) noexcept;

// Any thread, audio included. The MIDI note at which a made sound plays at its own speed. With rootAuto:
// the note named in the file name when there is one (nameNote >= 0), else the nearest note of `hz` when
// the sound is pitched, else rootNote; without rootAuto, rootNote. Unpitched sounds (noise, drum loops)
// thus stay on rootNote whatever pitch the measurement reported for them.
int rootNote(bool rootAuto, int rootNoteValue, int nameNote, bool pitched, double hz) noexcept;
} // namespace sw::autoroot
