/*
 * Tells regular files from everything else, through the framework on Windows and through stat
 * elsewhere, where a failed stat counts as false.
 */
#include "platform/RegularFile.h"

#if JUCE_WINDOWS
namespace sw::platform
{
bool isRegularFile(const juce::File& file)
{
    return file.existsAsFile();
}
} // namespace sw::platform
#else
#include <sys/stat.h>

namespace sw::platform
{
bool isRegularFile(const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}
} // namespace sw::platform
#endif
