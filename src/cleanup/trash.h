// The freedesktop.org trash.
#pragma once

#include <QByteArray>
#include <QString>

namespace pairsift {

// What became of one file handed to the trash.
struct TrashOutcome
{
    bool moved = false;
    // Why the file stayed where it is (empty when it moved).
    QString error;
};

// Moves one file to the trash the way the desktop's file managers do: the home
// trash for files on the home file system, the mount's .Trash-$uid otherwise,
// with a .trashinfo entry that lets the trash window restore the file to where
// it was under its exact name. A link is trashed itself, never what it points
// to. A file that cannot be trashed stays where it is; nothing is ever deleted
// for good.
[[nodiscard]] TrashOutcome MoveFileToTrash(const QByteArray &path);

} // namespace pairsift
