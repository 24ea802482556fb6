// Snippet spans, the attack-end rule and the message-thread side of the recording audition.

#include "core/PluginProcessor.h"

#include "persistence/HexDouble.h"
#include "persistence/XmlValues.h"

#include <algorithm>
#include <cmath>

namespace
{
using Span = sw::SnippetJoiner::Span;

// NaN gives `lo`.
double clampSeconds(double x, double lo, double hi) noexcept
{
    // Written as a negated test because comparisons with NaN are false: with `x <= lo` a NaN would
    // fall through and come out as `hi`.
    if (!(x > lo))
        return lo;
    return x < hi ? x : hi;
}
} // namespace

// Leaves one empty span rather than none, because `selected` and `order` both index it. Takes no
// lock itself; removeSnippet calls it with the mutex held.
void SorrelwickProcessor::resetSnippets()
{
    spans.assign(1, Span{});
    order.assign(1, 0);
    selected = 0;
    samePitch = false;
    snippetStart = snippetEnd = 0.0;
    attackEnd = -1.0;
}

// The selected snippet's current bounds live in `snippetStart` and `snippetEnd`, and its entry in
// `spans` may be out of date. The copy gets them sorted, so 5.0 and 3.0 become 3.0 to 5.0, and
// each letter is set to its index.
std::vector<Span> SorrelwickProcessor::snippetSpans() const
{
    auto copy = spans;
    if (selected >= 0 && selected < int(copy.size()))
        copy[size_t(selected)] = {std::min(snippetStart, snippetEnd), std::max(snippetStart, snippetEnd), selected};
    for (size_t k = 0; k < copy.size(); ++k)
        copy[k].letter = int(k);
    return copy;
}

// The first snippet in play order with a positive length leads: with order {2, 0, 1} and span 2
// empty, span 0 is returned. When none has a length, the front of the order is returned, empty as
// it is.
Span SorrelwickProcessor::leadSnippet() const
{
    const auto list = snippetSpans();
    if (list.empty())
        return {};
    const int count = int(list.size());
    for (const int p : order)
        if (p >= 0 && p < count && list[size_t(p)].end > list[size_t(p)].start)
            return list[size_t(p)];
    if (order.empty())
        return list.front();
    return list[size_t(std::clamp(order.front(), 0, count - 1))];
}

void SorrelwickProcessor::applyAttackEndCheck()
{
    if (!(attackEnd >= 0.0))
    {
        attackEnd = -1.0; // automatic, also for a NaN from a damaged project
        return;
    }
    namespace rec = sw::recording;
    const auto lead = leadSnippet();
    const double length = lead.end - lead.start;
    // The stretch that must remain after the attack end: a share of the length for short snippets,
    // capped at a fixed number of seconds for long ones.
    const double held = std::min(length * rec::kHeldAfterAttackShare, rec::kHeldAfterAttackSeconds);
    if (!(length > 0.0) || attackEnd < lead.start - rec::kAttackEndTolerance ||
        attackEnd > lead.end - held + rec::kAttackEndTolerance)
        attackEnd = -1.0;
}

void SorrelwickProcessor::selectSnippet(int position)
{
    const juce::ScopedLock hold(mutex); // a host saving the project reads the snippets under it
    if (position < 0 || position >= int(spans.size()) || position == selected)
        return;
    // Must run before `selected` changes: it writes the current bounds back into the old
    // selection's entry, which would otherwise lose its edits.
    spans = snippetSpans();
    selected = position;
    snippetStart = spans[size_t(position)].start;
    snippetEnd = spans[size_t(position)].end;
}

void SorrelwickProcessor::removeSnippet(int position)
{
    const juce::ScopedLock hold(mutex); // a host saving the project reads the snippets under it
    if (position < 0 || position >= int(spans.size()))
        return;
    if (spans.size() == 1)
    {
        resetSnippets();
        return;
    }

    // Read before `order` is rebuilt, while its front still names the old position.
    const bool removedLed = !order.empty() && order.front() == position;

    // Stores the selected snippet's edits before the erase shifts the positions.
    spans = snippetSpans();
    spans.erase(spans.begin() + position);
    for (size_t k = 0; k < spans.size(); ++k)
        spans[k].letter = int(k);

    // Positions above the removed one move down by one: removing 1 from {2, 0, 1} gives {1, 0}.
    std::vector<int> newOrder;
    for (const int p : order)
        if (p != position)
            newOrder.push_back(p > position ? p - 1 : p);
    order = std::move(newOrder);

    // Selection moves to the front of the new order, even when another snippet was removed.
    selected = order.empty() ? 0 : std::clamp(order.front(), 0, int(spans.size()) - 1);
    snippetStart = spans[size_t(selected)].start;
    snippetEnd = spans[size_t(selected)].end;

    // The front of the order may be an empty span while a later one leads, so removing a snippet
    // that was not at the front can still change the lead; the attack end is therefore checked
    // again.
    if (removedLed)
        attackEnd = -1.0;
    else if (attackEnd >= 0.0)
        applyAttackEndCheck();
}

