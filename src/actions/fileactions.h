// Open and Explore: a result row's file handed to the desktop.
#pragma once

#include <QByteArray>
#include <QString>

namespace pairsift {

class Platform;

// The file of a result row: its folder text, "/", its name text, joined
// without any normalisation (a file in "/" reads "//name", which is the same
// file), as the file system's bytes.
[[nodiscard]] QByteArray RowPath(const QString &folder, const QString &name);

// Opens the row's file with the desktop's default program, only if it exists;
// a missing file is passed over without a word.
void OpenRowFile(Platform &platform, const QString &folder, const QString &name);

// Shows the row's file selected in the file manager. No existence check: what
// the file manager shows for a missing file is its own affair.
void ExploreRowFile(Platform &platform, const QString &folder, const QString &name);

} // namespace pairsift
