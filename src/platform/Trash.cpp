#include "platform/Trash.h"

#if ! JUCE_MAC
    #include "platform/Folders.h"

    #include <cerrno>
    #include <cstdio>
    #include <cstring>
    #include <initializer_list>
    #include <string>

    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

namespace sw::platform
{
namespace
{
    juce::String quotedName(const juce::File& file)
    {
        return "\"" + file.getFileName() + "\"";
    }

    juce::Result missing(const juce::File& file)
    {
        return juce::Result::fail(quotedName(file) + " could not be moved to the Trash because it no longer exists.");
    }

#if ! JUCE_MAC
    // Beyond this many items of one name already in the trash, something is wrong with the trash itself.
    constexpr int kMaxSameNameItems = 10000;

    juce::String systemReason(int error)
    {
        char buffer[256] {};
        return juce::String(strerror_r(error, buffer, sizeof(buffer)));
    }

    juce::Result failed(const juce::File& file, int error)
    {
        return juce::Result::fail(quotedName(file) + " could not be moved to the Trash (" + systemReason(error)
                                  + ").");
    }

    juce::Result onAnotherDisk(const juce::File& file)
    {
        return juce::Result::fail(quotedName(file)
                                  + " could not be moved to the Trash because it is on a different disk.");
    }

    // Paths inside the trash are joined as strings: juce::File::getChildFile reads a name that begins with
    // '~' as someone's home folder, and a file may well be called that.
    juce::String joined(const juce::String& folder, const juce::String& name)
    {
        return folder + "/" + name;
    }

    bool exists(const juce::String& path)
    {
        struct stat info {};
        return ::lstat(path.toRawUTF8(), &info) == 0;
    }

    // Creates a folder private to the user, or accepts the one already there. Returns 0 or an errno.
    int makePrivateFolder(const juce::String& path)
    {
        if (::mkdir(path.toRawUTF8(), 0700) == 0)
            return 0;
        const auto error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(path.toRawUTF8(), &info) == 0 && S_ISDIR(info.st_mode))
            return 0;
        return error == EEXIST ? ENOTDIR : error;
    }

    // The path as a URL path component: every byte of its UTF-8 form but the unreserved characters and
    // '/' is written as %XX, so any reader can restore the exact name.
    std::string percentEncoded(const juce::String& path)
    {
        constexpr const char* hex = "0123456789ABCDEF";
        std::string out;
        for (auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;
            const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                              || c == '_' || c == '.' || c == '~' || c == '/';
            if (keep)
            {
                out += (char) c;
            }
            else
            {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }

    // The n-th name tried for an item: "take.wav", then "take.2.wav", "take.3.wav"; a folder or a name
    // without an extension gets the number at the end ("Takes.2").
    juce::String candidateName(const juce::String& name, bool isFolder, int n)
    {
        if (n == 1)
            return name;
        const auto dot = isFolder ? -1 : name.lastIndexOfChar('.');
        if (dot > 0)
            return name.substring(0, dot) + "." + juce::String(n) + name.substring(dot);
        return name + "." + juce::String(n);
    }

    // Writes all of `text` to a file that must not exist yet, so that two programs trashing items of the
    // same name never share one. Returns 0, or an errno (EEXIST: the name is taken).
    int writeNewFile(const juce::String& path, const std::string& text)
    {
        const auto fd = ::open(path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;

        int error = 0;
        for (size_t done = 0; done < text.size() && error == 0;)
        {
            const auto written = ::write(fd, text.data() + done, text.size() - done);
            if (written > 0)
                done += (size_t) written;
            else if (written < 0 && errno != EINTR)
                error = errno;
        }
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            ::unlink(path.toRawUTF8());
        return error;
    }

    // Renames without ever replacing an item already at `to`. Returns 0 or an errno.
    int renameWithoutReplacing(const juce::String& from, const juce::String& to)
    {
        if (::renameat2(AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
            return 0;
        const auto error = errno;
        // File systems without the flag: the name was checked free and its info file claimed just before.
        if (error != EINVAL && error != ENOSYS)
            return error;
        if (exists(to))
            return EEXIST;
        return ::rename(from.toRawUTF8(), to.toRawUTF8()) == 0 ? 0 : errno;
    }
#endif
} // namespace

juce::Result moveToTrash(const juce::File& file)
{
#if JUCE_MAC
    // juce::File::moveToTrash reports success for a missing file.
    if (! file.exists())
        return missing(file);
    if (file.moveToTrash())
        return juce::Result::ok();
    return juce::Result::fail(quotedName(file) + " could not be moved to the Trash.");
#else
    const auto sourcePath = file.getFullPathName();
    const auto name = file.getFileName();
    struct stat source {};
    if (name.isEmpty())
        return missing(file);
    if (::lstat(sourcePath.toRawUTF8(), &source) != 0)
        return errno == ENOENT || errno == ENOTDIR ? missing(file) : failed(file, errno);

    const auto trash = userDataFolder().getChildFile("Trash");
    if (file == trash || file.isAChildOf(trash))
        return juce::Result::fail(quotedName(file) + " is already in the Trash.");
    if (trash.isAChildOf(file))
        return juce::Result::fail(quotedName(file)
                                  + " could not be moved to the Trash because the Trash is inside it.");

    if (const auto made = trash.getParentDirectory().createDirectory(); made.failed())
        return juce::Result::fail(quotedName(file) + " could not be moved to the Trash (" + made.getErrorMessage()
                                  + ").");

    const auto trashPath = trash.getFullPathName();
    const auto filesPath = joined(trashPath, "files");
    const auto infoPath = joined(trashPath, "info");
    for (const auto& folder : { trashPath, filesPath, infoPath })
        if (const auto error = makePrivateFolder(folder); error != 0)
            return failed(file, error);

    // A rename cannot cross file systems, and copying then deleting would put the user's only copy at risk.
    struct stat files {};
    if (::stat(filesPath.toRawUTF8(), &files) == 0 && files.st_dev != source.st_dev)
        return onAnotherDisk(file);

    const auto info = "[Trash Info]\nPath=" + percentEncoded(sourcePath) + "\nDeletionDate="
                      + juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S").toStdString() + "\n";

    // The info file is written first and claims the name; only then does the item move, so anything in
    // files/ always has a record of where it came from.
    const bool isFolder = S_ISDIR(source.st_mode);
    for (int n = 1; n <= kMaxSameNameItems; ++n)
    {
        const auto trashedName = candidateName(name, isFolder, n);
        const auto target = joined(filesPath, trashedName);
        const auto infoFile = joined(infoPath, trashedName + ".trashinfo");
        if (exists(target))
            continue;

        const auto claim = writeNewFile(infoFile, info);
        if (claim == EEXIST)
            continue;
        if (claim != 0)
            return failed(file, claim);

        const auto moved = renameWithoutReplacing(sourcePath, target);
        if (moved == 0)
            return juce::Result::ok();

        ::unlink(infoFile.toRawUTF8());
        if (moved == EEXIST)
            continue;
        if (moved == EXDEV)
            return onAnotherDisk(file);
        return failed(file, moved);
    }
    return juce::Result::fail(quotedName(file) + " could not be moved to the Trash because the Trash already holds too "
                              + "many items of that name.");
#endif
}
} // namespace sw::platform
