#include "ui/editor/EditorTestSupport.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Where pictures for people to look at are written: the build folder.
juce::File artifactFolder()
{
    return juce::File(SW_TEST_ARTIFACT_DIR);
}

float brightness(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getBrightness();
}
} // namespace

TEST(EditorPictureTest, WholeEditorRendersWithoutADisplayAndIsKeptAsAPicture)
{
    SorrelwickProcessor processor;
    SorrelwickEditor editor(processor);
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    ASSERT_EQ(image.getWidth(), 1280);
    ASSERT_EQ(image.getHeight(), 1080);

    const auto file = artifactFolder().getChildFile("editor.png");
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
    EXPECT_GT(file.getSize(), 10000);

    // The dark stage over the light deck over the dark strip.
    EXPECT_LT(brightness(image, 640, 30), 0.15f);
    EXPECT_GT(brightness(image, 300, 720), 0.7f);
    EXPECT_LT(brightness(image, 10, 1070), 0.2f);

    // A placed child draws where the layout put it: the MAKE key's dark pill on the light deck.
    const auto make = editor.makeKey.getBounds().getCentre();
    EXPECT_LT(brightness(image, make.x, make.y), 0.5f);
}

namespace
{
// A plucked, decaying tone with a little noise: something MAKE measures and makes a sound from.
juce::AudioBuffer<float> pluck(double rate, double seconds)
{
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> audio(2, n);
    juce::Random random(7);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const float v = (float) (0.6 * std::exp(-1.5 * t) *
                                 (std::sin(6.283185307 * 196.0 * t) + 0.4 * std::sin(6.283185307 * 392.0 * t))) +
                        0.01f * (random.nextFloat() - 0.5f);
        audio.setSample(0, i, v);
        audio.setSample(1, i, v * 0.9f);
    }
    return audio;
}

bool isWarmLamp(juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 100 && c.getGreen() < 190 && c.getBlue() < 110;
}
} // namespace

// The whole editor as a user sees it after a MAKE: recording loaded, sound made, glass texts and the
// LIMIT lamp lit; kept at both window scales for people to look at.
TEST(EditorPictureTest, EditorWithASoundRendersAtOneAndOneAndAHalf)
{
    SorrelwickProcessor processor;
    auto set = jobtest::setOf(pluck(44100.0, 3.0), 44100.0);
    set->path = "/recordings/harp G3.wav";
    processor.setRawSources(set);
    jobtest::setSpans(processor, {{0.25, 1.75}});
    ASSERT_EQ(processor.startMake(), "");
    ASSERT_TRUE(jobtest::pumpUntil([&] { return !processor.makeRunning.load(); }));
    ASSERT_NE(processor.editorView().sound, nullptr);

    SorrelwickEditor editor(processor);
    editor.refreshFromProcessor(true);
    processor.meters.publishLimiterGain(0.5f);
    processor.meters.leftPeak.store(0.7f);
    processor.meters.rightPeak.store(0.5f);
    editor.tick();
    ASSERT_TRUE(editor.limitLit);
    ASSERT_TRUE(editor.glassHeadline.isNotEmpty());
    ASSERT_TRUE(editor.glassDetail.startsWith("Playing ")) << editor.glassDetail;

    for (const float scale : {1.0f, 1.5f})
    {
        SCOPED_TRACE(scale);
        const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, scale);
        ASSERT_EQ(image.getWidth(), (int) (1280 * scale));
        const auto file = artifactFolder().getChildFile(scale == 1.0f ? "editor-1x.png" : "editor-1.5x.png");
        file.deleteFile();
        {
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk());
            ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
        }
        auto at = [&](int x, int y) { return image.getPixelAt((int) (x * scale), (int) (y * scale)); };

        // Dark stage with its glow brighter at the centre than at the edge; light deck; dark glass.
        EXPECT_LT(at(640, 45).getBrightness(), 0.15f);
        EXPECT_GT(at(300, 720).getBrightness(), 0.7f);
        EXPECT_LT(at(440, 800).getBrightness(), 0.25f);
        // The deck's top is lower at the sides than in the middle.
        EXPECT_LT(at(5, 445).getBrightness(), 0.2f);
        EXPECT_GT(at(640, 445).getBrightness(), 0.7f);
        // The lit lamp under VOLUME.
        auto* volume = editor.knobFor("volume");
        const int lampY = volume->getBottom() + 4 + 7;
        bool lampFound = false;
        for (int x = volume->getX(); x < volume->getRight() && !lampFound; ++x)
            lampFound = isWarmLamp(at(x, lampY));
        EXPECT_TRUE(lampFound);
        // Light headline text on the glass.
        int light = 0;
        for (int x = 436; x < 628; ++x)
            for (int y = 708; y < 730; ++y)
                light += at(x, y).getBrightness() > 0.6f ? 1 : 0;
        EXPECT_GT(light, 20);
    }

    // The drop overlay tints the stage while a file is dragged over.
    const auto plain = editor.createComponentSnapshot({100, 200, 4, 4}, true, 1.0f).getPixelAt(1, 1);
    editor.fileDragEnter({"/tmp/a.wav"}, 100, 100);
    const auto tinted = editor.createComponentSnapshot({100, 200, 4, 4}, true, 1.0f).getPixelAt(1, 1);
    EXPECT_NE(plain, tinted);
    editor.fileDragExit({"/tmp/a.wav"});
}

