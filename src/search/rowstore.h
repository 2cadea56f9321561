// The storage of one generation of the file table.
//
// A search can find millions of files, so a row does not hold four texts: it
// holds its size as a number, its digest as 20 bytes, its name as the bytes the
// directory listing returned, and the index of its folder, whose text is kept
// once for all files of that folder. The texts of the table are made from these
// when they are read, and read exactly as if they had been stored.
//
// Rows and folders are appended by one writer and never change or move
// afterwards (StableVector), so a reader that learnt a row count through the
// table's lock may read those rows later without the lock. A new search starts a
// new generation; the old one lives on as long as a snapshot or the duplicate
// table still refers to it.
#pragma once

#include "reading/sha1digest.h"
#include "search/records.h"
#include "search/stablevector.h"
#include "walk/filesink.h"
#include "walk/folderrow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace pairsift {

struct StoredRow
{
    const char *name = nullptr; // bytes in the store's name arena, not terminated
    qint64 size = -1;
    quint64 inode = 0;
    quint32 folder = 0;
    quint16 nameLength = 0;
    // 0: the file lies on its folder's device; k: on the store's device k - 1.
    quint16 deviceIndex = 0;
    bool hasDigest = false;
    SeenFile::Source inodeSource = SeenFile::Source::None;
    Sha1Digest digest{};

    [[nodiscard]] QByteArrayView nameBytes() const { return {name, nameLength}; }
};

struct StoredFolder
{
    QString text;                         // the row's folder column
    QByteArray bytes;                     // the same as file-system bytes, for the CSV writer
    FolderRole role = FolderRole::Search; // of the folder-list row whose walk met it
    // The first walk that met it (its folder-list row's place in the run's
    // SearchOutcome::scannedRows); RowStore::laterWalks() has the others.
    quint32 walk = NoWalk;
    SeenFolder seen;
};

// A walk that met a folder after the first one did.
struct FolderWalk
{
    quint32 folder = 0;
    quint32 walk = 0;
};

class RowStore
{
public:
    explicit RowStore(QChar thousandsSeparator);
    Q_DISABLE_COPY_MOVE(RowStore)

    [[nodiscard]] QChar thousandsSeparator() const { return m_thousandsSeparator; }

    // Writer only. Folders of equal text and role get one index, so two rows
    // have equal folder texts and roles exactly when their folder indexes are
    // equal. A folder met by the walks of a search row and of a reference row
    // (listed twice, or inside the other) is two folders here: its files are
    // rows of both roles. Every walk that meets the folder is recorded.
    //
    // The walk says what it saw of the folder; without that, the folder is
    // taken as a folder a walk starts from, and its identity is read now.
    // The first of several folders of one text and role gives the identity.
    quint32 addFolder(const QString &text, FolderRole role, const SeenFolder &seen,
                      quint32 walk = NoWalk);
    quint32 addFolder(const QString &text, FolderRole role = FolderRole::Search,
                      quint32 walk = NoWalk);
    // Writer only. The row's name is copied into the store.
    void append(quint32 folder, QByteArrayView name, qint64 size, const Sha1Digest *digest,
                const SeenFile &seen = {});
    // Writer only: rows appended so far (readers use the table's published count).
    [[nodiscard]] qsizetype writtenCount() const { return m_rows.size(); }
    // Writer only, before the rows are published, for rows appended before
    // their folders were known (a results file read: its rows come before
    // the folders they are found in): the row's folder, and what was seen of
    // its file. Rows appended so need no folder as long as what was seen of
    // them is SeenFile::Source::None.
    void setRowFolder(qsizetype k, quint32 folder) { m_rows[k].folder = folder; }
    void setSeenFile(qsizetype k, const SeenFile &seen);
    // Writer only, before the rows are published: a row's size and digest
    // (none: not read) once its file is read, and rows dropped from `k` on.
    void setReading(qsizetype k, qint64 size, const Sha1Digest *digest);
    void truncate(qsizetype k) { m_rows.truncate(k); }

    // Readers, below a published count.
    [[nodiscard]] const StoredRow &row(qsizetype k) const { return m_rows[k]; }
    [[nodiscard]] const StoredFolder &folder(quint32 index) const { return m_folders[index]; }
    // Readers, once the writer has ended (the run is over): the walks that
    // met a folder after its first (StoredFolder::walk), in the order they
    // met it. A folder inside two listed folders of one role is met by both.
    [[nodiscard]] const std::vector<FolderWalk> &laterWalks() const { return m_laterWalks; }
    // What the walk saw of the row's file, its device filled in (the
    // folder's unless it had its own).
    [[nodiscard]] SeenFile seenFile(qsizetype k) const;
    // True for a file a reference folder's walk met.
    [[nodiscard]] bool isReference(qsizetype k) const
    {
        return m_folders[m_rows[k].folder].role == FolderRole::Reference;
    }
    [[nodiscard]] QString field(qsizetype k, int column) const;
    [[nodiscard]] FileRecord record(qsizetype k) const;
    // The row's file as the file system's bytes: its folder, "/", its name,
    // joined without normalisation (a file in "/" reads "//name", the same
    // file). Open, Explore and the trash go through this path.
    [[nodiscard]] QByteArray pathBytes(qsizetype k) const;

private:
    const char *storeName(QByteArrayView name);
    void storeSeen(StoredRow &row, const SeenFile &seen);

    QChar m_thousandsSeparator;
    StableVector<StoredRow, 10> m_rows;
    StableVector<StoredFolder, 4> m_folders;
    // The devices of files that do not lie on their folder's (few), and
    // their indexes for the writer.
    StableVector<quint64, 2> m_devices;
    QHash<quint64, quint16> m_deviceIndex;
    // One index per role: a search folder and a reference folder of one text
    // are two folders.
    QHash<QString, quint32> m_folderIndex[2];
    std::vector<FolderWalk> m_laterWalks;
    // Writer only: the last walk recorded for each folder.
    std::vector<quint32> m_lastWalk;
    // Names packed into blocks that never move; rows point into them.
    std::vector<std::unique_ptr<char[]>> m_nameBlocks;
    char *m_nameCursor = nullptr;
    qsizetype m_nameRoom = 0;
};

} // namespace pairsift
