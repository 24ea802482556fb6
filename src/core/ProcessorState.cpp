#include "core/PluginProcessor.h"
#include "persistence/EnvelopeDocument.h"
#include "persistence/PresetFile.h"
#include "persistence/XmlGate.h"
#include "persistence/XmlValues.h"
#include "platform/FreeMemory.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// The framework's older binary XML form: "VC2!", the int32 text length, the text.
constexpr juce::uint32 kOlderMagic = 0x21324356;
constexpr int kOlderHeaderBytes = 8;
constexpr int kContainerMagicBytes = 10;
constexpr int kMinOlderStateBytes = 9; // 1 to 8 bytes are ignored

// The audio an older state kept to make its sound again.
constexpr int kMaxMadeFromChannels = 2;
constexpr double kMaxMadeFromSeconds = 20.1;
constexpr double kMinMadeFromRate = 8000.0;
constexpr double kMaxMadeFromRate = 768000.0;
constexpr double kDefaultMadeFromRate = 44100.0;
constexpr double kOlderHostBpm = 120.0;

constexpr const char* kNotFoundNotice = "The recording this project used was not found: ";
constexpr const char* kNotRegularNotice = "The recording this project used is not a regular file: ";
constexpr const char* kDamagedStateNotice =
    "The saved state of Sorrelwick in this project is damaged and could not be restored.";
constexpr const char* kPartLeftOutNotice =
    "Part of the made sound was damaged and is not saved with the project. Press MAKE to make it again.";
constexpr const char* kStemsNotice = "The stems are not saved with the project. Press SEPARATE to make them again.";

// The notice for a state that could not be restored, with the XML gate's reason when it gave one.
juce::String damagedStateNotice(const juce::String& refusal)
{
    return kDamagedStateNotice + (refusal.isNotEmpty() ? " " + refusal : juce::String());
}

static_assert(std::endian::native == std::endian::little, "made-from samples are little-endian float32");

// The samples an older state may hold per channel at `rate`: ceil(rate x 20.1) in double precision.
juce::int64 madeFromLimit(double rate)
{
    return (juce::int64) std::ceil(rate * kMaxMadeFromSeconds);
}

