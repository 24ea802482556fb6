#pragma once

#include "making/LoopSet.h"
#include "persistence/PresetFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <set>
#include <vector>

namespace sw::soundarchive
{
// Bounds a stored sound must keep to be read back; values outside them are clamped or refused.
inline constexpr double kMinFrameSeconds = 1.0e-4; // engine divides by the frame length
inline constexpr double kMaxFrameSeconds = 10.0;
inline constexpr float kMaxLevel = 1.0e4f;  // |envelope|, |shape|, |gain| values
inline constexpr float kMaxCents = 2400.0f; // |pitch deviation| in cents
inline constexpr int kMaxSnippetLetter = 7;
inline constexpr double kMinSnippetRatio = 0.001;

// Appends one "Sound" element holding every stored field of the sound to `parent`, and its lists to
// `blobs` (an existing key is overwritten). Loop layers are not stored. Message thread or a worker; it
// works only on its arguments.
void store(const sw::LoopSet& sound, juce::XmlElement& parent, BlobMap& blobs);

// Reads the first "Sound" child of `parent` back: a new sound with every stored field and no layers,
// or null when the element is missing or a stored list breaks the sound's invariants. With `named`, the
// keys of the blobs the sound's records read are added to it: any other blob is carried by nothing.
// Never throws.
std::shared_ptr<sw::LoopSet> restore(const juce::XmlElement& parent, const BlobMap& blobs,
                                     std::set<juce::String>* named = nullptr);

namespace detail
{
    // The thread's restore() in progress that records the keys read (else null).
    inline thread_local std::set<juce::String>* keysNamed = nullptr;

    void putRecipe(juce::XmlElement& parent, BlobMap& blobs, const juce::String& prefix, const sw::LayerRecipe& recipe);
    bool getRecipe(const juce::XmlElement& parent, const BlobMap& blobs, const juce::String& prefix,
                   sw::LayerRecipe& recipe);
    // One blob into a vector: absent → empty (true when optional); a size not a multiple of 4 or a
    // non-finite float → false.
    template <typename T>
    bool getList(const BlobMap& blobs, const juce::String& key, std::vector<T>& out, bool required);
} // namespace detail
} // namespace sw::soundarchive
