// Which folders of a search's table lie inside a trash.
//
// A file in a trash is what the person has already thrown away: it is never
// the copy that lets another file go (the trash may be emptied tomorrow), and
// no clean-up moves it, links it or shares its data (its .trashinfo would
// lose it). The walk still lists it, as it lists every file.
#pragma once

#include "search/duplicatetable.h"
#include "search/rowstore.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <unordered_map>
#include <vector>

namespace pairsift {

// The trash folders, known by their names where the freedesktop.org trash
// puts them: $XDG_DATA_HOME/Trash (this user's, by its identity, and any
// ".local/share/Trash" of another), and on every file system "$top/.Trash-UID"
// and "$top/.Trash/UID". Any folder of such a name counts, wherever it is: a
// trash taken for none would lose data, a folder taken for a trash only
// keeps its files.
class TrashFolders
{
public:
    explicit TrashFolders(const RowStore &store);

    // True when folder `index` of the store is a trash or lies inside one.
    [[nodiscard]] bool holds(quint32 index);

    // The home trash of this user: $XDG_DATA_HOME/Trash, or
    // ~/.local/share/Trash.
    [[nodiscard]] static QByteArray homeTrashPath();

private:
    [[nodiscard]] bool isTrash(quint32 index) const;
    [[nodiscard]] bool rootInTrash(quint32 index) const;
    // The names of the path a listed folder stands for, links resolved.
    [[nodiscard]] const QList<QByteArray> &rootNames(quint32 index) const;

    const RowStore &m_store;
    std::optional<std::pair<quint64, quint64>> m_homeTrash;
    QByteArray m_homeTrashResolved;
    std::unordered_map<quint32, bool> m_known;
    mutable std::unordered_map<quint32, QList<QByteArray>> m_rootNames;
};

// For every row of the duplicate table, whether its file lies in a trash
// (1) or not (0). Reads a little of the disk (the home trash's identity, the
// listed folders' paths): for a thread of its own.
[[nodiscard]] std::vector<char> TableRowsInTrash(const DuplicateTableSnapshot &table);

// Whether a folder's name, below a parent and a grandparent of these names,
// makes it a trash folder (empty names where there is none).
[[nodiscard]] bool IsTrashFolderName(QByteArrayView name, QByteArrayView parent,
                                     QByteArrayView grandparent);

} // namespace pairsift