// Decodes the "MadeFrom" element of an older state; false (and `audio` untouched) when anything in it is
// out of range, malformed, short or not finite.
bool decodeMadeFrom(const juce::XmlElement& e, juce::AudioBuffer<float>& audio, double& rate)
{
    const int channels = sw::xmlvalues::intAttribute(e, "channels", 0);
    const int samples = sw::xmlvalues::intAttribute(e, "samples", 0);
    rate = sw::envelope::finiteAttribute(e, "rate", kDefaultMadeFromRate);
    if (channels < 1 || channels > kMaxMadeFromChannels || !(rate >= kMinMadeFromRate) || !(rate <= kMaxMadeFromRate) ||
        samples < 1 || (juce::int64) samples > madeFromLimit(rate))
        return false;

    try
    {
        juce::MemoryBlock compressed;
        if (!sw::xmlvalues::decodeBase64(e.getAllSubText().trim(), compressed))
            return false;
        juce::MemoryInputStream raw(compressed, false);
        juce::GZIPDecompressorInputStream unzip(&raw, false, juce::GZIPDecompressorInputStream::zlibFormat);

        juce::AudioBuffer<float> decoded(channels, samples);
        const int bytes = samples * (int) sizeof(float);
        for (int c = 0; c < channels; ++c)
        {
            float* dest = decoded.getWritePointer(c);
            if (unzip.read(dest, bytes) != bytes)
                return false;
            if (!std::all_of(dest, dest + samples, [](float v) { return std::isfinite(v); }))
                return false;
        }
        audio = std::move(decoded);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace

void SorrelwickProcessor::getStateInformation(juce::MemoryBlock& dest)
{
    sw::BlobMap blobs;
    const auto envelope = buildEnvelope(true, blobs);

    // One blob the container cannot hold must not cost the host the whole project: it is left out, the
    // rest is saved, and the notice says the sound will need MAKE again.
    bool leftOut = false;
    for (auto it = blobs.begin(); it != blobs.end();)
        if (sw::presetfile::keyIsWritable(it->first))
            ++it;
        else
        {
            leftOut = true;
            it = blobs.erase(it);
        }

    dest.reset();
    {
        juce::MemoryOutputStream out(dest, false);
        sw::presetfile::write(out, *envelope, blobs);
    }
    // The stored sound's blobs were copied for the write, and the state grew as it was written: what
    // both took beside the saved bytes goes back to the system, not kept by this process until later.
    if (!blobs.empty())
    {
        blobs.clear();
        sw::platform::returnFreeMemory();
    }
    if (!leftOut)
        return;
    const juce::ScopedLock hold(mutex);
    noticeText = kPartLeftOutNotice;
}

void SorrelwickProcessor::setStateInformation(const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return;

    const auto* bytes = static_cast<const char*>(data);
    if (size >= kContainerMagicBytes && std::memcmp(bytes, "SWPRESET\n\n", kContainerMagicBytes) == 0)
    {
        juce::MemoryInputStream in(data, (size_t) size, false);
        sw::BlobMap blobs;
        juce::String refusal;
        if (auto root = sw::presetfile::read(in, &blobs, false, &refusal))
            adoptEnvelope(*root, std::move(blobs), true);
        else
            postRestoreNotice(damagedStateNotice(refusal));
        return;
    }

    if (size < kMinOlderStateBytes)
        return;
    if (juce::ByteOrder::littleEndianInt(bytes) != kOlderMagic)
    {
        postRestoreNotice(kDamagedStateNotice);
        return;
    }
    const auto textBytes = (int) juce::ByteOrder::littleEndianInt(bytes + 4);
    const auto available = std::min(textBytes, size - kOlderHeaderBytes);
    const char* text = bytes + kOlderHeaderBytes;
    const auto length = textBytes > 0 ? strnlen(text, (size_t) available) : size_t{0};
    const auto root = sw::xmlgate::parse(text, length);
    if (root == nullptr || !root->hasTagName(sw::envelope::kOlderRootTag))
    {
        postRestoreNotice(damagedStateNotice(root == nullptr ? sw::xmlgate::refusal(text, length) : juce::String()));
        return;
    }

    if (auto* params = root->getChildByName(parameters.state.getType().toString()))
        parameters.replaceState(withAllParameters(sw::envelope::parameterTree(*params)));

    {
        const juce::SpinLock::ScopedLockType hold(modMatrix.lock);
        modMatrix.routes.clear();
    }
    modMatrix.version.fetch_add(1);

    {
        const juce::ScopedLock hold(mutex);
        colour1 = root->hasAttribute("colour1")
                      ? juce::Colour::fromString(root->getStringAttribute("colour1")).getARGB()
                      : sw::envelope::kDefaultColour1;
        colour2 = root->hasAttribute("colour2")
                      ? juce::Colour::fromString(root->getStringAttribute("colour2")).getARGB()
                      : sw::envelope::kDefaultColour2;
        stageView = std::clamp(sw::xmlvalues::intAttribute(*root, "stageView", 0), 0, sw::envelope::kMaxStageView);
        stage3D = root->getBoolAttribute("stage3D", false);
    }

    const auto recording = root->getStringAttribute("file");
    const auto storedSource = root->getStringAttribute("source", "original");
    const double start = sw::envelope::finiteAttribute(*root, "snippetStart", 0.0);
    const double end = sw::envelope::finiteAttribute(*root, "snippetEnd", 0.0);

    if (auto* madeFrom = root->getChildByName("MadeFrom"))
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        if (decodeMadeFrom(*madeFrom, audio, rate))
        {
            const auto madeSource = madeFrom->getStringAttribute("source", "original");
            const double madeStart = sw::envelope::finiteAttribute(*madeFrom, "start", 0.0);
            const double madeEnd = sw::envelope::finiteAttribute(*madeFrom, "end", 0.0);
            {
                const juce::ScopedLock hold(mutex);
                madeFromAudio = audio;
                madeFromRate = rate;
                madeSourceId = madeSource;
                madeSnippetStart = madeStart;
                madeSnippetEnd = madeEnd;
            }
            runMake(std::move(audio), rate, madeSource, madeStart, madeEnd, recording, -1.0, 0.0, sw::tempo::From::None,
                    sw::filenote::FromName{}, false, sw::RecordingNorm{}, nullptr, 0, sw::ShapeSettings{},
                    kOlderHostBpm, {}, false);
        }
    }

    if (recording.isEmpty())
        return;
    const juce::File file = juce::File::isAbsolutePath(recording) ? juce::File(recording) : juce::File();
    juce::String notice;
    // Only a regular file is opened: a FIFO or a device named like a recording would block the host's
    // thread in open() or read without end.
    if (file == juce::File() || !file.exists())
        notice = kNotFoundNotice + recording;
    else if (!sw::platform::isRegularFile(file))
        notice = kNotRegularNotice + recording;
    else
    {
        notice = loadFile(file);
        if (notice.isEmpty())
        {
            snippetStart = start;
            snippetEnd = end;
            if (storedSource != "original")
                notice = kStemsNotice;
        }
    }
    if (notice.isNotEmpty())
        postRestoreNotice(notice);
}

void SorrelwickProcessor::postRestoreNotice(const juce::String& notice)
{
    // The editor shows the notice from the message thread; a host that restores on its own thread gets
    // it there once this processor is still alive.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        const juce::ScopedLock hold(mutex);
        noticeText = notice;
        return;
    }
    juce::MessageManager::callAsync(
        [this, alive = alive, notice]
        {
            if (!alive->load())
                return;
            const juce::ScopedLock hold(mutex);
            noticeText = notice;
        });
}
