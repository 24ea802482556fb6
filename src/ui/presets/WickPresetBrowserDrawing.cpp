// How the preset browser draws its card, its rows and its tag chips. Paint only reads the browser's state.

#include "ui/presets/WickPresetBrowser.h"

#include "ui/look/Palette.h"
#include "ui/look/TextWidth.h"
#include "ui/look/WickLook.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    const juce::Colour kGrey{WickPresetBrowser::kOutlineGrey};
    const juce::Colour kStarFill{0xffffc23au};
    const juce::Colour kStarEdge{0xffb7811au};
    constexpr float kMessageDarkening = 0.8333333f; // the warning colour, a shade darker to read on the card

    // Weighted root mean square of the channels, each 0 to 1. The weights add up to 1, so black
    // gives 0 and white gives 1, while pure green gives about 0.83 and pure blue about 0.26. Alpha
    // plays no part.
    float brightness(juce::Colour c)
    {
        const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
        return std::sqrt(0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    }

    // Each channel is cut down to a whole number, and alpha is kept. The factor must stay between
    // 0 and 1: the cast to a byte wraps, so 200 times 1.5 would come out as 44, not 255.
    juce::Colour scaled(juce::Colour c, float factor)
    {
        return juce::Colour((juce::uint8)(int) (c.getRed() * factor), (juce::uint8)(int) (c.getGreen() * factor),
                            (juce::uint8)(int) (c.getBlue() * factor), c.getAlpha());
    }

    juce::Font regular(const WickLook& look, float height)
    {
        return look.standardFont().withHeight(height);
    }

    juce::Font medium(const WickLook& look, float height, float kerning)
    {
        return look.capsTitleFont().withHeight(height).withExtraKerningFactor(kerning);
    }

    // Ten corners 36 degrees apart, with outer and inner radius taking turns, make five points.
    // Corner 0 points straight up, because y grows downwards and the cosine is subtracted.
    juce::Path star(float cx, float cy)
    {
        juce::Path p;
        for (int i = 0; i < 10; ++i)
        {
            const float radius = i % 2 == 0 ? 7.0f : 3.08f;
            const float angle = juce::degreesToRadians(36.0f * (float) i);
            const juce::Point<float> v(cx + radius * std::sin(angle), cy - radius * std::cos(angle));
            if (i == 0)
                p.startNewSubPath(v);
            else
                p.lineTo(v);
        }
        p.closeSubPath();
        return p;
    }

    // The first group holding the tag wins, whatever its case. A tag in no group counts as group
    // 0, so it is still drawn, in that group's colour.
    int groupOfTag(const juce::String& tag)
    {
        const auto& groups = WickPresetLibrary::tagGroups();
        for (int g = 0; g < (int) groups.size(); ++g)
            if (groups[(size_t) g].tags.contains(tag, true))
                return g;
        return 0;
    }
} // namespace

juce::Colour WickPresetBrowser::groupColour(const WickLook& look, int group)
{
    auto c = group == 0 ? look.accent1 : look.accent2;
    // Darkens the accent in steps until it is dim enough to read as text on a light ground. White
    // goes 255, 221, 192, 166, 144, where the brightness is about 0.56 and the loop stops. Since
    // white needs only four steps, the limit of 12 is just a backstop.
    for (int i = 0; i < 12 && brightness(c) > 0.62f; ++i)
        c = juce::Colour((juce::uint8)(int) (c.getRed() / 1.15f), (juce::uint8)(int) (c.getGreen() / 1.15f),
                         (juce::uint8)(int) (c.getBlue() / 1.15f), c.getAlpha());
    return c;
}

