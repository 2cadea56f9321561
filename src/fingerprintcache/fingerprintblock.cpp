// The fingerprint cache's blocks: see fingerprintblock.h.
#include "fingerprintcache/fingerprintblock.h"

namespace pairsift {

namespace {

quint64 mix(quint64 h, quint64 value)
{
    // For a given h, different values always give different results, as the xor, the
    // multiplication by an odd number and the shifted xor can each be undone.
    h ^= value;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 31);
}

} // namespace

qint32 BlockTag(const BlockKey &key, QByteArrayView bytes)
{
    quint64 h = mix(mix(mix(0x2545f4914f6cdd1dULL, quint64(key.device)), quint64(key.identity)),
                    quint64(key.number));
    qsizetype i = 0;
    // A 56-byte record is seven such words, so whole records leave nothing for the byte loop
    // below.
    for (; i + 8 <= bytes.size(); i += 8)
        h = mix(h, qFromLittleEndian<quint64>(bytes.data() + i));
    for (; i < bytes.size(); ++i)
        h = mix(h, quint8(bytes[i]));
    return qint32(quint32(h >> 32));
}

QByteArray EncodeBlock(const BlockKey &key, const std::vector<FingerprintCacheEntry> &entries,
                       qint32 &tag)
{
    // Can start uninitialized because each record is filled without gaps: 32 + 20 + 4 = 56 bytes.
    // A gap would put stray memory into the blob and its tag.
    QByteArray bytes(qsizetype(entries.size()) * BlockRecordSize, Qt::Uninitialized);
    char *out = bytes.data();
    for (const FingerprintCacheEntry &entry : entries) {
        // Device and identity are not written: DecodeBlock takes them from the key, so the entries
        // must all belong to it.
        qToLittleEndian<quint64>(entry.stamp.inode, out);
        qToLittleEndian<qint64>(entry.stamp.size, out + 8);
        qToLittleEndian<qint64>(entry.stamp.mtimeNs, out + 16);
        qToLittleEndian<qint64>(entry.stamp.ctimeNs, out + 24);
        std::memcpy(out + 32, entry.digest.data(), entry.digest.size());
        qToLittleEndian<qint32>(entry.seenDay, out + 52);
        out += BlockRecordSize;
    }
    tag = BlockTag(key, bytes);
    return bytes;
}

} // namespace pairsift
