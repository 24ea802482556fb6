/*
 * Runs a settings card for the accent colours, the core and voice counts, the bend ranges, the
 * window size, the tooltips and the stem model. Number and switch controls write to the settings
 * object, save, and call sync(), which reloads every control from the stored state. Colours take
 * another route: the panel hands a pair to onColours, never sets the accents itself, and then
 * shows whatever `look` holds. Layout and hit tests use coordinates relative to a fixed-size card
 * centred in the panel. The callbacks are optional and tested before each call.
 */
#include "ui/panels/ColourPanel.h"

#include "ui/editor/WindowFit.h"

#include "core/WickGlobalSettings.h"
#include "engine/LoopEngine.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace sw
{
namespace
{
    using Pill = WickLook::Pill;

    constexpr int kMinVoices = 1;
    constexpr int kMaxVoices = LoopEngine::kMaxVoices;
    constexpr int kMaxBend = WickGlobalSettings::kMaxBendRange;
    constexpr int kPickerWidth = 300;
    constexpr int kPickerHeight = 280;
    constexpr int kHexLength = 6;

    const juce::Colour fieldFill{0xfff7f7fau};
    const juce::Colour fieldOutline{0xffc6c5d0u};

    void setCaption(juce::Button& key, const juce::String& caption)
    {
        if (key.getButtonText() != caption)
            key.setButtonText(caption);
    }

    // The words bring their own leading space, and only 1 takes the singular: 1 gives "1 VOICE", 0
    // gives "0 SEMITONES".
    juce::String plural(int n, const char* one, const char* many)
    {
        return juce::String(n) + (n == 1 ? one : many);
    }

    // The swatch of theme colour `which`, card-relative.
    juce::Rectangle<int> swatchBox(int which)
    {
        return {30, 102 + 58 * which, 64, 42};
    }

    // The chip of preset pair i, card-relative: 64 wide with gaps of 14, so chip 2 starts at x =
    // 186.
    juce::Rectangle<int> chipBox(int i)
    {
        return {30 + 78 * i, 296, 64, 28};
    }
} // namespace

//==============================================================================

ColourPanel::Picker::Picker(ColourPanel& panel, int slot)
    : juce::ColourSelector(juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace), owner(panel),
      which(slot)
{
    // The selector is its own broadcaster, so the picker listens to itself to hear of each colour
    // change.
    addChangeListener(this);
}

ColourPanel::Picker::~Picker()
{
    detach();
}

// Can run twice, once from the panel's destructor and again from the picker's own; the second
// removal finds nothing to remove.
void ColourPanel::Picker::detach()
{
    removeChangeListener(this);
}

void ColourPanel::Picker::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Theme colours are kept opaque. The partner colour is read from `look` at this moment, not
    // when the picker was opened, so a change made to it meanwhile is kept.
    const auto c = getCurrentColour().withAlpha((juce::uint8) 0xff);
    if (owner.onColours)
    {
        if (which == 0)
            owner.onColours(c, owner.look.accent2);
        else
            owner.onColours(owner.look.accent1, c);
    }
    owner.sync();
}

//==============================================================================

ColourPanel::ColourPanel(WickLook& l, juce::Colour c1, juce::Colour c2)
    : ColourPanel(l, c1, c2, WickGlobalSettings::instance())
{
}

// The settings are held by reference and must outlive the panel. c1 and c2 are kept as the pair
// that resetColours() restores. The controls are set up before sync() fills in their values.
ColourPanel::ColourPanel(WickLook& l, juce::Colour c1, juce::Colour c2, WickGlobalSettings& s)
    : settings(s), look(l), defaultColour1(c1), defaultColour2(c2)
{
    setupHexField(hexField1, 0);
    setupHexField(hexField2, 1);
    setupKeys();
    setWantsKeyboardFocus(true);
    sync();
}

ColourPanel::~ColourPanel()
{
    // The framework deletes an open box (and the picker in it) only on a later message, and the picker
    // refers to this panel: it stops listening now, and the box leaves the modal state with the panel.
    if (auto* box = pickerBox.getComponent())
    {
        for (auto* child : box->getChildren())
            if (auto* picker = dynamic_cast<Picker*>(child))
                picker->detach();
        box->exitModalState(0);
        box->setVisible(false);
    }
}

