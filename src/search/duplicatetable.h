// The duplicate table: the files that matched at least one other file under the
// run's criterion, in numbered groups.
//
// A duplicate row is a copy of a file row plus its group number. It is kept as
// the index of that file row in the file table generation the grouping read,
// which the duplicate table holds on to: when the next search empties the file
// table, this table still reads the rows of its own grouping, unchanged.
// Written by the search worker alone, read by the Duplicates list and the
// export, with the same publishing as the file table (PublishedStore).
#pragma once

#include "search/filetable.h"
#include "search/publishedstore.h"
#include "search/records.h"
#include "search/stablevector.h"

#include <memory>
#include <span>

namespace pairsift {

struct DuplicateEntry
{
    qsizetype fileRow = 0; // row of the source file table generation
    qint64 group = 0;
};

// The contents of one grouping: the file rows it read and the entries it made.
class DuplicateStore
{
public:
    explicit DuplicateStore(FileTableSnapshot source = {});
    Q_DISABLE_COPY_MOVE(DuplicateStore)

    [[nodiscard]] const FileTableSnapshot &source() const { return m_source; }
    [[nodiscard]] const DuplicateEntry &entry(qsizetype k) const { return m_entries[k]; }
    [[nodiscard]] DuplicateRecord record(qsizetype k) const;
    [[nodiscard]] QString field(qsizetype k, int column) const;
    [[nodiscard]] QByteArray pathBytes(qsizetype k) const;
    [[nodiscard]] bool isReference(qsizetype k) const
    {
        return m_source.isReference(m_entries[k].fileRow);
    }
    // Groups are appended in ascending order, so the group of the last of the
    // first `count` entries is the number of groups they hold.
    [[nodiscard]] qint64 groupCountOf(qsizetype count) const
    {
        return count > 0 ? m_entries[count - 1].group : 0;
    }

    // Writer only.
    void append(qsizetype fileRow, qint64 group)
    {
        m_entries.emplaceBack(DuplicateEntry{fileRow, group});
    }
    [[nodiscard]] qsizetype writtenCount() const { return m_entries.size(); }

private:
    FileTableSnapshot m_source;
    StableVector<DuplicateEntry, 8> m_entries;
};

// The duplicate table as it stood at one moment; readable without a lock.
class DuplicateTableSnapshot
{
public:
    DuplicateTableSnapshot() = default;
    DuplicateTableSnapshot(std::shared_ptr<const DuplicateStore> store, qsizetype count)
        : m_store(std::move(store))
        , m_count(count)
        , m_groupCount(m_store ? m_store->groupCountOf(count) : 0)
    {
    }

    [[nodiscard]] qsizetype count() const { return m_count; }
    [[nodiscard]] qint64 groupCount() const { return m_groupCount; }
    [[nodiscard]] DuplicateRecord row(qsizetype k) const { return m_store->record(k); }
    [[nodiscard]] QString field(qsizetype k, int column) const { return m_store->field(k, column); }
    [[nodiscard]] qint64 group(qsizetype k) const { return m_store->entry(k).group; }
    [[nodiscard]] QByteArray pathBytes(qsizetype k) const { return m_store->pathBytes(k); }
    // True for a file a reference folder's walk met: it is always kept.
    [[nodiscard]] bool isReference(qsizetype k) const { return m_store->isReference(k); }
    [[nodiscard]] const DuplicateStore *store() const { return m_store.get(); }

private:
    std::shared_ptr<const DuplicateStore> m_store;
    qsizetype m_count = 0;
    qint64 m_groupCount = 0;
};

class DuplicateTable
{
public:
    DuplicateTable();
    Q_DISABLE_COPY_MOVE(DuplicateTable)

    // Readers, any thread.
    [[nodiscard]] qsizetype count() const;
    [[nodiscard]] DuplicateRecord row(qsizetype k) const;
    // Column 0..3 = folder, name, size text, SHA-1 (the group number is group()).
    [[nodiscard]] QString field(qsizetype k, int column) const;
    [[nodiscard]] qint64 group(qsizetype k) const;
    [[nodiscard]] QByteArray pathBytes(qsizetype k) const;
    // Number of groups the table holds.
    [[nodiscard]] qint64 groupCount() const;
    [[nodiscard]] DuplicateTableSnapshot snapshot() const;

    // Writer (the search worker).
    void clear();
    // Empties the table for a grouping of the given file rows.
    void start(const FileTableSnapshot &source);
    // Puts a grouping made elsewhere in place, all of it published (a
    // results file opened).
    void adopt(std::shared_ptr<DuplicateStore> store);
    // Appends one whole group of file rows (indexes into the source) and
    // publishes it.
    void appendGroup(std::span<const qsizetype> fileRows, qint64 group);

private:
    PublishedStore<DuplicateStore> m_entries;
};

} // namespace pairsift
