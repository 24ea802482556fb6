/*
 * Checks that a processor's time spans, their playing order, the selection and the attack end stay
 * consistent through removal, reordering, selection and restoring from XML. The selected span is
 * held twice, as an entry in spans and as the live snippetStart and snippetEnd, and the live pair
 * is the one that counts until the selection moves on. Entries in order are indices into spans, so
 * a removal has to renumber them. The lead, the first non-empty span in that order, decides
 * whether an attack end may stay; a rejected one becomes -1.
 */
#include "core/PluginProcessor.h"
#include "persistence/HexDouble.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Span = sw::SnippetJoiner::Span;

// Spans A 0..1, B 1..2, C 2..4 (seconds), with the live range of the selected span as given.
void threeSpans(SorrelwickProcessor& p, std::vector<int> order, int selected)
{
    p.spans = {{0.0, 1.0, 0}, {1.0, 2.0, 1}, {2.0, 4.0, 2}};
    p.order = std::move(order);
    p.selected = selected;
    // The live pair must start equal to the stored entry, or a test would begin with an edit that
    // has not been written back.
    p.snippetStart = p.spans[size_t(selected)].start;
    p.snippetEnd = p.spans[size_t(selected)].end;
}

std::unique_ptr<juce::XmlElement> soundWith(double start, double end, std::vector<std::pair<int, double>> parts,
                                            bool samePitch = false)
{
    auto sound = std::make_unique<juce::XmlElement>("Sound");
    sound->setAttribute("snippetStart", sw::hexdouble::write(start));
    sound->setAttribute("snippetEnd", sw::hexdouble::write(end));
    auto* snippets = sound->createNewChildElement("Snippets");
    if (samePitch)
        snippets->setAttribute("samePitch", 1);
    // Parts go in as listed, and that sequence is the playing order; the letter says which span a
    // Part fills. Each Part is half a second long, so a start of 3.0 gives an end of 3.5.
    for (const auto& [letter, partStart] : parts)
    {
        auto* part = snippets->createNewChildElement("Part");
        part->setAttribute("letter", letter);
        part->setAttribute("start", sw::hexdouble::write(partStart));
        part->setAttribute("end", sw::hexdouble::write(partStart + 0.5));
    }
    return sound;
}
} // namespace

TEST(SnippetSpans, RemovingBOfThreeRenumbersTheOrderAndSelectsTheNewFirst)
{
    SorrelwickProcessor p;
    threeSpans(p, {2, 1, 0}, 1);
    // This edit belongs to the span about to go. If it were written back after the renumbering it
    // would land in C, so C is checked for its own 2..4 below.
    p.snippetStart = 1.75; // the live range of B, dragged backwards
    p.snippetEnd = 1.25;
    p.attackEnd = 2.5; // fits C (2..4): 1.5 s remain

    p.removeSnippet(1);
    ASSERT_EQ(p.spans.size(), 2u);
    EXPECT_EQ(p.spans[1].start, 2.0);
    EXPECT_EQ(p.spans[1].letter, 1) << "C moved down to letter B";
    // Dropping index 1 from 2, 1, 0 leaves 2, 0, and the 2 shifts down to 1 because its span moved
    // down. The new first entry becomes the selection.
    EXPECT_EQ(p.order, (std::vector<int>{1, 0}));
    EXPECT_EQ(p.selected, 1);
    EXPECT_EQ(p.snippetStart, 2.0);
    EXPECT_EQ(p.snippetEnd, 4.0);
    EXPECT_EQ(p.attackEnd, 2.5) << "checked against C, the new lead, and it fits";

    threeSpans(p, {2, 1, 0}, 1);
    p.attackEnd = 3.9; // leaves 0.1 s of C
    p.removeSnippet(1);
    EXPECT_EQ(p.attackEnd, -1.0);

    threeSpans(p, {1, 0, 2}, 0);
    p.attackEnd = 2.5;
    p.removeSnippet(1);
    EXPECT_EQ(p.attackEnd, -1.0) << "removing the span that played first clears it even when it would fit";

    p.removeSnippet(5);
    EXPECT_EQ(p.spans.size(), 2u) << "out of range is ignored";
    // Leaves C as the only span, so the removal after it takes the reset path. The list keeps one
    // empty span instead of running out.
    p.removeSnippet(0);
    p.attackEnd = 0.2;
    p.samePitch = true;
    p.removeSnippet(0);
    EXPECT_EQ(p.spans.size(), 1u);
    EXPECT_EQ(p.spans[0].end, 0.0) << "the only span resets everything";
    EXPECT_EQ(p.order, std::vector<int>{0});
    EXPECT_EQ(p.attackEnd, -1.0);
    EXPECT_FALSE(p.samePitch);
}

