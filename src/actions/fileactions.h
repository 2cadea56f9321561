// Open and Explore: a result row's file handed to the desktop.
#pragma once

#include <QByteArray>

namespace pairsift {

class Platform;

// Opens the file with the desktop's default program, only if it exists; a
// missing file is passed over without a word. The path is the row's file as
// the list hands it out (its exact bytes).
void OpenRowFile(Platform &platform, const QByteArray &path);

// Shows the file selected in the file manager. No existence check: what the
// file manager shows for a missing file is its own affair.
void ExploreRowFile(Platform &platform, const QByteArray &path);

} // namespace pairsift
