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

// Any thread. The MIDI note of a note read from a file name: pitchClass 0..11 (else none: -1) and the
// octave digit written after it (-1 none). File names number octaves two ways, middle C (60) being C3
// or C4, so a digit names one of two notes an octave apart: C3 = 60 reads octave x 12 + pitchClass + 24,
// C4 = 60 twelve below. When the sound is pitched (a finite hz above 0) the reading nearer its measured
// pitch wins, the C3 = 60 one on a tie; unpitched, the C3 = 60 one. Without an octave: the note of that
// pitch class nearest the pitched sound (the lower on a tie), else the one from middle C up. Clamped to
// 0..127.
int nameNote(int pitchClass, int octave, bool pitched, double hz) noexcept;
} // namespace sw::autoroot
