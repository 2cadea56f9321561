// Existence tests: see filesystem.h.
#include "core/filesystem.h"

#include <sys/stat.h>

namespace pairsift {

namespace {

bool statFollowingLinks(const QByteArray &path, struct stat &info)
{
    return !path.isEmpty() && ::stat(path.constData(), &info) == 0;
}

} // namespace

bool FileExists(const QByteArray &path)
{
    struct stat info
    {
    };
    return statFollowingLinks(path, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const QByteArray &path)
{
    struct stat info
    {
    };
    return statFollowingLinks(path, info) && S_ISDIR(info.st_mode);
}

} // namespace pairsift
