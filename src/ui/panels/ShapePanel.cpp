/*
 * Builds an overlay whose controls write straight to the processor's parameters and the tree's
 * state, so edits take effect while it is open and closing has nothing left to apply. The
 * constructor adds the cards, then records the opening values; cancel() writes those back and
 * differsFromOpen() compares against them. Changes flow back the other way through refresh(),
 * which a timer and the click handlers call to bring the visible parts in line with the stored
 * values. The run order exists as text in the state, with order and layoutOrder as working copies
 * that refresh() leaves alone while dragIndex marks a card being dragged.
 */
#include "ui/panels/ShapePanel.h"

#include "making/Pitch.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <limits>

namespace sw
{
namespace
{
    const char* const kPanelDescription =
        "Changes the snippet's own sound before MAKE resynthesises it. While this panel is open, the keys play the "
        "snippet itself, shaped. Drag a card by its name to change the order. DONE AND MAKE keeps the changes and "
        "makes the sound; Escape or a click outside cancels them.";

    const char* const kDoneTooltip = "Closes SHAPE. Nothing has changed, so the sound stays as it is.";
    const char* const kDoneAndMakeTooltip = "Closes SHAPE and runs MAKE, so the sound is made from the shaped snippet.";
    const char* const kDoneAndMake = "DONE AND MAKE";

    // The constructor picks the parameters for its snapshot by this prefix, so a card's parameter
    // whose id began differently would be neither restored by cancel() nor noticed by
    // differsFromOpen().
    const juce::String kShapePrefix{"shape"};

    // RANDOM's generator: one per thread, so no lock guards it; seeded once by its default constructor.
    juce::Random& shapeRandom()
    {
        thread_local juce::Random random;
        return random;
    }

