// The fuzz targets as plain programs, for builds without libFuzzer: each runs its seeds and regression
// inputs, then every file named on the command line (folders are read whole).
//   <target>                       the built-in inputs
//   <target> FILE|FOLDER...        and these
//   <target> --write-corpus FOLDER writes the built-in inputs into FOLDER and runs them

#include "fuzz/FuzzSupport.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstring>

namespace
{
void runFile(const juce::File& file, int& count)
{
    if (file.isDirectory())
    {
        for (const auto& child : file.findChildFiles(juce::File::findFiles, true))
            runFile(child, count);
        return;
    }
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
    {
        std::fprintf(stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
        std::exit(2);
    }
    LLVMFuzzerTestOneInput(static_cast<const std::uint8_t*>(data.getData()), data.getSize());
    ++count;
}
} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    int first = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--write-corpus") == 0)
    {
        sw::fuzzing::require(sw::fuzzing::writeCorpus(argv[2]), "the corpus folder could not be written");
        first = 3;
    }
    for (const auto& input : sw::fuzzing::inputs())
    {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.bytes.data()), input.bytes.size());
        ++count;
    }
    for (int i = first; i < argc; ++i)
        runFile(juce::File::getCurrentWorkingDirectory().getChildFile(argv[i]), count);
    std::printf("%d inputs ran\n", count);
    sw::fuzzing::shutdown();
    return 0;
}
