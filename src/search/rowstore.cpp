// Storage of one generation of the file table: see rowstore.h.
#include "search/rowstore.h"

#include "core/filename.h"
#include "search/groupdigits.h"

#include <cstring>
#include <sys/stat.h>

namespace pairsift {

namespace {
// Rows are kept compact: each refers to its folder by index and to its name inside a shared block
// of bytes, while size and digest stay binary and become text only when a column is asked for. A
// folder has to be added before the rows that refer to it, because storing a file's identity
// compares its device with the folder's. A device that differs goes to a side table, from which
// seenFile() puts the identity together again.
constexpr qsizetype NameBlockSize = 64 * 1024;
}

RowStore::RowStore(QChar thousandsSeparator)
    : m_thousandsSeparator(thousandsSeparator)
{
}

quint32 RowStore::addFolder(const QString &text, FolderRole role, const SeenFolder &seen,
                            quint32 walk)
{
    // Each role has its own map, so the same path added as a reference folder and as another kind
    // gets two indexes.
    QHash<QString, quint32> &indexes = m_folderIndex[role == FolderRole::Reference ? 1 : 0];
    const auto found = indexes.constFind(text);
    if (found != indexes.cend()) {
        const quint32 index = *found;
        // Only a change of walk is noted: a folder added in walk 1, then twice in walk 2, gets one
        // later entry, for walk 2. The first walk is kept in the folder itself.
        if (walk != NoWalk && m_lastWalk[index] != walk) {
            m_lastWalk[index] = walk;
            m_laterWalks.push_back({index, walk});
        }
        return index;
    }
    const auto index = quint32(m_folders.size());
    m_folders.emplaceBack(StoredFolder{text, FileName::toBytes(text), role, walk, seen});
    // Grows in step with m_folders, so one index serves both.
    m_lastWalk.push_back(walk);
    indexes.insert(text, index);
    return index;
}

quint32 RowStore::addFolder(const QString &text, FolderRole role, quint32 walk)
{
    const QHash<QString, quint32> &indexes = m_folderIndex[role == FolderRole::Reference ? 1 : 0];
    // A known folder keeps the identity it was first stored with, so the stat is skipped and the
    // empty SeenFolder passed here is ignored.
    if (indexes.contains(text))
        return addFolder(text, role, SeenFolder(), walk);
    SeenFolder seen;
    struct stat info
    {
    };
    if (::stat(FileName::toBytes(text).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        seen.known = true;
        seen.device = quint64(info.st_dev);
        seen.inode = quint64(info.st_ino);
    }
    return addFolder(text, role, seen, walk);
}

const char *RowStore::storeName(QByteArrayView name)
{
    const qsizetype length = name.size();
    // What is left of the old block stays unused. Blocks are never resized, so pointers to names
    // handed out earlier remain valid.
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

void RowStore::append(quint32 folder, QByteArrayView name, qint64 size, const Sha1Digest *digest,
                      const SeenFile &seen)
{
    StoredRow row;
    row.name = storeName(name);
    row.nameLength = quint16(std::min<qsizetype>(name.size(), 0xFFFF));
    row.size = size;
    row.folder = folder;
    // Has to come after row.folder is set, since storeSeen() looks up that folder's device.
    storeSeen(row, seen);
    if (digest) {
        row.hasDigest = true;
        row.digest = *digest;
    }
    m_rows.emplaceBack(row);
}

void RowStore::setReading(qsizetype k, qint64 size, const Sha1Digest *digest)
{
    StoredRow &row = m_rows[k];
    row.size = size;
    row.hasDigest = digest != nullptr;
    // Without a digest the old one is zeroed as well, so no stale value stays behind.
    row.digest = digest ? *digest : Sha1Digest{};
}

void RowStore::setSeenFile(qsizetype k, const SeenFile &seen)
{
    storeSeen(m_rows[k], seen);
}

void RowStore::storeSeen(StoredRow &row, const SeenFile &seen)
{
    row.inode = seen.inode;
    row.inodeSource = seen.source;
    // Zero stands for the folder's own device; entries of m_devices count from 1.
    row.deviceIndex = 0;
    if (seen.source != SeenFile::Source::Stat)
        return;
    const SeenFolder &holder = m_folders[row.folder].seen;
    if (!holder.known || seen.device != holder.device) {
        // A file mounted over its entry, or in a folder whose identity could
        // not be read: its own device is kept, or none at all.
        auto known = m_deviceIndex.constFind(seen.device);
        // The index has 16 bits: the first extra device gets 1 and the last 65535. Once the table
        // is full, a file on a further device loses its identity rather than being given a wrong
        // device.
        if (known == m_deviceIndex.cend() && m_devices.size() < 0xFFFF) {
            m_devices.emplaceBack(seen.device);
            known = m_deviceIndex.insert(seen.device, quint16(m_devices.size()));
        }
        if (known != m_deviceIndex.cend())
            row.deviceIndex = *known;
        else
            row.inodeSource = SeenFile::Source::None;
    }
}

SeenFile RowStore::seenFile(qsizetype k) const
{
    const StoredRow &stored = m_rows[k];
    SeenFile seen;
    seen.source = stored.inodeSource;
    seen.inode = stored.inode;
    // Undoes the shift by one: index 1 reads m_devices[0], and 0 falls back to the folder's
    // device.
    seen.device = stored.deviceIndex > 0 ? m_devices[stored.deviceIndex - 1]
                                         : m_folders[stored.folder].seen.device;
    return seen;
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

// Joins the stored bytes without going through QString, so a name that is not valid text still
// gives the path it has on disk.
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
