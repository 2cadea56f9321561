// Byte for byte: see bytecomparer.h.
#include "cleanup/bytecomparer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

namespace {

// Reads as much as asked for from `offset` unless the file ends first; -1 on
// a read error.
ssize_t readBlock(int fd, char *buffer, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's own position alone, so each comparison starts at the
        // beginning whatever was read before. Adding `done` carries on after a short read.
        const ssize_t got = ::pread(fd, buffer + done, size - done, offset + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

} // namespace

Comparison ByteComparer::compare(int first, int second, const std::atomic<bool> &cancelled)
{
    struct stat infoA
    {
    };
    struct stat infoB
    {
    };
    if (::fstat(first, &infoA) != 0 || ::fstat(second, &infoB) != 0)
        return Comparison::Failed;
    // Files of different sizes are told apart here without reading any content.
    if (!S_ISREG(infoA.st_mode) || !S_ISREG(infoB.st_mode) || infoA.st_size != infoB.st_size)
        return Comparison::Differs;
    if (infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino)
        return Comparison::Same; // two names of one file
    ::posix_fadvise(first, 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(second, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Made on the first comparison that has to read, then reused by later ones. They need no
    // clearing, as only bytes just read are compared.
    if (!m_first) {
        m_first = std::make_unique_for_overwrite<char[]>(BlockSize);
        m_second = std::make_unique_for_overwrite<char[]>(BlockSize);
    }
    bool hooked = false;
    for (off_t offset = 0;; offset += off_t(BlockSize)) {
        if (cancelled.load(std::memory_order_relaxed))
            return Comparison::Stopped;
        const ssize_t gotA = readBlock(first, m_first.get(), BlockSize, offset);
        const ssize_t gotB = readBlock(second, m_second.get(), BlockSize, offset);
        if (gotA < 0 || gotB < 0)
            return Comparison::Failed;
        // Lengths are compared first, so memcmp stays within what both reads filled. A file that
        // shrank or grew after fstat shows up here as a difference.
        if (gotA != gotB || std::memcmp(m_first.get(), m_second.get(), size_t(gotA)) != 0)
            return Comparison::Differs;
        if (m_during && !hooked) {
            hooked = true;
            m_during();
        }
        // Only an empty block ends the loop as equal. Two equal files of 300 KiB give 256 KiB, 44
        // KiB and then 0; two empty files end in the first round.
        if (gotA == 0)
            return Comparison::Same;
    }
}

} // namespace pairsift