    void shuffle(ShapePanel::Order& values, juce::Random& random)
    {
        // Fisher-Yates: the last place swaps with a random one at or before it, then the next
        // place down does the same. nextInt(i + 1) gives 0..i, so a value may also stay where it
        // is; leaving i out would rule out some orders.
        for (int i = ShapePanel::kNumCards - 1; i >= 1; --i)
            std::swap(values[(size_t) i], values[(size_t) random.nextInt(i + 1)]);
    }
} // namespace

ShapePanel::ShapePanel(WickLook& lookToUse, juce::AudioProcessorValueTreeState& tree)
    : look(lookToUse), parameters(tree)
{
    using Pill = WickLook::Pill;
    const std::pair<juce::TextButton*, const char*> keys[] = {
        {&randomKey,
         "Switches on a few cards at random, sets their knobs at random and puts the cards in a new order, to find "
         "new sounds quickly. Click again for another."},
        {&asItWasKey,
         "Switches every card off: the snippet as it was. It stays lit, and clicking it again switches the same "
         "cards back on. The knobs and the order are kept."},
        {&doneKey, kDoneTooltip},
    };
    for (auto [key, tooltip] : keys)
    {
        key->setTooltip(tooltip);
        WickLook::setPill(*key, Pill::Light);
        addAndMakeVisible(*key);
    }
    randomKey.onClick = [this] { randomClicked(); };
    asItWasKey.onClick = [this] { asItWasClicked(); };
    doneKey.onClick = [this] { doneClicked(); };

    // The sequence of these calls fixes each card's index, from EQ as 0 to CHOP as 7. The stored
    // order and the recall list name cards by that number, so a new sequence would make saved
    // projects point at other cards.
    addCard("EQ", "shapeEqOn", "Leans the sound darker or brighter, or gives it a vowel.",
            {{"shapeTilt", "TILT",
              "How far the sound leans: to the right brighter, to the left darker, up to 12 dB each way."},
             {"shapeVowel", "VOWEL",
              "Three strong resonances in place of the sound, as a voice's vowel: AH, EH, EE, OH or OO. OFF leaves "
              "only TILT."}});
    addCard("DRIVE", "shapeDriveOn",
            "Distortion. SYMMETRY adds even harmonics, and at 100 % folds the wave up an octave.",
            {{"shapeDrive", "DRIVE",
              "How hard the sound is squashed: more adds more harmonics and evens out its loudness."},
             {"shapeSymmetry", "SYMMETRY",
              "0 % squashes both sides of the wave alike. 50 % keeps only one side, adding even harmonics. 100 % "
              "folds the other side up too: an octave higher."}});
    addCard(
        "FOLD", "shapeFoldOn", "The louder parts fold back over themselves into bright new harmonics.",
        {{"shapeFolds", "FOLDS", "How many times the loudest parts fold back: 1 is gentle, 8 is a bright buzz."},
         {"shapeBias", "BIAS", "Folds one side of the wave sooner than the other, for a different set of harmonics."}});
    addCard("CRUSH", "shapeCrushOn", "Fewer bits add grain. A lower rate adds metallic aliasing.",
            {{"shapeBits", "BITS", "How finely the wave's level is kept: 16 is clean, a few bits are grainy."},
             {"shapeRate", "RATE",
              "The rate the wave is held at: lower adds metallic tones that do not belong to the note."}});
    addCard("EXCITE", "shapeExciteOn", "New upper harmonics above FROM, for air and bite.",
            {{"shapeExcite", "AMOUNT", "How much of the new upper harmonics is added."},
             {"shapeExciteFrom", "FROM", "The harmonics are made from the sound above this frequency."}});
    addCard("COMB", "shapeCombOn", "Plus rings like a string, minus hollows like an out-of-phase copy. SWEEP moves it.",
            {{"shapeCombTune", "TUNE", "The comb's note, in semitones from the snippet's own pitch."},
             {"shapeCombFeedback", "FEEDBACK",
              "Above 0 the comb rings like a string; below 0 it hollows the sound, as an out-of-phase copy does."},
             {"shapeCombSweep", "SWEEP",
              "Moves the comb's note slowly up and down, up to an octave each way, as a flanger does."}});
    addCard("BELL", "shapeBellOn", "Moves the partials off the harmonic series, for bells and metal.",
            {{"shapeRing", "RING",
              "Ring modulation at this many times the snippet's pitch: bell-like and inharmonic. OFF at the far "
              "left."},
             {"shapeShift", "SHIFT",
              "Moves every partial up by the same number of Hz, so they no longer line up: metallic and strange."}});
    addCard("CHOP", "shapeChopOn", "A rhythmic gate at the DAW's tempo, heard in the Moving methods.",
            {{"shapeChopRate", "RATE", "How often the gate opens, in musical lengths at the DAW's tempo."},
             {"shapeChopDepth", "DEPTH", "How far the gate closes: 100 % is silent between the openings."}});

    order = layoutOrder = storedOrder();

    // The values are kept normalised, as getValue() returns them, so cancel() can hand them back
    // without converting. The pointers belong to the processor, which has to outlive the panel.
    for (auto* p : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (ranged->getParameterID().startsWith(kShapePrefix))
                snapshot.emplace_back(ranged, ranged->getValue());

    openOrder = order;
    // Read before refresh() below, which removes the property if a card is lit; cancel() can then
    // still put it back. The value is void when the property is absent.
    recallAtOpen = parameters.state.getProperty(recallProperty);

    setWantsKeyboardFocus(true);
    refresh();
    startTimerHz(kRefreshHz);
}

ShapePanel::~ShapePanel()
{
    // The Desktop's animator must never be left holding a card that is about to go.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto& card : cards)
        animator.cancelAnimation(card.get(), false);
    stopTimer();
}

// The id pointers are stored in the card, not copied, and used on later clicks, so they must stay
// valid as long as the card does. String literals do.
void ShapePanel::addCard(const juce::String& title, const char* onParamId, const juce::String& description,
                         std::initializer_list<KnobSpec> knobSpecs)
{
    // The index is the number of cards so far, so it equals the card's place in the vector;
    // randomClicked() and asItWasClicked() look cards up by it.
    auto card = std::make_unique<Card>(*this, (int) cards.size(), title, onParamId, description);
    for (const auto& spec : knobSpecs)
    {
        auto knob = std::make_unique<WickKnob>(look, parameters, spec.paramId, spec.label,
                                               spec.tooltip != nullptr ? spec.tooltip : "", WickKnob::Place::Deck,
                                               false, false);
        card->addAndMakeVisible(*knob);
        card->knobs.push_back(std::move(knob));
        card->knobIds.push_back(spec.paramId);
    }
    addAndMakeVisible(*card);
    cards.push_back(std::move(card));
}

// Parses the text anew on every call, so a caller sees a change of the property at once, even
// before refresh() has copied it into order.
ShapePanel::Order ShapePanel::storedOrder() const
{
    return shape::orderFrom(parameters.state.getProperty(shape::kOrderProperty).toString());
}

// Polling picks up changes made elsewhere, such as host automation or a newly loaded state, within
// about 1/15 s and without a listener for each value.
void ShapePanel::timerCallback()
{
    refresh();
}

void ShapePanel::refresh()
{
    bool anyOn = false;
    for (auto& card : cards)
    {
        const bool on = card->onKey.getToggleState();
        anyOn = anyOn || on;
        // The lit flag remembers what was last painted, so a tick that finds nothing new costs no
        // repaint.
        if (on != card->lit)
        {
            card->lit = on;
            card->repaint();
        }
        for (auto& knob : card->knobs)
            if (knob->isEnabled() != on)
                knob->setEnabled(on);
    }

    // A lit card ends the AS IT WAS state. If the list stayed, the next click on that key would
    // switch the old cards on over the ones lit now.
    if (anyOn && parameters.state.hasProperty(recallProperty))
        parameters.state.removeProperty(recallProperty, nullptr);

    // With a notification, the change of state would count as a click and run asItWasClicked()
    // from inside refresh().
    asItWasKey.setToggleState(parameters.state.hasProperty(recallProperty), juce::dontSendNotification);

    // During a drag the layout may be ahead of the stored order, and taking the stored one here
    // would pull the cards back under the mouse. The first tick after the drag catches up.
    if (dragIndex < 0)
    {
        const auto stored = storedOrder();
        if (stored != order)
        {
            order = layoutOrder = stored;
            placeCards(true);
        }
    }

    const bool changed = differsFromOpen();
    // The button's own text serves as the memory of the last state, so the text and tooltip are
    // set only when the answer flips.
    if (changed != (doneKey.getButtonText() != "DONE"))
    {
        doneKey.setButtonText(changed ? kDoneAndMake : "DONE");
        doneKey.setTooltip(changed ? kDoneAndMakeTooltip : kDoneTooltip);
    }

    if (infoText)
    {
        // This runs at every tick, so the callback should be cheap; the panel is repainted only
        // when the text differs.
        auto s = infoText();
        if (s != infoLine)
        {
            infoLine = std::move(s);
            repaint();
        }
    }
}

// Compares present values with the opening ones and ignores what happened between: a knob moved
// and put back counts as unchanged. The recall list takes no part.
bool ShapePanel::differsFromOpen() const
{
    for (const auto& [parameter, saved] : snapshot)
        if (std::abs(parameter->getValue() - saved) > kChangeTolerance)
            return true;
    return storedOrder() != openOrder;
}

// During a drag it returns before onCancel, so the request is dropped, not postponed. Otherwise
// onCancel comes last, when everything is already restored.
void ShapePanel::cancel()
{
    if (dragIndex >= 0)
        return;
    // Only parameters that moved get a gesture, so the host is not told of changes to the others.
    for (const auto& [parameter, saved] : snapshot)
        if (std::abs(parameter->getValue() - saved) > kChangeTolerance)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(saved);
            parameter->endChangeGesture();
        }
    shape::writeOrder(parameters, openOrder);
    // A property set to void would still exist, and refresh() would light AS IT WAS because it
    // asks hasProperty(). An absent property therefore has to be removed again.
    if (recallAtOpen.isVoid())
        parameters.state.removeProperty(recallProperty, nullptr);
    else
        parameters.state.setProperty(recallProperty, recallAtOpen, nullptr);
    if (onCancel)
        onCancel();
}

// The begin and end calls bracket the change so that a host can record it as one complete edit.
// The value must be in 0..1, so callers with a real value use convertTo0to1() first.
void ShapePanel::setAsGesture(const char* paramId, float normalised)
{
    if (auto* parameter = parameters.getParameter(paramId))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(normalised);
        parameter->endChangeGesture();
    }
}

