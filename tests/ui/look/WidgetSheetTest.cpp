#include "ui/look/WidgetSheet.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

// Renders the sheet of widgets headless and keeps the pictures in the build folder for people to look at
// ("widget-sheet.png" at scale 1, "widget-sheet@1.5x.png" at 1.5).
TEST(WidgetSheetPicture, RendersEveryWidgetToPngInTheBuildFolder)
{
    SorrelwickProcessor processor;
    looktest::WidgetSheet sheet(processor);

    for (const float scale : {1.0f, 1.5f})
    {
        const auto image = looktest::render(sheet, scale);
        ASSERT_EQ(image.getWidth(), juce::roundToInt(1280 * scale));
        ASSERT_EQ(image.getHeight(), juce::roundToInt(1080 * scale));
        // The MAKE key is 62 % made: accent on its left, none on its far right.
        const auto at = [scale](int x, int y, int w, int h)
        {
            return juce::Rectangle<float>(float(x), float(y), float(w), float(h))
                .transformedBy(juce::AffineTransform::scale(scale))
                .toNearestInt();
        };
        EXPECT_GT(looktest::countPixels(image, at(440, 630, 100, 36), looktest::isAccent), 1000);
        EXPECT_EQ(looktest::countPixels(image, at(740, 630, 100, 36), looktest::isAccent), 0);
        // The meter's first bar is at full scale: the clip mark is lit.
        EXPECT_GT(looktest::countPixels(image, at(1240, 981, 6, 8), looktest::isWarning), 10);

        const juce::File file(juce::String(SW_TEST_ARTIFACT_DIR) + "/widget-sheet" + (scale == 1.0f ? "" : "@1.5x") +
                              ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
}
