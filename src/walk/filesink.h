// Where the walk puts what it finds: each folder it makes rows of, then each
// file, with what it saw of both. A search's file table takes them; a test
// may keep them its own way.
#pragma once

#include "reading/sha1digest.h"
#include "walk/folderrow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pairsift {

// What the walk saw of a folder, so that a clean-up can reach the same folder
// again without following anything the walk did not: its identity, and the
// folder it is an entry of with its name there, or none for a folder a walk
// started from (a folder-list row's, opened as given).
struct SeenFolder
{
    static constexpr quint32 NoParent = 0xFFFFFFFF;

    bool known = false; // false: its identity could not be read
    quint64 device = 0;
    quint64 inode = 0;
    quint32 parent = NoParent;
    QByteArray name;
};

// What the walk saw of a file: its inode, from a stat (exact), or from the
// folder listing alone (d_ino, which a file system may number otherwise than
// its stat: overlayfs, a file mounted over its entry). A stat's device is kept
// only where it is not the file's folder's.
struct SeenFile
{
    enum class Source : quint8
    {
        None,
        Stat,
        Listing,
    };
    Source source = Source::None;
    quint64 device = 0; // Source::Stat: the stat's; as read back: the file's
    quint64 inode = 0;
};

// A folder met by no walk of a run (tables made by hand).
inline constexpr quint32 NoWalk = 0xffffffff;

// A row held back (FileSink::appendHeld) as the sink keeps it. The name is
// valid until the sink is changed.
struct HeldRow
{
    quint32 folder = 0;
    QByteArrayView name;
    qint64 size = -1;
    SeenFile seen; // its device filled in where the walk stat'ed the file
    const Sha1Digest *digest = nullptr;
};

// Called from the walk's thread only, in the order the walk meets things.
class FileSink
{
public:
    virtual ~FileSink() = default;

    // The sink's index of a folder whose files follow: its text (the row's
    // folder column), the role of the folder-list row whose walk met it, what
    // the walk saw of it (`seen.parent` is an index this call returned
    // before), and that walk's place among the rows walked.
    virtual quint32 addFolder(const QString &folderText, FolderRole role, const SeenFolder &seen,
                              quint32 walk) = 0;
    // One file, complete: its folder's index, its name as listed, its size
    // (-1: not found), its digest (none: not read) and what the walk saw of
    // it.
    virtual void append(quint32 folder, QByteArrayView name, qint64 size, const Sha1Digest *digest,
                        const SeenFile &seen) = 0;
    // Rows held back, for a walk that settles a file's digest only after it
    // has met the files after it: appended in the walk's order like append()
    // (without a digest) but not published; a held row's size and digest may
    // be set until it is published; rows are published in order, and those
    // not published when the walk ends may be dropped (after a stop). A
    // sink takes either held rows or append()'s, not both. appendHeld()
    // returns the row's index among the sink's rows.
    virtual qsizetype appendHeld(quint32 folder, QByteArrayView name, qint64 size,
                                 const SeenFile &seen) = 0;
    [[nodiscard]] virtual HeldRow heldRow(qsizetype k) const = 0;
    virtual void setHeldReading(qsizetype k, qint64 size, const Sha1Digest *digest) = 0;
    // Publishes the held rows before `end`.
    virtual void publishHeld(qsizetype end) = 0;
    // Drops the held rows from `begin` on, none of them published.
    virtual void dropHeld(qsizetype begin) = 0;
    // A file's path as the rows give it: the folder's bytes, "/", the name,
    // joined without normalisation.
    [[nodiscard]] virtual QByteArray pathBytes(quint32 folder, QByteArrayView name) const = 0;
};

} // namespace pairsift