// Lights two to four cards, since nextInt(3) gives 0..2. One shuffle chooses the cards and a
// second one the run order, so being lit says nothing about a card's position. The draws come in a
// fixed sequence from one generator; adding or moving one changes what a given seed produces.
void ShapePanel::randomClicked()
{
    auto& random = shapeRandom();
    const int k = 2 + random.nextInt(3);
    Order perm = ShapeSettings::kDefaultOrder;
    shuffle(perm, random);

    // The first k entries of perm are lit and the rest switched off. With k = 3 and perm starting
    // 5, 0, 7, that lights COMB, EQ and CHOP.
    for (int i = 0; i < kNumCards; ++i)
    {
        auto& card = *cards[(size_t) perm[(size_t) i]];
        const bool on = i < k;
        if (auto* onParameter = parameters.getParameter(card.onParamId))
            setAsGesture(card.onParamId, onParameter->convertTo0to1(on ? 1.0f : 0.0f));
        // Only lit cards get new knob values; the others keep theirs. The draw is already
        // normalised, so it spans each knob's range whatever its units.
        if (on)
            for (const char* id : card.knobIds)
                if (parameters.getParameter(id) != nullptr)
                    setAsGesture(id, random.nextFloat());
    }

    Order next = ShapeSettings::kDefaultOrder;
    shuffle(next, random);
    shape::writeOrder(parameters, next);
    // Shows the result at once instead of at the next tick, and drops any recall list now that
    // cards are lit.
    refresh();
}

