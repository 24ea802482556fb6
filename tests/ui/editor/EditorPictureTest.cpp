#include "ui/editor/EditorTestSupport.h"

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
