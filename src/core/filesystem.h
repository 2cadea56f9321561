// The file system on a path's exact bytes: existence tests, and opening a file
// for reading without ever waiting.
#pragma once

#include "core/uniquefd.h"

#include <QByteArray>

namespace pairsift {

// True when something that is not a folder exists at the path, links followed.
[[nodiscard]] bool FileExists(const QByteArray &path);

// True when a folder exists at the path, links followed.
[[nodiscard]] bool DirectoryExists(const QByteArray &path);

// True when a regular file exists at the path, links followed: never a folder,
// a FIFO, a socket or a device.
[[nodiscard]] bool RegularFileExists(const QByteArray &path);

// True when the path names an entry of any kind. A link is not followed: one
// that leads nowhere still exists.
[[nodiscard]] bool EntryExists(const QByteArray &path);

// Whether a link that the path ends in is followed or refused (ELOOP).
enum class FinalLink
{
    Follow,
    Refuse,
};

// Opens a file for reading without ever waiting: an entry that is a FIFO, or
// has become one since it was listed, opens at once instead of waiting for a
// writer, and a terminal never becomes the program's own. The caller checks
// with fstat that it opened a regular file before it reads. The descriptor is
// closed on exec. `name` is taken relative to the folder `folderFd` (AT_FDCWD:
// the working folder) unless it is absolute; on failure, errno says why.
[[nodiscard]] UniqueFd OpenForReading(int folderFd, const char *name, FinalLink link);
[[nodiscard]] UniqueFd OpenForReading(const QByteArray &path, FinalLink link);

} // namespace pairsift