// Works as a two-way switch on the recall property: with a list stored it relights those cards,
// otherwise it stores the lit ones and switches them off. Knobs and order are not touched either
// way.
void ShapePanel::asItWasClicked()
{
    const auto recall = parameters.state.getProperty(recallProperty).toString();
    if (recall.isNotEmpty())
    {
        parameters.state.removeProperty(recallProperty, nullptr);
        juce::StringArray tokens;
        tokens.addTokens(recall, ",", {});
        for (const auto& token : tokens)
        {
            // The list comes from projects and presets: only plain digits naming a card count.
            if (token.isEmpty() || !token.containsOnly("0123456789"))
                continue;
            // Past leading zeros, two or more digits are beyond any card however long the run.
            const auto digits = token.trimCharactersAtStart("0");
            // "007" is trimmed to "7", which is CHOP; "0" is trimmed to nothing, which reads as 0,
            // EQ; "12" has two digits and becomes -1. The length is tested first, so a long run of
            // digits never reaches the conversion. This holds while there are at most ten cards.
            const int v = digits.length() > 1 ? -1 : digits.getIntValue();
            if (v < 0 || v >= (int) cards.size())
                continue;
            if (auto* onParameter = parameters.getParameter(cards[(size_t) v]->onParamId))
                setAsGesture(cards[(size_t) v]->onParamId, onParameter->convertTo0to1(1.0f));
        }
        refresh();
        return;
    }

    // Collected before the loop below switches the cards off, as the ON keys follow the
    // parameters. DRIVE and COMB lit give "1,5".
    juce::StringArray lit;
    for (auto& card : cards)
        if (card->onKey.getToggleState())
            lit.add(juce::String(card->index));
    // With nothing lit there is nothing to put aside, so no property is written and the key stays
    // unlit.
    if (lit.isEmpty())
        return;
    for (auto& card : cards)
        if (auto* onParameter = parameters.getParameter(card->onParamId))
            setAsGesture(card->onParamId, onParameter->convertTo0to1(0.0f));
    // The refresh() that follows removes this list if it finds a lit ON key, so the cards have to
    // be off first.
    parameters.state.setProperty(recallProperty, lit.joinIntoString(","), nullptr);
    refresh();
}

void ShapePanel::doneClicked()
{
    // Compared afresh at the click, because the button's text can be up to one tick old.
    if (onDone)
        onDone(differsFromOpen());
}

