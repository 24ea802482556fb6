#pragma once

// The inputs the fuzz targets start from (seeds) and must always survive (regressions: every hostile
// file found so far), built in code so that no binary fixture is kept. The unit tests assert what each
// reader makes of the regressions; the fuzz targets run all of them on every build, and write them out
// as the fuzzer's starting corpus.

#include "persistence/ArchiveFixtures.h"
#include "persistence/PresetFile.h"
#include "persistence/SoundArchive.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sw::fuzzinputs
{
struct Input
{
    std::string name;
    std::string bytes;
};

// F1: invalid UTF-8 right before the end: the decoder steps over the terminating NUL.
inline std::string truncatedSequence()
{
    return "<o\xca";
}
// F2: an unterminated hexadecimal character reference at the end.
inline std::string unterminatedReference()
{
    return "<a>&#x";
}
// F3: the overlong encoding C0 BC of '<', nesting 20,000 elements past a byte-counting depth guard.
inline std::string overlongNesting()
{
    std::string s;
    for (int i = 0; i < 20000; ++i)
        s += "\xc0\xbc"
             "a>";
    return s;
}
// F4: a document type entity that refers to itself.
inline std::string selfReferringEntity()
{
    return "<!DOCTYPE r [<!ENTITY a \"x&a;\">]><SorrelwickPreset name=\"&a;\"/>";
}
// F5: a processing instruction followed by text.
inline std::string instructionThenText()
{
    return "<SorrelwickPreset><?p?>x</SorrelwickPreset>";
}
// F6: a text node before a child that has children (the single-line writer then writes a null string).
inline std::string textBeforeNestedChild()
{
    return "<a>x<b><c/></b></a>";
}
// F10: an exponent beyond every integer type, in a route's depth and in a parameter's value.
inline std::string hugeExponents()
{
    return "<SorrelwickPreset name=\"e\"><SorrelwickParams><PARAM id=\"cutoff\" value=\"1e99999999999\"/>"
           "<PARAM id=\"resonance\" value=\"-1e-99999999999\"/></SorrelwickParams><Modulation>"
           "<Route source=\"1\" target=\"cutoff\" depth=\"1e99999999999\" quant=\"99999999999999999999\"/>"
           "</Modulation></SorrelwickPreset>";
}
// A parameter tree whose binary property claims two gigabytes.
inline std::string hugeBinaryProperty()
{
    return "<SorrelwickPreset><SorrelwickParams base64:blob=\"2000000000.AAAA\"><PARAM id=\"cutoff\" "
           "base64:value=\"-7239.\"/></SorrelwickParams></SorrelwickPreset>";
}

// X1: an attribute value of 100,000 references: the parser grows the value one reference at a time,
// copying it whole each time (4 s for 600 KB).
inline std::string referencesInValue()
{
    std::string s = "<SorrelwickPreset name=\"";
    for (int i = 0; i < 100000; ++i)
        s += "x&amp;";
    return s + "\"/>";
}
// X1: the highest character, referenced 62,500 times in one value (9 s for 625 KB).
inline std::string characterReferences()
{
    std::string s = "<SorrelwickPreset name=\"";
    for (int i = 0; i < 62500; ++i)
        s += "&#x10FFFF;";
    return s + "\"/>";
}
// X2: 20,000 distinct attribute names, each inserted into the framework's sorted pool of names (the
// 200,000 names of a 2.1 MB preset took 25 s).
inline std::string manyAttributeNames()
{
    std::string s = "<SorrelwickPreset";
    for (int i = 0; i < 20000; ++i)
        s += " a" + std::to_string(i) + "=\"\"";
    return s + "/>";
}

// Every hostile XML text above, as (name, text).
inline std::vector<Input> hostileXml()
{
    return {{"f1-truncated-sequence", truncatedSequence()},
            {"f2-unterminated-reference", unterminatedReference()},
            {"f3-overlong-nesting", overlongNesting()},
            {"f4-self-referring-entity", selfReferringEntity()},
            {"f5-instruction-then-text", instructionThenText()},
            {"f6-text-before-nested-child", textBeforeNestedChild()},
            {"f10-huge-exponents", hugeExponents()},
            {"huge-binary-property", hugeBinaryProperty()},
            {"x1-references-in-value", referencesInValue()},
            {"x1-character-references", characterReferences()},
            {"x2-attribute-names", manyAttributeNames()}};
}

// Equal maps of equal blocks (the framework's block comparison hands memcmp null for empty blocks).
inline bool sameBlobs(const BlobMap& a, const BlobMap& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y)
                      {
                          return x.first == y.first && x.second.getSize() == y.second.getSize() &&
                                 (x.second.isEmpty() ||
                                  std::memcmp(x.second.getData(), y.second.getData(), x.second.getSize()) == 0);
                      });
}

inline void appendInt32(std::string& s, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((std::uint32_t) v >> (8 * i)));
}

