/*
 * Keeps one copy per process of each blob that SharedBlobs instances hold. Assigning a BlobMap
 * sends its blocks one by one through the process-wide BlobCache, which returns either a live blob
 * with equal bytes or the new block wrapped as a shared constant. The cache holds only weak
 * references behind a mutex, so the instances alone decide how long a blob lives.
 */
#include "persistence/SharedBlobs.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace sw
{
namespace
{
    // Takes eight bytes per step, then the tail singly: 19 bytes make two words and three single
    // bytes. An empty block's data is never read.
    std::uint64_t digestOf(const juce::MemoryBlock& block)
    {
        const auto* bytes = static_cast<const unsigned char*>(block.getData());
        const size_t count = block.getSize();
        std::uint64_t h = 0xcbf29ce484222325ull ^ count;
        size_t i = 0;
        for (; i + 8 <= count; i += 8)
        {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            h = (h ^ word) * 0x9e3779b97f4a7c15ull;
            h ^= h >> 29;
        }
        for (; i < count; ++i)
            h = (h ^ bytes[i]) * 0x100000001b3ull;
        return h;
    }

    // juce::MemoryBlock's own comparison hands an empty block's null data to memcmp.
    bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        return a.getSize() == b.getSize() &&
               (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
    }

    // Blobs by the digest of their bytes, held weakly: an entry lives while an instance holds its blob.
    // Equal digests are told apart by comparing the bytes, so two blobs are one only when equal.
    class BlobCache
    {
    public:
        static BlobCache& instance()
        {
            static BlobCache cache;
            return cache;
        }

        // The digest is computed before locking, so hashing a large block does not hold up other
        // threads.
        SharedBlobs::Blob share(juce::MemoryBlock&& block)
        {
            const auto digest = digestOf(block);
            const std::lock_guard<std::mutex> hold(mutex);
            const auto [first, last] = entries.equal_range(digest);
            // lock() pins the blob, so its last holder cannot free it during the comparison. On a
            // hit the block is not moved from and stays with the caller.
            for (auto it = first; it != last; ++it)
                if (auto live = it->second.lock(); live != nullptr && sameBytes(*live, block))
                    return live;
            // Dead entries are swept only on a miss, just before the map grows.
            for (auto it = entries.begin(); it != entries.end();)
                it = it->second.expired() ? entries.erase(it) : std::next(it);
            auto kept = std::make_shared<const juce::MemoryBlock>(std::move(block));
            entries.emplace(digest, kept);
            return kept;
        }

    private:
        std::mutex mutex;
        std::unordered_multimap<std::uint64_t, std::weak_ptr<const juce::MemoryBlock>> entries;
    };
} // namespace

SharedBlobs::SharedBlobs(BlobMap&& given)
{
    *this = std::move(given);
}

SharedBlobs& SharedBlobs::operator=(BlobMap&& given)
{
    Map shared;
    auto& cache = BlobCache::instance();
    for (auto& [key, block] : given)
        shared.emplace(key, cache.share(std::move(block)));
    given.clear();
    // The old blobs are released only after the new ones were shared, so reassigning equal bytes
    // finds them still alive.
    blobs.swap(shared);
    return *this;
}

BlobMap SharedBlobs::copy() const
{
    BlobMap out;
    for (const auto& [key, blob] : blobs)
        out.emplace(key, *blob);
    return out;
}
} // namespace sw
