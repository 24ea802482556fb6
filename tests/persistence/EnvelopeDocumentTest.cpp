/*
 * Tests how modulation routes travel between Route values and XML, and how the time stamp of a
 * saved document is written. Hand-made Route elements go through readOne, which wraps each in a
 * Modulation parent for readRoutes. A route with an unknown source or target is dropped whole,
 * while a bad number in a usable route is clamped or replaced by its default. Stamps are compared
 * as text and then parsed back to an instant.
 */
#include "persistence/EnvelopeDocument.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using sw::mod::Route;

// The edit runs last, so it can add attributes or overwrite the two set here.
juce::XmlElement routeElement(int source, const char* target, std::function<void(juce::XmlElement&)> edit = {})
{
    juce::XmlElement e("Route");
    e.setAttribute("source", source);
    e.setAttribute("target", target);
    if (edit)
        edit(e);
    return e;
}

std::vector<Route> readOne(const juce::XmlElement& route)
{
    juce::XmlElement modulation("Modulation");
    // The parent deletes its children, so it gets a heap copy and the caller's element is left
    // alone.
    modulation.addChildElement(new juce::XmlElement(route));
    return sw::envelope::readRoutes(&modulation);
}
} // namespace

TEST(EnvelopeRoutes, WrittenRoutesReadBackUnchanged)
{
    std::vector<Route> routes(2);
    routes[0] = {3, 12, -0.25f, true, true, 101, 0.5f, 4, 2, 3};
    routes[1] = {11, 29, 0.125f, false, false, 7, 0.0f, 0, 0, 1};
    const auto modulation = sw::envelope::writeRoutes(routes);
    // The target is stored by name, not by number. The depths and amounts are exact binary
    // fractions such as -0.25, so the checks below can use plain equality after the trip through
    // text.
    EXPECT_EQ(modulation->getChildElement(0)->getStringAttribute("target"), "cutoff");
    const auto back = sw::envelope::readRoutes(modulation.get());
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(back[i].source, routes[i].source);
        EXPECT_EQ(back[i].target, routes[i].target);
        EXPECT_EQ(back[i].depth, routes[i].depth);
        EXPECT_EQ(back[i].bipolar, routes[i].bipolar);
        EXPECT_EQ(back[i].muted, routes[i].muted);
        EXPECT_EQ(back[i].via, routes[i].via);
        EXPECT_EQ(back[i].viaAmount, routes[i].viaAmount);
        EXPECT_EQ(back[i].quant, routes[i].quant);
        EXPECT_EQ(back[i].scale, routes[i].scale);
        EXPECT_EQ(back[i].scaleOct, routes[i].scaleOct);
    }
}

TEST(EnvelopeRoutes, BadRoutesAreSkippedAndValuesClamped)
{
    struct Case
    {
        const char* name;
        juce::XmlElement route;
        bool kept;
        std::function<void(const Route&)> check;
    };
    // Source 11 passes in the test above, so 12 is the first number past the end. A bad via costs
    // only the via: 50 turns into -1, the default, and the route stays.
    const std::vector<Case> cases{
        {"wrong-case target", routeElement(1, "Cutoff"), false, {}},
        {"unknown target", routeElement(1, "gain"), false, {}},
        {"source 12", routeElement(12, "cutoff"), false, {}},
        {"no source", routeElement(-1, "cutoff"), false, {}},
        {"defaults", routeElement(2, "pan"), true,
         [](const Route& r)
         {
             EXPECT_EQ(r.target, 26);
             EXPECT_EQ(r.depth, 0.5f);
             EXPECT_EQ(r.via, -1);
             EXPECT_EQ(r.scaleOct, 1);
         }},
        {"via 50", routeElement(1, "pan", [](auto& e) { e.setAttribute("via", 50); }), true,
         [](const Route& r) { EXPECT_EQ(r.via, -1); }},
        {"via 100", routeElement(1, "pan", [](auto& e) { e.setAttribute("via", 100); }), true,
         [](const Route& r) { EXPECT_EQ(r.via, 100); }},
        {"scaleOct 9", routeElement(1, "pan", [](auto& e) { e.setAttribute("scaleOct", 9); }), true,
         [](const Route& r) { EXPECT_EQ(r.scaleOct, 4); }},
        {"quant 40, scale -3",
         routeElement(1, "pan",
                      [](auto& e)
                      {
                          e.setAttribute("quant", 40);
                          e.setAttribute("scale", -3);
                      }),
         true,
         [](const Route& r)
         {
             EXPECT_EQ(r.quant, 32);
             EXPECT_EQ(r.scale, 0);
         }},
        {"bipolar depth -2",
         routeElement(1, "pan",
                      [](auto& e)
                      {
                          // The lower limit depends on bipolar: -2 becomes -1 here but 0 in the
                          // unipolar case below. A depth that is not a finite float, such as nan
                          // or 1e300, is not clamped but gives the default 0.5.
                          e.setAttribute("depth", -2.0);
                          e.setAttribute("bipolar", 1);
                      }),
         true, [](const Route& r) { EXPECT_EQ(r.depth, -1.0f); }},
        {"unipolar depth -2", routeElement(1, "pan", [](auto& e) { e.setAttribute("depth", -2.0); }), true,
         [](const Route& r) { EXPECT_EQ(r.depth, 0.0f); }},
        {"depth nan", routeElement(1, "pan", [](auto& e) { e.setAttribute("depth", "nan"); }), true,
         [](const Route& r) { EXPECT_EQ(r.depth, 0.5f); }},
        {"depth 1e300", routeElement(1, "pan", [](auto& e) { e.setAttribute("depth", "1e300"); }), true,
         [](const Route& r) { EXPECT_EQ(r.depth, 0.5f); }},
        {"viaAmount inf", routeElement(1, "pan", [](auto& e) { e.setAttribute("viaAmount", "inf"); }), true,
         [](const Route& r) { EXPECT_EQ(r.viaAmount, 0.0f); }},
        {"viaAmount 3", routeElement(1, "pan", [](auto& e) { e.setAttribute("viaAmount", 3.0); }), true,
         [](const Route& r) { EXPECT_EQ(r.viaAmount, 1.0f); }},
    };
    for (const auto& c : cases)
    {
        const auto routes = readOne(c.route);
        // Stops the test on a wrong count, so that routes[0] below is there to be read.
        ASSERT_EQ(routes.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept && c.check)
            c.check(routes[0]);
    }
}

