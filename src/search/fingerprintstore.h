// What a search needs from a store of earlier fingerprints: the digests of
// files that have not changed since a search read them, so that they need not
// be read again.
//
// The engine only asks; the store that answers (the fingerprint cache, or a
// test's own) lives in a library above it.
#pragma once

#include "search/filestamp.h"
#include "search/sha1digest.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace pairsift {

class FingerprintStore
{
public:
    virtual ~FingerprintStore();

    // The run is about to walk these folders (as the file system's bytes):
    // bring in what is known of the files below them, on a thread of the
    // store's own. Called once, before the first lookup.
    virtual void prepare(const QList<QByteArray> &folders) = 0;
    // Blocks until loading has ended. Any thread.
    virtual void waitLoaded() = 0;
    // Whether loading found anything at all: when not, a file need not be
    // stat'ed before it is opened.
    [[nodiscard]] virtual bool holdsEntries() const = 0;
    // The stored digest of a file whose stamp matches in every value. Any
    // thread; never blocks.
    [[nodiscard]] virtual std::optional<Sha1Digest> lookup(const FileStamp &stamp) const = 0;
    // The store's clock: taken before a file is stat'ed and opened, and
    // passed to remember() as the moment the file was read.
    [[nodiscard]] virtual qint64 now() const = 0;
    // The digest of a file read in full from the state `stamp` describes,
    // from `readAtNs` onwards. Any thread.
    virtual void remember(const FileStamp &stamp, const Sha1Digest &digest, qint64 readAtNs) = 0;
    // Keeps what the run read. Called once, when the run's hashing has ended
    // (also after a stop); lookups after it are misses.
    virtual void save() = 0;
};

} // namespace pairsift
