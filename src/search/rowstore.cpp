// Storage of one generation of the file table: see rowstore.h.
#include "search/rowstore.h"

#include "core/filename.h"
#include "search/groupdigits.h"

#include <cstring>

namespace pairsift {

namespace {
constexpr qsizetype NameBlockSize = 64 * 1024;
}

RowStore::RowStore(QChar thousandsSeparator)
    : m_thousandsSeparator(thousandsSeparator)
{
}

quint32 RowStore::addFolder(const QString &text, FolderRole role, quint32 walk)
{
    QHash<QString, quint32> &indexes = m_folderIndex[role == FolderRole::Reference ? 1 : 0];
    const auto found = indexes.constFind(text);
    if (found != indexes.cend()) {
        const quint32 index = *found;
        if (walk != NoWalk && m_lastWalk[index] != walk) {
            m_lastWalk[index] = walk;
            m_laterWalks.push_back({index, walk});
        }
        return index;
    }
    const auto index = quint32(m_folders.size());
    m_folders.emplaceBack(StoredFolder{text, FileName::toBytes(text), role, walk});
    m_lastWalk.push_back(walk);
    indexes.insert(text, index);
    return index;
}

const char *RowStore::storeName(QByteArrayView name)
{
    const qsizetype length = name.size();
    if (length > m_nameRoom) {
        // Names are at most 255 bytes on Linux; a longer one still gets a
        // block of its own.
        const qsizetype blockSize = std::max(NameBlockSize, length);
        m_nameBlocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
        m_nameCursor = m_nameBlocks.back().get();
        m_nameRoom = blockSize;
    }
    char *stored = m_nameCursor;
    if (length > 0)
        std::memcpy(stored, name.data(), length);
    m_nameCursor += length;
    m_nameRoom -= length;
    return stored;
}

void RowStore::append(quint32 folder, QByteArrayView name, qint64 size, const Sha1Digest *digest)
{
    StoredRow row;
    row.name = storeName(name);
    row.nameLength = quint16(std::min<qsizetype>(name.size(), 0xFFFF));
    row.size = size;
    row.folder = folder;
    if (digest) {
        row.hasDigest = true;
        row.digest = *digest;
    }
    m_rows.emplaceBack(row);
}

QString RowStore::field(qsizetype k, int column) const
{
    const StoredRow &stored = m_rows[k];
    switch (column) {
    case 0:
        return m_folders[stored.folder].text;
    case 1:
        return FileName::fromBytes(stored.nameBytes());
    case 2:
        return FileSizeText(stored.size, m_thousandsSeparator);
    case 3:
        return stored.hasDigest ? Sha1Hex(stored.digest) : QString();
    default:
        return {};
    }
}

QByteArray RowStore::pathBytes(qsizetype k) const
{
    const StoredRow &stored = m_rows[k];
    const QByteArray &folder = m_folders[stored.folder].bytes;
    QByteArray path;
    path.reserve(folder.size() + 1 + stored.nameLength);
    path.append(folder);
    path.append('/');
    path.append(stored.nameBytes());
    return path;
}

FileRecord RowStore::record(qsizetype k) const
{
    return {field(k, 0), field(k, 1), field(k, 2), field(k, 3)};
}

} // namespace pairsift
