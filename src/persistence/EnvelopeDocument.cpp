#include "persistence/EnvelopeDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sw::envelope
{
namespace
{
    float clampedFloat(const juce::XmlElement& e, juce::StringRef name, double fallback, float low, float high)
    {
        const auto value = (float) finiteAttribute(e, name, fallback);
        return std::isfinite(value) ? std::clamp(value, low, high) : (float) fallback;
    }

    bool viaIsKnown(int via)
    {
        return via == mod::kViaNone || (via >= 0 && via < mod::kNumSources) || via == mod::kViaSmooth ||
               via == mod::kViaSlow;
    }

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
    const double value = e.getDoubleAttribute(name, fallback);
    return std::isfinite(value) ? value : fallback;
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
        if ((int) routes.size() == mod::kMaxRoutes)
            break;

        mod::Route r;
        r.source = e->getIntAttribute("source", -1);
        r.target = targetIndex(e->getStringAttribute("target"));
        if (r.source < 0 || r.source >= mod::kNumSources || r.target < 0)
            continue;
        if (std::any_of(routes.begin(), routes.end(),
                        [&](const mod::Route& o) { return o.source == r.source && o.target == r.target; }))
            continue;

        r.bipolar = e->getBoolAttribute("bipolar", false);
        r.muted = e->getBoolAttribute("muted", false);
        r.depth = clampedFloat(*e, "depth", 0.5, r.bipolar ? -1.0f : 0.0f, 1.0f);
        const int via = e->getIntAttribute("via", mod::kViaNone);
        r.via = viaIsKnown(via) ? via : mod::kViaNone;
        r.viaAmount = clampedFloat(*e, "viaAmount", 0.0, 0.0f, 1.0f);
        r.quant = std::clamp(e->getIntAttribute("quant", 0), 0, kMaxQuant);
        r.scale = std::clamp(e->getIntAttribute("scale", 0), 0, kMaxScale);
        r.scaleOct = std::clamp(e->getIntAttribute("scaleOct", 1), 1, mod::kMaxScaleOctaves);
        routes.push_back(r);
    }
    return routes;
}

juce::String savedStamp(int year, int month, int day, int hour, int minute, double seconds, int utcOffsetSeconds)
{
    auto text = juce::String::formatted("%04d-%02d-%02dT%02d:%02d:%06.03f", year, month, day, hour, minute, seconds);
    const int offsetMinutes = utcOffsetSeconds / 60;
    if (offsetMinutes == 0)
        return text + "Z";
    const int magnitude = std::abs(offsetMinutes);
    return text + juce::String::formatted("%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

juce::String savedStampNow()
{
    const auto now = juce::Time::getCurrentTime();
    return savedStamp(now.getYear(), now.getMonth() + 1, now.getDayOfMonth(), now.getHours(), now.getMinutes(),
                      now.getSeconds() + now.getMilliseconds() / 1000.0, now.getUTCOffsetSeconds());
}
} // namespace sw::envelope
