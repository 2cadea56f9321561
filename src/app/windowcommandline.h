// The window's command line: `pairsift [OPTION]... [[--reference] FOLDER]...`,
// the folders a file manager or a person hands the window at start.
#pragma once

#include "walk/folderrow.h"

#include <QList>
#include <QString>

class QWidget;

namespace pairsift {

class FolderListModel;
class Platform;

struct WindowCommandLine
{
    // In the order given, each with the default mask; Reference after
    // --reference. Exactly as typed: a relative path is made absolute only
    // when the rows are added.
    QList<FolderRow> folders;
    bool help = false;
    bool version = false;
    // Not empty: a usage error, said on standard error.
    QString error;
    // The error is an option this program does not know. Until the
    // application object has taken its own options out of the arguments
    // (-style, -platform, -session and the like), it may be one of those.
    bool unknownOption = false;
};

// Reads the raw argument bytes, so that a folder whose name is not valid UTF-8
// reaches the folder list unchanged.
[[nodiscard]] WindowCommandLine ParseWindowCommandLine(int argc, const char *const *argv);

// What --help and --version print.
[[nodiscard]] QString WindowHelpText();
// "pairsift 1.2.0.0", from the identity compiled in.
[[nodiscard]] QString WindowVersionText();

// A relative path taken from the folder the program was started in, so that
// the row still names that folder wherever the list is read or exported.
[[nodiscard]] QString AbsoluteFolderPath(const QString &folder);

// Appends the command line's folders to the folder list in the order given.
// A path that is not a folder (links followed) is left out: each is named on
// standard error, and all of them together in one message over parent.
void AddCommandLineFolders(FolderListModel &list, const QList<FolderRow> &folders,
                           Platform &platform, QWidget *parent);

} // namespace pairsift
