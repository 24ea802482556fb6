/*
 * Drives the editor's frame through dropped files, the filter curve and the rendered deck, and
 * checks both the stored state and the drawn pixels. Recordings writes real WAV files into a
 * temporary folder, loadDropped() takes their paths, and the tests then compare the processor's
 * sources and root hint with what the editor shows. The curve tests either set filterView directly
 * or let tick() move it. The DeckSurface tests need no editor: they render the surface or blur
 * plain arrays, and the last test checks how the editor caches the result.
 */
#include "ui/editor/EditorTestSupport.h"

#include "ui/editor/DeckSurface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// The editor's frame: file drops, the filter curve and the cached deck.

namespace
{
// A temporary folder of short WAV files.
struct Recordings
{
    juce::TemporaryFile folder;
    // TemporaryFile only picks an unused path, so the folder has to be created before write() can
    // put files in it.
    Recordings() { folder.getFile().createDirectory(); }
    // The files must go first: TemporaryFile deletes its own path afterwards, but that does not
    // remove a folder that still has something in it.
    ~Recordings() { folder.getFile().deleteRecursively(); }

    // Writes a mono 16-bit sine of 220 Hz at half amplitude; the defaults give 0.5 * 44100 = 22050
    // samples. Use each name once per folder, because FileOutputStream appends to a file that
    // already exists.
    juce::File write(const juce::String& name, double seconds = 0.5, double rate = 44100.0)
    {
        const auto file = folder.getFile().getChildFile(name);
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> audio(1, n);
        for (int i = 0; i < n; ++i)
            audio.setSample(0, i, 0.5f * std::sin(6.2831853f * 220.0f * (float) i / (float) rate));
        juce::WavAudioFormat wav;
        // The writer takes over the stream and completes the WAV header when it is destroyed,
        // which happens before the caller receives the file.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, n);
        return file;
    }
};

class EditorFrameTest : public ::testing::Test
{
protected:
    SorrelwickProcessor processor;
    // Declared after the processor it refers to, so it is destroyed before it.
    std::unique_ptr<SorrelwickEditor> editor = std::make_unique<SorrelwickEditor>(processor);
    Recordings recordings;

