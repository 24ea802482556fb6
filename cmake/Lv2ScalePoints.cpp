// Build step run on the LV2 bundle's dsp.ttl right after JUCE 7.0.5's helper writes it.
//
// That writer gives every scale point of a discrete parameter (switch, whole number, choice) in
// normalised units, while the parameter's lv2:minimum, lv2:maximum and lv2:default, and the values hosts
// send, are in the parameter's own units: a choice of four items is declared 0..3 with points at 0,
// 0.333333, 0.666667 and 1, so a host's generic control shows the last item's label at value 1, which
// plays the second item. This step rewrites each point as min + point x (max - min), rounded to a whole
// number (every parameter with scale points has whole steps), and leaves the rest of the description as
// the writer made it but for two more mends:
// - a whole number (scale points that are not a switch's, each labelled with its own value) gets
//   lv2:integer beside lv2:enumeration, so hosts offer whole values only;
// - the writer's author line `foaf:mbox <>` (the plug-in declares no mail address) is dropped: an empty
//   IRI is the description file itself, which hosts then show as the author's address.
//
// Usage: sw_lv2_scale_points <dsp.ttl>. The file is rewritten in place, once: a mended file carries
// kMarker on its first line and is left alone. Exit status 0 on success, 1 with a message otherwise.

#include "BundleFileRewrite.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string kMarker = "# Scale points are in each parameter's own units.";

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// The number `text` holds, or kUnknown.
double number(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value))
        return kUnknown;
    return value;
}

std::string wholeText(double value)
{
    std::ostringstream out;
    out << static_cast<long long>(std::llround(value));
    return out.str();
}

struct Failure
{
    std::string message;
};

// What the first pass learns of one subject (a parameter, the plug-in, ...).
struct Subject
{
    bool toggled = false;
    bool pointed = false;        // has scale points
    bool labelsAreValues = true; // every point labelled with its own whole value
};

// The mended text of `lines`; throws Failure on a point it cannot place.
std::vector<std::string> mend(const std::vector<std::string>& lines)
{
    static const std::regex subject(R"(^[^\s#@].*)");
    static const std::regex minimum(R"(\blv2:minimum\s+(\S+?)\s*(;|\.)?\s*$)");
    static const std::regex maximum(R"(\blv2:maximum\s+(\S+?)\s*(;|\.)?\s*$)");
    static const std::regex point(R"(^(\s*rdf:value\s+)(\S+?)(\s*;?\s*)$)");
    static const std::regex label(R"re(^\s*rdfs:label\s+"(.*)"\s*;?\s*$)re");
    static const std::regex properties(R"(^(\s*lv2:portProperty\s.*?)(\s*;\s*)$)");
    static const std::regex emptyMailbox(R"(^\s*foaf:mbox\s+<>\s*;?\s*$)");

    // First pass: each point placed in its parameter's units, and what each subject turns out to be.
    std::vector<Subject> subjects(1); // [0]: the lines before the first subject
    std::vector<std::string> placed(lines.size());
    std::vector<bool> isPoint(lines.size(), false);
    double lo = kUnknown, hi = kUnknown;
    std::string current, lastLabel;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        std::smatch m;
        if (std::regex_match(line, subject))
        {
            subjects.emplace_back();
            current = line;
            lo = kUnknown;
            hi = kUnknown;
        }
        else if (std::regex_search(line, m, minimum))
            lo = number(m[1].str());
        else if (std::regex_search(line, m, maximum))
            hi = number(m[1].str());
        else if (std::regex_match(line, m, label))
            lastLabel = m[1].str();
        else if (std::regex_match(line, m, point))
        {
            const auto at = number(m[2].str());
            const auto where = "line " + std::to_string(i + 1) + " (" + current + ")";
            if (std::isnan(at) || std::isnan(lo) || std::isnan(hi))
                throw Failure{"a scale point without a numeric value, minimum and maximum at " + where};
            if (at < 0.0 || at > 1.0)
                throw Failure{"a scale point outside 0..1 at " + where + ": not the writer's normalised form"};
            const double plain = lo + at * (hi - lo);
            if (std::abs(plain - std::round(plain)) > 1e-3)
                throw Failure{"a scale point between whole steps at " + where};
            placed[i] = m[1].str() + wholeText(plain) + m[3].str();
            isPoint[i] = true;
            auto& owner = subjects.back();
            owner.pointed = true;
            owner.labelsAreValues = owner.labelsAreValues && lastLabel == wholeText(plain);
        }
        if (line.find("lv2:toggled") != std::string::npos)
            subjects.back().toggled = true;
    }

    // Second pass: the text with the points placed and the whole numbers and the author mended.
    std::vector<std::string> out{kMarker};
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        std::smatch m;
        if (std::regex_match(line, subject))
            ++at;
        const auto& owner = subjects[at];
        if (isPoint[i])
            out.push_back(placed[i]);
        else if (std::regex_match(line, emptyMailbox))
            continue;
        else if (owner.pointed && !owner.toggled && owner.labelsAreValues && std::regex_match(line, m, properties) &&
                 line.find("lv2:integer") == std::string::npos)
            out.push_back(m[1].str() + " , lv2:integer" + m[2].str());
        else
            out.push_back(line);
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: sw_lv2_scale_points <dsp.ttl>\n";
        return 1;
    }
    const std::string path = argv[1];
    const auto text = sw_bundle::readWholeFile(path, "sw_lv2_scale_points");
    if (!text)
        return 1;
    std::vector<std::string> lines;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (!lines.empty() && lines.front() == kMarker)
        return 0;

    std::vector<std::string> mended;
    try
    {
        mended = mend(lines);
    }
    catch (const Failure& failure)
    {
        std::cerr << "sw_lv2_scale_points: " << path << ": " << failure.message << "\n";
        return 1;
    }

    std::string out;
    for (const auto& line : mended)
        out += line + '\n';
    return sw_bundle::replaceFile(path, out, "sw_lv2_scale_points") ? 0 : 1;
}
