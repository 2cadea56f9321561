// Which file systems the fingerprint cache keeps the files of, and how it
// tells one mounted file system from another.
//
// A stored digest is used only while a file's stat still says what it said
// when the file was read, and the status-change time is what makes that safe:
// no program can set it back. That holds only where the kernel's own driver
// keeps a file's status-change time and inode number: on ext2/3/4, XFS, btrfs,
// tmpfs, F2FS and bcachefs. Elsewhere every file is read. A FUSE or network
// file system reports whatever its server says (sshfs gives the modification
// time as the status-change time, so a rewrite of the same size with the time
// put back goes unseen), and a read-only image (squashfs, ISO 9660, EROFS)
// carries the times it was built with: two images mounted one after the other
// on one loop device give the same device, inode, size and times to files of
// different content.
#pragma once

#include "reading/fingerprintstore.h"

#include <QtGlobal>

#include <optional>

namespace pairsift {

// True for the statfs() f_type of a file system whose files the cache keeps.
[[nodiscard]] bool IsCachedFileSystemType(quint64 type);

// The key of the file system the open descriptor `fd` lies on: its device
// number and the identity the file system gives itself (statfs' f_fsid, which
// ext4, btrfs, F2FS and bcachefs derive from their UUID), as a device number
// alone is handed out again to the next loop device or tmpfs mounted. None
// when the cache does not keep the files of that file system, or it cannot be
// asked.
[[nodiscard]] std::optional<FileSystemKey> CachedFileSystemOf(int fd);

} // namespace pairsift
