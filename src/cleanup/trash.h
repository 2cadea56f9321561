// The freedesktop.org trash, written through folder descriptors.
//
// GIO's g_file_trash() and Qt's QFile::moveToTrash() take a path and resolve
// it again, following whatever links stand on it by then, so the file they
// move need not be the one checked a moment before. Here the file is named by
// the descriptor of the folder it was checked in and its name there, and
// renamed from that folder into the trash (renameat2 with RENAME_NOREPLACE):
// the very entry checked, or nothing. The trash is laid out as the
// specification asks, so that the desktop's trash window restores the file:
// the home trash ($XDG_DATA_HOME/Trash) for files on its file system,
// otherwise on the file's own file system "$top/.Trash/UID" (when an
// administrator made "$top/.Trash" sticky and no link) or "$top/.Trash-UID"
// (made 0700 if missing); each with "files" and "info", a record
// "NAME.trashinfo" made first (O_EXCL) with the percent-encoded original path
// and the deletion date, then the file. No folder of the trash is taken
// through a link or from another owner.
#pragma once

#include "core/uniquefd.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace pairsift {

// One file to move to the trash: the entry `name` of the open folder
// `folderFd` (O_PATH will do), which must still be the regular file of this
// device and inode when it moves. `path` is where the person knows it from:
// the trash records it (made absolute) to restore the file there.
struct TrashRequest
{
    int folderFd = -1;
    QByteArray name;
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
};

// Where a moved file lies in the trash, to put it back.
struct TrashedFile
{
    std::shared_ptr<const UniqueFd> files;
    std::shared_ptr<const UniqueFd> info;
    QByteArray name; // in files/; its record is NAME.trashinfo in info/
};

// What became of one file handed to the trash.
struct TrashOutcome
{
    bool moved = false;
    // Why the file stayed where it is (empty when it moved), and the
    // system's error number when it was the system's reason.
    QString error;
    int systemError = 0;
    TrashedFile trashed;
};

// Moves the entry to the trash; a file that cannot be trashed stays where it
// is, and nothing is ever deleted for good.
[[nodiscard]] TrashOutcome MoveEntryToTrash(const TrashRequest &request);

// Moves a file the trash took back to the entry `name` of the folder
// `folderFd`, unless something stands there by now, and removes its record.
// True when it is back.
[[nodiscard]] bool PutBackFromTrash(const TrashedFile &trashed, int folderFd,
                                    const QByteArray &name);

// Whether a trash would take a file of this device from this folder,
// without making anything: 0, or the error that would stop it.
[[nodiscard]] int TrashRefusal(int folderFd, quint64 device);

// The regular file at `path` (its folder reached as given, its last name not
// followed: anything but a regular file stays, EINVAL), as MoveEntryToTrash
// moves it.
[[nodiscard]] TrashOutcome MoveFileToTrash(const QByteArray &path);

} // namespace pairsift
