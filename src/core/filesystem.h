// Existence tests on a path's exact bytes, links followed.
#pragma once

#include <QByteArray>

namespace pairsift {

// True when something that is not a folder exists at the path.
[[nodiscard]] bool FileExists(const QByteArray &path);

// True when a folder exists at the path.
[[nodiscard]] bool DirectoryExists(const QByteArray &path);

} // namespace pairsift