void WickPresetBrowser::paint(juce::Graphics& g)
{
    const auto [cx, cy] = cardOrigin();
    g.fillAll(juce::Colours::black.withAlpha((juce::uint8) 0x8c));
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x59));
    // The shadow has to come before the card, which then covers all but its rim: it starts 4
    // pixels further left and 2 lower, with slightly rounder corners.
    g.fillRoundedRectangle((float) cx - 4.0f, (float) cy + 2.0f, 1168.0f, 908.0f, 18.0f);
    g.setGradientFill(
        juce::ColourGradient(look::deckTop, 0.0f, (float) cy, look::deckBottom, 0.0f, (float) cy + kCardHeight, false));
    g.fillRoundedRectangle((float) cx, (float) cy, (float) kCardWidth, (float) kCardHeight, 16.0f);

    const juce::String title = saveMode ? "SAVE PRESET" : "PRESETS";
    const auto titleFont = medium(look, 18.0f, 0.14f);
    g.setColour(look::deckTitle);
    g.setFont(titleFont);
    g.drawText(title, cx + 30, cy + 26, 1100, 32, juce::Justification::centredLeft);
    if (!saveMode)
    {
        // The count starts 16 pixels after the title and ends at the title area's right edge, cx +
        // 1130. With a title 100 wide it starts at cx + 146 and gets 984 pixels. The clamp below
        // keeps the width from going negative.
        const int titleWidth = (int) look::textWidth(titleFont, title);
        g.setColour(look::deckDim);
        g.setFont(regular(look, 13.0f));
        g.drawText(juce::String((int) rows.size()) + " of " + juce::String((int) entries.size()),
                   cx + 30 + titleWidth + 16, cy + 26, std::max(0, 1084 - titleWidth), 32,
                   juce::Justification::centredLeft);
    }

    g.setFont(medium(look, 12.0f, 0.14f));
    // A caption's index doubles as its group number, so the captions must be stored in group order
    // to match the colours of their chips.
    for (int i = 0; i < (int) groupCaptions.size(); ++i)
    {
        g.setColour(groupColour(look, i));
        g.drawText(groupCaptions[(size_t) i].second, groupCaptions[(size_t) i].first, juce::Justification::centredLeft);
    }

    if (saveMode)
    {
        g.setColour(look::deckDim);
        g.setFont(regular(look, 12.5f));
        g.drawFittedText("Click the tags that describe this preset.", hintArea, juce::Justification::centredLeft, 1);
        g.setColour(look::deckTitle);
        g.setFont(medium(look, 12.0f, 0.14f));
        // Each label hangs 22 pixels above its field and is 18 tall, which leaves a gap of 4. The
        // field positions are relative to their parent, so the labels line up only while the
        // fields are direct children of the browser.
        const std::pair<const juce::TextEditor*, const char*> labels[] = {
            {&nameField, "NAME"}, {&authorField, "AUTHOR"}, {&notesField, "DESCRIPTION"}};
        for (const auto& [field, label] : labels)
            g.drawText(label, field->getX(), field->getY() - 22, field->getWidth(), 18,
                       juce::Justification::centredLeft);
    }
    else
    {
        g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x8c));
        g.fillRoundedRectangle((float) cx + 510.0f, (float) cy + 82.0f, 620.0f, 650.0f, 10.0f);
        g.setColour(kGrey);
        // Set in by half a pixel on each side, so the one-pixel stroke covers whole pixels just
        // inside the fill's edge and doesn't blur over two.
        g.drawRoundedRectangle((float) cx + 510.5f, (float) cy + 82.5f, 619.0f, 649.0f, 10.0f, 1.0f);
        // An empty list has two causes that need different advice: nothing is saved at all, or the
        // entries exist but the filter leaves none of them.
        if (rows.empty())
        {
            g.setColour(look::deckDim);
            g.setFont(regular(look, 14.0f));
            g.drawFittedText(entries.empty() ? "No presets saved yet. MAKE a sound, then press SAVE."
                                             : "No preset has all of these. Click CLEAR to see them all.",
                             cx + 540, cy + 112, 560, 590, juce::Justification::centred, 3);
        }
    }

    g.setColour(kGrey);
    g.fillRect(cx + 30, cy + 748, 1100, 1);
    paintDetails(g, cx, cy);
}

// Fills the strip under the divider with one thing at a time: a message first, then the chosen
// tags in save mode, then the selected preset. A message therefore hides the details until it is
// cleared.
void WickPresetBrowser::paintDetails(juce::Graphics& g, int cx, int cy)
{
    if (message.isNotEmpty())
    {
        g.setColour(messageIsError ? scaled(look::warning, kMessageDarkening) : look::deckText);
        g.setFont(regular(look, 14.0f));
        g.drawFittedText(message, cx + 30, cy + 762, 1100, 40, juce::Justification::topLeft, 2);
        return;
    }
    if (saveMode)
    {
        g.setColour(look::deckTitle);
        g.setFont(medium(look, 12.0f, 0.14f));
        g.drawText("TAGS", cx + 30, cy + 762, 1100, 20, juce::Justification::centredLeft);
        g.setFont(regular(look, 14.0f));
        g.setColour(saveTags.isEmpty() ? look::deckDim : look::deckText);
        g.drawFittedText(saveTags.isEmpty() ? juce::String("None yet.") : saveTags.joinIntoString(", "), cx + 30,
                         cy + 782, 1100, 40, juce::Justification::topLeft, 2);
        return;
    }
    // Nothing selected, or an index past the end of a list that has shrunk, leaves the strip blank
    // and keeps the lookup below in range.
    if (!juce::isPositiveAndBelow(selected, (int) rows.size()))
        return;
    const auto& e = rows[(size_t) selected];
    g.setColour(look::deckText);
    g.setFont(medium(look, 16.0f, 0.04f));
    g.drawText(e.name, cx + 30, cy + 762, 1100, 24, juce::Justification::centredLeft, true);
    g.setColour(look::deckDim);
    g.setFont(regular(look, 13.0f));
    // The separator is a middle dot, which isn't ASCII, so its bytes go through fromUTF8. A plain
    // literal would not be read as UTF-8.
    const auto line = "By " + (e.author.isEmpty() ? juce::String("Osmarind") : e.author) +
                      juce::String::fromUTF8("  \xc2\xb7  ") +
                      (e.tags.isEmpty() ? juce::String("No tags") : e.tags.joinIntoString(", "));
    g.drawText(line, cx + 30, cy + 790, 1100, 20, juce::Justification::centredLeft, true);
    g.setColour(look::deckText);
    g.setFont(regular(look, 13.5f));
    g.drawFittedText(e.notes.isEmpty() ? juce::String("No description.") : e.notes, cx + 30, cy + 816, 1100, 58,
                     juce::Justification::topLeft, 3);
}

