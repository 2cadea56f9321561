// The file systems the fingerprint cache keeps: see cachedfilesystem.h.
#include "fingerprintcache/cachedfilesystem.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace pairsift {

namespace {

// Not in the kernel headers Debian 12 ships (bcachefs came with Linux 6.7).
constexpr quint64 BcachefsSuperMagic = 0xca451a4e;

} // namespace

bool IsCachedFileSystemType(quint64 type)
{
    switch (type) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case BcachefsSuperMagic:
        return true;
    default:
        return false;
    }
}

std::optional<FileSystemKey> CachedFileSystemOf(int fd)
{
    struct stat info = {};
    struct statfs fileSystem = {};
    if (::fstat(fd, &info) != 0 || ::fstatfs(fd, &fileSystem) != 0 ||
        !IsCachedFileSystemType(quint64(fileSystem.f_type)))
        return std::nullopt;
    const auto half = [&fileSystem](int i) {
        return quint64(quint32(fileSystem.f_fsid.__val[i]));
    };
    return FileSystemKey{quint64(info.st_dev), (half(0) << 32) | half(1)};
}

} // namespace pairsift