void ColourPanel::setupHexField(juce::TextEditor& field, int i)
{
    field.setFont(look.capsTitleFont().withHeight(14.0f));
    field.setJustification(juce::Justification::centredLeft);
    // One character more than the six digits leaves room for a leading "#", which commitHex strips
    // again.
    field.setInputRestrictions(kHexLength + 1, "#0123456789abcdefABCDEF");
    field.setColour(juce::TextEditor::backgroundColourId, fieldFill);
    field.setColour(juce::TextEditor::textColourId, look::deckText);
    field.setColour(juce::TextEditor::outlineColourId, fieldOutline);
    field.setColour(juce::TextEditor::focusedOutlineColourId, look.mix(0.5f));
    field.onReturnKey = [this, i] { commitHex(i); };
    // Leaving the field commits just as Return does. Committing the same text twice is harmless,
    // because it yields the same colour.
    field.onFocusLost = [this, i] { commitHex(i); };
    addAndMakeVisible(field);
}

void ColourPanel::setupKeys()
{
    // Gives a key its style, click action and place in the panel. A null tooltip leaves the key
    // without one here; sync() later sets those of the size keys.
    const auto key = [this](juce::TextButton& b, const char* tooltip, std::function<void()> click)
    {
        WickLook::setPill(b, Pill::Light);
        if (tooltip != nullptr)
            b.setTooltip(tooltip);
        b.onClick = std::move(click);
        addAndMakeVisible(b);
    };

    key(resetKey, "The colours back to violet and magenta", [this] { resetColours(); });
    key(doneKey, nullptr,
        [this]
        {
            if (onDone)
                onDone();
        });
    // The toggle state serves only for looks here: a lit Light pill is filled with the accent
    // gradient, which makes DONE stand out.
    doneKey.setToggleState(true, juce::dontSendNotification);
    key(installModelKey,
        "Choose the stem model file (.onnx) that SEPARATE uses. It is copied into Sorrelwick's Models folder.",
        [this]
        {
            if (onChooseModel)
                onChooseModel();
        });

    key(coresDown, "MAKE uses one core fewer", [this] { stepCores(-1); });
    key(coresUp, "MAKE uses one core more", [this] { stepCores(1); });
    key(voicesDown, "A new recording starts with one voice fewer", [this] { stepVoices(-1); });
    key(voicesUp, "A new recording starts with one voice more", [this] { stepVoices(1); });
    key(bendDown, "The bend wheel bends a semitone less", [this] { stepBend(-1); });
    key(bendUp, "The bend wheel bends a semitone more", [this] { stepBend(1); });
    key(mpeBendDown, "Each MPE key's own bend reaches a semitone less", [this] { stepMpeBend(-1); });
    key(mpeBendUp, "Each MPE key's own bend reaches a semitone more", [this] { stepMpeBend(1); });

    // Value displays: the press goes through to the panel, where it does nothing.
    for (auto* value : {&coresValue, &voicesValue, &bendValue, &mpeBendValue})
    {
        WickLook::setPill(*value, Pill::Well);
        // Must follow setPill, which puts the pointing hand on every button it styles.
        value->setMouseCursor(juce::MouseCursor::NormalCursor);
        value->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*value);
    }

    for (int i = 0; i < kNumSizes; ++i)
    {
        // A size key's position is not its index in the scale table; kSizeKeyIndex translates
        // between them. A scale of 1.25 is labelled "125 %".
        const int percent =
            juce::roundToInt(WickGlobalSettings::kWindowScales[(size_t) kSizeKeyIndex[(size_t) i]] * 100.0f);
        sizeKeys[(size_t) i].setButtonText(juce::String(percent) + " %");
        key(sizeKeys[(size_t) i], nullptr, [this, i] { chooseSize(i); });
    }
    key(tooltipsOn, nullptr, [this] { chooseTooltips(true); });
    key(tooltipsOff, nullptr, [this] { chooseTooltips(false); });
}

//==============================================================================
// Settings.

int ColourPanel::cpus() const
{
    // Never below 1, so the limits used for stepping and the "n of all" caption stay valid even if
    // the processor count is 0.
    return juce::jmax(1, settings.logicalProcessors);
}