// Takes plain Escape only. It reports the key as used even when cancel() does nothing because of a
// drag, so the key does not travel on to a parent component.
bool ShapePanel::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() ||
        mods.isCommandDown())
        return false;
    cancel();
    return true;
}

void ShapePanel::mouseDown(const juce::MouseEvent& e)
{
    const int d = sheetLeft();
    const int top = sheetTop();
    const auto p = e.getEventRelativeTo(this).getPosition();
    const bool inside = p.x > d && p.x < d + kSheetWidth && p.y > top && p.y < top + kSheetHeight;
    if (!inside)
        cancel();
}

// Slots run row by row, four to a row. Slot 5 is column 1, row 1, so it starts 24 + 243 = 267
// right of the sheet's edge and 112 + 236 = 348 below its top. The steps exceed the slot size by
// 2, which leaves a narrow gap.
juce::Rectangle<int> ShapePanel::slotBounds(int slot) const
{
    const int c = slot % 4, r = slot / 4;
    return {sheetLeft() + 24 + kSlotStepX * c, sheetTop() + 112 + kSlotStepY * r, kSlotWidth, kSlotHeight};
}

int ShapePanel::nearestSlot(juce::Point<int> centre) const
{
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int s = 0; s < kNumCards; ++s)
    {
        const auto slotCentre = slotBounds(s).getPosition() + juce::Point<int>(kSlotWidth / 2, kSlotHeight / 2);
        const double dx = centre.x - slotCentre.x, dy = centre.y - slotCentre.y;
        // The distance is cut to whole points, so 120.9 and 120.2 count as equal and the lower
        // slot wins, as the test below is a strict less-than.
        const int distance = (int) std::sqrt(dx * dx + dy * dy);
        if (distance < bestDistance)
        {
            best = s;
            bestDistance = distance;
        }
    }
    return best;
}

// Looks layoutOrder up backwards: it holds a process index for each slot, so layoutOrder[2] == 5
// puts card 5 in slot 2. The final 0 is reached only for an index the order lacks.
int ShapePanel::slotOf(int processIndex) const
{
    for (int s = 0; s < kNumCards; ++s)
        if (layoutOrder[(size_t) s] == processIndex)
            return s;
    return 0;
}

void ShapePanel::placeCards(bool animate)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto& card : cards)
    {
        if (card->index == dragIndex)
            continue;
        const auto target = slotBounds(slotOf(card->index));
        if (animate)
        {
            // A card that rests on its target or already glides to it is left alone; restarting
            // the glide on each call would keep delaying its arrival. Bounds that match during a
            // glide elsewhere do not count as being there.
            const bool there = card->getBounds() == target && !animator.isAnimating(card.get());
            const bool going =
                animator.isAnimating(card.get()) && animator.getComponentDestination(card.get()) == target;
            if (!there && !going)
                animator.animateComponent(card.get(), target, 1.0f, kGlideMs, false, 1.0, 0.0);
        }
        else
        {
            // A glide still running would carry the card away from the bounds set next, so it is
            // stopped first, without a jump to its old destination.
            animator.cancelAnimation(card.get(), false);
            card->setBounds(target);
        }
        card->repaint();
    }
}

void ShapePanel::resized()
{
    // Cards jump to their places here, since gliding would trail behind a window that is being
    // resized.
    placeCards(false);
    const int d = sheetLeft(), top = sheetTop();
    randomKey.setBounds(d + 594, top + 619, 112, 34);
    asItWasKey.setBounds(d + 716, top + 619, 112, 34);
    doneKey.setBounds(d + 838, top + 619, 150, 34);
}

