#pragma once

#include "ui/views/MadeViewBase.h"

#include <array>

namespace sw
{
// The flat picture of the made sound: one lane per band (stand-in, see MadeViewBase).
class MadeLanesView : public MadeViewBase
{
public:
    using MadeViewBase::MadeViewBase;

    // The lead voice's band gains (count clamped to 0..48); no repaint of its own.
    void setLiveBands(int count, const std::array<float, 48>& left, const std::array<float, 48>& right)
    {
        liveCount = juce::jlimit(0, 48, count);
        liveLeft = left;
        liveRight = right;
    }
    int getLiveCount() const noexcept { return liveCount; }

private:
    int liveCount = 0;
    std::array<float, 48> liveLeft{}, liveRight{};
};
} // namespace sw
