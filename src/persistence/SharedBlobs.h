#pragma once

#include "persistence/PresetFile.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace sw
{
// The blobs of a stored sound, kept for the host's next save: each one immutable and held once by the
// process for all instances that hold the same bytes (the same preset on two tracks), so a second
// instance of a sound adds no second copy of its archive. A blob lives while any instance holds it.
// Not for the audio thread (taking blobs in, copying them out and freeing the last holder allocate).
class SharedBlobs
{
public:
    using Blob = std::shared_ptr<const juce::MemoryBlock>;
    using Map = std::map<juce::String, Blob>;

    SharedBlobs() = default;
    // Takes the blobs' bytes over: where some instance already holds a blob of equal bytes, that one is
    // held instead and the given copy is freed.
    explicit SharedBlobs(BlobMap&& blobs);
    SharedBlobs& operator=(BlobMap&& blobs);

    // The blobs as a map of their own, for a save: the same keys and bytes.
    BlobMap copy() const;

    bool empty() const { return blobs.empty(); }
    Map::const_iterator begin() const { return blobs.begin(); }
    Map::const_iterator end() const { return blobs.end(); }
    void swap(SharedBlobs& other) noexcept { blobs.swap(other.blobs); }

private:
    Map blobs;
};

inline void swap(SharedBlobs& a, SharedBlobs& b) noexcept
{
    a.swap(b);
}
} // namespace sw
