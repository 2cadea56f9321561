// A checked file replaced by a hard link to its copy, through the folder
// descriptors they were checked in.
#pragma once

#include "cleanup/bytecomparer.h"

#include <QByteArray>

#include <atomic>
#include <sys/stat.h>

namespace pairsift {

// The two entries: each the name of a regular file in an open folder, as a
// stat through that folder found it just before (fstatat without following
// a link).
struct LinkRequest
{
    int checkedFolder = -1;
    QByteArray checkedName;
    struct stat checked
    {
    };
    int copyFolder = -1;
    QByteArray copyName;
    struct stat copy
    {
    };
};

struct HardLinkOutcome
{
    enum class Kind
    {
        // The checked name is a second name of the copy now.
        Linked,
        // Its bytes differ from the copy's: nothing changed.
        Differs,
        // One of the two is no longer the file checked (replaced, or turned
        // into a link): nothing changed.
        Changed,
        // One of the two was written while they were compared: nothing
        // changed, and no write is lost.
        ChangedWhileCompared,
        // A stop came during the comparison: nothing changed.
        Stopped,
        // The system refused; `error` is its error number (EXDEV: another
        // file system, EMLINK: the copy has as many links as it can have,
        // EACCES, EPERM or EROFS: the folder cannot be written).
        Failed,
    };
    Kind kind = Kind::Failed;
    int error = 0;
};

// Links the copy (linkat, never following a link) to a temporary name beside
// the checked file (NewTemporaryName("link")), compares the checked file's
// bytes with it, and renames the link over the checked name: at every moment
// that name holds one of the two identical files, and a failure at any step
// removes the temporary name and leaves both as they were. Both files' size,
// modification and status-change times must be the same after the
// comparison as before it, and the checked name must still be the checked
// file, or nothing changes. The replaced file's own owner, permissions and
// times give way to the copy's.
[[nodiscard]] HardLinkOutcome ReplaceWithHardLink(const LinkRequest &request,
                                                  ByteComparer &comparer,
                                                  const std::atomic<bool> &cancelled);

// Whether two stats describe one file.
[[nodiscard]] inline bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace pairsift
