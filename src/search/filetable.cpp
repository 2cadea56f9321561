// The file table: see filetable.h.
#include "search/filetable.h"

namespace pairsift {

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
    clear(m_rows.writer().thousandsSeparator());
}

quint32 FileTable::addFolder(const QString &folderText, FolderRole role, quint32 walk)
{
    // A new folder entry lies beyond every published row, so readers cannot
    // see it until a row that refers to it is published.
    return m_rows.writer().addFolder(folderText, role, walk);
}

void FileTable::append(quint32 folder, QByteArrayView name, qint64 size, const Sha1Digest *digest)
{
    RowStore &store = m_rows.writer();
    store.append(folder, name, size, digest);
    m_rows.publish(store.writtenCount());
}

void FileTable::append(const QString &folderText, QByteArrayView name, qint64 size,
                       const Sha1Digest *digest, FolderRole role)
{
    append(addFolder(folderText, role), name, size, digest);
}

} // namespace pairsift
