// Draws the maker logo, src/resources/OsmarindLogo.png: the maker's name in the embedded display face,
// light on transparent, 600 x 100 RGBA. Run once when the logo should change and commit the result:
//     sorrelwick_draw_logo <path of the PNG to write>

#include "ui/look/Typefaces.h"

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

// Sets one line of text in a typeface built from embedded data, centres it on a clear canvas,
// fills its outline with a gradient and writes the PNG, returning 2 for a wrong argument count and
// 1 when the typeface or the output fails.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs("usage: sorrelwick_draw_logo <output.png>\n", stderr);
        return 2;
    }
    // Declared before any font or graphics work so that JUCE stays initialised until main returns.
    const juce::ScopedJuceInitialiser_GUI juce;

    auto face = sw::look::typefaceFromData(BinaryData::DisplayFace_otf, size_t(BinaryData::DisplayFace_otfSize));
    if (face == nullptr)
    {
        std::fputs("the embedded display face gives no typeface\n", stderr);
        return 1;
    }

    constexpr int width = 600, height = 100;
    juce::Image logo(juce::Image::ARGB, width, height, true);
    {
        // The inner block destroys the graphics context, finishing its drawing, before the image
        // is encoded.
        juce::Graphics g(logo);
        const auto font = juce::Font(face).withHeight(78.0f).withExtraKerningFactor(0.16f);
        const juce::String name("OSMARIND");

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, name, 0.0f, 0.0f);
        const auto ink = glyphs.getBoundingBox(0, -1, false);
        // Subtracting the box's own origin matters because the baseline was laid at y 0, which
        // puts the box top above zero. A box 500 wide starting at x 4 moves by 50 - 4 = 46.
        glyphs.moveRangeOfGlyphs(0, -1, (float(width) - ink.getWidth()) * 0.5f - ink.getX(),
                                 (float(height) - ink.getHeight()) * 0.5f - ink.getY());

        juce::Path outline;
        glyphs.createPath(outline);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff4ecffu), 0.0f, 12.0f, juce::Colour(0xffcbbcf0u), 0.0f,
                                               88.0f, false));
        g.fillPath(outline);
    }

    juce::File out(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1])));
    // FileOutputStream appends to an existing file, so an old PNG must go first.
    out.deleteFile();
    juce::FileOutputStream stream(out);
    if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream(logo, stream))
    {
        std::fprintf(stderr, "could not write %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
