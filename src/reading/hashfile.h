// The content fingerprint: SHA-1 of a file's whole content.
#pragma once

#include "reading/filestamp.h"
#include "reading/pagecache.h"
#include "reading/sha1digest.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace pairsift {

// A stretch of a file: `length` bytes from `start`; length 0: the whole
// file.
struct FilePart
{
    qint64 start = 0;
    qint64 length = 0;

    [[nodiscard]] bool isWhole() const { return length == 0; }
    friend bool operator==(const FilePart &, const FilePart &) = default;
};

// One file as a search reads it.
struct FileReading
{
    // False when the entry is no longer a regular file (it has become a
    // folder, a link, a FIFO... since it was listed): it makes no row.
    bool regularFile = true;
    // The size the file had when it was opened; when it cannot be opened,
    // the size its entry shows; -1 when not even that can be read.
    qint64 size = -1;
    // The digest, when the content was read to its end, and the state it was
    // read from (the stat of the opened file).
    std::optional<Sha1Digest> digest;
    FileStamp stamp;
    // No page of it was in the page cache: it was read from its device, and
    // the pages the read brought in were dropped again as it was hashed.
    bool readFromDevice = false;
    // What the digest covers (Sha1FileHasher::readPart): part of the file,
    // or the whole of it.
    FilePart part;
    // Without a digest: why the content could not be read (errno of the open,
    // fstat or read that failed; FileChangedWhileRead; ECANCELED when the
    // read was given up for a stop).
    int error = 0;
};

// Whether `part` is a part of a file of `size` bytes, and not all of it.
[[nodiscard]] bool IsPartOfFile(const FilePart &part, qint64 size);

// The reading's error for a file that ended before the size it had when it
// was opened: another program changed it while it was read.
inline constexpr int FileChangedWhileRead = -1;

// The error of a failed reading, as a person reads it.
[[nodiscard]] QString ReadingErrorText(int error);

// True for an error that says nothing of the file but that the process was
// short of something for a moment (descriptors, memory) or was interrupted:
// the file may well be read when tried again.
[[nodiscard]] bool IsTransientReadingError(int error);

// One thread's SHA-1 machinery: an OpenSSL digest context and a read buffer,
// made once and reused for every file that thread hashes.
class Sha1FileHasher
{
public:
    Sha1FileHasher();
    ~Sha1FileHasher();
    Q_DISABLE_COPY_MOVE(Sha1FileHasher)

    // Reads the file `name` in the folder `folderFd` (AT_FDCWD for a path):
    // one open and one fstat, whose size is the file's and the length hashed.
    // No digest when it cannot be read to its end: it cannot be opened, is not
    // a regular file (a FIFO, device or socket is never waited on), a read
    // fails, or it ends before the size it had when it was opened. Symbolic
    // links are not followed.
    //
    // A file the page cache held none of is dropped from the cache again as
    // it is hashed, so that a search leaves the cache as it found it.
    [[nodiscard]] FileReading readAt(int folderFd, const char *name);
    // Reads a file opened for reading, whose fstat `info` says it is a
    // regular file, with what the page cache held of it (NotAsked: the first
    // read tells). `coldReads`, if given, is held while the file is read from
    // the disk as far as is known: from the start when `residency` is
    // NotCached or Unknown, from the first read that misses the page cache
    // when it is NotAsked.
    [[nodiscard]] FileReading readOpened(int fd, const struct stat &info, Residency residency,
                                         std::mutex *coldReads = nullptr);
    // Reads only a part of a file opened for reading (the whole file when
    // the part is all of it, or reaches past its end): a quick look that
    // tells most files of one size apart. What is read from the device is
    // exactly the part's pages, dropped from the page cache again as for
    // readOpened().
    [[nodiscard]] FileReading readPart(int fd, const struct stat &info, FilePart part,
                                       Residency residency, std::mutex *coldReads = nullptr);
    // The digest alone.
    [[nodiscard]] std::optional<Sha1Digest> hashAt(int folderFd, const char *name)
    {
        return readAt(folderFd, name).digest;
    }

    // The digest of bytes in memory.
    [[nodiscard]] Sha1Digest hashBytes(const void *data, qsizetype size);

    // Once the flag is set, a file being read is given up at its next block,
    // or once read if it was set during the last, as if it could not be read
    // (the run is stopped).
    void setAbandonFlag(const std::atomic<bool> *abandon) { m_abandon = abandon; }
    // Every block read is added to the counter (a run's progress figures).
    void setBytesReadCounter(std::atomic<qint64> *counter) { m_bytesRead = counter; }
    // How readAt() tells whether the page cache holds a file: CacheStat asks
    // before the file is read; any other, its first read.
    void setResidencyMethod(ResidencyMethod method) { m_residency = method; }

private:
    // Hashes `range.length` bytes of the file from `range.start` (none of an
    // empty file). 0, or the reading's error.
    int hashRange(int fd, const FilePart &range, Sha1Digest &digest, Residency &residency,
                  std::mutex *coldReads);

    struct State;
    std::unique_ptr<State> m_state;
    const std::atomic<bool> *m_abandon = nullptr;
    std::atomic<qint64> *m_bytesRead = nullptr;
    ResidencyMethod m_residency = ResidencyMethod::Best;
};

// The fingerprint text of a file: 40 uppercase hex digits, or the empty text
// when the file cannot be read. The path is the program's lossless text of the
// file's bytes.
[[nodiscard]] QString HashFile(const QString &fullPath);

} // namespace pairsift
