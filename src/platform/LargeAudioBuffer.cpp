/*
 * Allocates large uncleared sample storage and hands it out under shared ownership. Both makers
 * draw on the same allocator, which on Linux aligns big blocks and advises them for huge pages,
 * and both report exhausted memory as null.
 */
#include "platform/LargeAudioBuffer.h"

#include <cstdint>
#include <cstdlib>

#if JUCE_LINUX
#include <sys/mman.h>
#endif

namespace sw::platform
{
namespace
{
    struct FreeDeleter
    {
        void operator()(float* p) const noexcept { std::free(p); }
    };

    float* allocateSamples(size_t bytes)
    {
#if JUCE_LINUX
        if (bytes >= kHugePageBytes)
        {
            // The size is rounded up to whole huge pages, as aligned_alloc wants a multiple of the
            // alignment: 5 MiB becomes 6 MiB.
            const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
            void* p = std::aligned_alloc(kHugePageBytes, rounded);
            if (p != nullptr)
                adviseHugePages(p, rounded);
            return static_cast<float*>(p);
        }
#endif
        // malloc(0) may return null, which callers would take for exhausted memory, so an empty
        // request asks for one byte.
        return static_cast<float*>(std::malloc(bytes > 0 ? bytes : 1));
    }

    // The buffer refers to the storage beside it; both live and die together.
    struct Holder
    {
        std::unique_ptr<float, FreeDeleter> storage;
        juce::AudioBuffer<float> buffer;
    };
} // namespace

void adviseHugePages(void* begin, size_t bytes) noexcept
{
#if JUCE_LINUX && defined(MADV_HUGEPAGE)
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    // The start rounds up and the end rounds down, so neighbouring memory is never advised. With 2
    // MiB pages, 4 MiB starting at 3 MiB gives 4 to 6 MiB.
    const auto first = (start + kHugePageBytes - 1) & ~(std::uintptr_t(kHugePageBytes) - 1);
    const auto last = (start + bytes) & ~(std::uintptr_t(kHugePageBytes) - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    juce::ignoreUnused(begin, bytes);
#endif
}

std::shared_ptr<juce::AudioBuffer<float>> makeLargeAudioBuffer(int channels, int samples)
{
    jassert(channels > 0 && channels <= 32 && samples >= 0);
    std::unique_ptr<float, FreeDeleter> storage(allocateSamples(size_t(channels) * size_t(samples) * sizeof(float)));
    if (storage == nullptr)
        return nullptr;

    float* pointers[32]{};
    for (int c = 0; c < channels; ++c)
        pointers[c] = storage.get() + size_t(c) * size_t(samples);

    std::shared_ptr<Holder> holder;
    try
    {
        holder = std::make_shared<Holder>();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    holder->buffer.setDataToReferTo(pointers, channels, samples);
    holder->storage = std::move(storage);
    // The returned pointer shares ownership of the whole Holder but points at its buffer, so the
    // samples live as long as any copy of it.
    return {holder, &holder->buffer};
}

std::shared_ptr<float> makeLargeSamples(size_t count)
{
    float* const p = allocateSamples(count * sizeof(float));
    if (p == nullptr)
        return nullptr;
    try
    {
        return std::shared_ptr<float>(p, FreeDeleter {});
    }
    catch (const std::bad_alloc&)
    {
        return nullptr; // the deleter has freed the samples
    }
}
} // namespace sw::platform
