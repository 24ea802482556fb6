#pragma once

// Musical lengths for the movement knobs: the kLengths row and the even value nearest a length in beats.

namespace sw::movesync
{
// The row of kLengths nearest `beats` quarter notes on a log2 scale, with bars of `barBeats` quarter
// notes; the longer row wins a tie. Not above 0 (or not a number): row 4, 1 BAR.
int nearest(double beats, double barBeats);

// The syncEvenLength value (index into kEven) nearest `beats`; the longer value wins a tie.
int nearestEven(double beats, double barBeats);

// Quarter notes of kLengths row `row` (clamped to the table) with bars of `barBeats`.
double rowBeats(int row, double barBeats);
} // namespace sw::movesync
