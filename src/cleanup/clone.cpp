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

// EINVAL and ENOTTY count here too, since ioctl can give either for a request the file system does
// not handle. Permission errors and EXDEV stay out, so ShareData reports those as Failed.
bool isUnsupported(int error)
{
    return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL || error == ENOSYS;
}

// Equality covers all three fields, so two files match only when the same blocks sit at the same
// offsets in both. Physical positions mean something only within one file system.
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
    // Each round asks for up to 64 extents from `start`, and the next begins where the last one
    // returned ended: a file of 70 extents takes two calls, of 64 and 6.
    for (;;) {
        // The kernel writes its answer into the request's own buffer, so it is cleared before each
        // round.
        std::memset(buffer.get(), 0, bytes);
        auto *map = reinterpret_cast<fiemap *>(buffer.get());
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        // Has the file's data written out first: data still waiting for a place on disk would
        // carry a flag refused below.
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return std::nullopt;
        // Reached by a file with no extents, such as an empty one, or when nothing lies past
        // `start`.
        if (map->fm_mapped_extents == 0)
            return extents;
        for (quint32 k = 0; k < map->fm_mapped_extents; ++k) {
            const fiemap_extent &extent = map->fm_extents[k];
            // With any of these flags the physical position is missing or does not describe plain
            // blocks, so equal numbers would not prove shared data.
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

// The caller must know that both files are on one device. An empty list counts as no, because two
// files without extents would otherwise compare equal while sharing nothing.
bool SharesAllExtents(int first, int second)
{
    const std::optional<std::vector<Extent>> a = extentsOf(first);
    if (!a || a->empty())
        return false;
    const std::optional<std::vector<Extent>> b = extentsOf(second);
    return b && *a == *b;
}

namespace {

// Checks the opened descriptor, not the path, so the file checked is the file used. O_NONBLOCK
// keeps a FIFO put in its place from blocking the open. On failure errno holds the reason for the
// callers.
UniqueFd openAs(int folder, const QByteArray &name, const struct stat &expected, int flags)
{
    UniqueFd fd(
        ::openat(folder, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info
    {
    };
    if (fd &&
        (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !SameFile(info, expected))) {
        fd.reset();
        // Set after the reset, so that closing the descriptor cannot overwrite it.
        errno = ESTALE;
    }
    return fd;
}

// One FIDEDUPERANGE call; the error, or 0 with what the kernel said.
int dedupe(int source, int target, quint64 offset, quint64 length, file_dedupe_range_info &result)
{
    const size_t bytes = sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info);
    // The request ends in an array of targets, so the buffer has room for the header and one
    // target, aligned for the cast.
    alignas(file_dedupe_range) char buffer[bytes];
    std::memset(buffer, 0, bytes);
    auto *range = reinterpret_cast<file_dedupe_range *>(buffer);
    range->src_offset = offset;
    range->src_length = length;
    range->dest_count = 1;
    range->info[0].dest_fd = target;
    range->info[0].dest_offset = offset;
    if (::ioctl(source, FIDEDUPERANGE, range) != 0)
        return errno;
    result = range->info[0];
    // The call can succeed while its one target fails, with a negated error number in `status`.
    // Differing bytes are a positive status: they return 0 and are left to the caller.
    return result.status < 0 ? -result.status : 0;
}

} // namespace

CloneOutcome ShareData(const LinkRequest &request, const std::atomic<bool> &cancelled)
{
    CloneOutcome outcome;
    UniqueFd target = openAs(request.checkedFolder, request.checkedName, request.checked, O_RDONLY);
    const UniqueFd source = openAs(request.copyFolder, request.copyName, request.copy, O_RDONLY);
    if (!target || !source) {
        outcome.error = errno;
        return outcome;
    }
    if (request.checked.st_size != request.copy.st_size) {
        outcome.kind = CloneOutcome::Kind::Differs;
        return outcome;
    }
    if (request.checked.st_dev != request.copy.st_dev) {
        outcome.error = EXDEV;
        return outcome;
    }
    // Sizes and devices are known to be equal by now, which the extent comparison relies on. An
    // empty file ends here, as the loop below would ask nothing for it.
    if (SameFile(request.checked, request.copy) || request.checked.st_size == 0 ||
        SharesAllExtents(target.get(), source.get())) {
        outcome.kind = CloneOutcome::Kind::AlreadyShared;
        return outcome;
    }

    const auto size = quint64(request.checked.st_size);
    bool reopened = false;
    // The offset moves only by what the kernel reports done, so a retry repeats its stretch. A 40
    // MiB file takes at least three calls: 16, 16 and 8 MiB. Stretches shared before a stop or an
    // error stay shared.
    for (quint64 offset = 0; offset < size;) {
        if (cancelled.load(std::memory_order_relaxed)) {
            outcome.error = ECANCELED;
            return outcome;
        }
        file_dedupe_range_info result{};
        const int error = dedupe(source.get(), target.get(), offset,
                                 std::min(DedupeStretch, size - offset), result);
        // The file's owner may share it opened for reading; anyone else
        // needs it opened for writing, which changes nothing of it either.
        if ((error == EPERM || error == EACCES || error == EBADF) && !reopened) {
            // Allows one reopening: a second permission error ends as Failed instead of looping.
            reopened = true;
            target = openAs(request.checkedFolder, request.checkedName, request.checked, O_RDWR);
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
        if (result.status == FILE_DEDUPE_RANGE_DIFFERS) {
            outcome.kind = CloneOutcome::Kind::Differs;
            return outcome;
        }
        // Without this, a call that succeeds but shares nothing would repeat for ever at the same
        // offset.
        if (result.bytes_deduped == 0) {
            outcome.error = EIO;
            return outcome;
        }
        offset += result.bytes_deduped;
    }
    outcome.kind = CloneOutcome::Kind::Shared;
    return outcome;
}

int ShareRefusal(const LinkRequest &request)
{
    UniqueFd target = openAs(request.checkedFolder, request.checkedName, request.checked, O_RDONLY);
    const UniqueFd source = openAs(request.copyFolder, request.copyName, request.copy, O_RDONLY);
    if (!target || !source)
        return errno;
    file_dedupe_range_info result{};
    int error = dedupe(source.get(), target.get(), 0, 0, result);
    // Retries for writing as ShareData does, so that a dry run does not report a refusal the real
    // run would get past.
    if (error == EPERM || error == EACCES || error == EBADF) {
        target = openAs(request.checkedFolder, request.checkedName, request.checked, O_RDWR);
        if (!target)
            return errno;
        error = dedupe(source.get(), target.get(), 0, 0, result);
    }
    return error;
}

bool IsUnsupportedSharing(int error)
{
    return isUnsupported(error);
}

QByteArray MountPointOf(const QByteArray &path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(path.constData(), nullptr), &std::free);
    // Resolved first, because cutting names off a path that goes through a link would climb the
    // wrong folders.
    QByteArray here = resolved ? QByteArray(resolved.get()) : path;
    struct stat info
    {
    };
    if (::stat(here.constData(), &info) != 0)
        return here;
    const dev_t device = info.st_dev;
    // With /mnt/data/a on one device and /mnt on another, the climb stops at /mnt/data. A parent
    // that cannot be read stops it too.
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