// The pictures the widgets keep (knob faces, keys, the stage glass) follow every change of what they
// show: after each change the whole editor paints as it does with every such picture drawn afresh.
TEST(EditorPictureTest, KeptPicturesFollowColoursValuesAndKeyStates)
{
    SorrelwickProcessor processor;
    auto set = jobtest::setOf(pluck(44100.0, 3.0), 44100.0);
    set->path = "/recordings/harp G3.wav";
    processor.setRawSources(set);
    SorrelwickEditor editor(processor);
    editor.refreshFromProcessor(true);
    editor.tick();

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"theme colours",
         [&]
         {
             processor.setThemeColours(0xff20c0a0u, 0xffe0e020u);
             editor.applyColours();
         }},
        {"a knob's value", [&] { editortest::setNormalised(processor, "cutoff", 0.2f); }},
        {"a key lit",
         [&] { editor.snapKey.setToggleState(!editor.snapKey.getToggleState(), juce::dontSendNotification); }},
        {"a key disabled", [&] { editor.playAllKey.setEnabled(false); }},
    };
    // Texts drawn into a picture may land a fraction of a pixel apart from texts drawn directly: a few
    // dozen glyph pixels differ; a picture left stale would differ in hundreds.
    const auto paint = [&](float scale)
    { return editor.createComponentSnapshot(editor.getLocalBounds(), true, scale); };
    const auto apart = [](const juce::Image& a, const juce::Image& b) { return looktest::differingPixels(a, b, 4); };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        const auto before = paint(1.0f);
        change.apply();
        const auto after = paint(1.0f);
        EXPECT_GT(apart(before, after), 300) << "the change shows";
        EXPECT_LT(apart(after, looktest::renderDirect(editor, editor.getLocalBounds(), 1.0f)), 60);
    }
    EXPECT_LT(apart(paint(2.0f), looktest::renderDirect(editor, editor.getLocalBounds(), 2.0f)), 60);
}

TEST(EditorPictureTest, ALongSourceMessageStaysOnTheSourceCardAndItsTooltipHoldsTheWholeText)
{
    SorrelwickProcessor processor;
    SorrelwickEditor editor(processor);
    const juce::String message =
        "The stem model could not be loaded: Load model from /home/someone/.local/share/Sorrelwick/Models/"
        "fake-model-with-a-long-name.onnx failed: Protobuf parsing failed. " +
        juce::String::repeatedString("This file is not a Sorrelwick stem model: it carries no stem-mask-v1 description. ", 3);
    const auto warmPixels = [](const juce::Image& image, int top, int bottom)
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 18; x < 408; ++x)
            {
                const auto c = image.getPixelAt(x, y);
                if ((int) c.getRed() - (int) c.getBlue() > 60)
                    ++count;
            }
        return count;
    };

    for (const bool barShown : {false, true})
    {
        SCOPED_TRACE(barShown ? "under the separation bar" : "under the snippet line");
        editor.separationBar.setVisible(barShown);
        editor.loadMessage = message;
        editor.loadMessageIsError = true;
        const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
        if (barShown)
        {
            const auto file = artifactFolder().getChildFile("source-message.png");
            file.deleteFile();
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk());
            ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image.getClippedImage({0, 480, 420, 300}), out));
        }
        const int top = (int) editor.sourceMessageTop();
        const int cardBottom = (int) SorrelwickEditor::kSourceCardBottom;
        EXPECT_GT(warmPixels(image, top, cardBottom), 200) << "the message is drawn";
        EXPECT_EQ(warmPixels(image, cardBottom, cardBottom + 12), 0) << "nothing past the card's bottom edge";

        const juce::Point<float> onMessage{100.0f, (float) top + 4.0f};
        EXPECT_EQ(editor.sourceMessageTipAt(onMessage), message);
        EXPECT_EQ(editor.sourceMessageTipAt({600.0f, (float) top + 4.0f}), "") << "off the card";
        editor.loadMessage = "Loaded.";
        EXPECT_EQ(editor.sourceMessageTipAt(onMessage), "") << "a message that fits has no tooltip";
    }
}
