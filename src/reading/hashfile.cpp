// The content fingerprint: see hashfile.h.
#include "reading/hashfile.h"

#include "core/filename.h"
#include "core/filesystem.h"
#include "core/uniquefd.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace pairsift {

namespace {

// Big enough that a large file costs few reads, small enough to stay in the
// core's cache between the copy out of the page cache and the hashing.
constexpr qsizetype ReadBufferSize = 128 * 1024;
constexpr qint64 SequentialHintSize = 1024 * 1024;
// A large file read from its device leaves the page cache this many bytes at
// a time behind the read, not only at its end: a search of a disk of films
// must not push the person's working files out of the cache, even for a while.
constexpr qint64 DropBehindStep = 8 * 1024 * 1024;

// OpenSSL looks an algorithm up by name on every initialisation unless it is
// fetched once; with many small files that look-up costs more than the hashing.
EVP_MD *fetchSha1()
{
    static EVP_MD *const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return sha1;
}

} // namespace

struct Sha1FileHasher::State
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    std::unique_ptr<unsigned char[]> buffer =
        std::make_unique_for_overwrite<unsigned char[]>(ReadBufferSize);
    ~State() { EVP_MD_CTX_free(context); }
};

Sha1FileHasher::Sha1FileHasher()
    : m_state(std::make_unique<State>())
{
}

Sha1FileHasher::~Sha1FileHasher() = default;

Sha1Digest Sha1FileHasher::hashBytes(const void *data, qsizetype size)
{
    Sha1Digest digest{};
    EVP_DigestInit_ex(m_state->context, fetchSha1(), nullptr);
    EVP_DigestUpdate(m_state->context, data, size_t(size));
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest.data(), &length);
    return digest;
}

QString ReadingErrorText(int error)
{
    if (error == FileChangedWhileRead)
        return QStringLiteral("it changed while it was read");
    return QString::fromLocal8Bit(std::strerror(error));
}

bool IsTransientReadingError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR ||
           error == EAGAIN;
}

FileReading Sha1FileHasher::readAt(int folderFd, const char *name)
{
    FileReading reading;
    // Should the entry have turned into a FIFO since it was listed, the open
    // returns at once instead of waiting for a writer.
    const UniqueFd fd = OpenForReading(folderFd, name, FinalLink::Refuse);
    struct stat info = {};
    if (!fd) {
        reading.error = errno;
        // Unreadable (or gone): its row still shows the size its entry has.
        if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            reading.regularFile = S_ISREG(info.st_mode);
            reading.size = info.st_size;
        }
        return reading;
    }
    if (::fstat(fd.get(), &info) != 0) {
        reading.error = errno;
        return reading;
    }
    if (!S_ISREG(info.st_mode)) {
        reading.regularFile = false;
        return reading;
    }
    return readOpened(fd.get(), info,
                      m_residency == ResidencyMethod::CacheStat
                          ? CacheResidency(fd.get(), m_residency)
                          : Residency::NotAsked);
}

FileReading Sha1FileHasher::readOpened(int fd, const struct stat &info, Residency residency,
                                       std::mutex *coldReads)
{
    return readPart(fd, info, {}, residency, coldReads);
}

FileReading Sha1FileHasher::readPart(int fd, const struct stat &info, FilePart part,
                                     Residency residency, std::mutex *coldReads)
{
    FileReading reading;
    reading.size = info.st_size;
    if (IsPartOfFile(part, info.st_size)) {
        // A small read: the kernel's read-ahead would read far more than it
        // needs.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        reading.part = part;
    } else {
        part = {0, info.st_size};
        if (info.st_size >= SequentialHintSize)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    Sha1Digest digest{};
    reading.error = hashRange(fd, part, digest, residency, coldReads);
    reading.readFromDevice = residency == Residency::NotCached && info.st_size > 0;
    if (reading.error == 0) {
        reading.digest = digest;
        reading.stamp = StampOf(info);
    }
    if (reading.readFromDevice)
        DropCachedPages(fd);
    return reading;
}

bool IsPartOfFile(const FilePart &part, qint64 size)
{
    return !part.isWhole() && part.start >= 0 && part.start + part.length <= size &&
           part.length < size;
}

int Sha1FileHasher::hashRange(int fd, const FilePart &range, Sha1Digest &digest,
                              Residency &residency, std::mutex *coldReads)
{
    std::unique_lock<std::mutex> coldLock;
    if (coldReads && residency != Residency::Cached && residency != Residency::NotAsked)
        coldLock = std::unique_lock(*coldReads);
    EVP_MD_CTX *context = m_state->context;
    if (EVP_DigestInit_ex(context, fetchSha1(), nullptr) != 1)
        return ENOMEM;

    // The content is hashed up to the size the file had when it was opened.
    // Not mapped: mapping measured slower than reading into a buffer that
    // stays in the core's cache, and a file cut short by another program
    // while mapped would kill the process with SIGBUS.
    unsigned char *buffer = m_state->buffer.get();
    qint64 done = 0;
    qint64 dropped = 0;
    while (done < range.length) {
        if (m_abandon && m_abandon->load(std::memory_order_relaxed))
            return ECANCELED;
        const auto wanted = size_t(std::min<qint64>(ReadBufferSize, range.length - done));
        iovec vector{buffer, wanted};
        const qint64 at = range.start + done;
        ssize_t got = 0;
        if (residency == Residency::NotAsked) {
            // Only what the page cache holds: a miss starts the kernel's
            // read of the file and says it was not there.
            got = ::preadv2(fd, &vector, 1, at, RWF_NOWAIT);
            if (got < 0 && errno == EAGAIN) {
                residency = Residency::NotCached;
                if (coldReads)
                    coldLock = std::unique_lock(*coldReads);
                continue;
            }
            // A file system that cannot read without waiting: it cannot
            // be told, and the file is read as usual.
            residency = got >= 0 ? Residency::Cached : Residency::Unknown;
            if (got < 0)
                continue;
        } else {
            got = ::preadv(fd, &vector, 1, at);
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return FileChangedWhileRead; // the file ended before its size
        EVP_DigestUpdate(context, buffer, size_t(got));
        done += got;
        // Counted once hashed: the progress shows what the search has
        // read, not what it has asked the device for.
        if (m_bytesRead)
            m_bytesRead->fetch_add(got, std::memory_order_relaxed);
        if (residency == Residency::NotCached && done - dropped >= DropBehindStep) {
            DropCachedPages(fd, range.start + dropped, done - dropped);
            dropped = done;
        }
    }
    // A last block that came in after the stop is not kept either: nothing
    // read after a stop reaches a result or the fingerprint cache.
    if (m_abandon && m_abandon->load(std::memory_order_relaxed))
        return ECANCELED;
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context, digest.data(), &length) == 1 ? 0 : ENOMEM;
}

QString HashFile(const QString &fullPath)
{
    Sha1FileHasher hasher;
    const QByteArray path = FileName::toBytes(fullPath);
    const std::optional<Sha1Digest> digest = hasher.hashAt(AT_FDCWD, path.constData());
    return digest ? Sha1Hex(*digest) : QString();
}

} // namespace pairsift
