// Handing files to the desktop: open with the default program, show in the
// file manager.
#pragma once

#include <QByteArray>

namespace pairsift {

// The file:// address of a path, percent-encoded from its exact bytes (so a
// name that is not valid UTF-8 keeps its bytes).
[[nodiscard]] QByteArray fileUri(const QByteArray &path);

// Opens the file with the desktop's default program for its type.
void openWithDefaultProgram(const QByteArray &path);

// Asks the desktop's file manager to show the file selected
// (org.freedesktop.FileManager1.ShowItems); without a session bus or a file
// manager answering it, opens the file's folder instead. Never waits for the
// file manager.
void revealInFileManager(const QByteArray &path);

} // namespace pairsift
