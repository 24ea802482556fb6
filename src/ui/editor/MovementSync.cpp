/*
 * Turns a length in beats into the closest entry of a table of musical lengths, comparing base-2
 * logarithms so that half and double count as equally far. Both searches measure entries through
 * rowBeats, which scales bar rows by the bar's length, and both keep the earlier entry on a tie.
 */
#include "ui/editor/MovementSync.h"

#include "engine/SyncTables.h"

#include <algorithm>
#include <cmath>

namespace sw::movesync
{
namespace
{
    constexpr int kOneBarRow = 4;
    constexpr double kFarAway = 1.0e9; // caps the distance of the longest row, whose log2 may overflow
    constexpr double kEvenTieMargin = 1.0e-9;
} // namespace

double rowBeats(int row, double barBeats)
{
    const auto& r = kLengths[(size_t) std::clamp(row, 0, (int) kLengths.size() - 1)];
    return r.bars ? r.length * barBeats : r.length;
}

int nearest(double beats, double barBeats)
{
    // Written as a negation so that NaN is caught too, before log2 sees it.
    if (!(beats > 0.0))
        return kOneBarRow;
    const double a = std::log2(beats);
    int best = 0;
    double bestDistance = kFarAway;
    for (int row = 0; row < (int) kLengths.size(); ++row)
    {
        double distance = std::abs(std::log2(rowBeats(row, barBeats)) - a);
        if (row == 0)
            distance = std::min(distance, kFarAway);
        if (row == 0 || distance < bestDistance)
        {
            best = row;
            bestDistance = distance;
        }
    }
    return best;
}

int nearestEven(double beats, double barBeats)
{
    if (!(beats > 0.0))
        return kOneBarRow; // 1 BAR is also even value 4
    const double m = std::log2(beats);
    int best = 0;
    double bestDistance = kFarAway;
    for (int value = 0; value < (int) kEven.size(); ++value)
    {
        double distance = std::abs(std::log2(rowBeats(kEven[(size_t) value], barBeats)) - m);
        if (value == 0)
            distance = std::min(distance, kFarAway);
        // A later value has to be closer by more than the margin, so rounding in log2 cannot
        // decide a tie.
        if (value == 0 || distance < bestDistance - kEvenTieMargin)
        {
            best = value;
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace sw::movesync