// Accepts only a permutation of all positions; a wrong count, an out-of-range value or a repeat
// such as {0, 0, 1} leaves everything as it was.
void SorrelwickProcessor::setSnippetOrder(std::vector<int> newOrder)
{
    const juce::ScopedLock hold(mutex); // a host saving the project reads the snippets under it
    const int count = int(spans.size());
    if (int(newOrder.size()) != count)
        return;
    std::vector<bool> seen(size_t(count), false);
    for (const int p : newOrder)
    {
        if (p < 0 || p >= count || seen[size_t(p)])
            return;
        seen[size_t(p)] = true;
    }

    // Compares bounds, not positions, so reordering the snippets behind the lead keeps the attack
    // end.
    const auto before = leadSnippet();
    order = std::move(newOrder);
    const auto after = leadSnippet();
    if (before.start != after.start || before.end != after.end)
        attackEnd = -1.0;
}

void SorrelwickProcessor::setSnippetsFromSound(const juce::XmlElement& sound)
{
    const juce::ScopedLock hold(mutex); // a host saving the project reads the snippets under it
    // Non-finite stored values read as 0, so no NaN ever becomes a span.
    const double start = sw::hexdouble::readAttribute(sound, "snippetStart");
    const double end = sw::hexdouble::readAttribute(sound, "snippetEnd");
    // The single span is installed first, so each early return below leaves a consistent state.
    spans.assign(1, Span{start, end, 0});
    order.assign(1, 0);
    selected = 0;
    samePitch = false;
    snippetStart = start;
    snippetEnd = end;

    const juce::XmlElement* snippets = nullptr;
    for (auto* child : sound.getChildIterator())
        if (child->getTagName().equalsIgnoreCase("Snippets"))
        {
            snippets = child;
            break;
        }
    if (snippets == nullptr)
        return; // the older single-snippet form

    std::vector<Span> parts;
    for (auto* child : snippets->getChildIterator())
    {
        if (!child->getTagName().equalsIgnoreCase("Part"))
            continue;
        if (int(parts.size()) == sw::recording::kMaxSnippets)
            return; // too many: the single span stays
        parts.push_back({sw::hexdouble::readAttribute(*child, "start"), sw::hexdouble::readAttribute(*child, "end"),
                         sw::xmlvalues::intAttribute(*child, "letter", 0)});
    }
    if (parts.size() < 2)
        return;

    const int count = int(parts.size());
    std::vector<Span> restored(static_cast<size_t>(count));
    std::vector<int> restoredOrder;
    std::vector<bool> used(size_t(count), false);
    // Parts are stored in play order and the letter gives the position: letters 2, 0, 1 fill slots
    // 2, 0, 1, make the order {2, 0, 1} and select 2.
    for (const auto& part : parts)
    {
        if (part.letter < 0 || part.letter >= count || used[size_t(part.letter)])
            return; // a bad or repeated letter: the single span stays
        used[size_t(part.letter)] = true;
        restored[size_t(part.letter)] = part;
        restoredOrder.push_back(part.letter);
    }

    spans = std::move(restored);
    order = std::move(restoredOrder);
    selected = order.front();
    samePitch = snippets->getBoolAttribute("samePitch", false);
    snippetStart = spans[size_t(selected)].start;
    snippetEnd = spans[size_t(selected)].end;
}

void SorrelwickProcessor::play(const juce::String& sourceName, double start, double end)
{
    const juce::ScopedLock hold(mutex);
    if (sources == nullptr)
        return;
    const auto* source = sources->find(sourceName);
    if (source == nullptr || source->audio == nullptr)
        return;

    const double rate = sources->sampleRate;
    const double length = sources->length;
    // Seconds become sample positions here, limited to the source: at a rate of 44100, 1.5 s is
    // 66150.
    const double from = clampSeconds(start * rate, 0.0, length);
    const double to = clampSeconds(end * rate, 0.0, length);
    // A reversed range gives a negative length and is refused here too.
    if (!(to - from >= sw::recording::kMinAuditionSamples))
        return;

    // The level the block path glides towards, taken now so the audition does not glide from an older one.
    const float volumeDb = rawParameters[sw::RawParameters::volume];
    // Decibels to linear gain: 0 dB gives 1, -20 dB gives 0.1.
    const float level = std::pow(10.0f, volumeDb / 20.0f);

    // Taken after the lookup and the level calculation, so the spin lock is held only while the
    // fields are set together.
    const juce::SpinLock::ScopedLockType lock(audition.lock);
    audition.joined = false;
    // A plain pointer that does not own the audio; stopAudition clears it under the same lock.
    audition.buffer = source->audio.get();
    audition.sourceName = sourceName;
    audition.sourceRate = rate;
    audition.position = audition.start = from;
    audition.end = to;
    audition.playing = true;
    audition.level = level;
    audition.active.store(true, std::memory_order_release);
    audition.playheadSeconds.store(from / rate, std::memory_order_release);
}

void SorrelwickProcessor::stopAudition()
{
    const juce::SpinLock::ScopedLockType lock(audition.lock);
    audition.playing = false;
    audition.buffer = nullptr;
    audition.sourceName.clear();
    audition.active.store(false, std::memory_order_release);
}
