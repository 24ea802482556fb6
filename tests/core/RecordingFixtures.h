/*
 * Makes recordings for tests out of a function that computes each sample. makeBuffer turns the
 * function into a buffer, which then goes to disk through writeAudio or writeMp3, or into memory
 * as a SourceSet through makeSet. writeMp3 builds on writeAudio and needs an external encoder, so
 * its callers must expect false on a machine without one. TempFolder supplies paths for the files
 * and removes them when it goes out of scope.
 */
#pragma once

#include "separation/SourceSet.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace swtest
{
// A folder of its own under the system's temporary folder, deleted with the object.
struct TempFolder
{
    // Only picks an unused name; the constructor creates the folder, so a second object alive at
    // the same time gets another one. Don't copy the object: the first copy destroyed deletes the
    // folder for both.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("sorrelwick-recording", "", false);
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
    juce::File operator[](const juce::String& name) const { return dir.getChildFile(name); }
};

using SampleFn = std::function<float(int channel, int index)>;

// Calls fn for all samples of channel 0, then channel 1 and so on, which matters to a function
// that keeps state between calls.
inline juce::AudioBuffer<float> makeBuffer(int channels, int samples, const SampleFn& fn)
{
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, fn(c, i));
    return b;
}

// Writes `buffer` as a file of the format its extension names (.wav, .aif, .flac, .ogg).
inline bool writeAudio(const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits = 16)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (ext == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        return false;

    // JUCE's file stream appends to an existing file, so an old one must go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    const int quality = ext == ".ogg" ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), rate, juce::uint32(buffer.getNumChannels()), bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    // An empty buffer counts as success and leaves a file without samples. The writer is destroyed
    // on return, which completes the file before the caller opens it.
    return buffer.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

inline bool haveLame()
{
    return juce::File("/usr/bin/lame").existsAsFile() || juce::File("/usr/local/bin/lame").existsAsFile();
}

// MP3 through the lame encoder from a temporary WAV; false when lame is missing or fails.
inline bool writeMp3(const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    if (!haveLame())
        return false;
    // Turns take.mp3 into take.lame-input.wav in the same folder; the last extension is still
    // .wav, so writeAudio picks WAV.
    const auto wav = file.withFileExtension("lame-input.wav");
    if (!writeAudio(wav, buffer, rate))
        return false;
    juce::ChildProcess lame;
    // The exit code is read only once lame has ended, within two minutes. The WAV is deleted
    // whatever the outcome.
    const bool ok =
        lame.start(juce::StringArray{"lame", "--quiet", "-b", "192", wav.getFullPathName(), file.getFullPathName()}) &&
        lame.waitForProcessToFinish(120000) && lame.getExitCode() == 0;
    wav.deleteFile();
    return ok && file.existsAsFile();
}

// Buffers without a given name get a default by position: three of them with no names become
// original, stem1 and stem2.
inline std::shared_ptr<const sw::SourceSet> makeSet(double rate, std::vector<juce::AudioBuffer<float>> buffers,
                                                    std::vector<juce::String> names = {})
{
    auto set = std::make_shared<sw::SourceSet>();
    set->sampleRate = rate;
    // Taken from the first buffer alone, so all should be equally long, and read before the loop
    // moves the buffers away.
    set->length = buffers.empty() ? 0 : buffers.front().getNumSamples();
    for (size_t i = 0; i < buffers.size(); ++i)
        set->sources.push_back(
            {i < names.size() ? names[i] : (i == 0 ? juce::String("original") : "stem" + juce::String(int(i))),
             std::make_shared<const juce::AudioBuffer<float>>(std::move(buffers[i]))});
    return set;
}
} // namespace swtest