inline void appendInt64(std::string& s, std::int64_t v)
{
    for (int i = 0; i < 8; ++i)
        s.push_back(char((std::uint64_t) v >> (8 * i)));
}

// A container around `xml` and raw records of (key bytes, data).
inline std::string container(const std::string& xml,
                             const std::vector<std::pair<std::string, std::string>>& records = {})
{
    std::string s("SWPRESET\n\n");
    appendInt32(s, 1);
    appendInt32(s, (std::int32_t) xml.size());
    s += xml;
    for (const auto& [key, data] : records)
    {
        s += "BLOB";
        appendInt32(s, (std::int32_t) key.size());
        s += key;
        appendInt64(s, (std::int64_t) data.size());
        s += data;
    }
    return s;
}

// The framework's older binary state form around `xml`.
inline std::string olderState(const std::string& xml)
{
    std::string s("VC2!");
    appendInt32(s, (std::int32_t) xml.size() + 1);
    s += xml;
    s.push_back('\0');
    return s;
}

// An older "MadeFrom" state: `samples` of a ramp per channel, or the given encoded text.
inline std::string olderMadeFrom(int channels, int samples, const juce::String& encoded = {})
{
    juce::XmlElement root("Sorrelwick");
    root.setAttribute("stageView", 1);
    auto* e = root.createNewChildElement("MadeFrom");
    e->setAttribute("channels", channels);
    e->setAttribute("samples", samples);
    e->setAttribute("rate", 44100.0);
    if (encoded.isNotEmpty())
        e->addTextElement(encoded);
    else
    {
        juce::MemoryOutputStream zipped;
        {
            juce::GZIPCompressorOutputStream zip(zipped, 9, 0);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < samples; ++i)
                {
                    const float v = 0.001f * (float) (i % 200) - 0.1f;
                    zip.write(&v, sizeof(v));
                }
        }
        e->addTextElement(zipped.getMemoryBlock().toBase64Encoding());
    }
    return olderState(root.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()).toStdString());
}

// A project envelope with parameters, routes, snippets and a small stored sound, and its blobs.
inline juce::XmlElement projectEnvelope(BlobMap& blobs)
{
    juce::XmlElement root("SorrelwickPreset");
    root.setAttribute("version", "0.3.65");
    root.setAttribute("kind", "project");
    root.setAttribute("name", juce::String::fromUTF8("Gr\xc3\xbcn & <blue> \"pad\""));
    root.setAttribute("tags", "pad,warm");
    auto* params = root.createNewChildElement("SorrelwickParams");
    params->setAttribute("shapeOrder", "0,1,2");
    for (const auto& [id, value] : {std::pair{"cutoff", "1234.5"}, {"resonance", "0.25"}, {"keyTrack", "1"}})
    {
        auto* p = params->createNewChildElement("PARAM");
        p->setAttribute("id", id);
        p->setAttribute("value", value);
    }
    auto* route = root.createNewChildElement("Modulation")->createNewChildElement("Route");
    route->setAttribute("source", 3);
    route->setAttribute("target", "cutoff");
    route->setAttribute("depth", -0.5);
    route->setAttribute("bipolar", 1);
    auto* project = root.createNewChildElement("Project");
    project->setAttribute("colour1", "FF112233");
    project->setAttribute("stageView", 2);
    project->setAttribute("snippetStart", 0.5);
    project->setAttribute("snippetEnd", 1.25);
    auto* snippets = project->createNewChildElement("Snippets");
    snippets->setAttribute("order", "1,0");
    for (const double start : {0.5, 2.0})
    {
        auto* span = snippets->createNewChildElement("Span");
        span->setAttribute("start", start);
        span->setAttribute("end", start + 0.75);
    }
    testing::RecipeSound shape;
    shape.length = 256;
    shape.frames = 2;
    shape.phasePair = true;
    soundarchive::store(*testing::makeRecipeSound(shape), root, blobs);
    root.getChildByName("Sound")->setAttribute("sourceBpm", 120.0);
    return root;
}

inline std::string oneLine(const juce::XmlElement& xml)
{
    return xml.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()).toStdString();
}