TEST(EnvelopeRoutes, DuplicatePairsAndRoutesBeyond64AreSkipped)
{
    juce::XmlElement modulation("Modulation");
    modulation.addChildElement(
        new juce::XmlElement(routeElement(0, "speed", [](auto& e) { e.setAttribute("depth", 0.25); })));
    modulation.addChildElement(
        new juce::XmlElement(routeElement(0, "speed", [](auto& e) { e.setAttribute("depth", 0.75); })));
    // These 70 pairs of source and target all differ: i = 0 to 11 joins sources 0 to 11 with
    // target 1, and i = 12 starts target 2. With the one speed route kept that makes 71, cut to
    // 64.
    for (int i = 0; i < 70; ++i)
        modulation.addChildElement(new juce::XmlElement(routeElement(i % 12, sw::mod::paramId[(size_t) (1 + i / 12)])));
    const auto routes = sw::envelope::readRoutes(&modulation);
    ASSERT_EQ(routes.size(), 64u);
    // The first of two equal pairs wins and the second takes no place: routes[1] is already the
    // first pair of the loop.
    EXPECT_EQ(routes[0].depth, 0.25f);
    EXPECT_EQ(routes[1].target, 1);
    EXPECT_TRUE(sw::envelope::readRoutes(nullptr).empty());
}

TEST(EnvelopeSaved, StampCarriesTheSignedOffset)
{
    struct Case
    {
        int offsetSeconds;
        const char* expected;
    };
    // For -1800 the hour part is 0, so the minus sign has to come from the whole offset and not
    // from the hours. 20700 is 5 x 3600 + 45 x 60.
    const std::vector<Case> cases{
        {0, "2026-03-04T05:06:07.089Z"},          {3600, "2026-03-04T05:06:07.089+01:00"},
        {-1800, "2026-03-04T05:06:07.089-00:30"}, {-12600, "2026-03-04T05:06:07.089-03:30"},
        {20700, "2026-03-04T05:06:07.089+05:45"},
    };
    for (const auto& c : cases)
    {
        const auto stamp = sw::envelope::savedStamp(2026, 3, 4, 5, 6, 7.089, c.offsetSeconds);
        EXPECT_EQ(stamp, c.expected);
        // The preset library reads it back to the same instant.
        const auto utc = juce::Time::fromISO8601(stamp).toMilliseconds();
        const auto local = juce::Time::fromISO8601("2026-03-04T05:06:07.089Z").toMilliseconds();
        // A clock one hour ahead shows 05:06 when UTC is 04:06, so the offset is subtracted.
        EXPECT_EQ(utc, local - (juce::int64) c.offsetSeconds * 1000) << c.expected;
    }
}
