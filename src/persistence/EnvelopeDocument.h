#pragma once

#include "engine/ModRoutes.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

// The parts of the preset and project envelope that need no processor: names, the route list and the
// save stamp. The processor's buildEnvelope and adoptEnvelope put them together.
namespace sw::envelope
{
inline constexpr const char* kRootTag = "SorrelwickPreset";
inline constexpr const char* kVersionText = "0.3.65";
inline constexpr const char* kOlderRootTag = "Sorrelwick";
inline constexpr juce::uint32 kDefaultColour1 = 0xff7a2cff;
inline constexpr juce::uint32 kDefaultColour2 = 0xffff2bd6;
inline constexpr int kMaxStageView = 2;
inline constexpr int kMinProjectSpans = 2;
inline constexpr int kMaxProjectSpans = 8;
inline constexpr int kMaxQuant = 32;
inline constexpr int kMaxScale = 11;

// Any thread: the "Modulation" element for `routes`, one "Route" child each, in list order.
std::unique_ptr<juce::XmlElement> writeRoutes(const std::vector<sw::mod::Route>& routes);

// Any thread: the routes of a "Modulation" element (null gives none): bad sources and targets skipped,
// values clamped, a repeated source and target pair skipped, at most sw::mod::kMaxRoutes.
std::vector<sw::mod::Route> readRoutes(const juce::XmlElement* modulation);

// Any thread: a local time with its offset from UTC as "2026-03-04T05:06:07.089+01:00"; "Z" for a zero
// offset. The sign belongs to the whole offset, so half an hour behind UTC is "-00:30".
juce::String savedStamp(int year, int month, int day, int hour, int minute, double seconds, int utcOffsetSeconds);
// Any thread: the stamp of the current local time.
juce::String savedStampNow();

// Any thread: a decimal attribute that is a finite number, else `fallback`.
double finiteAttribute(const juce::XmlElement& e, juce::StringRef name, double fallback);

// Any thread: the value tree of a stored parameter element, as the framework's ValueTree::fromXml makes
// it, except that text nodes are skipped, a "base64:" property is decoded only when its size prefix
// fits its text (else it stays text under its full name), and each "value" property is read as a
// number here, clamped to the range of a float, so that the framework's decimal reader never sees it.
juce::ValueTree parameterTree(const juce::XmlElement& xml);
} // namespace sw::envelope
