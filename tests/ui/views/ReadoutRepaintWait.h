#pragma once

#include "core/ProcessorJobSupport.h"
#include "ui/views/SnippetWaveView.h"

#include <gtest/gtest.h>

namespace viewtest
{
// A wave view's release queues a one-shot repaint for when its readout ends; the shot frees itself when it
// fires, so a test that releases waits for it rather than leaving it pending at exit.
inline void letReadoutRepaintsFire()
{
    const auto until = juce::Time::getMillisecondCounter() + sw::SnippetWaveView::kReadoutRepaintMs + 150;
    EXPECT_TRUE(jobtest::pumpUntil([&] { return juce::Time::getMillisecondCounter() > until; }));
}
} // namespace viewtest