// Brings the stored count into 1..cpus() without writing it back. With 12 stored on a machine of 8
// the panel shows 8, and one step down stores 7, not 11.
int ColourPanel::effectiveCores() const
{
    const int stored = settings.makeCores.load();
    return stored < 1 ? 1 : juce::jmin(stored, cpus());
}

// The live value changes first, then the saved one; sync() comes last because it reads the setting
// back to update captions and enablement.
void ColourPanel::store(std::atomic<int>& setting, const char* key, int value)
{
    setting.store(value);
    settings.save(key, value);
    sync();
}

void ColourPanel::stepCores(int step)
{
    store(settings.makeCores, "makeCores", juce::jlimit(1, cpus(), effectiveCores() + step));
}

void ColourPanel::stepVoices(int step)
{
    store(settings.maxVoices, "maxVoices", juce::jlimit(kMinVoices, kMaxVoices, settings.maxVoices.load() + step));
}

// Unlike cores and voices, a bend range may go down to 0. A step past either end stores the limit
// itself.
void ColourPanel::stepBend(int step)
{
    store(settings.bendRange, "bendRange", juce::jlimit(0, kMaxBend, settings.bendRange.load() + step));
}

void ColourPanel::stepMpeBend(int step)
{
    store(settings.mpeBendRange, "mpeBendRange", juce::jlimit(0, kMaxBend, settings.mpeBendRange.load() + step));
}

// Both the key number and the table entry are clamped before they index anything. The choice is
// stored before the callback runs.
void ColourPanel::chooseSize(int keyIndex)
{
    const int index = juce::jlimit(0, WickGlobalSettings::kMaxWindowScale,
                                   kSizeKeyIndex[(size_t) juce::jlimit(0, kNumSizes - 1, keyIndex)]);
    store(settings.windowScale, "windowScale", index);
    if (onWindowScale)
    {
        const int stored = juce::jlimit(0, WickGlobalSettings::kMaxWindowScale, settings.windowScale.load());
        onWindowScale(WickGlobalSettings::kWindowScales[(size_t) stored]);
        // A second sync after the callback, since shownScale may now report another size and so
        // light a different key.
        sync();
    }
}

// Starts from the stored size, as adjusted by largestFitting. If the size on show is known, the
// nearest scale replaces it, so the lit key follows the real window. The strict comparison keeps
// the index already held on a tie: with scales of 1.0 and 1.25, a shown 1.1 picks 1.0.
int ColourPanel::litSizeKey() const
{
    const auto& scales = WickGlobalSettings::kWindowScales;
    int index = windowfit::largestFitting(settings.windowScale.load(), sizeFits);
    if (shownScale)
    {
        const float shown = shownScale();
        for (int i = 0; i < (int) scales.size(); ++i)
            if (std::abs(scales[(size_t) i] - shown) < std::abs(scales[(size_t) index] - shown))
                index = i;
    }
    for (int k = 0; k < kNumSizes; ++k)
        if (kSizeKeyIndex[(size_t) k] == index)
            return k;
    // A scale that has no key of its own lights the first key.
    return 0;
}

// Saved as 1 or 0. The callback comes last, when the setting and both keys already agree.
void ColourPanel::chooseTooltips(bool on)
{
    settings.tooltips.store(on);
    settings.save("tooltips", on ? 1 : 0);
    sync();
    if (onTooltips)
        onTooltips(on);
}

