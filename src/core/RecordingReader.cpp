#include "core/RecordingReader.h"

#include "platform/LargeAudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sw::recording
{
namespace
{
    // The file stream under a reader, counting the bytes the reader receives once armed: a format whose
    // frames are stored plainly asks for whole frames and is given fewer only where the file ends, so
    // the count tells how many frames a file shorter than its header holds.
    class CountingStream final : public juce::InputStream
    {
    public:
        explicit CountingStream(std::unique_ptr<juce::InputStream> inner) : in(std::move(inner)) {}

        void arm() noexcept
        {
            armed = true;
            received = 0;
            cameShort = false;
        }
        bool endedEarly() const noexcept { return cameShort; }
        juce::int64 bytesReceived() const noexcept { return received; }

        juce::int64 getTotalLength() override { return in->getTotalLength(); }
        bool isExhausted() override { return in->isExhausted(); }
        juce::int64 getPosition() override { return in->getPosition(); }
        bool setPosition(juce::int64 position) override { return in->setPosition(position); }
        int read(void* destination, int bytes) override
        {
            const int got = in->read(destination, bytes);
            if (armed)
            {
                received += std::max(0, got);
                cameShort = cameShort || got < bytes;
            }
            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> in;
        bool armed = false, cameShort = false;
        juce::int64 received = 0;
    };

    struct Opened
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        CountingStream* stream = nullptr; // owned by the reader; set only for plainly stored frames
    };

    Opened openReader(juce::AudioFormatManager& formats, const juce::File& file)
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
            const bool plain = dynamic_cast<juce::WavAudioFormat*>(format) != nullptr ||
                               dynamic_cast<juce::AiffAudioFormat*>(format) != nullptr;
            auto counting = std::make_unique<CountingStream>(std::move(stream));
            auto* seen = counting.get();
            // The reader owns the stream; a refused stream is freed by the format.
            if (auto* reader = format->createReaderFor(counting.release(), true))
                return {std::unique_ptr<juce::AudioFormatReader>(reader), plain ? seen : nullptr};
        }
        return {};
    }

    bool anyFormatTakes(juce::AudioFormatManager& formats, const juce::File& file)
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            if (formats.getKnownFormat(i)->canHandleFile(file))
                return true;
        return false;
    }

    // The sample rate a RIFF WAVE file's format chunk claims, or 0 when the file has no readable one.
    // Read by hand because the format's own reader refuses a rate beyond a signed 32-bit value without
    // saying why.
    double claimedWaveRate(const juce::File& file)
    {
        juce::FileInputStream in(file);
        char id[4];
        if (!in.openedOk() || in.read(id, 4) != 4 || std::memcmp(id, "RIFF", 4) != 0)
            return 0.0;
        in.skipNextBytes(4);
        if (in.read(id, 4) != 4 || std::memcmp(id, "WAVE", 4) != 0)
            return 0.0;
        while (in.read(id, 4) == 4)
        {
            const auto size = (juce::uint32) in.readInt();
            if (std::memcmp(id, "fmt ", 4) == 0)
            {
                if (size < 8)
                    return 0.0;
                in.skipNextBytes(4);                         // format tag and channel count
                return (double) (juce::uint32) in.readInt(); // 0 when the file ends first
            }
            if (in.isExhausted())
                break;
            in.skipNextBytes((juce::int64) size + (size & 1u));
        }
        return 0.0;
    }

    juce::String impossibleRate(const juce::String& name, double rate)
    {
        return name + " claims a sample rate of " + juce::String((juce::int64) rate) +
               " Hz, which no recording has, so it was not read.";
    }

    // Why no format gave a reader: the file is missing, of a kind no format reads, claims a rate no
    // recording has, or is damaged.
    juce::String noReaderSentence(juce::AudioFormatManager& formats, const juce::File& file)
    {
        const auto name = file.getFileName();
        if (!file.existsAsFile())
            return "Sorrelwick cannot find " + name + ".";
        if (!anyFormatTakes(formats, file))
            return "Sorrelwick cannot read " + name + ". WAV, AIFF and FLAC files work on every computer.";
        if (const double rate = claimedWaveRate(file); rate > 0.0 && (rate < kMinSampleRate || rate > kMaxSampleRate))
            return impossibleRate(name, rate);
        return name + " is damaged or incomplete, so Sorrelwick cannot read it.";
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

    juce::String seconds2(double s)
    {
        return juce::String(s, 2);
    }
} // namespace

ReadResult read(juce::AudioFormatManager& formats, const juce::File& file)
{
    const auto name = file.getFileName();
    ReadResult result;

    const auto opened = openReader(formats, file);
    const auto& reader = opened.reader;
    if (reader == nullptr)
    {
        result.error = noReaderSentence(formats, file);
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
        result.error = impossibleRate(name, rate);
        return result;
    }

    const auto maxLength = static_cast<juce::int64>(rate * kMaxSeconds);
    int readLength = static_cast<int>(std::min(maxLength, reader->lengthInSamples));
    const int channels = juce::jlimit(1, kMaxChannels, static_cast<int>(reader->numChannels));

    auto buffer = sw::platform::makeLargeAudioBuffer(channels, readLength);
    if (opened.stream != nullptr)
        opened.stream->arm();
    if (buffer == nullptr || !reader->read(buffer.get(), 0, readLength, 0, true, true))
    {
        result.error = couldNotRead;
        return result;
    }

    // A file cut short (an interrupted copy or recording) still announces its whole length; the reader
    // fills the missing frames with zeros, which would be shown and used as if recorded.
    juce::int64 fileLength = reader->lengthInSamples;
    if (opened.stream != nullptr && opened.stream->endedEarly())
    {
        const int frameBytes = std::max(1, (int) reader->numChannels * (int) reader->bitsPerSample / 8);
        const auto held = (int) std::min<juce::int64>(readLength, opened.stream->bytesReceived() / frameBytes);
        if (held < 1)
        {
            result.error = name + " has no audio in it.";
            return result;
        }
        result.notice = name + " holds " + seconds2(held / rate) + " s of the " +
                        seconds2((double) reader->lengthInSamples / rate) + " s its header announces.";
        auto kept = sw::platform::makeLargeAudioBuffer(channels, held);
        if (kept == nullptr)
        {
            result.error = couldNotRead;
            return result;
        }
        for (int c = 0; c < channels; ++c)
            kept->copyFrom(c, 0, *buffer, c, 0, held);
        buffer = std::move(kept);
        readLength = held;
        fileLength = held;
    }
    zeroNonFinite(*buffer);

    auto set = std::make_shared<SourceSet>();
    set->path = file.getFullPathName();
    set->sampleRate = rate;
    set->length = readLength;
    set->cut = fileLength > maxLength;
    set->sources.push_back({kOriginalName, std::move(buffer)});

    result.set = std::move(set);
    result.fileSeconds = static_cast<double>(fileLength) / rate;
    return result;
}
} // namespace sw::recording
