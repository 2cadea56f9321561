// Where the program's data files (Languages, license.txt) are found.
#pragma once

#include <QString>

namespace pairsift {

// Found from where the executable lies, so a copy installed under any prefix,
// or moved elsewhere afterwards, finds its own files: share/pairsift beside the
// executable's bin folder when it holds them (an installed copy), else the
// executable's own folder (the build tree, an unpacked copy).
[[nodiscard]] QString dataFolder();

// The same choice for a given executable folder.
[[nodiscard]] QString dataFolderFor(const QString &executableFolder);

} // namespace pairsift
