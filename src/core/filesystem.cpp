// The file system: see filesystem.h.
#include "core/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace pairsift {

namespace {

bool statFollowingLinks(const QByteArray &path, struct stat &info)
{
    // False covers every failure of stat(), such as a denied folder or a link leading nowhere, so
    // it does not prove that nothing is there.
    return !path.isEmpty() && ::stat(path.constData(), &info) == 0;
}

} // namespace

bool FileExists(const QByteArray &path)
{
    struct stat info
    {
    };
    // The mode is read only after stat() has succeeded; before that `info` holds just zeros.
    return statFollowingLinks(path, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const QByteArray &path)
{
    struct stat info
    {
    };
    return statFollowingLinks(path, info) && S_ISDIR(info.st_mode);
}

bool RegularFileExists(const QByteArray &path)
{
    struct stat info
    {
    };
    return statFollowingLinks(path, info) && S_ISREG(info.st_mode);
}

bool EntryExists(const QByteArray &path)
{
    struct stat info
    {
    };
    // lstat() describes the link itself, which is why a dangling link counts here but not in
    // FileExists().
    return !path.isEmpty() && ::lstat(path.constData(), &info) == 0;
}

UniqueFd OpenForReading(int folderFd, const char *name, FinalLink link)
{
    // O_NONBLOCK only matters for the open itself: reads of a regular file
    // never block on it.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // O_NOFOLLOW concerns only the last part of the path; links among the folders before it are
    // still followed.
    if (link == FinalLink::Refuse)
        flags |= O_NOFOLLOW;
    return UniqueFd(::openat(folderFd, name, flags));
}

UniqueFd OpenForReading(const QByteArray &path, FinalLink link)
{
    return OpenForReading(AT_FDCWD, path.constData(), link);
}

} // namespace pairsift