// Rebuilds the whole display from `look` and the settings, and can be called at any time. Texts
// and toggles are set without notification, so a refresh does not set off the controls' own
// handlers. Both hex fields are overwritten, which is also how a rejected entry returns to the
// current colour.
void ColourPanel::sync()
{
    hexField1.setText(hexOf(look.accent1), juce::dontSendNotification);
    hexField2.setText(hexOf(look.accent2), juce::dontSendNotification);

    const int n = effectiveCores(), all = cpus();
    setCaption(coresValue, juce::String(n) + " of " + juce::String(all));
    coresDown.setEnabled(n > 1);
    coresUp.setEnabled(n < all);

    const int voices = settings.maxVoices.load();
    setCaption(voicesValue, plural(voices, " VOICE", " VOICES"));
    voicesDown.setEnabled(voices > kMinVoices);
    voicesUp.setEnabled(voices < kMaxVoices);

    const int lit = litSizeKey();
    for (int i = 0; i < kNumSizes; ++i)
    {
        auto& sizeKey = sizeKeys[(size_t) i];
        const float factor = WickGlobalSettings::kWindowScales[(size_t) kSizeKeyIndex[(size_t) i]];
        // Without a sizeFits callback every size is offered.
        const bool fits = !sizeFits || sizeFits(factor);
        sizeKey.setToggleState(i == lit, juce::dontSendNotification);
        sizeKey.setEnabled(fits);
        // Set on every pass, so the explanation disappears again once the size fits.
        sizeKey.setTooltip(fits ? juce::String()
                                : "At " + juce::String(juce::roundToInt(factor * 100.0f)) +
                                      " % the window would be larger than this screen, so this size is not offered "
                                      "here.");
    }

    const bool tips = settings.tooltips.load();
    tooltipsOn.setToggleState(tips, juce::dontSendNotification);
    tooltipsOff.setToggleState(!tips, juce::dontSendNotification);

    const auto bendRow = [](juce::TextButton& down, juce::TextButton& value, juce::TextButton& up, int semitones)
    {
        setCaption(value, plural(semitones, " SEMITONE", " SEMITONES"));
        down.setEnabled(semitones > 0);
        up.setEnabled(semitones < kMaxBend);
    };
    bendRow(bendDown, bendValue, bendUp, settings.bendRange.load());
    bendRow(mpeBendDown, mpeBendValue, mpeBendUp, settings.mpeBendRange.load());

    repaint();
}

//==============================================================================
// Colours.

juce::String ColourPanel::hexOf(juce::Colour colour)
{
    // Alpha is masked off, and the padding keeps leading zeros: pure blue comes out of the
    // conversion as "ff" and is shown as "#0000FF".
    return "#" +
           juce::String::toHexString((int) (colour.getARGB() & 0xffffffu)).paddedLeft('0', kHexLength).toUpperCase();
}

juce::Colour ColourPanel::preset(int i, int which)
{
    return juce::Colour(kPresetPairs[(size_t) juce::jlimit(0, kNumPairs - 1, i)][(size_t) juce::jlimit(0, 1, which)]);
}

// Accepts exactly six hex digits once blanks at the ends and any "#" are gone. "#7A2CFF" becomes
// the opaque colour 0xff7a2cff; "7A2C" is too short and changes nothing. Either way the closing
// sync() rewrites the field from the colour in force.
void ColourPanel::commitHex(int i)
{
    auto& field = i == 0 ? hexField1 : hexField2;
    const auto text = field.getText().trim().removeCharacters("#");
    if (text.length() == kHexLength && text.containsOnly("0123456789abcdefABCDEF") && onColours)
    {
        const juce::Colour c((juce::uint32)(0xff000000u | (juce::uint32) text.getHexValue32()));
        if (i == 0)
            onColours(c, look.accent2);
        else
            onColours(look.accent1, c);
    }
    sync();
}

void ColourPanel::applyPair(int i)
{
    if (onColours)
        onColours(preset(i, 0), preset(i, 1));
    sync();
}

void ColourPanel::resetColours()
{
    if (onColours)
        onColours(defaultColour1, defaultColour2);
    sync();
}

// Opens a colour picker beside the swatch and returns at once; the box owns the picker from then
// on. pickerBox keeps hold of the box so that the destructor can detach a picker that is still
// open.
void ColourPanel::pick(int which)
{
    auto picker = std::make_unique<Picker>(*this, which);
    const auto current = which == 0 ? look.accent1 : look.accent2;
    // Set without notification, so that merely opening the picker does not report a colour change.
    picker->setCurrentColour(current.withAlpha((juce::uint8) 0xff), juce::dontSendNotification);
    picker->setSize(kPickerWidth, kPickerHeight);

    const auto area = swatchBox(which);
    // The box's parent is this panel, so the card-relative swatch has to be moved into panel
    // coordinates first.
    pickerBox = &juce::CallOutBox::launchAsynchronously(
        std::move(picker), onCard(area.getX(), area.getY(), area.getWidth(), area.getHeight()), this);
}

// Both colours must match in order and with their alpha, so a preset with its two colours swapped
// does not count as that preset.
int ColourPanel::currentPair() const
{
    for (int i = 0; i < kNumPairs; ++i)
        if (preset(i, 0).getARGB() == look.accent1.getARGB() && preset(i, 1).getARGB() == look.accent2.getARGB())
            return i;
    return -1;
}