inline std::string projectContainer()
{
    BlobMap blobs;
    const auto root = projectEnvelope(blobs);
    juce::MemoryOutputStream out;
    presetfile::write(out, root, blobs);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// The replayed form of the repeated records: big enough that a reader which pays records x spectrum
// bytes again takes seconds, small enough to keep the written corpus small.
inline constexpr int kRepeatedRecords = 1000;
inline constexpr int kRepeatedLength = 32768; // 256 KiB of spectra

// A project whose stored sound repeats method 0's record `records` times over its spectra of a loop of
// `length` samples (the other methods unavailable): each record used to copy and check every spectrum
// again, a cost of records x spectrum bytes (4,000 records over 1 MiB took 25 s).
inline std::string repeatedMethods(int records, int length)
{
    testing::RecipeSound shape;
    shape.length = length;
    shape.onset = false;
    auto set = testing::makeRecipeSound(shape);
    for (int m = 1; m < made::kNumMethods; ++m)
        set->methods[(size_t) m] = MethodLoops{};
    juce::XmlElement root("SorrelwickPreset");
    root.setAttribute("kind", "project");
    BlobMap blobs;
    soundarchive::store(*set, root, blobs);
    auto* sound = root.getChildByName("Sound");
    const juce::XmlElement first(*sound->getChildByName("Method"));
    for (int i = 1; i < records; ++i)
        sound->addChildElement(new juce::XmlElement(first));
    juce::MemoryOutputStream out;
    presetfile::write(out, root, blobs);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// The replayed form of the unnamed blobs: enough that carrying them into every save shows.
inline constexpr int kUnnamedBlobs = 10000;

// A project whose sound is followed by `count` empty blobs that no record names (a million of them made
// every later save 24 MB instead of 24 KB).
inline std::string unnamedBlobs(int count)
{
    BlobMap blobs;
    const auto root = projectEnvelope(blobs);
    for (int i = 0; i < count; ++i)
        blobs["u" + juce::String(i)] = juce::MemoryBlock();
    juce::MemoryOutputStream out;
    presetfile::write(out, root, blobs);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// Per reader: the container (preset file and sound archive), the envelope text, the host state, and
// the stem model's metadata (one "key=value" line per entry).
inline std::vector<Input> containerInputs()
{
    std::vector<Input> inputs{{"seed-project", projectContainer()},
                              {"seed-plain", container("<SorrelwickPreset name=\"x\"><Modulation/></SorrelwickPreset>",
                                                       {{"k", "data"}, {"m0.gain", std::string(8, '\0')}})}};
    for (const auto& [name, xml] : hostileXml())
        inputs.push_back({name, container(xml)});
    inputs.push_back({"f8-nul-key", container("<SorrelwickPreset/>", {{std::string(1, '\0'), "lost"}})});
    inputs.push_back({"repeated-key", container("<SorrelwickPreset/>", {{"k", "one"}, {"k", "two"}})});
    // A sound start tag before a damaged body, and a sound document before a cut record: the list's quick
    // read of the root used to take both.
    inputs.push_back({"damaged-body", container("<SorrelwickPreset name=\"x\"><a></b></SorrelwickPreset>")});
    inputs.push_back({"cut-record", container("<SorrelwickPreset name=\"x\"/>") + "BLOB"});
    inputs.push_back({"repeated-method", repeatedMethods(kRepeatedRecords, kRepeatedLength)});
    return inputs;
}

inline std::vector<Input> envelopeInputs()
{
    BlobMap blobs;
    std::vector<Input> inputs{{"seed-project", oneLine(projectEnvelope(blobs))}};
    for (const auto& input : hostileXml())
        inputs.push_back(input);
    return inputs;
}

inline std::vector<Input> stateInputs()
{
    std::vector<Input> inputs{{"seed-project", projectContainer()},
                              {"seed-older", olderMadeFrom(1, 64)},
                              {"seed-older-plain", olderState("<Sorrelwick colour1=\"FF00FF00\" stage3D=\"1\"/>")}};
    for (const auto& [name, xml] : hostileXml())
    {
        inputs.push_back({name, container(xml)});
        inputs.push_back({"older-" + name, olderState(xml)});
    }
    inputs.push_back({"f7-negative-size", olderMadeFrom(1, 64, "-7239.")});
    inputs.push_back({"f7-two-gigabytes", olderMadeFrom(1, 64, "2000000000.")});
    inputs.push_back({"f8-nul-key", container("<SorrelwickPreset/>", {{std::string(1, '\0'), "lost"}})});
    inputs.push_back({"repeated-method", repeatedMethods(kRepeatedRecords, kRepeatedLength)});
    inputs.push_back({"unnamed-blobs", unnamedBlobs(kUnnamedBlobs)});
    return inputs;
}

inline std::vector<Input> stemModelInputs()
{
    return {{"seed-small", "sorrelwick.format=stem-mask-v1\nsorrelwick.name=Small\nsorrelwick.stems=vocals, drums\n"
                           "sorrelwick.sample_rate=8000\nsorrelwick.chunk_samples=4096\nsorrelwick.n_fft=512\n"
                           "sorrelwick.hop=128\nsorrelwick.channels=2\nsorrelwick.overlap=2\nsorrelwick.zero_dc=1\n"},
            {"seed-defaults", "sorrelwick.format=stem-mask-v1\nsorrelwick.stems=vocals,drums,bass,other\n"},
            {"extremes", "sorrelwick.format=stem-mask-v1\nsorrelwick.stems=a\nsorrelwick.chunk_samples="
                         "99999999999999999999999\nsorrelwick.hop=-9223372036854775808\nsorrelwick.n_fft=65536\n"}};
}
} // namespace sw::fuzzinputs
