#pragma once

#include "making/LoopSet.h"
#include "making/SnippetJoiner.h"
#include "separation/SourceSet.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

namespace sw
{
// What the editor's 30 Hz refresh reads of the processor's project fields, copied in one hold of the
// processor mutex: hosts restore state on their own threads while the editor reads it.
struct EditorView
{
    std::shared_ptr<const SourceSet> sources;
    std::shared_ptr<const LoopSet> sound;
    juce::String source{"original"}; // the chosen source
    double snippetStart = 0.0, snippetEnd = 0.0; // seconds, the live range of the selected snippet
    double attackEnd = -1.0;                     // seconds; below 0: automatic
    int stage = 0;
    bool view3d = false;
    std::array<juce::uint32, 2> colours{};
    std::vector<SnippetJoiner::Span> spans; // with the live range in the selected entry
    std::vector<int> order;
    int selected = 0;
    bool samePitch = false;
    bool reversed = false;
    RecordingNorm norm;
    double recordingBpm = 0.0;
    int recordingBpmFrom = 0;
    juce::String statusText;
    bool statusIsError = false;
    juce::String presetName;
    bool hasStoredSound = false;
    juce::String soundRecordingPath; // the stored sound's "recording" attribute
};
} // namespace sw
