// The duplicate table: see duplicatetable.h.
#include "search/duplicatetable.h"

namespace pairsift {

DuplicateStore::DuplicateStore(FileTableSnapshot source)
    : m_source(std::move(source))
{
}

TMyRecord2 DuplicateStore::record(qsizetype k) const
{
    const DuplicateEntry &e = m_entries[k];
    TMyRecord file = m_source.row(e.fileRow);
    return {std::move(file.FSutun1), std::move(file.FSutun2), std::move(file.FSutun3),
            std::move(file.FSutun4), e.group};
}

QString DuplicateStore::field(qsizetype k, int column) const
{
    return m_source.field(m_entries[k].fileRow, column);
}

DuplicateTable::DuplicateTable()
    : m_store(std::make_shared<DuplicateStore>())
    , m_writerStore(m_store.get())
{
}

qsizetype DuplicateTable::count() const
{
    QMutexLocker locker(&m_lock);
    return m_count;
}

TMyRecord2 DuplicateTable::row(qsizetype k) const
{
    QMutexLocker locker(&m_lock);
    Q_ASSERT(k >= 0 && k < m_count);
    return m_store->record(k);
}

QString DuplicateTable::field(qsizetype k, int column) const
{
    QMutexLocker locker(&m_lock);
    Q_ASSERT(k >= 0 && k < m_count);
    return m_store->field(k, column);
}

qint64 DuplicateTable::group(qsizetype k) const
{
    QMutexLocker locker(&m_lock);
    Q_ASSERT(k >= 0 && k < m_count);
    return m_store->entry(k).group;
}

qint64 DuplicateTable::groupCount() const
{
    QMutexLocker locker(&m_lock);
    return m_groupCount;
}

DuplicateTableSnapshot DuplicateTable::snapshot() const
{
    QMutexLocker locker(&m_lock);
    return {m_store, m_count, m_groupCount};
}

void DuplicateTable::clear()
{
    start({});
}

void DuplicateTable::start(const FileTableSnapshot &source)
{
    auto fresh = std::make_shared<DuplicateStore>(source);
    std::shared_ptr<DuplicateStore> old;
    QMutexLocker locker(&m_lock);
    old = std::exchange(m_store, fresh);
    m_writerStore = m_store.get();
    m_count = 0;
    m_groupCount = 0;
    locker.unlock();
    // The old generation (and the file rows it held) is freed here, outside
    // the lock.
}

void DuplicateTable::appendGroup(std::span<const qsizetype> fileRows, qint64 group)
{
    for (qsizetype fileRow : fileRows)
        m_writerStore->append(fileRow, group);
    QMutexLocker locker(&m_lock);
    m_count = m_writerStore->writtenCount();
    m_groupCount = std::max(m_groupCount, group);
}

} // namespace pairsift