void WickPresetBrowser::ListBody::paint(juce::Graphics& g)
{
    if (owner == nullptr)
        return;
    const auto& look = owner->look;
    const auto& rows = owner->rows;
    const int W = getWidth();
    // The columns are shared out from left to right: star, gap, cross, then the name and tags.
    // Each takes at most what is left, so none goes negative in a narrow list. At a width of 600,
    // inner is 576, s 22, gap 8, d 22, rest 524 and avail 514; names run from x 42 to 556, and the
    // cross column starts at 566.
    const int rw = std::max(0, W - 8);
    const int inner = std::max(W - 8, 16) - 16;
    const int s = std::min(inner, 22);
    const int gap = std::min(inner - s, 8);
    const int d = std::min(inner - s - gap, 22);
    const int rest = inner - s - gap - d;
    const int avail = rest - std::min(rest, 10);
    const int nameX = s + gap + 12;
    const float crossLeft = (float) (std::max(W - 8, 16) - d - 4) + (float) (d - 9) / 2.0f;

    const auto current = owner->currentFile ? owner->currentFile() : juce::File();
    const auto nameFont = medium(look, 13.0f, 0.04f);
    const auto tagFont = medium(look, 11.0f, 0.06f);

    // Only the rows the clip touches: a library of thousands paints a screenful.
    const auto clip = g.getClipBounds();
    // Rows start 2 pixels down, hence the subtraction. A clip at y 0 gives a small negative
    // number, which the clamp turns into row 0. With no rows, last is -1 and the loop doesn't run.
    const int first = std::max(0, (clip.getY() - 2) / kRowHeight);
    const int last = std::min((int) rows.size() - 1, (clip.getBottom() - 2) / kRowHeight);
    for (int i = first; i <= last; ++i)
    {
        const auto& e = rows[(size_t) i];
        const float y = 2.0f + (float) (kRowHeight * i);
        // An empty file stands for no current preset, so it must not match an entry.
        const bool isCurrent = current != juce::File() && e.file == current;
        const juce::Rectangle<float> box(4.0f, y, (float) rw, 30.0f);

        // The current row's gradient replaces the hover tint and the selection outline. On other
        // rows those two can appear together.
        if (isCurrent)
        {
            g.setGradientFill(
                juce::ColourGradient(look.accent1, 4.0f, y + 30.0f, look.accent2, (float) rw + 4.0f, y, false));
            g.fillRoundedRectangle(box, 7.0f);
        }
        else
        {
            if (i == hoverRow)
            {
                g.setColour(look.mix(0.3f).withAlpha((juce::uint8) 0x1a));
                g.fillRoundedRectangle(box, 7.0f);
            }
            if (i == owner->selected)
            {
                g.setColour(look.mix(0.4f).withAlpha((juce::uint8) 0xcc));
                g.drawRoundedRectangle(4.5f, y + 0.5f, (float) std::max(rw - 1, 0), 29.0f, 7.0f, 1.2f);
            }
        }

        // The x works out as 12 + s / 2, the middle of the star column: 23 when s is 22.
        const auto starPath = star((float) (s - 14) / 2.0f + 19.0f, y + 15.0f);
        if (e.favourite)
        {
            g.setColour(kStarFill);
            g.fillPath(starPath);
            g.setColour(kStarEdge);
            g.strokePath(starPath, juce::PathStrokeType(0.8f));
        }
        else
        {
            g.setColour((isCurrent ? juce::Colours::white : look::deckDim).withAlpha((juce::uint8) 0xb2));
            g.strokePath(starPath, juce::PathStrokeType(1.1f));
        }

        // Factory presets get no cross, even when current or hovered.
        if ((isCurrent || i == hoverRow) && !e.factory)
        {
            g.setColour((isCurrent ? juce::Colours::white : look::deckDim).withAlpha((juce::uint8) 0xd9));
            g.drawLine(crossLeft, y + 10.5f, crossLeft + 9.0f, y + 19.5f, 1.4f);
            g.drawLine(crossLeft, y + 19.5f, crossLeft + 9.0f, y + 10.5f, 1.4f);
        }

        // Rounded up with 2 pixels to spare, so a name that fits isn't shortened with an ellipsis
        // by a fraction of a pixel.
        const int L = std::min((int) std::ceil(look::textWidth(nameFont, e.name)) + 2, avail);
        g.setFont(nameFont);
        g.setColour(isCurrent ? juce::Colours::white : look::deckText);
        g.drawText(e.name, nameX, (int) y, std::max(0, L), 30, juce::Justification::centredLeft, true);

        if (!e.tags.isEmpty() && avail - L > 40)
        {
            g.setFont(tagFont);
            int n = avail - L - 16;
            // Tags are placed from the last one leftwards, so they end flush right yet read in
            // order. Here n is the room left, and also the right edge of the next tag. With avail
            // 514 and L 100, n starts at 398; a last tag 30 wide covers x 526 to 556, and one 50
            // wide before it covers 466 to 516. The first tag that doesn't fit ends the loop,
            // dropping it and those before it.
            for (int t = e.tags.size() - 1; t >= 0; --t)
            {
                const auto& tag = e.tags[t];
                const int tw = (int) std::ceil(look::textWidth(tagFont, tag));
                if (tw > n)
                    break;
                n -= tw;
                g.setColour(isCurrent ? juce::Colours::white.withAlpha((juce::uint8) 0xe6)
                                      : WickPresetBrowser::groupColour(look, groupOfTag(tag)));
                g.drawText(tag, nameX + L + 16 + n, (int) y, tw, 30, juce::Justification::centredRight, false);
                n = std::max(0, n - 10);
            }
        }
    }
}

