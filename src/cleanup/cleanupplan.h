// The rows of a clean-up sorted out once, before anything is read from the
// disk: which entry each names, which files are kept whatever happens, and
// for every group with a checked row its members and the copies that stay.
// The walk and the question's count both start from it, so that they count
// the same files, and neither ever scans a whole group for each of its rows.
#pragma once

#include "cleanup/entryid.h"
#include "cleanup/trashfolders.h"
#include "reading/filestamp.h"
#include "search/duplicatetable.h"

#include <QSet>

#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace pairsift {

// One file row as a clean-up sees it: where it stands in the list the person
// sees (on the command line, its table row), the table row it shows, its
// group, its check box, and whether a reference folder holds it.
struct CleanupRow
{
    int listRow = 0;
    qsizetype tableRow = 0;
    qint64 group = 0;
    bool checked = false;
    bool reference = false;
};

// What a clean-up does to the checked files it may change.
enum class CleanupAction
{
    // Moves them to the freedesktop.org trash.
    Trash,
    // Replaces each with a hard link to a byte-identical copy that stays, on
    // the same file system (ReplaceWithHardLink).
    HardLink,
    // Shares each one's data with a copy that stays (ShareData).
    Clone,
};

class CleanupPlan
{
public:
    CleanupPlan(DuplicateTableSnapshot table, std::vector<CleanupRow> rows, CleanupAction action);
    Q_DISABLE_COPY_MOVE(CleanupPlan)

    [[nodiscard]] const std::vector<CleanupRow> &rows() const { return m_rows; }
    [[nodiscard]] const DuplicateTableSnapshot &table() const { return m_table; }
    [[nodiscard]] const RowStore &files() const { return *m_files; }
    [[nodiscard]] const std::shared_ptr<const RowStore> &sharedFiles() const
    {
        return m_table.store()->source().sharedStore();
    }

    // Row `index` of rows(): its file row in the store, its path, its entry.
    [[nodiscard]] qsizetype fileRow(size_t index) const
    {
        return m_table.store()->entry(m_rows[index].tableRow).fileRow;
    }
    [[nodiscard]] QByteArray pathOf(size_t index) const
    {
        return m_table.pathBytes(m_rows[index].tableRow);
    }
    [[nodiscard]] std::optional<EntryId> entryOf(size_t index) const
    {
        return EntryOf(*m_files, fileRow(index));
    }
    // What the walk saw of its file: device and inode.
    [[nodiscard]] FileIdentity identityOf(size_t index) const;

    // The row's file lies in a trash folder (TrashFolders).
    [[nodiscard]] bool inTrash(size_t index)
    {
        return m_trash.holds(m_files->row(fileRow(index)).folder);
    }
    // An entry a reference row names, or an unchecked or a reference row.
    [[nodiscard]] bool isReferenceEntry(const EntryId &id) const
    {
        return m_reference.contains(id);
    }
    [[nodiscard]] bool isKeptEntry(const EntryId &id) const { return m_kept.contains(id); }
    // The row's file is a file of a reference folder, under any of its
    // names (links only: a hard link to it would change it).
    [[nodiscard]] bool isReferenceFile(size_t index) const;

    // A checked row the walk takes up: not of a reference folder, not in a
    // trash, not naming a reference file's entry.
    [[nodiscard]] bool takesUp(size_t index);

    struct Group
    {
        // Its rows, in list order.
        std::vector<size_t> members;
        // The copies that stay, in list order: rows unchecked or of a
        // reference folder (or naming an entry such a row names), outside
        // every trash, whose entry is known.
        std::vector<size_t> stayers;
    };
    // The group of a number, when it holds a checked row.
    [[nodiscard]] Group *group(qint64 number);
    [[nodiscard]] const std::unordered_map<qint64, Group> &groups() const { return m_groups; }

private:
    DuplicateTableSnapshot m_table;
    const RowStore *m_files;
    std::vector<CleanupRow> m_rows;
    TrashFolders m_trash;
    std::unordered_map<qint64, Group> m_groups;
    QSet<EntryId> m_kept;
    QSet<EntryId> m_reference;
    // Links only: every file of a reference folder the search saw.
    QSet<QPair<quint64, quint64>> m_referenceFiles;
};

} // namespace pairsift
