// The freedesktop.org trash.
#pragma once

#include "platform/platform.h"

namespace pairsift {

// Moves one file to the trash the way the desktop's file managers do: the home
// trash for files on the home file system, the mount's .Trash-$uid otherwise,
// with a .trashinfo entry that lets the trash window restore the file to where
// it was under its exact name. A file that cannot be trashed stays where it is;
// nothing is ever deleted for good.
[[nodiscard]] TrashOutcome moveFileToTrash(const QByteArray &path);

} // namespace pairsift
