// Build step run on the LV2 bundle's manifest.ttl right after JUCE 7.0.5's helper writes it.
//
// That writer adds one pset:Preset per program of the plug-in, labelled with the program's name and
// holding only the program's number. Sorrelwick has a single program with no name and nothing to switch
// to (its sounds are its own presets), so hosts listed one preset with an empty name that did nothing when
// chosen. This step takes every such program preset out of the manifest and leaves the rest as written.
//
// Usage: sw_lv2_program_preset <manifest.ttl>. The file is rewritten in place; a manifest without such a
// preset is left alone. Exit status 0 on success, 1 with a message otherwise.

#include "BundleFileRewrite.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A statement block of the writer: the lines up to the next empty line.
std::vector<std::string> blocksOf(const std::string& text)
{
    std::vector<std::string> blocks;
    std::string block;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty())
        {
            blocks.push_back(block);
            block.clear();
            continue;
        }
        block += line + '\n';
    }
    if (!block.empty())
        blocks.push_back(block);
    return blocks;
}

// A program preset: a pset:Preset whose state is the writer's program number.
bool isProgramPreset(const std::string& block)
{
    return block.find("\ta pset:Preset ;") != std::string::npos && block.find(":Program> \"") != std::string::npos;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: sw_lv2_program_preset <manifest.ttl>\n";
        return 1;
    }
    const std::string path = argv[1];
    const auto text = sw_bundle::readWholeFile(path, "sw_lv2_program_preset");
    if (!text)
        return 1;

    std::string kept;
    bool removed = false;
    for (const auto& block : blocksOf(*text))
    {
        if (isProgramPreset(block))
        {
            removed = true;
            continue;
        }
        kept += block + '\n';
    }
    if (!removed)
        return 0;

    return sw_bundle::replaceFile(path, kept, "sw_lv2_program_preset") ? 0 : 1;
}
