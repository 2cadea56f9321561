// The content fingerprint: SHA-1 of a file's whole content.
#pragma once

#include "search/filestamp.h"
#include "search/sha1digest.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace pairsift {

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
};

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
    [[nodiscard]] FileReading readAt(int folderFd, const char *name);
    // The digest alone.
    [[nodiscard]] std::optional<Sha1Digest> hashAt(int folderFd, const char *name)
    {
        return readAt(folderFd, name).digest;
    }

    // The digest of bytes in memory.
    [[nodiscard]] Sha1Digest hashBytes(const void *data, qsizetype size);

    // Once the flag is set, a file being read is given up at its next block,
    // as if it could not be read (the run is stopped).
    void setAbandonFlag(const std::atomic<bool> *abandon) { m_abandon = abandon; }
    // Every block read is added to the counter (a run's progress figures).
    void setBytesReadCounter(std::atomic<qint64> *counter) { m_bytesRead = counter; }

private:
    bool hashOpenFile(int fd, qint64 size, Sha1Digest &digest);

    struct State;
    std::unique_ptr<State> m_state;
    const std::atomic<bool> *m_abandon = nullptr;
    std::atomic<qint64> *m_bytesRead = nullptr;
};

// The fingerprint text of a file: 40 uppercase hex digits, or the empty text
// when the file cannot be read. The path is the program's lossless text of the
// file's bytes.
[[nodiscard]] QString HashFile(const QString &fullPath);

} // namespace pairsift