//==============================================================================
// Stem model.

bool ColourPanel::showModelStatus(const juce::String& sentence, bool isError)
{
    // Repeating the same status costs no repaint, and the result tells the caller whether anything
    // changed.
    if (sentence == modelStatus && isError == modelStatusIsError)
        return false;
    modelStatus = sentence;
    modelStatusIsError = isError;
    repaint(onCard(530, 420, 460, 104).getIntersection(getLocalBounds()));
    return true;
}

//==============================================================================
// Geometry, mouse and keys.

juce::Point<int> ColourPanel::cardCorner() const
{
    // In a panel smaller than the card the corner turns negative, and the card overhangs on both
    // sides.
    return {(getWidth() - kCardWidth) / 2, (getHeight() - kCardHeight) / 2};
}

juce::Rectangle<int> ColourPanel::onCard(int x, int y, int w, int h) const
{
    return juce::Rectangle<int>(x, y, w, h) + cardCorner();
}

// Measured from the model key's bounds, so it is meaningful only after resized() has placed that
// key. The key ends at 680 on the card, so the box runs from 694 to 990, a width of 296. The
// limits keep the width from going negative.
juce::Rectangle<int> ColourPanel::modelStatusBox() const
{
    const auto key = installModelKey.getBounds();
    const int right = cardCorner().x + 990;
    const int left = juce::jmin(key.getRight() + 14, right);
    return {left, key.getY() - 6, juce::jmax(0, right - left), key.getHeight() + 12};
}

// All positions are card-relative. The swatches and chips are missing here because they are not
// components: swatchBox and chipBox fix their places, and mouseDown tests them.
void ColourPanel::resized()
{
    const auto place = [this](juce::Component& c, int x, int y, int w, int h) { c.setBounds(onCard(x, y, w, h)); };

    place(hexField1, 370, 108, 120, 30);
    place(hexField2, 370, 166, 120, 30);
    place(coresDown, 530, 100, 34, 30);
    place(coresValue, 572, 100, 120, 30);
    place(coresUp, 700, 100, 34, 30);
    place(voicesDown, 530, 216, 34, 30);
    place(voicesValue, 572, 216, 120, 30);
    place(voicesUp, 700, 216, 34, 30);
    place(bendDown, 530, 332, 34, 30);
    place(bendValue, 572, 332, 150, 30);
    place(bendUp, 730, 332, 34, 30);
    place(mpeBendDown, 530, 372, 34, 30);
    place(mpeBendValue, 572, 372, 150, 30);
    place(mpeBendUp, 730, 372, 34, 30);
    for (int i = 0; i < kNumSizes; ++i)
        place(sizeKeys[(size_t) i], 30 + 88 * i, 404, 80, 30);
    place(tooltipsOn, 30, 520, 80, 30);
    place(tooltipsOff, 118, 520, 80, 30);
    place(installModelKey, 530, 494, 150, 30);
    place(resetKey, 780, 580, 100, 34);
    place(doneKey, 890, 580, 100, 34);
}

void ColourPanel::mouseDown(const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    const auto corner = cardCorner();
    // A press beside the card closes the panel just as DONE does.
    if (!juce::Rectangle<int>(corner.x, corner.y, kCardWidth, kCardHeight).contains(p))
    {
        if (onDone)
            onDone();
        return;
    }

    // From here on the point is card-relative, to match swatchBox and chipBox. A press on the card
    // that hits neither is ignored, including those the value displays let through.
    const auto local = p - corner;
    for (int which = 0; which < 2; ++which)
        if (swatchBox(which).contains(local))
        {
            pick(which);
            return;
        }
    for (int i = 0; i < kNumPairs; ++i)
        if (chipBox(i).contains(local))
        {
            applyPair(i);
            return;
        }
}

bool ColourPanel::keyPressed(const juce::KeyPress& key)
{
    constexpr int held = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier |
                         juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;
    // testFlags is true if any one of these modifiers is down, so only a plain Escape closes the
    // panel. Returning false lets other keys travel on to the parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().testFlags(held))
        return false;
    if (onDone)
        onDone();
    // Escape counts as used even when no onDone is set.
    return true;
}
} // namespace sw
