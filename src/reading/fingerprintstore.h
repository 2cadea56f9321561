// What a search needs from a store of earlier fingerprints: the digests of
// files that have not changed since a search read them, so that they need not
// be read again.
//
// The engine only asks; the store that answers (the fingerprint cache, or a
// test's own) lives in a library above it.
#pragma once

#include "reading/filestamp.h"
#include "reading/sha1digest.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace pairsift {

// A mounted file system as a store tells it apart from every other: its
// device number and the identity the file system gives itself (a device
// number alone is handed out again to the next file system mounted).
struct FileSystemKey
{
    quint64 device = 0;
    quint64 identity = 0;

    friend bool operator==(const FileSystemKey &, const FileSystemKey &) = default;
};

class FingerprintStore
{
public:
    virtual ~FingerprintStore();

    // The run is about to walk these folders (as the file system's bytes):
    // bring in what is known of the files below them, on a thread of the
    // store's own. Called once, before the first lookup.
    virtual void prepare(const QList<QByteArray> &folders) = 0;
    // Blocks until loading has ended or has been cancelled. Any thread.
    virtual void waitLoaded() = 0;
    // The run is being given up: loading that has not ended stops as soon as
    // it can, and waitLoaded() returns at once from now on, whether or not
    // the loading thread has noticed (it may be held in the kernel). Lookups
    // miss until loading has ended, which after this it does with nothing
    // loaded. What was remembered is still kept by save(). Any thread; never
    // blocks.
    virtual void cancelLoading() = 0;
    // Whether loading found anything at all: when not, a file need not be
    // stat'ed before it is opened.
    [[nodiscard]] virtual bool holdsEntries() const = 0;
    // The file system of a folder whose files are about to be fingerprinted,
    // from an open descriptor of the folder: none when the store does not
    // keep the files of that file system (they are read every time). Walk
    // thread; once for every folder.
    [[nodiscard]] virtual std::optional<FileSystemKey> fileSystemOf(int folderFd) = 0;
    // The stored digest of a file on that file system whose stamp matches in
    // every value. Any thread; never blocks.
    [[nodiscard]] virtual std::optional<Sha1Digest> lookup(const FileSystemKey &fileSystem,
                                                           const FileStamp &stamp) const = 0;
    // The store's clock: taken before a file is stat'ed and opened, and
    // passed to remember() as the moment the file was read.
    [[nodiscard]] virtual qint64 now() const = 0;
    // The digest of a file on that file system read in full from the state
    // `stamp` describes, from `readAtNs` onwards. Any thread.
    virtual void remember(const FileSystemKey &fileSystem, const FileStamp &stamp,
                          const Sha1Digest &digest, qint64 readAtNs) = 0;
    // Keeps what the run read. Called once, when the run's hashing has ended
    // (also after a stop), on a thread of its own that the run may let go of
    // (SearchOptions::waitForCacheOnAbandon); lookups after it are misses.
    virtual void save() = 0;
};

} // namespace pairsift