void ShapePanel::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int d = sheetLeft(), top = sheetTop();

    juce::RectangleList<int> veil(getLocalBounds());
    // The stage keeps its full brightness above the sheet. At a height of 694 or less top is 0,
    // the cut-out is empty and the veil covers everything.
    veil.subtract(look::stageArea.toNearestInt().getIntersection({0, 0, w, top}));
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x8c));
    g.fillRectList(veil);

    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x59));
    // A shadow, drawn first so that the sheet hides its middle: it shows 4 points at either side
    // and 10 below.
    g.fillRoundedRectangle(juce::Rectangle<int>(d - 4, top + 2, kSheetWidth + 8, kSheetHeight + 8).toFloat(), 18.0f);
    const auto sheet = juce::Rectangle<int>(d, top, kSheetWidth, kSheetHeight).toFloat();
    g.setGradientFill(juce::ColourGradient(look::deckTop, 0.0f, (float) top, look::deckBottom, 0.0f,
                                           (float) (top + kSheetHeight), false));
    g.fillRoundedRectangle(sheet, 16.0f);

    g.setColour(look::deckTitle);
    g.setFont(look.capsTitleFont().withHeight(18.0f).withExtraKerningFactor(0.14f));
    g.drawText("SHAPE", d + 30, top + 24, 958, 26, juce::Justification::centredLeft, true);

    g.setColour(look::deckDim);
    g.setFont(look.standardFont().withHeight(13.0f));
    // At most two lines, and a scale of 1.0 forbids squeezing, so a longer description would be
    // cut short.
    g.drawFittedText(kPanelDescription, d + 30, top + 50, 958, 40, juce::Justification::topLeft, 2, 1.0f);

    // Marks the gap that layoutOrder holds for the dragged card, inset 7 points on each side: 241
    // - 14 = 227 by 234 - 14 = 220.
    if (dragIndex >= 0)
    {
        const auto slot = slotBounds(slotOf(dragIndex));
        const auto area = juce::Rectangle<int>(slot.getX() + 7, slot.getY() + 7, 227, 220).toFloat();
        g.setColour(look.mix(0.3f).withAlpha((juce::uint8) 0x1a));
        g.fillRoundedRectangle(area, 12.0f);
        juce::Path outline, dashed;
        outline.addRoundedRectangle(area, 12.0f);
        const float dashes[] = {6.0f, 5.0f};
        // createDashedStroke() yields the outlines of the dashes as a shape, which is why the
        // result is filled below and not stroked.
        juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke(dashed, outline, dashes, 2);
        g.setColour(look.mix(0.4f).withAlpha((juce::uint8) 0xb2));
        g.fillPath(dashed);
    }

    const int infoX = std::min(randomKey.getX() - 20, d + 30);
    // The text ends 20 points before RANDOM: 594 - 20 - 30 = 544 wide. It relies on resized()
    // having placed that key; the lower bound of 0 covers a key not yet placed.
    const int infoWidth = std::max(0, randomKey.getX() - 20 - (d + 30));
    g.setColour(look::deckText);
    g.setFont(look.standardFont().withHeight(13.0f));
    g.drawFittedText(infoLine, infoX, top + 616, infoWidth, 40, juce::Justification::centredLeft, 2, 1.0f);
    juce::ignoreUnused(h);
}

juce::String ShapePanel::infoFor(double seconds, double pitchHz, bool normalisesSnippet)
{
    // Written as a negated comparison so that NaN also ends here; seconds < 0.02 would let it
    // through.
    if (!(seconds >= 0.02))
        return "Choose a snippet on the stage first: while this panel is open, the keys play it shaped.";

    juce::String line;
    // Exactly 20 s gets no such sentence, as nothing is left out then.
    if (seconds > 20.0)
        line << "The keys play the first " << 20 << " s of the snippet. ";
    // The pitch is written by the shaping job: anything but a positive finite number is no pitch.
    if (pitchHz > 0.0 && std::isfinite(pitchHz))
    {
        const int note = pitch::nearestNote(pitchHz);
        line << "The pitch is found before shaping: " << pitch::noteName(note) << " (" << juce::String(pitchHz, 1)
             << " Hz). ";
    }
    else
    {
        line << "No pitch was found in the snippet, so ROOT sets which key plays it at its own pitch. ";
    }
    line << (normalisesSnippet ? "NORM brings the shaped snippet's loudest peak to full level."
                               : "The shaped sound keeps the snippet's loudness.");
    return line;
}

void ShapePanel::seedRandomForTests(juce::int64 seed)
{
    shapeRandom().setSeed(seed);
}
} // namespace sw
