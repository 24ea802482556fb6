// sorrelwick_state_maker: writes an LV2 state folder whose plug-in state holds a made sound, for the
// real-host check (jalv -l FOLDER). The sound is made the way a user makes one: a recording loaded from
// a file, a snippet chosen, MAKE run to the end. Before writing, the state is checked in this process: a
// second processor restores it, rebuilds the sound and must render it when a note plays, so a silent
// host run points at the host side rather than at the state or the rebuild.
//
// Usage: sorrelwick_state_maker <state folder> [id=value ...]   (the folder is created if missing; its
// manifest.ttl and state.ttl are replaced; each id=value sets a parameter, in its own units, before the
// state is taken, so a host benchmark can restore the same sound with other settings; exit 0 on success,
// else 1 with the reason on stderr, 2 for a malformed argument)

#include "core/PluginProcessor.h"
#include "core/ProcessorJobSupport.h"
#include "core/RecordingFixtures.h"
#include "host/MadeSoundRecipe.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// The synthetic recording (MadeSoundRecipe.h), named so the file names its note.
using madesound::harmonicTone;
using madesound::kRate;
using madesound::kSnippetEnd;
using madesound::kSnippetStart;
constexpr const char* kRecordingName = "Tone A2.wav";

// The in-process check: the root note held for this long, sound required in the second half.
constexpr int kCheckBlock = 256;
constexpr double kCheckSeconds = 1.0;
constexpr int kCheckNote = 57; // A2, the recording's own pitch
constexpr float kCheckMinRms = 0.001f;

constexpr const char* kPluginUri = SW_LV2_URI;
// The key under which the framework's LV2 client keeps the whole state: an atom:String holding
// juce::MemoryBlock::toBase64Encoding() of getStateInformation (the framework's own base64 form).
constexpr const char* kStateKey = SW_LV2_URI ":StateString";

int failWith(const juce::String& message)
{
    std::fprintf(stderr, "sorrelwick_state_maker: %s\n", message.toRawUTF8());
    return 1;
}

bool makeFinished(SorrelwickProcessor& p)
{
    return !p.makeRunning.load() && p.filesPool.getNumJobs() == 0;
}

bool hasSound(SorrelwickProcessor& p)
{
    const juce::ScopedLock hold(p.mutex);
    return p.currentSound != nullptr;
}

juce::String statusOf(SorrelwickProcessor& p)
{
    const juce::ScopedLock hold(p.mutex);
    return p.statusText;
}

// Message thread: restores `state` into a new processor, waits for the rebuild and plays the root note;
// empty when it sounds, else what went wrong.
juce::String checkRestoredSound(const juce::MemoryBlock& state)
{
    SorrelwickProcessor p;
    p.setPlayConfigDetails(0, 2, kRate, kCheckBlock);
    p.prepareToPlay(kRate, kCheckBlock);
    p.setStateInformation(state.getData(), int(state.getSize()));
    if (!jobtest::pumpUntil([&] { return makeFinished(p); }))
        return "the restored state's sound was still rebuilding after " + juce::String(jobtest::kTimeoutMs) + " ms";
    if (!hasSound(p))
        return "the restored state rebuilt no sound (status: \"" + statusOf(p) + "\")";

    juce::AudioBuffer<float> block(2, kCheckBlock);
    const int blocks = int(std::ceil(kCheckSeconds * kRate / kCheckBlock));
    double sum[2] = {0.0, 0.0};
    int counted = 0;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, kCheckNote, juce::uint8(100)), 0);
        block.clear();
        p.processBlock(block, midi);
        if (b < blocks / 2)
            continue;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kCheckBlock; ++i)
                sum[c] += double(block.getSample(c, i)) * block.getSample(c, i);
        counted += kCheckBlock;
    }
    p.releaseResources();
    for (int c = 0; c < 2; ++c)
    {
        const double rms = std::sqrt(sum[c] / counted);
        std::printf("sorrelwick_state_maker: restored in process, note %d, channel %d RMS %.5f\n", kCheckNote, c + 1,
                    rms);
        if (!(rms >= kCheckMinRms))
            return "the restored sound renders silence in process (channel " + juce::String(c + 1) + " RMS " +
                   juce::String(rms, 6) + "): the fault is in the state, the rebuild or the engine, not the host";
    }
    return {};
}