    juce::String loadedName()
    {
        // The sources are read under the processor's lock; an empty name means that nothing is
        // loaded.
        const juce::ScopedLock hold(processor.mutex);
        return processor.sources != nullptr ? juce::File(processor.sources->path).getFileName() : juce::String();
    }
};

// An audio format that reads nothing, with the extension spellings a format may give.
struct OddFormat : juce::AudioFormat
{
    // The three spellings are a bare one, one with a dot and spaces around it, and an empty one,
    // which must not make files without an extension readable.
    OddFormat() : juce::AudioFormat("Odd", juce::StringArray{"xyz", " .abc ", ""}) {}
    juce::Array<int> getPossibleSampleRates() override { return {44100}; }
    juce::Array<int> getPossibleBitDepths() override { return {16}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor(juce::InputStream* in, bool deleteStream) override
    {
        // By JUCE's contract a format that cannot open a stream deletes it when this flag is set;
        // otherwise the caller keeps it.
        if (deleteStream)
            delete in;
        return nullptr;
    }
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

int rootHint(SorrelwickProcessor& p)
{
    return p.nameRootNote.load();
}
} // namespace

TEST_F(EditorFrameTest, DropLoadsTheFirstFileOnlyAndReturnsToTheSourceStageIn2D)
{
    const auto first = recordings.write("first.wav");
    const auto second = recordings.write("second.wav");
    // Starts away from the source stage and in 3D, and the refresh makes the editor show that, so
    // the return to stage 0 in 2D is a real change.
    processor.setStageView(2, true);
    editor->refreshFromProcessor(true);
    editor->loadDropped({first.getFullPathName(), second.getFullPathName()}, false);

    EXPECT_EQ(loadedName(), "first.wav");
    EXPECT_TRUE(editor->loadMessage.isEmpty());
    EXPECT_EQ(editor->shownStage, 0);
    EXPECT_FALSE(editor->shownView3d);
    EXPECT_TRUE(editor->sourceWave.isVisible());
    EXPECT_EQ(editor->shownSource, "original");
    EXPECT_TRUE(editor->sourceKeys[0].key.getToggleState());
}

TEST_F(EditorFrameTest, ShiftKeepsTheControlsAndAPlainDropResetsThem)
{
    const auto file = recordings.write("take.wav");
    // Each round sets sustain to 20 before the drop. The shifted drop must leave it there, while
    // the plain one must move it by more than 1, which relies on the default not being close to
    // 20.
    for (const bool shift : {true, false})
    {
        SCOPED_TRACE(shift);
        jobtest::setParameter(processor, "sustain", 20.0f);
        editor->loadDropped({file.getFullPathName()}, shift);
        const float sustain =
            processor.parameters.getParameter("sustain")->convertFrom0to1(editortest::normalised(processor, "sustain"));
        if (shift)
        {
            EXPECT_NEAR(sustain, 20.0f, 0.01f);
        }
        else
        {
            EXPECT_GT(std::abs(sustain - 20.0f), 1.0f);
        }
    }
}

TEST_F(EditorFrameTest, DroppedFileNameGivesTheRootHint)
{
    // A note is pitch class + 12 * octave + 24, which puts C3 at 60. Without an octave in the
    // name, any note of that octave is accepted here. The last row also shows that a name without
    // a note clears the hint left by the row before.
    const struct
    {
        const char* name;
        int low, high;
    } cases[] = {
        {"pad F#2.wav", 54, 54}, // pitch class 6, octave 2: 6 + 24 + 24
        {"pad F#.wav", 60, 71},  // no octave: in the octave from C3
        {"pad.wav", -1, -1},     // no note
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editor->loadDropped({recordings.write(c.name).getFullPathName()}, false);
        EXPECT_GE(rootHint(processor), c.low);
        EXPECT_LE(rootHint(processor), c.high);
    }
    // An octave of 9 or more is past the last MIDI note.
    EXPECT_EQ(SorrelwickProcessor::nameRootNoteFor({6, 9}, nullptr), 127);
    // 11 + 144 + 24 = 179, and the row above gives 6 + 108 + 24 = 138; both are held at 127.
    EXPECT_EQ(SorrelwickProcessor::nameRootNoteFor({11, 12}, nullptr), 127);
}

TEST_F(EditorFrameTest, FailedDropShowsTheMessageAndKeepsStageLfoPageAndHint)
{
    // A good drop comes first, so that there is a recording and a hint of 54 to keep. Stage and
    // LFO page are then moved off the values a successful drop would be confused with.
    editor->loadDropped({recordings.write("pad F#2.wav").getFullPathName()}, false);
    processor.setStageView(1, false);
    editor->showLfo(2);
    editor->refreshFromProcessor(true);

    // No file of this name was written, so the load fails. Everything set up above must survive
    // it, including the recording.
    editor->loadDropped({recordings.folder.getFile().getChildFile("missing.wav").getFullPathName()}, false);
    EXPECT_TRUE(editor->loadMessageIsError);
    EXPECT_TRUE(editor->loadMessage.isNotEmpty());
    EXPECT_EQ(loadedName(), "pad F#2.wav");
    EXPECT_EQ(editor->shownStage, 1);
    EXPECT_EQ(processor.storedLfo(), 2);
    EXPECT_EQ(rootHint(processor), 54);
}

TEST_F(EditorFrameTest, DropOfAFifoIsRefusedWithoutReadingIt)
{
    // The name ends in .wav, so the extension alone would let it through; the refusal has to come
    // from the kind of file.
    const auto fifo = recordings.folder.getFile().getChildFile("x.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    editor->loadDropped({fifo.getFullPathName()}, false); // a read would block here for ever
    EXPECT_TRUE(editor->loadMessageIsError);
    EXPECT_TRUE(editor->loadMessage.contains("x.wav"));
    EXPECT_TRUE(loadedName().isEmpty());
}

TEST_F(EditorFrameTest, EveryRegisteredExtensionIsAReadableKindIgnoringCase)
{
    // The manager takes ownership of the format, so it is not deleted here; false means it does
    // not become the default format.
    processor.formats.registerFormat(new OddFormat(), false);
    // Upper case matches, and " .abc " matches c.ABC once its spaces and dot are ignored. A file
    // called just "wav" has no extension, and "e." has an empty one; both are refused. The test
    // writes none of these files, so the answer rests on the name.
    const struct
    {
        const char* name;
        bool readable;
    } cases[] = {{"a.wav", true},  {"A.WAV", true}, {"b.xyz", true}, {"c.ABC", true},
                 {"d.txt", false}, {"wav", false},  {"e.", false}};
    for (const auto& c : cases)
        EXPECT_EQ(editor->readableKind(juce::File(juce::String("/tmp/") + c.name)), c.readable) << c.name;

    editor->fileDragEnter({"/tmp/a.wav"}, 10, 10);
    EXPECT_TRUE(editor->dragHover);
    editor->fileDragExit({"/tmp/a.wav"});
    EXPECT_FALSE(editor->dragHover);
}

//==============================================================================
// The filter curve.

TEST_F(EditorFrameTest, CutoffPointIsInsertedOnlyBetweenSamplesInsideTheRange)
{
    // The view is filled in by hand and tick() is not called, so nothing moves these values
    // towards the parameters.
    auto& f = editor->filterView;
    f.ready = true;
    f.type = 0;
    f.resonance = 0.8f;
    // 1246 - 834 = 412 steps cover 20 Hz to 20 kHz evenly in log frequency, so sample i lies at 20
    // * 1000^(i / 412). Sample 206 is halfway, about 632 Hz. That makes 413 points, and 414 when
    // the cutoff falls between two samples and gets a point of its own.
    const int n = 1246 - 834; // samples 0..n
    const struct
    {
        double cutoffHz;
        size_t points;
    } cases[] = {
        {20.0 * std::pow(1000.0, 206.0 / n), (size_t) n + 1}, // on sample 206
        {20.0 * std::pow(1000.0, 206.5 / n), (size_t) n + 2}, // between 206 and 207
        {12.0, (size_t) n + 1},                               // below 20 Hz
        {25000.0, (size_t) n + 1},                            // above 20 kHz
    };
    for (const auto& c : cases)
    {
        // The cast to float can shift the cutoff slightly off sample 206, yet the first row still
        // expects no extra point, so a near hit has to count as a hit.
        f.log2Cutoff = (float) std::log2(c.cutoffHz);
        const auto points = editor->filterCurvePoints();
        EXPECT_EQ(points.size(), c.points) << c.cutoffHz;
        // Strictly rising x means the extra point is put in its sorted place and never doubles a
        // sample.
        for (size_t i = 1; i < points.size(); ++i)
            ASSERT_GT(points[i].x, points[i - 1].x);
        // The curve must stay inside its plot, y 855 to 943, also around the resonance peak.
        for (const auto& p : points)
            ASSERT_TRUE(p.y >= 855.0f && p.y <= 943.0f);
    }
}

TEST_F(EditorFrameTest, CurveIsAbsentBeforeTheFirstTickFaintWhenOffAndSettles)
{
    // Under the filter keys, above the strip captions: only the curve's fill tints it.
    const auto strip = [&] {
        // The middle pixel of this 20 by 10 area is the editor's point (1000, 930).
        return editor->createComponentSnapshot({990, 925, 20, 10}, true, 1.0f).getPixelAt(10, 5);
    };
    auto distance = [](juce::Colour a, juce::Colour b)
    {
        // Sum of the channel differences, from 0 for equal colours to 765 for black against white.
        return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
               std::abs(a.getBlue() - b.getBlue());
    };
    // Taken before the first tick, so this is the bare background that the other two colours are
    // measured against.
    const auto before = strip();

    jobtest::setParameter(processor, "filterOn", 0.0f);
    editor->tick();
    ASSERT_TRUE(editor->filterView.ready);
    const auto off = strip();

    jobtest::setParameter(processor, "filterOn", 1.0f);
    // The curve eases from off to on over several ticks; 20 are enough for it to arrive.
    for (int i = 0; i < 20; ++i)
        editor->tick();
    const auto on = strip();

    EXPECT_GT(distance(off, before), 0);
    EXPECT_GT(distance(on, before), distance(off, before));

    // Settled: a further tick changes nothing (so it asks for no repaint).
    const auto settled = editor->filterView;
    // The comparisons are exact, so the easing has to land on its target and not merely keep
    // approaching it.
    editor->tick();
    EXPECT_EQ(editor->filterView.log2Cutoff, settled.log2Cutoff);
    EXPECT_EQ(editor->filterView.resonance, settled.resonance);
    EXPECT_EQ(editor->filterView.onAmount, 1.0f);
}

//==============================================================================
// The deck.

TEST(DeckSurfaceTest, ImageSizeFollowsTheScaleClampedToOneToFour)
{
    sw::DeckSurface deck;
    deck.outline = sw::DeckSurface::deckCurve(852.0f);
    deck.topColour = juce::Colours::white;
    deck.bottomColour = juce::Colours::grey;
    // The deck is 1280 by 422 at scale 1. A scale of 0.5 is raised to 1 and 6 is lowered to 4,
    // which gives 4 * 1280 = 5120 and 4 * 422 = 1688.
    const struct
    {
        float scale;
        int w, h;
    } cases[] = {{2.0f, 2560, 844}, {0.5f, 1280, 422}, {6.0f, 5120, 1688}};
    for (const auto& c : cases)
    {
        const auto image = deck.render(c.scale);
        EXPECT_EQ(image.getWidth(), c.w) << c.scale;
        EXPECT_EQ(image.getHeight(), c.h) << c.scale;
    }
}

TEST(DeckSurfaceTest, BlurKeepsAConstantAndSpreadsAPeak)
{
    // A constant stays constant right up to the border only if the edge values are repeated;
    // counting outside cells as zero would darken the rim.
    std::vector<float> values(40 * 30, 3.25f);
    sw::DeckSurface::blur(values, 40, 30, 6.0f);
    for (const float v : values)
        ASSERT_NEAR(v, 3.25f, 1.0e-5f);

    // Radius 3 gives a box 7 cells wide, and three passes reach 9 cells. The peak is 20 cells from
    // every edge, so nothing is lost at the border and the sum stays 1.
    std::vector<float> peak(41 * 41, 0.0f);
    peak[20 * 41 + 20] = 1.0f;
    sw::DeckSurface::blur(peak, 41, 41, 3.0f);
    double sum = 0.0;
    for (const float v : peak)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1.0e-4);
    // The centre keeps (37 / 343) squared, about 0.012.
    EXPECT_LT(peak[20 * 41 + 20], 0.1f);
    // Four cells away is beyond the 3 that a single pass reaches, so a value here shows that the
    // passes are repeated.
    EXPECT_GT(peak[20 * 41 + 24], 0.0f);
}

// The blur works in place: it must give what three box passes (rows, then columns, edges repeated) on a
// separate copy give, also for images shorter than the box and a single row.
TEST(DeckSurfaceTest, BlurInPlaceEqualsBoxPassesOnACopy)
{
    // A slow, direct version to compare with: every cell is averaged afresh from 2r + 1
    // neighbours, with no running sum.
    const auto reference = [](std::vector<float> v, int w, int h, int r)
    {
        // Clamping the coordinates repeats the edge cells, also when the box is larger than the
        // image.
        const auto at = [&](const std::vector<float>& s, int x, int y)
        { return (double) s[(size_t) (std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]; };
        for (int pass = 0; pass < 3; ++pass)
            for (const bool rows : {true, false})
            {
                // A fresh copy for each direction keeps cells already written in this step out of
                // the averages of later ones.
                const auto copy = v;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        double sum = 0.0;
                        for (int i = -r; i <= r; ++i)
                            sum += rows ? at(copy, x + i, y) : at(copy, x, y + i);
                        v[(size_t) (y * w + x)] = (float) (sum / (2 * r + 1));
                    }
            }
        return v;
    };
    struct Case
    {
        int w, h;
        float radius; // box radius round(radius - 0.5), at least 1
    };
    // The box radii come out as 3, 6, 2 and 4. The second box is 13 cells wide on an image 5 high,
    // and the last two images are a single row and a single column.
    const Case cases[] = {{37, 23, 3.0f}, {16, 5, 6.0f}, {9, 1, 2.0f}, {1, 12, 4.0f}};
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    juce::Random random(7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.w) + " x " + juce::String(c.h));
        std::vector<float> values((size_t) (c.w * c.h));
        for (auto& v : values)
            v = random.nextFloat() * 4.0f - 1.0f;
        const auto expected = reference(values, c.w, c.h, std::max((int) std::lround(c.radius - 0.5f), 1));
        sw::DeckSurface::blur(values, c.w, c.h, c.radius);
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR(values[i], expected[i], 1.0e-5f) << i;
    }
}

