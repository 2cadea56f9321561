// Copy-on-write clones: see clone.h.
#include "cleanup/clone.h"

#include "core/filesystem.h"
#include "core/uniquefd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <vector>

namespace pairsift {

namespace {

// btrfs shares at most 16 MiB a call, and other file systems may stop
// earlier: the walk asks for this much and goes on from what was done.
constexpr quint64 DedupeStretch = 16 * 1024 * 1024;

// More extents than this are not compared: the kernel is asked instead.
constexpr size_t MaxComparedExtents = 4096;

bool isUnsupported(int error)
{
    return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL || error == ENOSYS;
}

struct Extent
{
    quint64 logical = 0;
    quint64 physical = 0;
    quint64 length = 0;
    friend bool operator==(const Extent &, const Extent &) = default;
};

// The extents of an open file, or nothing when the file system cannot say
// where all its data lies.
std::optional<std::vector<Extent>> extentsOf(int fd)
{
    constexpr quint32 Batch = 64;
    const size_t bytes = sizeof(fiemap) + Batch * sizeof(fiemap_extent);
    const std::unique_ptr<char[]> buffer(new char[bytes]);
    std::vector<Extent> extents;
    quint64 start = 0;
    for (;;) {
        std::memset(buffer.get(), 0, bytes);
        auto *map = reinterpret_cast<fiemap *>(buffer.get());
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return std::nullopt;
        if (map->fm_mapped_extents == 0)
            return extents;
        for (quint32 k = 0; k < map->fm_mapped_extents; ++k) {
            const fiemap_extent &extent = map->fm_extents[k];
            constexpr quint32 Unplaced = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC |
                                         FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED |
                                         FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_ENCODED;
            if (extent.fe_flags & Unplaced)
                return std::nullopt;
            extents.push_back({extent.fe_logical, extent.fe_physical, extent.fe_length});
            if (extents.size() > MaxComparedExtents)
                return std::nullopt;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST)
                return extents;
            start = extent.fe_logical + extent.fe_length;
        }
    }
}

} // namespace

bool SharesAllExtents(int first, int second)
{
    const std::optional<std::vector<Extent>> a = extentsOf(first);
    if (!a || a->empty())
        return false;
    const std::optional<std::vector<Extent>> b = extentsOf(second);
    return b && *a == *b;
}

CloneOutcome ShareData(const QByteArray &checked, const QByteArray &copy,
                       const std::atomic<bool> &cancelled)
{
    CloneOutcome outcome;
    UniqueFd target = OpenForReading(checked, FinalLink::Refuse);
    const UniqueFd source = OpenForReading(copy, FinalLink::Follow);
    struct stat targetInfo
    {
    };
    struct stat sourceInfo
    {
    };
    if (!target || !source || ::fstat(target.get(), &targetInfo) != 0 ||
        ::fstat(source.get(), &sourceInfo) != 0) {
        outcome.error = errno;
        return outcome;
    }
    if (!S_ISREG(targetInfo.st_mode) || !S_ISREG(sourceInfo.st_mode) ||
        targetInfo.st_size != sourceInfo.st_size) {
        outcome.kind = CloneOutcome::Kind::Differs;
        return outcome;
    }
    if (targetInfo.st_dev != sourceInfo.st_dev) {
        outcome.error = EXDEV;
        return outcome;
    }
    if (targetInfo.st_ino == sourceInfo.st_ino || targetInfo.st_size == 0 ||
        SharesAllExtents(target.get(), source.get())) {
        outcome.kind = CloneOutcome::Kind::AlreadyShared;
        return outcome;
    }

    const auto size = quint64(targetInfo.st_size);
    const size_t bytes = sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info);
    const std::unique_ptr<char[]> buffer(new char[bytes]);
    bool reopened = false;
    for (quint64 offset = 0; offset < size;) {
        if (cancelled.load(std::memory_order_relaxed)) {
            outcome.error = ECANCELED;
            return outcome;
        }
        std::memset(buffer.get(), 0, bytes);
        auto *range = reinterpret_cast<file_dedupe_range *>(buffer.get());
        range->src_offset = offset;
        range->src_length = std::min(DedupeStretch, size - offset);
        range->dest_count = 1;
        range->info[0].dest_fd = target.get();
        range->info[0].dest_offset = offset;
        int error = 0;
        if (::ioctl(source.get(), FIDEDUPERANGE, range) != 0)
            error = errno;
        else if (range->info[0].status < 0)
            error = -range->info[0].status;
        // The file's owner may share it opened for reading; anyone else
        // needs it opened for writing, which changes nothing of it either.
        if ((error == EPERM || error == EACCES || error == EBADF) && !reopened) {
            reopened = true;
            target = UniqueFd(::open(checked.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
            if (!target) {
                outcome.error = errno;
                return outcome;
            }
            continue;
        }
        if (error != 0) {
            outcome.kind =
                isUnsupported(error) ? CloneOutcome::Kind::Unsupported : CloneOutcome::Kind::Failed;
            outcome.error = error;
            return outcome;
        }
        if (range->info[0].status == FILE_DEDUPE_RANGE_DIFFERS) {
            outcome.kind = CloneOutcome::Kind::Differs;
            return outcome;
        }
        if (range->info[0].bytes_deduped == 0) {
            outcome.error = EIO;
            return outcome;
        }
        offset += range->info[0].bytes_deduped;
    }
    outcome.kind = CloneOutcome::Kind::Shared;
    return outcome;
}

QByteArray MountPointOf(const QByteArray &path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(path.constData(), nullptr), &std::free);
    QByteArray here = resolved ? QByteArray(resolved.get()) : path;
    struct stat info
    {
    };
    if (::stat(here.constData(), &info) != 0)
        return here;
    const dev_t device = info.st_dev;
    while (here != "/") {
        const qsizetype slash = here.lastIndexOf('/');
        const QByteArray parent = slash > 0 ? here.left(slash) : QByteArray("/");
        struct stat parentInfo
        {
        };
        if (::stat(parent.constData(), &parentInfo) != 0 || parentInfo.st_dev != device)
            break;
        here = parent;
    }
    return here;
}

} // namespace pairsift
