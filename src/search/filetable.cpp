// The file table: see filetable.h.
#include "search/filetable.h"

namespace pairsift {

FileTable::FileTable(QChar thousandsSeparator)
    : m_store(std::make_shared<RowStore>(thousandsSeparator))
    , m_writerStore(m_store.get())
{
}

qsizetype FileTable::count() const
{
    QMutexLocker locker(&m_lock);
    return m_count;
}

TMyRecord FileTable::row(qsizetype k) const
{
    QMutexLocker locker(&m_lock);
    Q_ASSERT(k >= 0 && k < m_count);
    return m_store->record(k);
}

QString FileTable::field(qsizetype k, int column) const
{
    QMutexLocker locker(&m_lock);
    Q_ASSERT(k >= 0 && k < m_count);
    return m_store->field(k, column);
}

FileTableSnapshot FileTable::snapshot() const
{
    QMutexLocker locker(&m_lock);
    return {m_store, m_count};
}

QChar FileTable::thousandsSeparator() const
{
    QMutexLocker locker(&m_lock);
    return m_store->thousandsSeparator();
}

void FileTable::clear(QChar thousandsSeparator)
{
    // The new storage is made before the lock is taken; the old one is freed
    // by whoever lets go of it last (this table, a snapshot, the duplicates).
    auto fresh = std::make_shared<RowStore>(thousandsSeparator);
    std::shared_ptr<RowStore> old;
    {
        QMutexLocker locker(&m_lock);
        old = std::exchange(m_store, fresh);
        m_count = 0;
        m_writerStore = m_store.get();
    }
}

void FileTable::clear()
{
    clear(m_writerStore->thousandsSeparator());
}

quint32 FileTable::addFolder(const QString &folderText)
{
    // A new folder entry lies beyond every published row, so readers cannot
    // see it until a row that refers to it is published under the lock.
    return m_writerStore->addFolder(folderText);
}

void FileTable::append(quint32 folder, QByteArrayView name, qint64 size, const Sha1Digest *digest)
{
    m_writerStore->append(folder, name, size, digest);
    QMutexLocker locker(&m_lock);
    m_count = m_writerStore->writtenCount();
}

void FileTable::append(const QString &folderText, QByteArrayView name, qint64 size,
                       const Sha1Digest *digest)
{
    append(addFolder(folderText), name, size, digest);
}

} // namespace pairsift
