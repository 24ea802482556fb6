#include "making/AutoRoot.h"
#include "making/SnippetMeasurements.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(AutoRoot, FollowsTheNameThenAPitchedMeasurementElseTheRootNote)
{
    struct Case
    {
        bool rootAuto;
        int nameNote;
        bool pitched;
        double hz;
        int expected;
    };
    const Case cases[] = {
        {true, 62, true, 220.0, 62},    // the file name's note first
        {true, -1, true, 220.0, 57},    // then a pitched sound's nearest note
        {true, -1, true, 226.0, 57},    // 57.46 rounds down
        {true, -1, false, 41.9, 60},    // noise: a pitch was measured, but the sound is not pitched
        {true, -1, false, 123.0, 60},   // a drum loop likewise
        {true, 62, false, 41.9, 62},    // a named note holds for an unpitched sound too
        {true, -1, true, 0.0, 60},      // no working pitch
        {true, -1, true, kNaN, 60},     // nor a broken one
        {true, -1, true, kInf, 60},     // nor an infinite one
        {true, -1, true, 20000.0, 127}, // clamped above
        {true, -1, true, 1.0, 0},       // and below
        {false, 62, true, 220.0, 60},   // rootAuto off: rootNote alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw::autoroot::rootNote(c.rootAuto, 60, c.nameNote, c.pitched, c.hz), c.expected)
            << c.rootAuto << " " << c.nameNote << " " << c.pitched << " " << c.hz;
    EXPECT_EQ(sw::autoroot::rootNote(false, 300, -1, true, 220.0), 127);
}

TEST(AutoRoot, ANamedOctaveIsReadInTheNumberingNearerThePitchedSound)
{
    struct Case
    {
        int pitchClass, octave;
        bool pitched;
        double hz;
        int expected;
    };
    const Case cases[] = {
        {9, 2, true, 109.98, 45},   // a pluck named A2 in scientific pitch: the C4 = 60 reading
        {9, 2, true, 220.0, 57},    // the same name on a sound at 220 Hz: the C3 = 60 reading
        {0, 4, true, 261.6, 60},    // a tone named C4 at middle C
        {0, 4, true, 523.3, 72},    // C4 an octave up: C3 = 60
        {0, 3, true, 261.6, 60},    // C3 at middle C
        {0, 3, true, 130.8, 48},    // C3 an octave down: C4 = 60
        {9, 2, true, 880.0, 57},    // far above both: the nearer one still
        {9, 2, true, 27.5, 45},     // far below both
        {3, 4, true, 440.0, 75},    // 69 lies midway between 75 and 63: the C3 = 60 reading on the tie
        {9, 2, false, 109.98, 57},  // unpitched: C3 = 60
        {9, 2, true, 0.0, 57},      // no measured pitch
        {9, 2, true, kNaN, 57},     // a damaged archive's pitch
        {11, 8, true, 7902.1, 119}, // B8 reads 131 clamped to 127, or 119: the sound is at 119
        {11, 8, false, 0.0, 127},   {6, 9, false, 0.0, 127}, // octave digits past 8 come only from a damaged archive
        {0, 0, true, 8.18, 12},                              // C0 reads 24 or 12: the sound is at 0
        {9, -1, true, 220.0, 57},                            // without an octave: the A nearest the sound
        {9, -1, true, 233.0, 57},                            // nearest to 57.99
        {9, -1, false, 220.0, 69},                           // unpitched: from middle C up
        {-1, 3, true, 220.0, -1},                            // no note in the name
        {12, 3, true, 220.0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw::autoroot::nameNote(c.pitchClass, c.octave, c.pitched, c.hz), c.expected)
            << c.pitchClass << " " << c.octave << " " << c.pitched << " " << c.hz;
}

TEST(AutoRoot, APitchedSoundNeedsItsFlagAndAFinitePitchAndAperiodicity)
{
    struct Case
    {
        bool flag;
        double hz, aperiodicity;
        bool pitched;
    };
    const Case cases[] = {{true, 220.0, 0.05, true},  {false, 220.0, 0.05, false}, {true, kNaN, 0.05, false},
                          {true, 220.0, kNaN, false}, {true, kInf, 0.05, false},   {true, 220.0, -kInf, false}};
    for (const auto& c : cases)
    {
        sw::LoopSet sound; // as restored from an archive, which stores these three fields
        sound.pitched = c.flag;
        sound.pitchHz = c.hz;
        sound.aperiodicity = c.aperiodicity;
        EXPECT_EQ(sw::autoroot::isPitched(sound), c.pitched) << c.flag << " " << c.hz << " " << c.aperiodicity;
    }
}

TEST(AutoRoot, AMeasurementIsSteadyOnlyInRangeBelowThePitchedAperiodicity)
{
    EXPECT_TRUE(sw::isSteadyPitch(220.0, 0.05));
    EXPECT_TRUE(sw::isSteadyPitch(30.0, 0.19));
    EXPECT_FALSE(sw::isSteadyPitch(41.9, 0.98)); // white noise
    EXPECT_FALSE(sw::isSteadyPitch(220.0, 0.2));
    EXPECT_FALSE(sw::isSteadyPitch(2001.6, 0.0));
    EXPECT_FALSE(sw::isSteadyPitch(kNaN, 0.05));
    EXPECT_FALSE(sw::isSteadyPitch(220.0, kNaN));
    EXPECT_FALSE(sw::isSteadyPitch(220.0, -kInf));
}
