// How the fingerprint cache keeps its entries in the file.
//
// Entries are not kept one row each: SQLite spends a few microseconds on every
// row it writes or reads, which for 200,000 files came to a fifth of the
// search itself (0.45 to 0.8 s to store them, up to 0.4 s to load them). They
// are kept in blocks instead, one row per 4,096 neighbouring inode numbers of
// a file system (files made together, as in one folder, get neighbouring
// numbers): a blob of fixed 56-byte records, sorted by inode. Each row carries a 32-bit
// tag computed from its bytes: SQLite checks its own structures but not the
// bytes of a blob, and a damaged digest must never reach a result.
#pragma once

#include "fingerprintcache/fingerprintcache.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <compare>
#include <cstring>
#include <vector>

namespace pairsift {

// The inode numbers of a block share all but their lowest BlockBits bits.
inline constexpr int BlockBits = 12;
// inode, size, mtime, ctime (8 bytes each, little-endian), SHA-1, seen day.
inline constexpr qsizetype BlockRecordSize = 8 * 4 + 20 + 4;
static_assert(BlockRecordSize == 56);

// A block of a file system (FileSystemKey): the row its files' entries are
// kept in. Device numbers and identities are kept as signed integers with
// their bits unchanged.
struct BlockKey
{
    qint64 device = 0;
    qint64 identity = 0;
    qint64 number = 0;
    friend auto operator<=>(const BlockKey &, const BlockKey &) = default;
};

[[nodiscard]] inline BlockKey BlockOf(const FingerprintCacheEntry &entry)
{
    return {qint64(entry.stamp.device), qint64(entry.fileSystemIdentity),
            qint64(entry.stamp.inode >> BlockBits)};
}

// The tag stored with a block: damage to any of its bytes, or a blob moved to
// another key, changes it.
[[nodiscard]] qint32 BlockTag(const BlockKey &key, QByteArrayView bytes);

// The stored form of a block's entries (in inode order), and its tag.
[[nodiscard]] QByteArray
EncodeBlock(const BlockKey &key, const std::vector<FingerprintCacheEntry> &entries, qint32 &tag);

// Appends the entries of a stored block to `out`; false, with nothing
// appended, when its bytes are damaged.
template<typename Entries>
[[nodiscard]] bool DecodeBlock(const BlockKey &key, QByteArrayView bytes, qint32 tag, Entries &out)
{
    if (bytes.size() % BlockRecordSize != 0 || BlockTag(key, bytes) != tag)
        return false;
    for (const char *in = bytes.data(); in < bytes.data() + bytes.size(); in += BlockRecordSize) {
        FingerprintCacheEntry entry;
        entry.stamp.device = quint64(key.device);
        entry.fileSystemIdentity = quint64(key.identity);
        entry.stamp.inode = qFromLittleEndian<quint64>(in);
        entry.stamp.size = qFromLittleEndian<qint64>(in + 8);
        entry.stamp.mtimeNs = qFromLittleEndian<qint64>(in + 16);
        entry.stamp.ctimeNs = qFromLittleEndian<qint64>(in + 24);
        std::memcpy(entry.digest.data(), in + 32, entry.digest.size());
        entry.seenDay = qFromLittleEndian<qint32>(in + 52);
        out.push_back(entry);
    }
    return true;
}

} // namespace pairsift
