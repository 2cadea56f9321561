// The file table: see filetable.h.
#include "search/filetable.h"

#include <sys/stat.h>

namespace pairsift {

// Keeps the rows of a search in a PublishedStore: readers go through readRow, read and view, while
// the writing thread reaches the RowStore itself through writer(). A row that has been written
// stays outside count() until publish() moves the published count past it, and append() does both
// in one go. The held calls split this: appendHeld() writes, setHeldReading() fills in size and
// digest, then publishHeld() counts the rows or dropHeld() cuts them off. Clearing and adopting
// put another RowStore in place, so a snapshot taken earlier keeps its own.
FileTable::FileTable(QChar thousandsSeparator)
    : m_rows(std::make_shared<RowStore>(thousandsSeparator))
{
}

qsizetype FileTable::count() const
{
    return m_rows.count();
}

FileRecord FileTable::row(qsizetype k) const
{
    return m_rows.readRow(k, [k](const RowStore &store) { return store.record(k); });
}

QString FileTable::field(qsizetype k, int column) const
{
    return m_rows.readRow(k, [k, column](const RowStore &store) { return store.field(k, column); });
}

QByteArray FileTable::pathBytes(qsizetype k) const
{
    return m_rows.readRow(k, [k](const RowStore &store) { return store.pathBytes(k); });
}

FileTableSnapshot FileTable::snapshot() const
{
    auto [store, count] = m_rows.view();
    return {std::move(store), count};
}

QChar FileTable::thousandsSeparator() const
{
    return m_rows.read([](const RowStore &store, qsizetype) { return store.thousandsSeparator(); });
}

void FileTable::clear(QChar thousandsSeparator)
{
    m_rows.replace(std::make_shared<RowStore>(thousandsSeparator));
}

void FileTable::clear()
{
    // The separator is taken from the store about to be replaced, so the size texts keep their
    // form across the clearing.
    clear(m_rows.writer().thousandsSeparator());
}

void FileTable::adopt(std::shared_ptr<RowStore> store)
{
    // Asked before the move, which leaves `store` null.
    const qsizetype count = store->writtenCount();
    m_rows.replace(std::move(store));
    m_rows.publish(count);
}

quint32 FileTable::addFolder(const QString &folderText, FolderRole role, const SeenFolder &seen,
                             quint32 walk)
{
    return m_rows.writer().addFolder(folderText, role, seen, walk);
}

quint32 FileTable::addFolder(const QString &folderText, FolderRole role, quint32 walk)
{
    // A new folder entry lies beyond every published row, so readers cannot
    // see it until a row that refers to it is published.
    return m_rows.writer().addFolder(folderText, role, walk);
}

void FileTable::append(quint32 folder, QByteArrayView name, qint64 size, const Sha1Digest *digest,
                       const SeenFile &seen)
{
    RowStore &store = m_rows.writer();
    store.append(folder, name, size, digest, seen);
    m_rows.publish(store.writtenCount());
}

void FileTable::append(const QString &folderText, QByteArrayView name, qint64 size,
                       const Sha1Digest *digest, FolderRole role)
{
    const quint32 folder = addFolder(folderText, role);
    SeenFile seen;
    const QByteArray path = pathBytes(folder, name);
    struct stat info
    {
    };
    // lstat records a symbolic link's own inode, not its target's. When it fails, the row is still
    // appended, with the default SeenFile.
    if (::lstat(path.constData(), &info) == 0) {
        seen.source = SeenFile::Source::Stat;
        seen.device = quint64(info.st_dev);
        seen.inode = quint64(info.st_ino);
    }
    append(folder, name, size, digest, seen);
}

qsizetype FileTable::appendHeld(quint32 folder, QByteArrayView name, qint64 size,
                                const SeenFile &seen)
{
    RowStore &store = m_rows.writer();
    store.append(folder, name, size, nullptr, seen);
    // The index of the row just written: after 5 earlier rows the store holds 6, and this gives 5.
    return store.writtenCount() - 1;
}

HeldRow FileTable::heldRow(qsizetype k) const
{
    const RowStore &store = m_rows.writer();
    const StoredRow &row = store.row(k);
    // The digest pointer leads into the stored row itself, so it must not outlive that row; null
    // means the row has no digest.
    return {row.folder, row.nameBytes(), row.size, store.seenFile(k),
            row.hasDigest ? &row.digest : nullptr};
}

void FileTable::setHeldReading(qsizetype k, qint64 size, const Sha1Digest *digest)
{
    m_rows.writer().setReading(k, size, digest);
}

void FileTable::publishHeld(qsizetype end)
{
    m_rows.publish(end);
}

void FileTable::dropHeld(qsizetype begin)
{
    m_rows.writer().truncate(begin);
}

QByteArray FileTable::pathBytes(quint32 folder, QByteArrayView name) const
{
    const QByteArray &folderBytes = m_rows.writer().folder(folder).bytes;
    QByteArray path;
    // Room for both parts and the slash: "/a" and "b.txt" need 2 + 1 + 5 = 8 bytes.
    path.reserve(folderBytes.size() + 1 + name.size());
    path.append(folderBytes);
    path.append('/');
    path.append(name);
    return path;
}

} // namespace pairsift
