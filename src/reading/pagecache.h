// What the page cache holds of a file, so that a search can leave the cache as
// it found it: a file read only because the search met it is dropped from the
// cache once hashed, a file the person had in the cache stays there.
#pragma once

#include <QtGlobal>

namespace pairsift {

enum class Residency
{
    // No page of the file is in the page cache.
    NotCached,
    // Some of its pages are, or all.
    Cached,
    // It cannot be told: the search leaves the file's pages alone.
    Unknown,
    // Not asked yet: the first read of the file, one that does not wait for
    // the disk, tells (a file in the cache costs no call of its own).
    NotAsked,
};

// How the residency of a file is read.
enum class ResidencyMethod
{
    // cachestat(2) where the kernel has it (Linux 6.5 and later) and lets this
    // process ask about the file, else FirstBlock.
    Best,
    // cachestat(2) only: Unknown where the kernel has none or does not
    // answer for this file.
    CacheStat,
    // A read of the first block that does not wait for the disk
    // (preadv2 with RWF_NOWAIT): any file the process can read. It tells about
    // that block only, and on a miss it has started reading the file in.
    // mincore(2) is no help here: for a file the process may not write it
    // tells only of the pages the process itself has mapped.
    FirstBlock,
};

// How much of the regular file open as `fd` the page cache holds.
[[nodiscard]] Residency CacheResidency(int fd, ResidencyMethod method = ResidencyMethod::Best);

// Asks the kernel to drop the cached pages of `length` bytes of the open file
// `fd` from `offset` (length 0: to the end). Dirty pages and pages another
// program has mapped stay.
void DropCachedPages(int fd, qint64 offset = 0, qint64 length = 0);

} // namespace pairsift
