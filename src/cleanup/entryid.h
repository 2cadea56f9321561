// Directory entries: what a row of the duplicate table names on the disk.
//
// Rows can name the same entry (a folder listed twice, with its own
// subfolder, or reached through a link or a bind mount): acting on one of
// them acts on all. Two hard links of one file are two entries, each holding
// the file's data; a symbolic link to a file holds none of it.
#pragma once

#include "search/rowstore.h"

#include <QByteArrayView>
#include <QHash>

#include <optional>

namespace pairsift {

// A directory entry: the folder that holds it, as the device and inode the
// walk saw, and the name in it.
struct EntryId
{
    quint64 device = 0;
    quint64 inode = 0;
    // In the storage of the table the entry was found through, which must
    // outlive the id.
    QByteArrayView name;

    friend bool operator==(const EntryId &, const EntryId &) = default;
};

inline size_t qHash(const EntryId &id, size_t seed = 0)
{
    return qHashMulti(seed, id.device, id.inode, id.name);
}

// The entry of a row of the store, from what the walk recorded (nothing is
// read from the disk): none when the walk could not read its folder's
// identity.
[[nodiscard]] inline std::optional<EntryId> EntryOf(const RowStore &store, qsizetype fileRow)
{
    const StoredRow &row = store.row(fileRow);
    const SeenFolder &folder = store.folder(row.folder).seen;
    if (!folder.known)
        return std::nullopt;
    return EntryId{folder.device, folder.inode, row.nameBytes()};
}

} // namespace pairsift
