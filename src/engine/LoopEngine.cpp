#include "engine/LoopEngine.h"

namespace sw
{
LoopEngine::LoopEngine()
    : randomA(juce::Random::getSystemRandom().nextInt64()),
      randomB(juce::Random::getSystemRandom().nextInt64()),
      randomC(juce::Random::getSystemRandom().nextInt64())
{
}

void LoopEngine::prepare(double rate) noexcept
{
    sampleRate = rate;
    for (auto& v : voiceSlots)
        v = Voice();
}

void LoopEngine::render(juce::AudioBuffer<float>&, const juce::MidiBuffer&, const EngineSettings&) noexcept
{
    // Completes a pending sound switch at once: no voice sounds yet, so there is nothing to fade out.
    playingSound.store(publishedSound.load(std::memory_order_acquire), std::memory_order_release);
    liveOffsets.fill(0.0f);
}
} // namespace sw
