// The content fingerprint: SHA-1 of a file's whole content.
#pragma once

#include "search/sha1digest.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace pairsift {

// One thread's SHA-1 machinery: an OpenSSL digest context and a read buffer,
// made once and reused for every file that thread hashes.
class Sha1FileHasher
{
public:
    Sha1FileHasher();
    ~Sha1FileHasher();
    Q_DISABLE_COPY_MOVE(Sha1FileHasher)

    // The digest of the file `name` in the folder `folderFd` (AT_FDCWD for a
    // path), or nothing when it cannot be read to its end: it cannot be opened,
    // is not a regular file (a FIFO, device or socket is never waited on), a
    // read fails, or it ends before the size it had when it was opened.
    // Symbolic links are not followed.
    [[nodiscard]] std::optional<Sha1Digest> hashAt(int folderFd, const char *name);

    // The digest of bytes in memory.
    [[nodiscard]] Sha1Digest hashBytes(const void *data, qsizetype size);

    // Once the flag is set, a file being read is given up at its next block,
    // as if it could not be read (the program is closing).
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
