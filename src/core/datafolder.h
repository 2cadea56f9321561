// Where the program's data files (Languages, license.txt) are found.
#pragma once

#include <QString>

namespace pairsift {

// The executable's folder when it holds the data files (a build tree or an
// unpacked copy), else the shared data folder of the installed copy.
[[nodiscard]] QString dataFolder();

// The same choice for a given executable folder; the tests use this one.
[[nodiscard]] QString dataFolderFor(const QString &executableFolder,
                                    const QString &installedFolder);

} // namespace pairsift
