/*
 * Turns a LoopSet into a Sound element plus raw binary lists in a BlobMap, and back. Scalars
 * become attributes, many of them as hex doubles, while vectors become blobs under keys built from
 * a prefix and a suffix. The reading side looks up the same names and keys, so both sides must
 * change together. Reading runs from restore through restoreSound to the method and onset readers,
 * then to getRecipe and getList, and a false result on the way makes the whole sound null.
 * Out-of-range scalars are mostly clamped or defaulted, whereas lists whose sizes do not fit are
 * refused.
 */
#include "persistence/SoundArchive.h"

#include "persistence/HexDouble.h"
#include "persistence/XmlValues.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace sw::soundarchive
{
// Blobs hold the raw little-endian bytes of the vectors.
static_assert(std::endian::native == std::endian::little, "blob lists are copied as little-endian bytes");
// The element sizes are part of the stored format, because lists are copied byte for byte. A
// complex value of 8 bytes is what lets getSpectrum read it back as two floats.
static_assert(sizeof(float) == 4 && sizeof(int) == 4 && sizeof(std::complex<float>) == 8);

namespace
{
    constexpr const char* kSound = "Sound";
    constexpr const char* kOnsetPrefix = "onset";
    constexpr double kDefaultMethodRate = 48000.0;

    // Method 2 stores its envelope under "m2.envelope". The onset's keys start with "onset", so
    // they cannot meet a method's keys.
    juce::String methodPrefix(int index)
    {
        return "m" + juce::String(index);
    }

    // An empty list still makes an entry of zero bytes. getList's required flag tests only that
    // the key is present, so a required list may be empty and still read back.
    template <typename T> void putList(BlobMap& blobs, const juce::String& key, const std::vector<T>& list)
    {
        blobs[key] = juce::MemoryBlock(list.data(), list.size() * sizeof(T));
    }

    void putHex(juce::XmlElement& e, const char* name, double value)
    {
        e.setAttribute(name, hexdouble::write(value));
    }

    void putFlag(juce::XmlElement& e, const char* name, bool value)
    {
        e.setAttribute(name, value ? 1 : 0);
    }

    double getHex(const juce::XmlElement& e, const char* name, double fallback)
    {
        return hexdouble::readAttribute(e, name, fallback);
    }

    // A hex double narrowed to float; a value beyond float range reads as the default too.
    float getHexFloat(const juce::XmlElement& e, const char* name, float fallback)
    {
        // The finite check has to come before the callers' clamp, since std::clamp hands a NaN
        // through unchanged.
        const auto narrowed = (float) getHex(e, name, (double) fallback);
        return std::isfinite(narrowed) ? narrowed : fallback;
    }

    // The frame length divides engine positions: anything not above zero takes the default, the rest is
    // kept inside a sane range.
    double getFrameSeconds(const juce::XmlElement& e, double fallback)
    {
        const double value = getHex(e, "frameSeconds", fallback);
        // Written as a negation so that a NaN takes the default as well. With the limits in the
        // header, 0.00001 becomes 0.0001, 60 becomes 10, and 0 gives the fallback.
        if (!(value > 0.0))
            return fallback;
        return std::clamp(value, kMinFrameSeconds, kMaxFrameSeconds);
    }

    // Expects finite values, which getList has already made sure of; a NaN would pass through the
    // clamp.
    void clampAll(std::vector<float>& list, float limit)
    {
        for (auto& v : list)
            v = std::clamp(v, -limit, limit);
    }

    // True when the list holds one value per band for each frame: 100 frames of 24 bands need
    // exactly 2400. The product is taken in 64 bits so that it cannot wrap at 32, and the sign
    // test comes first because a negative count would convert to a huge unsigned one.
    bool hasEntries(size_t size, int frames, size_t bands)
    {
        return frames >= 0 && (std::uint64_t) size == (std::uint64_t) frames * (std::uint64_t) bands;
    }

    void putSpectrum(BlobMap& blobs, const juce::String& key, const LayerRecipe::Spectrum& spectrum)
    {
        putList(blobs, key, spectrum);
    }

    // Reads the complex values as plain floats, so that getList's finite check covers real and
    // imaginary parts alike. 16 bytes are four floats and give two values; 12 bytes are three
    // floats, an unpaired one, and are refused. An absent optional spectrum comes back empty with
    // true.
    bool getSpectrum(const BlobMap& blobs, const juce::String& key, LayerRecipe::Spectrum& out, bool required)
    {
        std::vector<float> floats;
        if (!detail::getList(blobs, key, floats, required) || (floats.size() % 2) != 0)
            return false;
        out.resize(floats.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = {floats[2 * i], floats[2 * i + 1]};
        return true;
    }

    // An unavailable method still gets its element, with index and reason, but no numbers, blobs
    // or recipe. restoreMethod stops at the same point when it reads one.
    void storeMethod(const MethodLoops& m, int index, juce::XmlElement& sound, BlobMap& blobs)
    {
        auto* e = sound.createNewChildElement("Method");
        e->setAttribute("index", index);
        putFlag(*e, "available", m.available);
        e->setAttribute("whyNot", m.whyNot);
        if (!m.available)
            return;

        e->setAttribute("length", m.length);
        putHex(*e, "sampleRate", m.sampleRate);
        putHex(*e, "rootHz", m.rootHz);
        putHex(*e, "gain", (double) m.gain);
        putFlag(*e, "banded", m.banded);
        e->setAttribute("numFrames", m.numFrames);
        putHex(*e, "frameSeconds", m.frameSeconds);
        putHex(*e, "wobbleCents", (double) m.wobbleCents);

        const auto prefix = methodPrefix(index);
        putList(blobs, prefix + ".bandLowHz", m.bandLowHz);
        putList(blobs, prefix + ".envelope", m.envelope);
        putList(blobs, prefix + ".pitchCents", m.pitchCents);
        putList(blobs, prefix + ".envelopeLeft", m.envelopeLeft);
        putList(blobs, prefix + ".envelopeRight", m.envelopeRight);
        putList(blobs, prefix + ".bandLevelDb", m.bandLevelDb);
        putList(blobs, prefix + ".spectrumDb", m.spectrumDb);
        putList(blobs, prefix + ".harmonicDb", m.harmonicDb);
        // The recipe becomes a child of this Method element, and getRecipe looks for it there. Its
        // blobs share the method's prefix.
        detail::putRecipe(*e, blobs, prefix, m.recipe);
    }

    // An unavailable onset leaves only its flag, which restoreSound treats like a missing element.
    void storeOnset(const OnsetLoops& o, juce::XmlElement& sound, BlobMap& blobs)
    {
        auto* e = sound.createNewChildElement("Onset");
        putFlag(*e, "available", o.available);
        if (!o.available)
            return;

        putHex(*e, "seconds", o.seconds);
        e->setAttribute("numFrames", o.numFrames);
        e->setAttribute("taperFrames", o.taperFrames);
        putHex(*e, "frameSeconds", o.frameSeconds);
        putHex(*e, "maxCents", (double) o.maxCents);
        e->setAttribute("length", o.length);

        const juce::String prefix = kOnsetPrefix;
        putList(blobs, prefix + ".shape", o.shape);
        putList(blobs, prefix + ".gains", o.gains);
        putList(blobs, prefix + ".cents", o.cents);
        putList(blobs, prefix + ".bandLowHz", o.bandLowHz);
        detail::putRecipe(*e, blobs, prefix, o.recipe);
    }

    // Reads one "Method" element into `m`. False on a failed read or check.
    bool restoreMethod(const juce::XmlElement& e, const BlobMap& blobs, int index, MethodLoops& m)
    {
        m = MethodLoops{};
        m.available = e.getBoolAttribute("available", false);
        m.whyNot = e.getStringAttribute("whyNot");
        // An unavailable method is a valid record. It reads no blobs, so none of its keys reach
        // the caller's set of named blobs.
        if (!m.available)
            return true;

        // The default decides what a missing attribute means: length 0 fails the check below and
        // refuses the sound, while a missing numFrames counts as one frame.
        m.length = sw::xmlvalues::intAttribute(e, "length", 0);
        m.sampleRate = getHex(e, "sampleRate", kDefaultMethodRate);
        m.rootHz = getHex(e, "rootHz", 0.0);
        m.gain = std::clamp(getHexFloat(e, "gain", 0.0f), -kMaxLevel, kMaxLevel);
        m.banded = e.getBoolAttribute("banded", false);
        m.numFrames = sw::xmlvalues::intAttribute(e, "numFrames", 1);
        m.frameSeconds = getFrameSeconds(e, made::kMethodFrameSeconds);
        m.wobbleCents = std::clamp(getHexFloat(e, "wobbleCents", 0.0f), -kMaxCents, kMaxCents);

        const auto prefix = methodPrefix(index);
        using detail::getList;
        // The last argument marks the required lists: only the band edges and the envelope must be
        // present here. The chain stops at the first failure, leaving the remaining lists unread.
        if (!getList(blobs, prefix + ".bandLowHz", m.bandLowHz, true) ||
            !getList(blobs, prefix + ".envelope", m.envelope, true) ||
            !getList(blobs, prefix + ".pitchCents", m.pitchCents, false) ||
            !getList(blobs, prefix + ".bandLevelDb", m.bandLevelDb, false) ||
            !getList(blobs, prefix + ".spectrumDb", m.spectrumDb, false) ||
            !getList(blobs, prefix + ".harmonicDb", m.harmonicDb, false) ||
            !getList(blobs, prefix + ".envelopeLeft", m.envelopeLeft, false) ||
            !getList(blobs, prefix + ".envelopeRight", m.envelopeRight, false) ||
            !detail::getRecipe(e, blobs, prefix, m.recipe))
            return false;

        const size_t bands = m.bandLowHz.size();
        // The sizes must agree with each other before the lists are used. With 50 frames and 20
        // bands the envelope needs 1000 values, pitchCents none or 50, and the left and right
        // envelopes both none or both 1000. The sample rate tests are negated so that a NaN fails
        // them too. The band count is bounded before hasEntries multiplies by it.
        if (m.length < 1 || m.numFrames < 1 || !(m.sampleRate >= made::kMinSampleRate) ||
            !(m.sampleRate <= made::kMaxSampleRate) || bands < 1 || bands > (size_t) made::kMaxBands ||
            !hasEntries(m.envelope.size(), m.numFrames, bands) ||
            !(m.pitchCents.empty() || m.pitchCents.size() == (size_t) m.numFrames) ||
            m.envelopeLeft.size() != m.envelopeRight.size() ||
            !(m.envelopeLeft.empty() || m.envelopeLeft.size() == m.envelope.size()))
            return false;

        // Values that are merely too large are pulled in rather than refused: a level of 25000
        // becomes 10000 and a deviation of -3000 cents becomes -2400.
        clampAll(m.envelope, kMaxLevel);
        clampAll(m.envelopeLeft, kMaxLevel);
        clampAll(m.envelopeRight, kMaxLevel);
        clampAll(m.pitchCents, kMaxCents);
        return true;
    }

    // Called only for an onset whose flag is set, which is why available is set without reading
    // it. On false the onset may be partly filled; restoreSound then drops the whole set.
    bool restoreOnset(const juce::XmlElement& e, const BlobMap& blobs, OnsetLoops& o)
    {
        o.available = true;
        o.seconds = getHex(e, "seconds", 0.0);
        o.numFrames = sw::xmlvalues::intAttribute(e, "numFrames", 0);
        // A stored taper of zero or less becomes one frame.
        o.taperFrames = std::max(1, sw::xmlvalues::intAttribute(e, "taperFrames", 1));
        o.frameSeconds = getFrameSeconds(e, made::kOnsetFrameSeconds);
        o.maxCents = std::clamp(getHexFloat(e, "maxCents", 0.0f), -kMaxCents, kMaxCents);
        o.length = sw::xmlvalues::intAttribute(e, "length", 0);

        const juce::String prefix = kOnsetPrefix;
        using detail::getList;
        if (!getList(blobs, prefix + ".shape", o.shape, true) || !getList(blobs, prefix + ".gains", o.gains, true) ||
            !getList(blobs, prefix + ".cents", o.cents, false) ||
            !getList(blobs, prefix + ".bandLowHz", o.bandLowHz, true) || !detail::getRecipe(e, blobs, prefix, o.recipe))
            return false;

        const size_t bands = o.bandLowHz.size();
        // The same rules as for a method: shape has one value per frame and band, gains matches it
        // in size, and cents is empty or has one value per frame. A missing numFrames reads as 0
        // here and is refused.
        if (o.numFrames < 1 || bands < 1 || bands > (size_t) made::kMaxBands ||
            !hasEntries(o.shape.size(), o.numFrames, bands) || o.gains.size() != o.shape.size() ||
            !(o.cents.empty() || o.cents.size() == (size_t) o.numFrames))
            return false;

        clampAll(o.shape, kMaxLevel);
        clampAll(o.gains, kMaxLevel);
        clampAll(o.cents, kMaxCents);
        return true;
    }

    // Fills a new set in three steps: the sound's own values, then the places of the method and
    // onset records, then the records' blobs. Missing attributes of the first step take defaults
    // and do not refuse the sound.
    std::shared_ptr<LoopSet> restoreSound(const juce::XmlElement& sound, const BlobMap& blobs)
    {
        auto set = std::make_shared<LoopSet>();
        set->sourceId = sound.getStringAttribute("sourceId", "original");
        set->recording = sound.getStringAttribute("recording");
        set->attackEndByHand = getHex(sound, "attackEndByHand", -1.0);
        set->snippetStart = getHex(sound, "snippetStart", 0.0);
        set->snippetEnd = getHex(sound, "snippetEnd", 0.0);
        set->recordingReversed = sound.getBoolAttribute("recordingReversed", false);
        set->recordingNormalised = sound.getBoolAttribute("recordingNormalised", false);
        set->normaliseFrom = sw::xmlvalues::doubleAttribute(sound, "normaliseFrom", 0.0);
        set->normaliseTo = sw::xmlvalues::doubleAttribute(sound, "normaliseTo", 0.0);
        // The two ends count only as a pair, so one non-finite end resets both. Equal ends match
        // what store leaves out, since it writes them only when normaliseTo is above
        // normaliseFrom.
        if (!std::isfinite(set->normaliseFrom) || !std::isfinite(set->normaliseTo))
            set->normaliseFrom = set->normaliseTo = 0.0;

        // store writes this element only for a sound with parts, so its absence is normal and
        // leaves the list of parts empty.
        if (auto* snippets = sound.getChildByName("Snippets"))
        {
            set->samePitch = snippets->getBoolAttribute("samePitch", false);
            for (auto* p : snippets->getChildWithTagNameIterator("Part"))
            {
                SnippetPart part;
                part.start = getHex(*p, "start", 0.0);
                part.end = getHex(*p, "end", 0.0);
                part.offset = getHex(*p, "offset", 0.0);
                // The bound stands first because std::max returns its first argument when the
                // comparison is false, as it is with a NaN. A ratio of 0 becomes 0.001.
                part.ratio = std::max(kMinSnippetRatio, getHex(*p, "ratio", 1.0));
                // A letter of 9 becomes 7 and one of -1 becomes 0.
                part.letter = std::clamp(sw::xmlvalues::intAttribute(*p, "letter", 0), 0, kMaxSnippetLetter);
                set->parts.push_back(part);
            }
        }

        // Without this element the fields keep the values a new LoopSet has. With it, each missing
        // attribute takes the default given here, which is not zero for all of them: aperiodicity
        // reads as 1 and onsetSettled as true.
        if (auto* m = sound.getChildByName("Measured"))
        {
            set->pitched = m->getBoolAttribute("pitched", false);
            set->pitchHz = getHex(*m, "pitchHz", 0.0);
            set->aperiodicity = getHex(*m, "aperiodicity", 1.0);
            set->pitchSpreadCents = getHex(*m, "pitchSpreadCents", 0.0);
            set->movementRateHz = getHex(*m, "movementRateHz", 0.0);
            set->harmonicPercent = getHex(*m, "harmonicPercent", 0.0);
            set->onsetSeconds = getHex(*m, "onsetSeconds", 0.0);
            set->steadyStart = getHex(*m, "steadyStart", 0.0);
            set->steadyEnd = getHex(*m, "steadyEnd", 0.0);
            set->onsetSettled = m->getBoolAttribute("onsetSettled", true);
            set->toneChangeDb = getHex(*m, "toneChangeDb", 0.0);
            set->fundamentalDropDb = getHex(*m, "fundamentalDropDb", 0.0);
            set->trebleLossDb = getHex(*m, "trebleLossDb", 0.0);
            set->toneWarning = sw::xmlvalues::intAttribute(*m, "toneWarning", 0);
            set->suggestion = std::clamp(sw::xmlvalues::intAttribute(*m, "suggestion", 1), 0, 3);
            set->suggestionReason = m->getStringAttribute("suggestionReason");
        }

        // The records are placed before any blob is read: a sound is written with each method once and
        // at most one onset, so a repeated record is damage. Reading the records as they come would copy
        // and check the same blobs once per repeat (the cost of records x blob bytes) and keep every
        // repeat in the next save.
        std::array<const juce::XmlElement*, made::kNumMethods> methods{};
        const juce::XmlElement* onset = nullptr;
        for (auto* e : sound.getChildIterator())
        {
            if (e->hasTagName("Method"))
            {
                // A record without an index cannot be placed, so the sound is refused rather than
                // the method guessed from its position.
                if (!e->hasAttribute("index"))
                    return nullptr;
                const int index = sw::xmlvalues::intAttribute(*e, "index", -1);
                // The index is checked before it is used on the array. A slot that is already
                // filled means the same method was stored twice.
                if (index < 0 || index >= made::kNumMethods || methods[(size_t) index] != nullptr)
                    return nullptr;
                methods[(size_t) index] = e;
            }
            else if (e->hasTagName("Onset"))
            {
                if (onset != nullptr)
                    return nullptr;
                onset = e;
            }
        }

        // A method without a record is passed over and keeps its state from the new LoopSet; only
        // a record that is present and fails refuses the sound.
        for (int index = 0; index < made::kNumMethods; ++index)
            if (methods[(size_t) index] != nullptr &&
                !restoreMethod(*methods[(size_t) index], blobs, index, set->methods[(size_t) index]))
                return nullptr;
        // At least one method must be available, so a sound with nothing but a good onset is
        // refused.
        if (std::none_of(set->methods.begin(), set->methods.end(), [](const auto& m) { return m.available; }))
            return nullptr;

        // The onset is optional: when absent or flagged unavailable, the sound is returned without
        // one and no onset blob is read.
        if (onset == nullptr || !onset->getBoolAttribute("available", false))
            return set;
        if (!restoreOnset(*onset, blobs, set->onset))
            return nullptr;
        return set;
    }
} // namespace

namespace detail
{
    void putRecipe(juce::XmlElement& parent, BlobMap& blobs, const juce::String& prefix, const sw::LayerRecipe& recipe)
    {
        auto* e = parent.createNewChildElement("Recipe");
        e->setAttribute("length", recipe.length);
        putFlag(*e, "powerOne", recipe.powerOne);
        putSpectrum(blobs, prefix + ".mid", recipe.mid);
        putSpectrum(blobs, prefix + ".side", recipe.side);
        // The phase spectra are written as a pair, decided by phaseMid alone. getRecipe reads both
        // as optional, so a recipe without them comes back with empty lists.
        if (!recipe.phaseMid.empty())
        {
            putSpectrum(blobs, prefix + ".phaseMid", recipe.phaseMid);
            putSpectrum(blobs, prefix + ".phaseSide", recipe.phaseSide);
        }
        putList(blobs, prefix + ".firstBin", recipe.firstBin);
        putList(blobs, prefix + ".versions", recipe.versions);
    }

    // The Recipe element itself is required. The spectra and lists are read in turn until one
    // fails, and the recipe may then be partly filled, so callers discard it.
    bool getRecipe(const juce::XmlElement& parent, const BlobMap& blobs, const juce::String& prefix,
                   sw::LayerRecipe& recipe)
    {
        auto* e = parent.getChildByName("Recipe");
        if (e == nullptr)
            return false;
        recipe.length = sw::xmlvalues::intAttribute(*e, "length", 0);
        recipe.powerOne = e->getBoolAttribute("powerOne", false);
        return getSpectrum(blobs, prefix + ".mid", recipe.mid, true) &&
               getSpectrum(blobs, prefix + ".side", recipe.side, true) &&
               getSpectrum(blobs, prefix + ".phaseMid", recipe.phaseMid, false) &&
               getSpectrum(blobs, prefix + ".phaseSide", recipe.phaseSide, false) &&
               getList(blobs, prefix + ".firstBin", recipe.firstBin, true) &&
               getList(blobs, prefix + ".versions", recipe.versions, true);
    }

    // Besides filling the vector, this notes each key it finds in the set that restore installed
    // for this thread. Allocation may throw std::bad_alloc here, which restore catches.
    template <typename T>
    bool getList(const BlobMap& blobs, const juce::String& key, std::vector<T>& out, bool required)
    {
        static_assert(sizeof(T) == 4);
        const auto found = blobs.find(key);
        if (found == blobs.end())
        {
            // Cleared so that a reused vector does not keep its earlier values when the blob is
            // absent.
            out.clear();
            return !required;
        }
        // The key is noted before the bytes are checked, so a blob that is then refused counts as
        // named, and the set can hold keys even when restore returns null.
        if (keysNamed != nullptr)
            keysNamed->insert(key);
        const auto& block = found->second;
        // 12 bytes give three values; 10 bytes would leave half a value and are refused.
        if (block.getSize() % sizeof(T) != 0)
            return false;
        out.resize(block.getSize() / sizeof(T));
        // An empty block may have null data, which memcpy must not be given even for zero bytes.
        if (!out.empty())
            std::memcpy(out.data(), block.getData(), block.getSize());
        // Every 4-byte pattern is a valid int, but a float can hold NaN or infinity, and those
        // refuse the list.
        if constexpr (std::is_floating_point_v<T>)
            return std::all_of(out.begin(), out.end(), [](T v) { return std::isfinite(v); });
        return true;
    }

    // The header only declares the template, so callers in other source files link against these
    // two instances. A further 4-byte type needs its own line here.
    template bool getList<float>(const BlobMap&, const juce::String&, std::vector<float>&, bool);
    template bool getList<int>(const BlobMap&, const juce::String&, std::vector<int>&, bool);
} // namespace detail

void store(const sw::LoopSet& set, juce::XmlElement& parent, BlobMap& blobs)
{
    auto* sound = parent.createNewChildElement(kSound);
    sound->setAttribute("sourceId", set.sourceId);
    sound->setAttribute("recording", set.recording);
    putHex(*sound, "attackEndByHand", set.attackEndByHand);
    putHex(*sound, "snippetStart", set.snippetStart);
    putHex(*sound, "snippetEnd", set.snippetEnd);
    // Flags of this kind are written only when set; the reader takes a missing one as false.
    if (set.recordingReversed)
        sound->setAttribute("recordingReversed", 1);
    // The flag takes precedence over the range: when it is set, normaliseFrom and normaliseTo are
    // not stored and read back as 0.
    if (set.recordingNormalised)
        sound->setAttribute("recordingNormalised", 1);
    else if (set.normaliseTo > set.normaliseFrom)
    {
        sound->setAttribute("normaliseFrom", set.normaliseFrom);
        sound->setAttribute("normaliseTo", set.normaliseTo);
    }

    // samePitch is stored inside this element, so it is not kept for a sound without parts.
    if (!set.parts.empty())
    {
        auto* snippets = sound->createNewChildElement("Snippets");
        if (set.samePitch)
            snippets->setAttribute("samePitch", 1);
        for (const auto& part : set.parts)
        {
            auto* p = snippets->createNewChildElement("Part");
            putHex(*p, "start", part.start);
            putHex(*p, "end", part.end);
            putHex(*p, "offset", part.offset);
            putHex(*p, "ratio", part.ratio);
            p->setAttribute("letter", part.letter);
        }
    }

    auto* m = sound->createNewChildElement("Measured");
    putFlag(*m, "pitched", set.pitched);
    putHex(*m, "pitchHz", set.pitchHz);
    putHex(*m, "aperiodicity", set.aperiodicity);
    putHex(*m, "pitchSpreadCents", set.pitchSpreadCents);
    putHex(*m, "movementRateHz", set.movementRateHz);
    putHex(*m, "harmonicPercent", set.harmonicPercent);
    putHex(*m, "onsetSeconds", set.onsetSeconds);
    putHex(*m, "steadyStart", set.steadyStart);
    putHex(*m, "steadyEnd", set.steadyEnd);
    putFlag(*m, "onsetSettled", set.onsetSettled);
    putHex(*m, "toneChangeDb", set.toneChangeDb);
    putHex(*m, "fundamentalDropDb", set.fundamentalDropDb);
    putHex(*m, "trebleLossDb", set.trebleLossDb);
    m->setAttribute("toneWarning", set.toneWarning);
    m->setAttribute("suggestion", set.suggestion);
    m->setAttribute("suggestionReason", set.suggestionReason);

    // Each method writes its own index, so the reader does not depend on the order of the
    // elements.
    for (int i = 0; i < made::kNumMethods; ++i)
        storeMethod(set.methods[(size_t) i], i, *sound, blobs);
    storeOnset(set.onset, *sound, blobs);
}

std::shared_ptr<sw::LoopSet> restore(const juce::XmlElement& parent, const BlobMap& blobs,
                                     std::set<juce::String>* named)
{
    auto* sound = parent.getChildByName(kSound);
    if (sound == nullptr)
        return nullptr;
    // Puts the caller's set in place for this thread and restores the previous pointer on every
    // way out, exceptions included. With a null set nothing is recorded. Being thread-local,
    // restores on other threads do not mix their keys.
    const juce::ScopedValueSetter<std::set<juce::String>*> recording(detail::keysNamed, named);
    // List sizes come from the stored blobs, so memory can run out while they are copied. The
    // half-built set is freed as the exception unwinds, and the caller sees null as for a damaged
    // sound.
    try
    {
        return restoreSound(*sound, blobs);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace sw::soundarchive
