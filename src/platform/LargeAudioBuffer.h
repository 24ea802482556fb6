#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace sw::platform
{
// Storage of this size or more is advised for huge pages where the system has them.
inline constexpr size_t kHugePageBytes = size_t(2) << 20;

// Advises the whole huge pages inside [begin, begin + bytes) for transparent huge pages where the system
// has them, so memory written once in bulk takes far fewer page faults. Advice only: a refusal, or a
// system without them, leaves ordinary pages.
void adviseHugePages(void* begin, size_t bytes) noexcept;

// Any thread but the audio thread: a float buffer for long-lived recording audio (up to 60 s per source
// in several copies). On Linux its storage is aligned and advised for transparent huge pages, which makes
// the first touch of a fresh recording many times cheaper than 4 KiB page faults. The samples are not
// cleared. Null when the memory cannot be had.
std::shared_ptr<juce::AudioBuffer<float>> makeLargeAudioBuffer(int channels, int samples);

// Any thread but the audio thread: uncleared storage for `count` floats that lives while any owner does,
// aligned and advised for huge pages as makeLargeAudioBuffer's when it is large enough. Null when the
// memory cannot be had.
std::shared_ptr<float> makeLargeSamples(size_t count);
} // namespace sw::platform
