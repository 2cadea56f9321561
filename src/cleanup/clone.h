// Copy-on-write clones: two files that keep their own names, inodes, owners,
// permissions and times but share their data blocks, on the file systems
// that can (btrfs, XFS made with reflink, bcachefs).
#pragma once

#include "cleanup/hardlink.h"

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

// Asks the kernel to share the checked file's data with the copy's,
// FIDEDUPERANGE over the whole file in stretches (the kernel caps one call):
// the kernel compares the bytes under its own lock and shares only identical
// ranges, so a file changed meanwhile is simply not shared. Files whose
// extents are all the same already (FIEMAP) count as shared without a call.
// Both are opened through their folders, never through a link, and must be
// the files of the request's stats: regular files of one size on one file
// system. A reference file may be the copy: nothing of it changes.
[[nodiscard]] CloneOutcome ShareData(const LinkRequest &request,
                                     const std::atomic<bool> &cancelled);

// Whether the file system would share the checked file's data with the
// copy's, asked without sharing anything (a request of no bytes, which the
// kernel answers once it has checked the file system, the two files and the
// permission): 0, or the error a real request would meet.
[[nodiscard]] int ShareRefusal(const LinkRequest &request);

// True for the errors with which a file system says it cannot share data
// between files at all.
[[nodiscard]] bool IsUnsupportedSharing(int error);

// Whether two open files hold all their data in the same extents (FIEMAP):
// false whenever the file system cannot tell, or a file has more extents than
// are worth comparing.
[[nodiscard]] bool SharesAllExtents(int first, int second);

// The mount point of the file system that holds `path`, found by going up
// until the device changes; the path itself when nothing above it can be
// read.
[[nodiscard]] QByteArray MountPointOf(const QByteArray &path);

} // namespace pairsift
