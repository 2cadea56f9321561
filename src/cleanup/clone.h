// Copy-on-write clones: two files that keep their own names, inodes, owners,
// permissions and times but share their data blocks, on the file systems
// that can (btrfs, XFS made with reflink, bcachefs).
#pragma once

#include <QByteArray>

#include <atomic>

namespace pairsift {

struct CloneOutcome
{
    enum class Kind
    {
        // The checked file shares all its data with its copy now.
        Shared,
        // It did already (or it is the copy itself, or empty): nothing was
        // asked of the file system.
        AlreadyShared,
        // The file system found bytes that differ: nothing was shared past
        // them.
        Differs,
        // This file system cannot share data between files.
        Unsupported,
        // Something else went wrong; `error` is the system's error number.
        Failed,
    };
    Kind kind = Kind::Failed;
    int error = 0;
};

// Asks the kernel to share `checked`'s data with `copy`'s, FIDEDUPERANGE over
// the whole file in stretches (the kernel caps one call): the kernel compares
// the bytes under its own lock and shares only identical ranges, so a file
// changed meanwhile is simply not shared. Files whose extents are all the
// same already (FIEMAP) count as shared without a call. `checked` is taken as
// the entry it is (a link there is refused); both must be regular files of
// one size on one file system.
[[nodiscard]] CloneOutcome ShareData(const QByteArray &checked, const QByteArray &copy,
                                     const std::atomic<bool> &cancelled);

// Whether two open files hold all their data in the same extents (FIEMAP):
// false whenever the file system cannot tell, or a file has more extents than
// are worth comparing.
[[nodiscard]] bool SharesAllExtents(int first, int second);

// The mount point of the file system that holds `path`, found by going up
// until the device changes; the path itself when nothing above it can be
// read.
[[nodiscard]] QByteArray MountPointOf(const QByteArray &path);

} // namespace pairsift
