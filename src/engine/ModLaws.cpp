/*
 * Works out what one modulation route adds to its target for one voice. The source value is put in
 * its polarity, then quantised or snapped to a scale, and evaluate multiplies it by depth with at
 * most one via stage: a gain from a second source, or smoothing over time. The only memory between
 * calls is the float that evaluate's caller passes in. Source and target index arrays unchecked
 * here, so isUsable must have accepted the route first. The remaining functions look up labels and
 * pick a movement sync row.
 */
#include "engine/ModRoutes.h"

#include "engine/SyncTables.h"

#include <algorithm>
#include <cmath>

namespace sw::mod
{
namespace
{
    // round() with halves away from zero, as std::round does.
    double roundHalfAway(double x) noexcept
    {
        return std::round(x);
    }

    bool inScale(int mask, int semitone) noexcept
    {
        // C++ % keeps the sign, so semitone -1 gives -1, then 11, then 11: the note below the
        // root.
        const int pc = ((semitone % 12) + 12) % 12;
        return (mask >> pc) & 1;
    }

    // Snaps a (bipolar units of the route) to the nearest scale degree within `octaves` octaves. Pitch
    // targets count in semitones of their span M, so a degree lands on a whole semitone of the target.
    double snapToScale(double a, int mask, int octaves, int target) noexcept
    {
        const double range = 12.0 * octaves;
        const bool pitch = target == coarseTarget || target == fineTarget;
        if (pitch)
        {
            const double span = target == coarseTarget ? (double) kCoarseSpan : (double) kFineSpan;
            const double limit = std::min(span, range);
            const double u = std::clamp(a * range, -limit, limit);
            const int base = (int) std::floor(u);
            bool found = false;
            int best = 0;
            // Each scale row contains the root, so a window this wide holds a degree on either
            // side of u.
            for (int o = base - 12; o <= base + 13; ++o)
            {
                if (std::abs((double) o) > range + 0.001 || std::abs((double) o) > span + 0.001 || !inScale(mask, o))
                    continue;
                // Strict less-than keeps the lower note on a tie: in Major, u = 6 picks 5 over 7.
                if (!found || std::abs(o - u) < std::abs(best - u))
                {
                    best = o;
                    found = true;
                }
            }
            // Divides by the target's full width, both ways: 5 semitones on COARSE give 5 / 48,
            // about 0.104.
            return found ? std::clamp(best / (2.0 * span), -1.0, 1.0) : 0.0;
        }

        const double u = a * range;
        const int base = (int) std::floor(u);
        bool found = false;
        int best = 0;
        for (int o = base - 12; o <= base + 13; ++o)
        {
            if (!inScale(mask, o))
                continue;
            if (!found || std::abs(o - u) < std::abs(best - u))
            {
                best = o;
                found = true;
            }
        }
        return found ? std::clamp(best / range, -1.0, 1.0) : 0.0;
    }

    double follow(double state, double a, double dt, double tau) noexcept
    {
        // Closes the same share of the gap however the time is split into chunks; dt = tau closes
        // about 63%. tau must be above 0.
        return state + (1.0 - std::exp(-dt / tau)) * (a - state);
    }
} // namespace

bool isUsable(const Route& r) noexcept
{
    return r.source >= 0 && r.source < kNumSources && r.target >= 0 && r.target < kNumTargets &&
           std::isfinite(r.depth) && std::isfinite(r.viaAmount);
}

double shapedSource(const Route& r, const float* sources, const float* sourceScales) noexcept
{
    double a = sources[r.source];
    // Maps a source swinging -s..s onto 0..s, where s is its scale.
    if (!r.bipolar)
        a = 0.5 * a + 0.5 * (sourceScales != nullptr ? sourceScales[r.source] : 1.0f);

    if (r.quant >= 1)
    {
        // Unipolar values floor into n equal steps, so with n = 4, 0.6 gives 0.5 and 1.0 is held
        // at 0.75. Bipolar ones round, which keeps both -1 and 1 reachable.
        const double n = r.quant;
        if (a < 0.0 || r.bipolar)
            a = roundHalfAway(a * n) / n;
        else
            a = std::min(std::floor(a * n), n - 1.0) / n;
    }
    else if (r.scale >= 1 && r.scale < (int) modlaws::kScales.size() && std::isfinite(a))
    {
        const int octaves = std::clamp((int) r.scaleOct, 1, kMaxScaleOctaves);
        a = snapToScale(a, modlaws::kScales[(size_t) r.scale].mask, octaves, r.target);
    }
    return a;
}

double viaGain(const Route& r, const float* sources) noexcept
{
    if (r.via < 0 || r.via >= kNumSources)
        return 1.0;
    const double v = std::clamp(0.5 * sources[r.via] + 0.5, 0.0, 1.0);
    // Amount blends from no effect to full control: amount 0.5 with the via source at 0 gives
    // 0.75.
    return r.viaAmount * v + 1.0 - r.viaAmount;
}

float evaluate(const Route& r, const float* sources, const float* sourceScales, float& state, float dt) noexcept
{
    double a = shapedSource(r, sources, sourceScales);

    const double depth = r.depth;
    if (r.via >= 0 && r.via < kNumSources)
        return (float) (depth * viaGain(r, sources) * a);

    // Clamped before squaring, or a negative amount would turn into a positive time.
    const double amount = std::clamp((double) r.viaAmount, 0.0, 1.0);
    if (r.via == kViaSmooth || r.via == kViaSlow)
    {
        const double slowFall = amount * amount * kSlowFallSeconds;
        const double tau =
            r.via == kViaSmooth ? amount * amount * kSmoothMaxSeconds : (state < a ? kSlowRiseSeconds : slowFall);
        // SLOW with no fall time follows at once in both directions, as SMOOTH with no time does.
        const double ready = r.via == kViaSmooth ? tau : slowFall;
        // At dt = 0 the filter is skipped, so state starts at the current value instead of gliding
        // from an old one.
        if (dt > 0.0f && ready > 0.0)
            a = follow(state, a, dt, tau);
        // Stored before depth, so a depth change acts at once, unsmoothed.
        state = (float) a;
        return (float) (depth * a);
    }
    return (float) (depth * a);
}
const char* sourceName(int source) noexcept
{
    return source >= 0 && source < kNumSources ? kSourceLabels[(size_t) source] : "";
}

const char* sourceDescription(int source) noexcept
{
    return source >= 0 && source < kNumSources ? kSourceDescriptions[(size_t) source] : "";
}

const char* displayName(int target) noexcept
{
    return target >= 0 && target < kNumTargets ? kTargetLabels[(size_t) target] : "";
}

const std::array<int, kNumSources>& menuOrder() noexcept
{
    return kMenuOrder;
}

int movementSyncIndex(bool even, int syncLength, int syncEvenLength, float sum) noexcept
{
    const double offset = std::isfinite(sum) ? sum : 0.0;
    if (!even)
    {
        const double top = (double) movesync::kLengths.size() - 1.0;
        // With top = 16, length 4 and sum 0.25 give (0.25 + 0.25) * 16 = row 8.
        return (int) std::round(std::clamp(syncLength / top + offset, 0.0, 1.0) * top);
    }
    const double top = (double) movesync::kEven.size() - 1.0;
    const int row = (int) std::round(std::clamp(syncEvenLength / top + offset, 0.0, 1.0) * top);
    return movesync::kEven[(size_t) row];
}
} // namespace sw::mod
