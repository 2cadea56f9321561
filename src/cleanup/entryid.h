// Directory entries: what a row of the duplicate table names on the disk.
//
// Rows can name the same entry (a folder listed twice, with its own
// subfolder, or reached through a link or a bind mount): acting on one of
// them acts on all. Two hard links of one file are two entries, each holding
// the file's data; a symbolic link to a file holds none of it.
#pragma once

#include "search/duplicatetable.h"

#include <QByteArrayView>
#include <QHash>

#include <optional>
#include <sys/types.h>
#include <unordered_map>

namespace pairsift {

// A directory entry: the folder that holds it, as the device and inode its
// path leads to now (links followed), and the name in it.
struct EntryId
{
    dev_t device = 0;
    ino_t inode = 0;
    // In the storage of the table the entry was found through (or of the
    // caller), which must outlive the id.
    QByteArrayView name;

    friend bool operator==(const EntryId &, const EntryId &) = default;
};

inline size_t qHash(const EntryId &id, size_t seed = 0)
{
    return qHashMulti(seed, quint64(id.device), quint64(id.inode), id.name);
}

// The entries the rows of one table name. Each folder's identity is read
// once, the first time a row of it is asked for: moving files never changes
// it.
class EntryIdentities
{
public:
    explicit EntryIdentities(DuplicateTableSnapshot table);

    // Empty when the row's folder cannot be reached any more.
    [[nodiscard]] std::optional<EntryId> of(qsizetype tableRow);
    [[nodiscard]] QByteArray pathOf(qsizetype tableRow) const
    {
        return m_table.pathBytes(tableRow);
    }
    [[nodiscard]] const DuplicateTableSnapshot &table() const { return m_table; }

private:
    DuplicateTableSnapshot m_table;
    std::unordered_map<quint32, std::optional<EntryId>> m_folders;
};

// Whether the entry at `path` holds the data of a file of its own that another
// entry could be a copy of: it leads (links followed) to a regular file, and
// is not `checked` itself reached through a symbolic link. A hard link of
// `checked` is such a copy, its data stays when `checked` goes; a link that
// leads to `checked`, or nowhere, is not.
[[nodiscard]] bool HoldsCopyApartFrom(const QByteArray &path, const EntryId &checked);

} // namespace pairsift
