// Byte for byte: see bytecomparer.h.
#include "cleanup/bytecomparer.h"

#include "core/filesystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

namespace {

// Reads as much as asked for unless the file ends first; -1 on a read error.
ssize_t readBlock(int fd, char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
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

bool ByteComparer::same(const QByteArray &checked, const QByteArray &copy,
                        const std::atomic<bool> &cancelled)
{
    const UniqueFd a = OpenForReading(checked, FinalLink::Refuse);
    const UniqueFd b = OpenForReading(copy, FinalLink::Follow);
    struct stat infoA
    {
    };
    struct stat infoB
    {
    };
    if (!a || !b || ::fstat(a.get(), &infoA) != 0 || ::fstat(b.get(), &infoB) != 0 ||
        !S_ISREG(infoA.st_mode) || !S_ISREG(infoB.st_mode) || infoA.st_size != infoB.st_size)
        return false;
    if (infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino)
        return true; // two names of one file
    ::posix_fadvise(a.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(b.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!m_first) {
        m_first = std::make_unique_for_overwrite<char[]>(BlockSize);
        m_second = std::make_unique_for_overwrite<char[]>(BlockSize);
    }
    for (;;) {
        if (cancelled.load(std::memory_order_relaxed))
            return false;
        const ssize_t gotA = readBlock(a.get(), m_first.get(), BlockSize);
        const ssize_t gotB = readBlock(b.get(), m_second.get(), BlockSize);
        if (gotA < 0 || gotA != gotB ||
            std::memcmp(m_first.get(), m_second.get(), size_t(gotA)) != 0)
            return false;
        if (gotA == 0)
            return true;
    }
}

} // namespace pairsift