void WickPresetBrowser::TagChip::paintButton(juce::Graphics& g, bool hovered, bool pressed)
{
    const auto& look = browser.look;
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto base = group == 0 ? look.accent1 : look.accent2;
    // Judged on the plain accent, since that is what fills a lit chip. An unlit chip uses the
    // darkened groupColour for its text instead.
    const auto textColour = brightness(base) > 0.7f ? look::deckText : juce::Colours::white;
    const bool lit = getToggleState();

    if (lit)
    {
        // The corner radius is 32 per cent of the inner height, up to 9: a chip 26 tall gets 7.68.
        const float r = std::min(std::max(h - 2.0f, 0.0f) * 0.32f, 9.0f);
        g.setGradientFill(
            juce::ColourGradient(base.brighter(0.12f), 0.0f, 1.0f, base.darker(0.12f), 0.0f, h - 1.0f, false));
        g.fillRoundedRectangle(1.0f, 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f), r);
        const juce::uint8 alpha = pressed ? 0x1a : (hovered ? 0x3d : 0x29);
        g.setColour(juce::Colours::white.withAlpha(alpha));
        g.drawRoundedRectangle(1.5f, 1.5f, std::max(w - 3.0f, 0.0f), std::max(h - 3.0f, 0.0f), r, 1.0f);
    }
    else
    {
        getLookAndFeel().drawButtonBackground(g, *this, findColour(juce::TextButton::buttonColourId), hovered, pressed);
    }

    const auto countFont = regular(look, 11.0f);
    const auto countText = juce::String(count);
    int N = std::max(0, getWidth() - 22);
    // The count claims its width first and the tag gets the rest, so a tight chip shortens the tag
    // before the count. At a width of 120, N is 98; a count 14 wide covers x 95 to 109, leaving
    // the tag 11 to 95.
    const int c = std::min(N, (int) std::ceil(look::textWidth(countFont, countText)));
    g.setFont(countFont);
    g.setColour((lit ? textColour : look::deckDim).withAlpha((juce::uint8) 0xbf));
    g.drawText(countText, 11 + N - c, 0, c, getHeight(), juce::Justification::centredRight, false);
    N -= c;

    g.setFont(medium(look, 11.5f, 0.08f));
    g.setColour(lit ? textColour : WickPresetBrowser::groupColour(look, group));
    g.drawText(tag, 11, 0, N, getHeight(), juce::Justification::centredLeft, true);
}
} // namespace sw
