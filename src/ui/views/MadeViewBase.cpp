/*
 * Holds the shared state of the sound pictures and turns it into gains, positions and repaint
 * requests. The setters store new values and mark the cached background dirty when it depends on
 * them, while setVoices() only compares and copies keys. A derived paint starts with beginPaint(),
 * which chooses the method and calls renderBackground() when the cache is stale. The gain
 * functions build on envelopeAt(), which swaps a missing or non-finite envelope value for a
 * fallback.
 */
#include "ui/views/MadeViewBase.h"

#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"
#include "ui/views/ViewText.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    inline float finiteOr(float v, float fallback) noexcept
    {
        return std::isfinite(v) ? v : fallback;
    }

    // A scaled time or position to an index in [0, last], clamped in double before the conversion so
    // that a zero frame length or a NaN never reaches it.
    inline int clampedIndex(double v, int last) noexcept
    {
        // Written as a negation so that a NaN, which fails every comparison, also ends at 0.
        // Infinity goes to the last index below.
        if (!(v > 0.0))
            return 0;
        if (v >= double(last))
            return std::max(last, 0);
        return (int) v;
    }
} // namespace

MadeViewBase::MadeViewBase(WickLook& look) : wickLook(look) {}

MadeViewBase::~MadeViewBase() = default;

// ---- setters -------------------------------------------------------------------------------------------

void MadeViewBase::setSound(std::shared_ptr<const LoopSet> newSound)
{
    // Compares pointers, not contents, so handing over the same object again costs no render.
    if (newSound == sound)
        return;
    sound = std::move(newSound);
    backgroundDirty = true;
    repaint();
}

void MadeViewBase::setMethod(int newMethod)
{
    if (newMethod == method)
        return;
    method = newMethod;
    backgroundDirty = true;
    repaint();
}

void MadeViewBase::setLevels(float onset, float steady)
{
    bool changed = false;
    // The difference is taken from the last accepted value, so slow drift still gets through: from
    // 1.0, a level of 1.004 is ignored and 1.006 is taken.
    if (std::isfinite(onset) && std::abs(onset - onsetLevel) >= 0.005f)
    {
        onsetLevel = onset;
        changed = true;
    }
    if (std::isfinite(steady) && std::abs(steady - steadyLevel) >= 0.005f)
    {
        steadyLevel = steady;
        changed = true;
    }
    if (changed)
    {
        backgroundDirty = true;
        repaint();
    }
}

void MadeViewBase::setVoices(const VoiceSnapshot& snapshot)
{
    bool soundedBefore = false, soundsAfter = false;
    for (int i = 0; i < kNumKeys; ++i)
    {
        const auto& now = snapshot.keys[(size_t) i];
        const auto& before = keys[(size_t) i];
        soundedBefore = soundedBefore || before.state != 0;
        soundsAfter = soundsAfter || now.state != 0;
        // The margin of 0.05 s ignores small backward steps in age: from 2.0 to 1.97 is no press,
        // from 2.0 to 0.01 is one. This has to run before the keys are copied below, while the old
        // state is still there.
        if (now.state == 1 && (before.state == 0 || now.ageSeconds + 0.05f < before.ageSeconds))
            notePressed(now);
    }
    keys = snapshot.keys;
    // The state before counts too, so the view paints once more after the last key stops and
    // clears it away.
    if (soundedBefore || soundsAfter || stillMoving())
        repaint();
}

void MadeViewBase::setEmptyText(const juce::String& text)
{
    emptyText = text;
    repaint();
}

void MadeViewBase::invalidateBackground()
{
    backgroundDirty = true;
    repaint();
}

void MadeViewBase::resized()
{
    backgroundDirty = true;
}

// ---- shared reading of the sound -----------------------------------------------------------------------

const MethodLoops* MadeViewBase::shownMethod() const noexcept
{
    if (sound == nullptr || method < 0 || method >= made::kNumMethods)
        return nullptr;
    const auto& m = sound->methods[(size_t) method];
    return m.available && !m.layers.empty() ? &m : nullptr;
}

bool MadeViewBase::usableOnset() const noexcept
{
    return sound != nullptr && sound->onset.available && sound->onset.numFrames >= 2;
}

int MadeViewBase::bandCount() const noexcept
{
    const auto* m = shownMethod();
    return m != nullptr ? (int) m->layers.size() : 0;
}

bool MadeViewBase::backgroundNeeded() const noexcept
{
    const int W = getWidth(), H = getHeight();
    if (!background.isValid())
        return !(W == 0 && H == 0);
    // The minimum of 1 matches the image size a render creates; without it a view with one side at
    // 0 would render in each paint.
    return backgroundDirty || background.getWidth() != std::max(W, 1) || background.getHeight() != std::max(H, 1) ||
           backgroundAccents[0] != wickLook.accent1.getARGB() || backgroundAccents[1] != wickLook.accent2.getARGB();
}

const MethodLoops* MadeViewBase::beginPaint(juce::Graphics& g)
{
    const auto* m = shownMethod();
    if (m == nullptr)
        drawEmpty(g);
    else if (backgroundNeeded())
        renderBackground(*m);
    return m;
}

void MadeViewBase::noteBackgroundAccents() noexcept
{
    backgroundAccents[0] = wickLook.accent1.getARGB();
    backgroundAccents[1] = wickLook.accent2.getARGB();
}

