// What the page cache holds of a file: see pagecache.h.
#include "reading/pagecache.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace pairsift {

namespace {

// The system call and its structures, which the C library's headers of older
// systems do not name yet; the number is the same on every architecture.
#ifdef SYS_cachestat
constexpr long CacheStatCall = SYS_cachestat;
#else
constexpr long CacheStatCall = 451;
#endif

struct CacheStatRange
{
    quint64 offset;
    quint64 length; // 0: to the end of the file
};

struct CacheStatResult
{
    quint64 cached;
    quint64 dirty;
    quint64 writeback;
    quint64 evicted;
    quint64 recentlyEvicted;
};

// Cleared once the kernel has said it has no cachestat, or a seccomp filter
// forbids it: every later file goes straight to the first block.
std::atomic<bool> cacheStatWorks{true};

Residency byCacheStat(int fd, bool *unanswered)
{
    CacheStatRange range{0, 0};
    CacheStatResult result{};
    if (::syscall(CacheStatCall, fd, &range, &result, 0) == 0)
        return result.cached > 0 ? Residency::Cached : Residency::NotCached;
    // EPERM: this file only (the kernel answers only for files the process
    // owns or may write).
    if (errno == ENOSYS)
        cacheStatWorks.store(false, std::memory_order_relaxed);
    *unanswered = true;
    return Residency::Unknown;
}

Residency byFirstBlock(int fd)
{
    // A page of the file's start, read only if it is in the cache already.
    alignas(64) char block[4096];
    iovec vector{block, sizeof block};
    for (;;) {
        const ssize_t got = ::preadv2(fd, &vector, 1, 0, RWF_NOWAIT);
        if (got > 0)
            return Residency::Cached;
        if (got == 0)
            return Residency::NotCached; // empty: nothing to leave behind
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? Residency::NotCached : Residency::Unknown;
    }
}

} // namespace

Residency CacheResidency(int fd, ResidencyMethod method)
{
    if (method != ResidencyMethod::FirstBlock &&
        (method == ResidencyMethod::CacheStat || cacheStatWorks.load(std::memory_order_relaxed))) {
        bool unanswered = false;
        const Residency residency = byCacheStat(fd, &unanswered);
        if (!unanswered || method == ResidencyMethod::CacheStat)
            return residency;
    }
    return byFirstBlock(fd);
}

void DropCachedPages(int fd, qint64 offset, qint64 length)
{
    ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
}

} // namespace pairsift
