/*
 * Checks the guesses made about a recording without listening to it: tempo and note from its file
 * name, and tempo from its length. The readers are plain functions called on table rows, with 0
 * BPM and a pitch class or octave of -1 standing for "none". The packed form of a note is checked
 * as a round trip.
 */
#include "core/FileNote.h"
#include "core/Tempo.h"

#include <gtest/gtest.h>

#include <limits>

TEST(RecordingNames, TempoAndKeyComeFromTheFileName)
{
    struct Case
    {
        const char* name; // without extension
        double bpm;
        int pitchClass;
        int octave;
    };
    const Case cases[] = {
        {"loop_120bpm_Am", 120.0, 9, -1},
        {"BPM120", 120.0, -1, -1},
        {"Pad-95-C#3", 95.0, 1, 3},
        {"violinG3", 0.0, 7, 3},
        {"120bpmAm", 0.0, 9, -1}, // the label sits inside the token
        {"tempo_300", 0.0, -1, -1},
        {"kick", 0.0, -1, -1},
        {"bpm", 0.0, -1, -1},
        {"groove 85 Tempo", 85.0, -1, -1},    // a bare number when no label holds one
        {"Tempo 99 - 140bpm", 140.0, -1, -1}, // a labelled number wins over an earlier bare one
        {"bass_Ebmin_14", 0.0, 3, -1},        // 14 is under 15 BPM
        {"lead (Bbmaj7)", 0.0, 10, 7},
        {"strings_f#m", 0.0, 6, -1},
        {"m_Db", 0.0, 1, -1},       // a lone "m" is no note
        {"Cmajorish", 0.0, -1, -1}, // longer than a note token, no camel tail
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ(sw::tempo::fromFileName(c.name), c.bpm) << c.name;
        // Both readers see the same name and must not take each other's digits: in "Pad-95-C#3"
        // the 95 is only a tempo and the 3 only an octave.
        const auto note = sw::filenote::fromFileName(c.name);
        EXPECT_EQ(note.pitchClass, c.pitchClass) << c.name;
        EXPECT_EQ(note.octave, c.octave) << c.name;
    }
}

TEST(RecordingNames, ReadPartKnowsTheSeventeenNamesAndDropsQualityWords)
{
    for (size_t i = 0; i < sw::filenote::kNoteNames.size(); ++i)
    {
        // kNoteNames and noteMidi are parallel, so entry i of one must describe entry i of the
        // other.
        const juce::String name = sw::filenote::kNoteNames[i];
        EXPECT_EQ(sw::filenote::readPart(name).pitchClass, sw::filenote::noteMidi[i]) << name;
        // With a two-character name such as "c#" this makes "c#minor4", exactly 8 characters and
        // so the longest token still read.
        EXPECT_EQ(sw::filenote::readPart(name.toLowerCase() + "minor4").octave, 4) << name;
    }
    EXPECT_EQ(sw::filenote::readPart("H").pitchClass, -1);
    EXPECT_EQ(sw::filenote::readPart("C9").pitchClass, -1) << "9 is no octave digit, so C9 is no note";
    EXPECT_EQ(sw::filenote::readPart("X3").octave, -1) << "an unmatched token keeps no octave";
    EXPECT_EQ(sw::filenote::readPart("").pitchClass, -1);
    EXPECT_EQ(sw::filenote::readPart("Aminor123").pitchClass, -1) << "longer than 8 characters";
}

TEST(RecordingNames, PackedNoteKeepsBothHalvesIncludingNone)
{
    // The default is no note at all, {11, 8} is B with the highest octave digit, and {0, -1} is C
    // without an octave, which must not be confused with "none".
    for (const auto note : {sw::filenote::FromName{}, sw::filenote::FromName{11, 8}, sw::filenote::FromName{0, -1}})
    {
        const auto back = sw::filenote::FromName::unpack(note.pack());
        EXPECT_EQ(back.pitchClass, note.pitchClass);
        EXPECT_EQ(back.octave, note.octave);
    }
}

TEST(RecordingNames, LengthGuessIsNearestTheHostWithFewerBeatsOnATie)
{
    // NaN compares false with everything, so a range test that only looks for values too low or
    // too high would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double seconds, host, bpm;
    };
    // A candidate is beats × 60 / seconds. For 4 s, 4 beats give 60 and 8 give 120, a tie around a
    // host at 90.
    const Case cases[] = {
        {2.0, 120.0, 120.0}, // 4 beats
        {4.0, 90.0, 60.0},   // 60 and 120 are both 30 away: 4 beats win
        {150.0, 120.0, 0.0}, // 7680 / 150 = 51.2: all under 60
        {90.0, 120.0, 7680.0 / 90.0},
        {8.0, 170.0, 120.0}, // 60, 120 counted; 120 nearer
        {0.01, 120.0, 0.0},
        {3.0, nan, 0.0},
        {nan, 120.0, 0.0},
        {2.0, 5000.0, 0.0}, // every candidate 999 or more away
    };
    for (const auto& c : cases)
        EXPECT_NEAR(sw::tempo::fromLength(c.seconds, c.host), c.bpm, 1e-9) << c.seconds << " s at " << c.host;
}