juce::String stateTurtle(const juce::String& base64)
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
           "<>\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" +
           juce::String(kPluginUri) +
           "> ;\n"
           "\trdfs:label \"Sorrelwick made sound\" ;\n"
           "\tstate:state [\n"
           "\t\t<" +
           juce::String(kStateKey) + "> \"" + base64 +
           "\"\n"
           "\t] .\n";
}

juce::String manifestTurtle()
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
           "<state.ttl>\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" +
           juce::String(kPluginUri) +
           "> ;\n"
           "\trdfs:seeAlso <state.ttl> .\n";
}

// A parameter set on the made sound before its state is taken: the id and the value in the parameter's units.
struct Setting
{
    juce::String id;
    float value = 0.0f;
};

int run(const juce::File& out, const std::vector<Setting>& settings)
{
    const swtest::TempFolder temp; // the recording lives only while the sound is made
    const auto wav = temp[kRecordingName];
    if (!swtest::writeAudio(wav, harmonicTone(), kRate, 24))
        return failWith("could not write " + wav.getFullPathName());

    juce::MemoryBlock state;
    {
        SorrelwickProcessor p;
        if (const auto error = p.loadFile(wav); error.isNotEmpty())
            return failWith("loadFile refused " + wav.getFullPathName() + ": " + error);
        jobtest::setSpans(p, {{kSnippetStart, kSnippetEnd}});
        if (const auto refusal = p.startMake(); refusal.isNotEmpty())
            return failWith("MAKE refused: " + refusal);
        if (!jobtest::pumpUntil([&] { return makeFinished(p); }))
            return failWith("MAKE still running after " + juce::String(jobtest::kTimeoutMs) + " ms");
        if (!hasSound(p))
            return failWith("MAKE ended without a sound (status: \"" + statusOf(p) + "\")");
        std::printf("sorrelwick_state_maker: made: %s\n", statusOf(p).toRawUTF8());
        for (const auto& setting : settings)
        {
            if (p.parameters.getParameter(setting.id) == nullptr)
                return failWith("no parameter with the id " + setting.id);
            jobtest::setParameter(p, setting.id.toRawUTF8(), setting.value);
            std::printf("sorrelwick_state_maker: %s = %g\n", setting.id.toRawUTF8(),
                        double(p.parameters.getRawParameterValue(setting.id)->load()));
        }
        p.getStateInformation(state);
    }
    if (state.getSize() == 0)
        return failWith("getStateInformation wrote nothing");

    if (const auto fault = checkRestoredSound(state); fault.isNotEmpty())
        return failWith(fault);

    // Only the two files are replaced: the folder given may hold other things, which stay.
    if (!out.createDirectory())
        return failWith("could not create " + out.getFullPathName());
    if (!out.getChildFile("manifest.ttl").replaceWithText(manifestTurtle()) ||
        !out.getChildFile("state.ttl").replaceWithText(stateTurtle(state.toBase64Encoding())))
        return failWith("could not write the state files in " + out.getFullPathName());

    std::printf("sorrelwick_state_maker: wrote %s (%d bytes of plug-in state)\n", out.getFullPathName().toRawUTF8(),
                int(state.getSize()));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: %s <state folder to write> [parameter-id=value ...]\n";
    const char* self = argc > 0 ? argv[0] : "sorrelwick_state_maker";
    if (argc < 2)
    {
        std::fprintf(stderr, usage, self);
        return 2;
    }
    std::vector<Setting> settings;
    for (int i = 2; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8(argv[i]);
        const auto id = arg.upToFirstOccurrenceOf("=", false, false).trim();
        const auto value = arg.fromFirstOccurrenceOf("=", false, false).trim();
        if (!arg.contains("=") || id.isEmpty() || !value.containsOnly("0123456789.-+eE") || value.isEmpty())
        {
            std::fprintf(stderr, "sorrelwick_state_maker: not a parameter-id=number setting: %s\n", argv[i]);
            std::fprintf(stderr, usage, self);
            return 2;
        }
        settings.push_back({id, value.getFloatValue()});
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    return run(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1])), settings);
}