int MadeViewBase::leadKey() const noexcept
{
    int lead = -1;
    for (int i = 0; i < kNumKeys; ++i)
    {
        const auto& k = keys[(size_t) i];
        if (!keySounds(k))
            continue;
        if (lead < 0)
        {
            lead = i;
            continue;
        }
        const auto& cur = keys[(size_t) lead];
        if (k.ageSeconds < cur.ageSeconds || (k.state == 1 && cur.state != 1))
            lead = i;
    }
    return lead;
}

juce::Colour MadeViewBase::bandColour(int k, int n) const
{
    const float t = n > 1 ? juce::jlimit(0.0f, 1.0f, float(k) / float(n - 1)) : 0.5f;
    return wickLook.accent1.interpolatedWith(wickLook.accent2, t);
}

juce::String MadeViewBase::number(double v)
{
    const double a = std::abs(v);
    return viewtext::fixed(v, a < 0.1 ? 3 : (a < 10.0 ? 2 : 1));
}

float MadeViewBase::envelopeAt(const MethodLoops& m, int frame, int band, float fallback) noexcept
{
    const size_t B = m.layers.size();
    if (frame < 0 || band < 0 || size_t(band) >= B)
        return fallback;
    // Values are stored frame by frame with all bands together: with 8 bands, frame 3 and band 2
    // is index 26. Negative arguments were refused above, before the casts could wrap them.
    const size_t index = size_t(frame) * B + size_t(band);
    if (index >= m.envelope.size())
        return fallback;
    return finiteOr(m.envelope[index], fallback);
}

float MadeViewBase::cycleGain(const MethodLoops& m, int b, double position) const noexcept
{
    const int frames = m.numFrames;
    const size_t B = m.layers.size();
    // Without movement, or with an envelope too short for all its frames, the gain is the plain
    // level.
    if (frames < 2 || b < 0 || size_t(b) >= B || m.envelope.size() < size_t(frames) * B)
        return steadyLevel;
    if (!std::isfinite(position))
        position = 0.0;
    const double p = double(frames) * position;
    const int f0 = clampedIndex(p, frames - 1);
    const int f1 = (f0 + 1) % frames;
    const float e0 = envelopeAt(m, f0, b, 1.0f), e1 = envelopeAt(m, f1, b, 1.0f);
    // Position 1 wraps cleanly: with 4 frames p is 4 and f0 is held at 3, so the weight is 1 and
    // the result is frame 0.
    return steadyLevel * (e0 + (e1 - e0) * float(p - f0));
}

// Needs a sound, as it reads the onset without a null check; liveGain() makes sure through
// usableOnset().
float MadeViewBase::onsetGain(const MethodLoops& m, int b, int f) const noexcept
{
    const auto& onset = sound->onset;
    const int frames = onset.numFrames;
    // The loop's first frame, when the envelope holds one whole frame.
    const float g = m.envelope.size() >= m.layers.size() ? envelopeAt(m, 0, b, 1.0f) : 1.0f;
    const size_t onsetBands = onset.layers.size();
    float value;
    if (b >= 0 && size_t(b) < onsetBands)
    {
        const int taper = onset.taperFrames;
        const double t = double(f - (frames - taper)) / double(std::max(taper, 1));
        // A raised cosine moves from the onset's gain to the loop's over the last taper frames.
        // With 100 frames and a taper of 20, frame 80 is all onset and frame 90 is half of each,
        // so gains of 2 and 1 give 1.5.
        const double r = t <= 0.0 ? 0.0 : (t >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * t));
        const size_t index = size_t(std::max(f, 0)) * onsetBands + size_t(b);
        const float shape = index < onset.shape.size() ? finiteOr(onset.shape[index], 1.0f) : 1.0f;
        value = float(r * steadyLevel * g + (1.0 - r) * onsetLevel * shape);
    }
    else
        value = g * steadyLevel;
    return std::max(value, 1.0e-4f);
}

float MadeViewBase::liveGain(const Key& q, const MethodLoops& m, int band) const noexcept
{
    // A negative onset time puts the key in the loop. Without a usable onset the loop gain applies
    // whatever that time is.
    if (usableOnset() && q.onsetSeconds >= 0.0f)
    {
        const auto& onset = sound->onset;
        const int f = clampedIndex(double(q.onsetSeconds) / onset.frameSeconds, onset.numFrames - 1);
        return onsetGain(m, band, f);
    }
    return cycleGain(m, band, q.cyclePhase);
}

float MadeViewBase::loopCycles(const Key& q, const MethodLoops& m) const noexcept
{
    // Taking the count modulo 2 keeps the float small and its fraction exact enough: 7 cycles at
    // phase 0.25 give 1.25.
    if (m.numFrames >= 2)
        return float(std::fmod(double(q.cycles), 2.0)) + finiteOr(q.cyclePhase, 0.0f);
    // A still sound has no cycle, so the loop's own length stands in for one: 5 s into a 2 s loop
    // is 2.5 lengths, which gives 0.5. An unset sample rate counts as a loop of 1 s.
    const double seconds = m.sampleRate > 0.0 ? double(m.length) / m.sampleRate : 1.0;
    const double u = std::fmod(double(finiteOr(q.loopSeconds, 0.0f)) / std::max(seconds, 0.001), 2.0);
    return std::isfinite(u) ? float(u) : 0.0f;
}

void MadeViewBase::drawEmpty(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    auto font = wickLook.standardFont();
    font.setHeight(16.0f);
    g.setColour(look::stageDim);
    g.setFont(font);
    g.drawFittedText(emptyText, 40, 40, std::max(W - 80, 0), std::max(H - 80, 0), juce::Justification::centred, 3);
}
} // namespace sw