TEST(SnippetSpans, ReorderAcceptsOnlyAPermutationAndANewLeadClearsTheAttackEnd)
{
    SorrelwickProcessor p;
    threeSpans(p, {0, 1, 2}, 0);
    p.attackEnd = 0.2;

    // One fault each: a repeated index, a missing one, and one past the last span. A rejected
    // order leaves the old one whole.
    for (const auto& bad : {std::vector<int>{0, 0, 1}, std::vector<int>{0, 1}, std::vector<int>{0, 1, 3}})
    {
        p.setSnippetOrder(bad);
        EXPECT_EQ(p.order, (std::vector<int>{0, 1, 2}));
    }

    p.setSnippetOrder({0, 2, 1});
    EXPECT_EQ(p.attackEnd, 0.2) << "same lead";
    p.setSnippetOrder({2, 0, 1});
    EXPECT_EQ(p.order, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(p.attackEnd, -1.0) << "a new lead";
}

TEST(SnippetSpans, LeadIsTheFirstNonEmptySpanInPlayingOrder)
{
    SorrelwickProcessor p;
    threeSpans(p, {2, 0, 1}, 2);
    // The stored entry for C is still 2..4, so A can lead only if the live range is used for the
    // selected span.
    p.snippetStart = p.snippetEnd = 3.0; // the selected C is empty live
    EXPECT_EQ(p.leadSnippet().letter, 0);

    p.spans = {{1.0, 1.0, 0}, {2.0, 2.0, 1}};
    p.order = {1, 0};
    p.selected = 0;
    p.snippetStart = p.snippetEnd = 1.0;
    EXPECT_EQ(p.leadSnippet().letter, 1) << "all empty: the span at the order's first entry";

    // Selecting loads the stored range of the new span into the live pair, after the old span's
    // live range has been stored.
    p.selectSnippet(1);
    EXPECT_EQ(p.selected, 1);
    EXPECT_EQ(p.snippetStart, 2.0);
    p.snippetStart = 2.5;
    p.snippetEnd = 2.2;
    p.selectSnippet(0);
    EXPECT_EQ(p.spans[1].start, 2.2) << "the live range is written back as (low, high)";
    EXPECT_EQ(p.spans[1].end, 2.5);
}

TEST(SnippetSpans, AHandSetAttackEndMustLeaveHalfTheLeadOrHalfASecond)
{
    struct Case
    {
        double start, end, attackEnd;
        bool stays;
    };
    // The part that must remain is the smaller of half the lead and 0.5 s. A 2 s lead needs 0.5 s
    // rather than 1 s; a 0.6 s lead needs 0.3 s, so 1.31 fails with 0.29 s left.
    const Case cases[] = {
        {0.0, 2.0, 1.4, true},                                 // 0.6 s remain of 0.5 needed
        {0.0, 2.0, 1.6, false},                                // 0.4 s remain
        {1.0, 1.6, 1.3, true},                                 // 0.6 s lead: 0.3 s must remain, exactly met
        {1.0, 1.6, 1.31, false},       {1.0, 1.6, 0.9, false}, // before the lead
        {1.0, 1.6, 1.0 - 5e-10, true},                         // within the tolerance
        {1.0, 1.0, 1.0, false},                                // an empty lead
    };
    for (const auto& c : cases)
    {
        SorrelwickProcessor p;
        // Only the span is replaced; a new processor's own order and selection have to point at
        // index 0 for it to be the lead.
        p.spans = {{c.start, c.end, 0}};
        p.snippetStart = c.start;
        p.snippetEnd = c.end;
        p.attackEnd = c.attackEnd;
        p.applyAttackEndCheck();
        // The comparison is exact, so a value accepted slightly before the lead must stay as given
        // and not be moved to the lead's start.
        EXPECT_EQ(p.attackEnd, c.stays ? c.attackEnd : -1.0) << c.start << ".." << c.end << " at " << c.attackEnd;
    }
}

TEST(SnippetSpans, RestoringFromASoundFallsBackToItsSingleSpanOnAnyFault)
{
    using Parts = std::vector<std::pair<int, double>>;
    struct Case
    {
        const char* name;
        Parts parts;
        size_t spans;
        std::vector<int> order;
        int selected;
    };
    const Case cases[] = {
        {"letters 1, 0", {{1, 3.0}, {0, 5.0}}, 2, {1, 0}, 1},
        {"one Part", {{0, 3.0}}, 1, {0}, 0},
        {"nine Parts", Parts(9, {0, 1.0}), 1, {0}, 0},
        {"a repeated letter", {{0, 3.0}, {0, 5.0}}, 1, {0}, 0},
        {"a letter out of range", {{0, 3.0}, {2, 5.0}}, 1, {0}, 0},
    };
    for (const auto& c : cases)
    {
        SorrelwickProcessor p;
        auto parts = c.parts;
        // Gives the nine Parts the distinct letters 0 to 8, so that their number is the only fault
        // left.
        if (c.parts.size() == 9)
            for (int i = 0; i < 9; ++i)
                parts[size_t(i)].first = i;
        p.setSnippetsFromSound(*soundWith(0.25, 0.75, parts, true));
        ASSERT_EQ(p.spans.size(), c.spans) << c.name;
        EXPECT_EQ(p.order, c.order) << c.name;
        EXPECT_EQ(p.selected, c.selected) << c.name;
        // The sound always carries samePitch here, but the flag survives only when more than one
        // span is restored.
        EXPECT_EQ(p.samePitch, c.spans > 1) << c.name;
        // The fallback range comes from the Sound element's own attributes, not from the first
        // Part, which would have given 1.0 or 3.0.
        if (c.spans == 1)
        {
            EXPECT_EQ(p.snippetStart, 0.25) << c.name;
            EXPECT_EQ(p.snippetEnd, 0.75) << c.name;
        }
    }

    SorrelwickProcessor p;
    p.setSnippetsFromSound(*soundWith(0.25, 0.75, {{1, 3.0}, {0, 5.0}}));
    EXPECT_EQ(p.snippetStart, 3.0) << "B, the first Part, is selected";
    EXPECT_EQ(p.spans[0].start, 5.0);

    // Stored values that are not numbers read as 0.
    auto damaged = soundWith(0.25, 0.75, {{0, 1.0}, {1, 2.0}});
    damaged->setAttribute("snippetStart", sw::hexdouble::write(std::numeric_limits<double>::quiet_NaN()));
    damaged->getChildByName("Snippets")->getChildElement(0)->setAttribute("start", "7ff0000000000000");
    p.setSnippetsFromSound(*damaged);
    EXPECT_EQ(p.spans[0].start, 0.0);
    // The Part's own end, 1.0 + 0.5, shows that a bad start is replaced by itself; a fallback to
    // the single span would have ended at 0.75.
    EXPECT_EQ(p.spans[0].end, 1.5);

    // A sound with no Snippets element restores as one span from its two attributes, with the same
    // replacement of a start that is not finite.
    juce::XmlElement older("Sound");
    older.setAttribute("snippetStart", sw::hexdouble::write(std::numeric_limits<double>::infinity()));
    older.setAttribute("snippetEnd", sw::hexdouble::write(1.5));
    p.setSnippetsFromSound(older);
    EXPECT_EQ(p.spans.size(), 1u);
    EXPECT_EQ(p.snippetStart, 0.0);
    EXPECT_EQ(p.snippetEnd, 1.5);
}
