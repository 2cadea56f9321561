// The duplicate table: see duplicatetable.h.
#include "search/duplicatetable.h"

#include <algorithm>

namespace pairsift {

// Keeps a grouping as pairs of file row index and group number, and looks the texts up in the file
// table snapshot on each read. The writer calls start() with the snapshot its indexes refer to,
// then appendGroup() once per group in ascending order; adopt() instead installs a store already
// filled. Readers go through the published store or take a snapshot().
DuplicateStore::DuplicateStore(FileTableSnapshot source)
    : m_source(std::move(source))
{
}

DuplicateRecord DuplicateStore::record(qsizetype k) const
{
    const DuplicateEntry &e = m_entries[k];
    FileRecord file = m_source.row(e.fileRow);
    // The texts are moved out of the local record, not out of the file table.
    return {std::move(file.folder), std::move(file.name), std::move(file.sizeText),
            std::move(file.sha1), e.group};
}

QString DuplicateStore::field(qsizetype k, int column) const
{
    return m_source.field(m_entries[k].fileRow, column);
}

QByteArray DuplicateStore::pathBytes(qsizetype k) const
{
    return m_source.pathBytes(m_entries[k].fileRow);
}

DuplicateTable::DuplicateTable()
    : m_entries(std::make_shared<DuplicateStore>())
{
}

qsizetype DuplicateTable::count() const
{
    return m_entries.count();
}

DuplicateRecord DuplicateTable::row(qsizetype k) const
{
    return m_entries.readRow(k, [k](const DuplicateStore &store) { return store.record(k); });
}

QString DuplicateTable::field(qsizetype k, int column) const
{
    return m_entries.readRow(
        k, [k, column](const DuplicateStore &store) { return store.field(k, column); });
}

qint64 DuplicateTable::group(qsizetype k) const
{
    return m_entries.readRow(k, [k](const DuplicateStore &store) { return store.entry(k).group; });
}

QByteArray DuplicateTable::pathBytes(qsizetype k) const
{
    return m_entries.readRow(k, [k](const DuplicateStore &store) { return store.pathBytes(k); });
}

// Uses the published count, so entries still being appended don't show. With groups 1, 1, 2, 2
// written but only two entries published, the answer is 1.
qint64 DuplicateTable::groupCount() const
{
    return m_entries.read(
        [](const DuplicateStore &store, qsizetype count) { return store.groupCountOf(count); });
}

DuplicateTableSnapshot DuplicateTable::snapshot() const
{
    auto [store, count] = m_entries.view();
    return {std::move(store), count};
}

void DuplicateTable::clear()
{
    start({});
}

void DuplicateTable::start(const FileTableSnapshot &source)
{
    // A new store rather than an emptied one: snapshots share ownership of the old one and go on
    // reading it.
    m_entries.replace(std::make_shared<DuplicateStore>(source));
}

void DuplicateTable::adopt(std::shared_ptr<DuplicateStore> store)
{
    // Read first, since `store` is given away on the next line.
    const qsizetype count = store->writtenCount();
    m_entries.replace(std::move(store));
    m_entries.publish(count);
}

void DuplicateTable::appendGroup(std::span<const qsizetype> fileRows, qint64 group)
{
    DuplicateStore &store = m_entries.writer();
    for (qsizetype fileRow : fileRows)
        store.append(fileRow, group);
    // Published once after the loop, so no reader sees part of a group.
    m_entries.publish(store.writtenCount());
}

} // namespace pairsift
