/*
 * Turns modulation routes into XML and back, rebuilds value trees from stored parameter elements
 * and formats the time of a save. Writing copies route values as they are; the checks are made on
 * reading, where a route without a usable source and target is dropped and its other values fall
 * back to a default or are clamped. Numbers pass through xmlvalues, and finiteAttribute is the
 * shared step that replaces missing or non-finite decimals. No function here keeps state that
 * changes between calls.
 */
#include "persistence/EnvelopeDocument.h"

#include "persistence/XmlValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace sw::envelope
{
namespace
{
    float clampedFloat(const juce::XmlElement& e, juce::StringRef name, double fallback, float low, float high)
    {
        // The check comes after narrowing because a double such as 1e300 is finite but becomes
        // infinite as a float. The fallback is returned without clamping, so callers pass one
        // within their range.
        const auto value = (float) finiteAttribute(e, name, fallback);
        return std::isfinite(value) ? std::clamp(value, low, high) : (float) fallback;
    }

    // The special via values are tested by name besides the source range, so a new one must be
    // added here or readRoutes turns it into kViaNone.
    bool viaIsKnown(int via)
    {
        return via == mod::kViaNone || (via >= 0 && via < mod::kNumSources) || via == mod::kViaSmooth ||
               via == mod::kViaSlow;
    }

    // Finds a target by its parameter id, the form writeRoutes stores, so saved routes don't
    // depend on the order of the targets. An unknown id gives -1, which readRoutes rejects.
    int targetIndex(const juce::String& id)
    {
        for (int t = 0; t < mod::kNumTargets; ++t)
            if (id == mod::paramId[(size_t) t])
                return t;
        return -1;
    }
} // namespace

double finiteAttribute(const juce::XmlElement& e, juce::StringRef name, double fallback)
{
    if (!e.hasAttribute(name))
        return fallback;
    const double value = xmlvalues::parseDouble(e.getStringAttribute(name));
    return std::isfinite(value) ? value : fallback;
}

juce::ValueTree parameterTree(const juce::XmlElement& xml)
{
    static const juce::String kBinaryPrefix("base64:");
    constexpr double kFloatMax = std::numeric_limits<float>::max();

    juce::ValueTree tree(xml.getTagName());
    for (int a = 0; a < xml.getNumAttributes(); ++a)
    {
        const auto name = xml.getAttributeName(a);
        const auto& text = xml.getAttributeValue(a);
        juce::MemoryBlock binary;
        // A decoded property loses the prefix: "base64:data" is stored as "data". When decoding
        // fails, the name can't equal "value", so the text goes to the last branch under its full
        // name.
        if (name.startsWith(kBinaryPrefix) && xmlvalues::decodeBase64(text, binary))
            tree.setProperty(name.substring(kBinaryPrefix.length()), std::move(binary), nullptr);
        else if (name == "value")
        {
            // Infinities and NaN pass as they are; a finite value stays one once narrowed to float.
            const double value = xmlvalues::parseDouble(text);
            // Clamping as a double comes first: 1e300 becomes the largest float instead of
            // infinity when a reader narrows it.
            tree.setProperty(name, std::isfinite(value) ? std::clamp(value, -kFloatMax, kFloatMax) : value, nullptr);
        }
        else
            tree.setProperty(name, text, nullptr);
    }
    // Each child element becomes a subtree by recursion, in document order.
    for (auto* child : xml.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild(parameterTree(*child), nullptr);
    return tree;
}

std::unique_ptr<juce::XmlElement> writeRoutes(const std::vector<mod::Route>& routes)
{
    auto modulation = std::make_unique<juce::XmlElement>("Modulation");
    for (const auto& r : routes)
    {
        auto* e = modulation->createNewChildElement("Route");
        e->setAttribute("source", (int) r.source);
        e->setAttribute("target", r.target >= 0 && r.target < mod::kNumTargets
                                      ? juce::String(mod::paramId[(size_t) r.target])
                                      : juce::String());
        e->setAttribute("depth", (double) r.depth);
        e->setAttribute("bipolar", r.bipolar ? 1 : 0);
        e->setAttribute("muted", r.muted ? 1 : 0);
        e->setAttribute("via", (int) r.via);
        e->setAttribute("viaAmount", (double) r.viaAmount);
        e->setAttribute("quant", (int) r.quant);
        e->setAttribute("scale", (int) r.scale);
        e->setAttribute("scaleOct", (int) r.scaleOct);
    }
    return modulation;
}

std::vector<mod::Route> readRoutes(const juce::XmlElement* modulation)
{
    std::vector<mod::Route> routes;
    if (modulation == nullptr)
        return routes;

    for (auto* e : modulation->getChildWithTagNameIterator("Route"))
    {
        // Only accepted routes count towards the limit, so skipped entries use up no room.
        if ((int) routes.size() == mod::kMaxRoutes)
            break;

        mod::Route r;
        // A missing source reads as -1 and fails the range check below.
        r.source = xmlvalues::intAttribute(*e, "source", -1);
        r.target = targetIndex(e->getStringAttribute("target"));
        if (r.source < 0 || r.source >= mod::kNumSources || r.target < 0)
            continue;
        // The first route of a source and target pair wins; later ones are dropped whatever their
        // depth.
        if (std::any_of(routes.begin(), routes.end(),
                        [&](const mod::Route& o) { return o.source == r.source && o.target == r.target; }))
            continue;

        r.bipolar = e->getBoolAttribute("bipolar", false);
        r.muted = e->getBoolAttribute("muted", false);
        // Bipolar is read first because it sets the lower limit: a depth of -0.4 stays for a
        // bipolar route and becomes 0 for any other.
        r.depth = clampedFloat(*e, "depth", 0.5, r.bipolar ? -1.0f : 0.0f, 1.0f);
        const int via = xmlvalues::intAttribute(*e, "via", mod::kViaNone);
        // An unknown via becomes none instead of being clamped, since the nearest valid number
        // would select an unrelated via.
        r.via = viaIsKnown(via) ? via : mod::kViaNone;
        r.viaAmount = clampedFloat(*e, "viaAmount", 0.0, 0.0f, 1.0f);
        r.quant = std::clamp(xmlvalues::intAttribute(*e, "quant", 0), 0, kMaxQuant);
        r.scale = std::clamp(xmlvalues::intAttribute(*e, "scale", 0), 0, kMaxScale);
        r.scaleOct = std::clamp(xmlvalues::intAttribute(*e, "scaleOct", 1), 1, mod::kMaxScaleOctaves);
        routes.push_back(r);
    }
    return routes;
}

juce::String savedStamp(int year, int month, int day, int hour, int minute, double seconds, int utcOffsetSeconds)
{
    // The seconds field is six characters wide with its point and three decimals, so 7.089 prints
    // as 07.089.
    auto text = juce::String::formatted("%04d-%02d-%02dT%02d:%02d:%06.03f", year, month, day, hour, minute, seconds);
    // Division truncates towards zero, so spare seconds are dropped and an offset of less than a
    // minute either way ends in "Z".
    const int offsetMinutes = utcOffsetSeconds / 60;
    if (offsetMinutes == 0)
        return text + "Z";
    // The sign is taken from the whole offset and the split uses the magnitude: -5400 seconds is
    // -90 minutes, written -01:30. Splitting -30 directly would give 0 hours and lose the sign
    // there.
    const int magnitude = std::abs(offsetMinutes);
    return text + juce::String::formatted("%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

juce::String savedStampNow()
{
    // One reading of the clock supplies all the fields, so they can't straddle a second or a
    // midnight. getMonth counts from 0, hence the + 1 below.
    const auto now = juce::Time::getCurrentTime();
    return savedStamp(now.getYear(), now.getMonth() + 1, now.getDayOfMonth(), now.getHours(), now.getMinutes(),
                      now.getSeconds() + now.getMilliseconds() / 1000.0, now.getUTCOffsetSeconds());
}
} // namespace sw::envelope
