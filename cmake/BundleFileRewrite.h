// What the LV2 bundle's mending steps share: the whole file read, and the mended text written beside the
// file and moved over it, so a failed write never leaves half a description in the bundle.
#pragma once

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace sw_bundle
{
// The file's text, or nothing (with a message naming the step) when it cannot be read.
inline std::optional<std::string> readWholeFile(const std::string& path, const char* step)
{
    std::ifstream in(path);
    if (!in)
    {
        std::cerr << step << ": cannot read " << path << "\n";
        return std::nullopt;
    }
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Replaces the file with text; false (with a message naming the step) when it could not, the file untouched.
inline bool replaceFile(const std::string& path, const std::string& text, const char* step)
{
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
        {
            std::cerr << step << ": cannot write " << part << "\n";
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0)
    {
        std::cerr << step << ": cannot replace " << path << "\n";
        std::remove(part.c_str());
        return false;
    }
    return true;
}
} // namespace sw_bundle
