#pragma once

#include "separation/SourceSet.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace sw::recording
{
struct ReadResult
{
    std::shared_ptr<SourceSet> set; // null on failure; `loadNumber` is left to the caller
    juce::String error;             // one sentence for the user; empty on success
    juce::String notice;            // on success, one sentence the user should still hear; usually empty
    double fileSeconds = 0.0;       // the whole file's length, before the cut
};

// Message thread (or a benchmark): reads the first 60 s and the first two channels of `file` with the
// first registered format that opens it, into a set with one source "original". Non-finite samples
// read as 0. A WAV or AIFF file shorter than its header says is read as far as it goes, with a notice.
ReadResult read(juce::AudioFormatManager& formats, const juce::File& file);
} // namespace sw::recording
