#include "core/RecordingReader.h"

#include "platform/LargeAudioBuffer.h"

#include <cmath>

namespace sw::recording
{
namespace
{
    std::unique_ptr<juce::AudioFormatReader> openReader(juce::AudioFormatManager& formats, const juce::File& file)
    {
        // Registration order is the order of preference.
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat(i);
            if (!format->canHandleFile(file))
                continue;
            auto stream = std::make_unique<juce::FileInputStream>(file);
            if (!stream->openedOk())
                continue;
            // The reader owns the stream; a refused stream is freed by the format.
            if (auto* reader = format->createReaderFor(stream.release(), true))
                return std::unique_ptr<juce::AudioFormatReader>(reader);
        }
        return {};
    }

    void zeroNonFinite(juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* x = buffer.getWritePointer(c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (!std::isfinite(x[i]))
                    x[i] = 0.0f;
        }
    }
} // namespace

ReadResult read(juce::AudioFormatManager& formats, const juce::File& file)
{
    const auto name = file.getFileName();
    ReadResult result;

    const auto reader = openReader(formats, file);
    if (reader == nullptr)
    {
        result.error = "Sorrelwick cannot read " + name + ". WAV, AIFF and FLAC files work on every computer.";
        return result;
    }

    const double rate = reader->sampleRate;
    if (reader->lengthInSamples < 1 || !(rate > 0.0))
    {
        result.error = name + " has no audio in it.";
        return result;
    }

    const auto couldNotRead = "Sorrelwick could not read the audio in " + name + ".";
    // The rate comes from the file header: a rate no sound may have would make the buffer absurd.
    if (rate < kMinSampleRate || rate > kMaxSampleRate)
    {
        result.error = couldNotRead;
        return result;
    }

    const auto maxLength = static_cast<juce::int64>(rate * kMaxSeconds);
    const auto readLength = static_cast<int>(std::min(maxLength, reader->lengthInSamples));
    const int channels = juce::jlimit(1, kMaxChannels, static_cast<int>(reader->numChannels));

    auto buffer = sw::platform::makeLargeAudioBuffer(channels, readLength);
    if (buffer == nullptr || !reader->read(buffer.get(), 0, readLength, 0, true, true))
    {
        result.error = couldNotRead;
        return result;
    }
    zeroNonFinite(*buffer);

    auto set = std::make_shared<SourceSet>();
    set->path = file.getFullPathName();
    set->sampleRate = rate;
    set->length = readLength;
    set->cut = reader->lengthInSamples > maxLength;
    set->sources.push_back({kOriginalName, std::move(buffer)});

    result.set = std::move(set);
    result.fileSeconds = static_cast<double>(reader->lengthInSamples) / rate;
    return result;
}
} // namespace sw::recording