TEST(DeckSurfaceTest, SunkenShapeAddsNoPlateauAndColumnsWithoutDeckGetNoLip)
{
    sw::DeckSurface flat;
    flat.outline = sw::DeckSurface::deckCurve(852.0f);
    flat.topColour = juce::Colour(0xfff0f0f4);
    flat.bottomColour = juce::Colour(0xffd8d8df);
    // Copied before the shape is added, so the recess is the only difference between the two
    // renders.
    auto sunken = flat;
    sunken.shapes.push_back({{400.0f, 680.0f, 460.0f, 140.0f}, 20.0f, false, -4.0f, 1.5f});

    // At scale 1 a pixel is one layout unit and row 0 lies at y 430, hence the subtraction below.
    // The recess spans x 400 to 860 and y 680 to 820.
    const auto a = flat.render(1.0f), b = sunken.render(1.0f);
    // 20 points outside the recess a plateau (blur 30) would still lift the surface; a sunken shape
    // leaves it as it was.
    EXPECT_EQ(a.getPixelAt(380, 750 - 430), b.getPixelAt(380, 750 - 430));
    // y 660 is 20 above the top of the recess, as x 380 is 20 to the left of it.
    EXPECT_EQ(a.getPixelAt(640, 660 - 430), b.getPixelAt(640, 660 - 430));
    // Inside the recess the surface differs.
    EXPECT_NE(a.getPixelAt(402, 750 - 430), b.getPixelAt(402, 750 - 430));

    // An outline that leaves the first columns empty: they stay transparent.
    sw::DeckSurface narrow = flat;
    // The copy brought the full outline along, so it is replaced by an empty path before the
    // rectangle is added.
    narrow.outline = juce::Path();
    narrow.outline.addRectangle(100.0f, 500.0f, 1080.0f, 352.0f);
    const auto c = narrow.render(1.0f);
    // Column 50 lies left of the rectangle's edge at 100, while column 640 at y 630 is well inside
    // and fully opaque.
    EXPECT_EQ(c.getPixelAt(50, 200).getAlpha(), 0);
    EXPECT_EQ(c.getPixelAt(640, 200).getAlpha(), 255);
}

TEST_F(EditorFrameTest, DeckIsRenderedOncePerLayoutAndScale)
{
    // Counts from zero, so a render made earlier does not matter.
    editor->deckRenders = 0;
    const juce::Rectangle<int> area(0, 400, 1280, 500);
    editor->createComponentSnapshot(area, true, 1.5f);
    EXPECT_EQ(editor->deckRenders, 1);
    // 1280 * 1.5 = 1920: the cached image has the resolution of the snapshot, and a second one at
    // the same scale reuses it.
    EXPECT_EQ(editor->deckImage.getWidth(), 1920);
    editor->createComponentSnapshot(area, true, 1.5f);
    EXPECT_EQ(editor->deckRenders, 1);
    editor->createComponentSnapshot(area, true, 1.0f);
    EXPECT_EQ(editor->deckRenders, 2);
    // A new layout drops the image at once, and the render is left to a later paint.
    editor->resized();
    EXPECT_FALSE(editor->deckImage.isValid());
}
