// The file table: one row for every file the last search found, in the order
// the walk met them.
//
// Written by the search worker alone; read by the Files list, the grouping and
// the export, also while a search is still appending. A row is published
// (counted) only once it is complete, so no reader ever sees a half-built row
// (PublishedStore).
#pragma once

#include "search/publishedstore.h"
#include "search/records.h"
#include "search/rowstore.h"
#include "walk/filesink.h"

#include <memory>

namespace pairsift {

// The rows of the file table as they stood at one moment. Its rows never change
// and stay readable without a lock, also after the table has been emptied for a
// new search: the snapshot keeps their storage alive.
class FileTableSnapshot
{
public:
    FileTableSnapshot() = default;
    FileTableSnapshot(std::shared_ptr<const RowStore> store, qsizetype count)
        : m_store(std::move(store))
        , m_count(count)
    {
    }

    [[nodiscard]] qsizetype count() const { return m_count; }
    [[nodiscard]] FileRecord row(qsizetype k) const { return m_store->record(k); }
    [[nodiscard]] QString field(qsizetype k, int column) const { return m_store->field(k, column); }
    // The row's file: folder, "/", name, as the file system's bytes.
    [[nodiscard]] QByteArray pathBytes(qsizetype k) const { return m_store->pathBytes(k); }
    // True for a file a reference folder's walk met.
    [[nodiscard]] bool isReference(qsizetype k) const { return m_store->isReference(k); }
    // The stored form, for the engine's own fast paths (grouping, export).
    [[nodiscard]] const RowStore *store() const { return m_store.get(); }
    [[nodiscard]] const std::shared_ptr<const RowStore> &sharedStore() const { return m_store; }

private:
    std::shared_ptr<const RowStore> m_store;
    qsizetype m_count = 0;
};

// The walk's sink in a search: the walk appends its rows here (FileSink).
class FileTable final : public FileSink
{
public:
    explicit FileTable(QChar thousandsSeparator = QLatin1Char(','));
    Q_DISABLE_COPY_MOVE(FileTable)

    // Readers, any thread.
    [[nodiscard]] qsizetype count() const;
    [[nodiscard]] FileRecord row(qsizetype k) const;
    // Column 0..3 = folder, name, size text, SHA-1; only the asked column is made.
    [[nodiscard]] QString field(qsizetype k, int column) const;
    [[nodiscard]] QByteArray pathBytes(qsizetype k) const;
    [[nodiscard]] FileTableSnapshot snapshot() const;
    // The separator of the size texts of the rows now in the table.
    [[nodiscard]] QChar thousandsSeparator() const;

    // Writer (the search worker).
    // Empties the table; the size texts of the rows to come use the separator.
    void clear(QChar thousandsSeparator);
    void clear();
    // Puts rows made elsewhere in place, all of them published (a results
    // file opened): the table reads them until the next clear().
    void adopt(std::shared_ptr<RowStore> store);
    // The index of a folder text in the current generation, for append(); the
    // role is that of the folder-list row whose walk met the folder, the walk
    // that row's place among the rows walked, `seen` what the walk saw of it
    // (RowStore::addFolder). Without it the folder is taken as one a walk
    // started from, as it is now.
    quint32 addFolder(const QString &folderText, FolderRole role, const SeenFolder &seen,
                      quint32 walk = NoWalk) override;
    quint32 addFolder(const QString &folderText, FolderRole role = FolderRole::Search,
                      quint32 walk = NoWalk);
    // Appends one complete row and publishes it. No digest: the SHA-1 text is empty.
    void append(quint32 folder, QByteArrayView name, qint64 size,
                const Sha1Digest *digest = nullptr, const SeenFile &seen = {}) override;
    // Convenience for callers that have texts (tests, tools): the folder as
    // one a walk started from, the file as a stat sees it now.
    void append(const QString &folderText, QByteArrayView name, qint64 size,
                const Sha1Digest *digest = nullptr, FolderRole role = FolderRole::Search);
    // Writer: the path of a file of a folder added to the current generation.
    [[nodiscard]] QByteArray pathBytes(quint32 folder, QByteArrayView name) const override;
    qsizetype appendHeld(quint32 folder, QByteArrayView name, qint64 size,
                         const SeenFile &seen) override;
    [[nodiscard]] HeldRow heldRow(qsizetype k) const override;
    void setHeldReading(qsizetype k, qint64 size, const Sha1Digest *digest) override;
    void publishHeld(qsizetype end) override;
    void dropHeld(qsizetype begin) override;

private:
    PublishedStore<RowStore> m_rows;
};

} // namespace pairsift
