// The window's command line: see windowcommandline.h.
#include "app/windowcommandline.h"

#include "actions/cleanupstretches.h"
#include "app/folderlistmodel.h"
#include "core/appidentity.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "i18n/language.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace pairsift {

namespace {

// Turns the raw arguments into folder rows and flags, and later puts those rows into the folder
// list. Parsing touches neither the disk nor the list, and paths stay as typed until the rows are
// added. Relative paths are then both checked and made absolute against the current folder, so the
// process must not change that folder between the two steps. Paths pass through FileName in both
// directions, to keep their bytes.
QString argText(const char *arg)
{
    return FileName::fromBytes(QByteArrayView(arg, qsizetype(std::strlen(arg))));
}

// The folder the program was started in, as its bytes; empty when it cannot
// be read (it was removed, or its path is longer than the system allows).
QByteArray currentFolderBytes()
{
    // With a null buffer and size 0, getcwd allocates a buffer of the length needed. The caller
    // owns it, so it is copied and then freed.
    char *folder = ::getcwd(nullptr, 0);
    if (!folder)
        return {};
    QByteArray bytes(folder);
    std::free(folder);
    return bytes;
}

} // namespace

WindowCommandLine ParseWindowCommandLine(int argc, const char *const *argv)
{
    WindowCommandLine parsed;
    bool onlyFolders = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = argText(argv[i]);
        // A lone "-" counts as a folder, and so does everything after "--": in "-- -h" the "-h" is
        // a folder named "-h", not a call for help.
        if (onlyFolders || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            parsed.folders.append({arg, DefaultFileMask});
        } else if (arg == QLatin1String("--")) {
            onlyFolders = true;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            parsed.help = true;
        } else if (arg == QLatin1String("--version")) {
            parsed.version = true;
        } else if (arg == QLatin1String("--reference")) {
            // Only the first error is kept, here and for unknown options, while parsing goes on.
            if (i + 1 >= argc) {
                if (parsed.error.isEmpty())
                    parsed.error = QStringLiteral("option '--reference' needs a folder");
                continue;
            }
            // The next argument is taken as the folder whatever it looks like, even "--" or "-h",
            // and the increment keeps the loop from reading it again.
            parsed.folders.append({argText(argv[++i]), DefaultFileMask, FolderRole::Reference});
        } else if (arg.startsWith(QLatin1String("--reference="))) {
            parsed.folders.append({arg.mid(qsizetype(std::strlen("--reference="))), DefaultFileMask,
                                   FolderRole::Reference});
        } else if (parsed.error.isEmpty()) {
            // The flag is set only together with this text, so it always describes the error that
            // is kept. If a missing folder was reported first, an unknown option after it changes
            // neither.
            parsed.error = QStringLiteral("unknown option '%1'").arg(FileName::forDisplay(arg));
            parsed.unknownOption = true;
        }
    }
    return parsed;
}

QString WindowHelpText()
{
    return QStringLiteral(
        "Usage: pairsift [OPTION]... [[--reference] FOLDER]...\n"
        "Starts the Pairsift window, which finds duplicate files, with each FOLDER\n"
        "in its folder list, in the order given, with the file mask *.*.\n"
        "\n"
        "  --reference FOLDER   list FOLDER as a reference folder: its files are\n"
        "                       searched like any other, but always kept, never\n"
        "                       checked, moved or replaced\n"
        "  -h, --help           show this help and exit\n"
        "      --version        show the version and exit\n"
        "  --                   take every argument after it as a FOLDER\n"
        "\n"
        "A relative FOLDER is taken from the current folder. A path that is not a\n"
        "folder is left out of the list and named on standard error and in a\n"
        "message in the window. Without a FOLDER the list starts empty.\n"
        "\n"
        "The options every Qt program takes (-style NAME, -reverse, -platform\n"
        "NAME and the like) work here too. pairsift-cli runs the same search\n"
        "without a window.\n");
}

QString WindowVersionText()
{
    return QStringLiteral("pairsift ") + FullVersionText(ReadFixedFileVersion());
}

QString AbsoluteFolderPath(const QString &folder)
{
    // An empty path stays empty; joined below, it would turn into the current folder.
    if (folder.startsWith(QLatin1Char('/')) || folder.isEmpty())
        return folder;
    const QByteArray current = currentFolderBytes();
    // Without a current folder there is nothing to join to, so the path stays relative.
    if (current.isEmpty())
        return folder;
    // "." and a leading "./" name the current folder itself, which shows
    // better without them; ".." is left alone, as only the file system knows
    // where it leads from a folder reached through a link.
    QStringView rest(folder);
    // Repeated prefixes go too: started in "/data", "././photos" becomes "/data/photos", and "./"
    // alone becomes "/data".
    while (rest.startsWith(QLatin1String("./")))
        rest = rest.mid(2);
    if (rest == QLatin1String("."))
        rest = {};
    QString path = FileName::fromBytes(current);
    if (rest.isEmpty())
        return path;
    // The root folder already ends in a slash; a second one would give "//photos".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + rest;
}

void AddCommandLineFolders(FolderListModel &list, const QList<FolderRow> &folders,
                           Platform &platform, QWidget *parent)
{
    QStringList leftOut;
    // Each row is a copy, as its path is rewritten before it is appended.
    for (FolderRow row : folders) {
        if (!DirectoryExists(FileName::toBytes(row.folder))) {
            const QString shown = FileName::forDisplay(row.folder);
            // Standard error gets the path's own bytes, the message the display form.
            std::fprintf(stderr, "pairsift: not a folder, left out: \"%s\"\n",
                         FileName::toBytes(row.folder).constData());
            leftOut.append(shown);
            continue;
        }
        row.folder = AbsoluteFolderPath(row.folder);
        list.appendRow(row);
    }
    if (leftOut.isEmpty())
        return;
    // Shown after the loop, when the folders that passed are already in the list.
    platform.showMessage(
        parent, ApplicationTitle(),
        TranslateText(QStringLiteral("Not a folder, left out of the folder list:")) +
            QLatin1Char('\r') + ListedLinesMessage(leftOut),
        MessageIcon::Warning);
}

} // namespace pairsift
