// The Duplicates list: the groups of the duplicate table, a check box on every
// file row.
#pragma once

#include "cleanup/cleanupwalk.h"
#include "cleanup/keeprule.h"
#include "search/duplicatefigures.h"
#include "search/duplicatetable.h"
#include "search/grouporder.h"
#include "search/records.h"

#include <QAbstractTableModel>

#include <optional>
#include <span>
#include <vector>

namespace pairsift {

// What a clean-up made of a file row that stays in the list.
enum class RowMark : quint8
{
    None,
    // It shares its data with its copy (a clone).
    Shared,
    // It is a hard link to its copy.
    Linked,
};

// Built once per run from the duplicate table (fill()). Rows of the list refer
// to rows of a snapshot of the table, which keeps the texts; the list copies
// none of them, and a later search that empties the table leaves it intact.
// With at most 99 groups each group is introduced by a section row with an empty header; from 100
// groups on the list is flat and the "ID" column alone tells the groups apart.
// File rows can be taken out (the trash command does) without touching the
// table; a group left without rows loses its section row too. The files of
// reference folders are never checked: their check boxes cannot be ticked,
// and no helper ticks them. The groups stand in the order they were found or,
// on request, those whose extra copies take the most space first; each group
// moves whole, with its band, its numbers and its check marks. Checking and
// unchecking many rows at once, and taking many out, are single passes that
// tell the views once, so a list of a million rows answers at once.
class DuplicateListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        IdColumn,
        DirectoryColumn,
        NameColumn,
        SizeColumn,
        Sha1Column,
        ColumnCount
    };
    // True for a section row (a group's header), for the view that draws it.
    static constexpr int SectionRole = Qt::UserRole + 1;
    // True for a file of a reference folder, which the view draws as kept.
    static constexpr int ReferenceRole = Qt::UserRole + 2;
    // The row's RowMark, as an int, which the view draws.
    static constexpr int MarkRole = Qt::UserRole + 3;
    // Groups up to this many are set apart in sections.
    static constexpr qint64 MaxSectionedGroups = 99;

    // A file row as a command working off the UI thread needs it: where it
    // stands in the list, the table row it shows, its group, its check box
    // and whether a reference folder holds it.
    using FileRowState = CleanupRow;

    explicit DuplicateListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Empties the list, and forgets the walks' roles.
    void clear();
    // Builds the list from the duplicate table as it stands: every row in
    // table order, unchecked, in sections when there are at most 99 groups,
    // the groups in the list's group order. The criterion is the one of the
    // run that grouped the table. The walks' roles given since the last
    // clear() apply.
    void fill(const DuplicateTableSnapshot &table, Criterion criterion);

    // The role each folder-list row the run walked has now, in the run's order
    // (SearchOutcome::scannedRows), which may differ from the role it was
    // walked with. A file row is a reference row when a walk that met its
    // folder (StoredFolder::walk, RowStore::laterWalks()) is a reference
    // row's now; a walk left out keeps the role it was walked with. The
    // change shows at once: a row made a reference row is unchecked, and one
    // that is an ordinary row again stays unchecked. One pass over the list.
    void setWalkRoles(std::vector<FolderRole> roles);

    // Puts the groups in this order, now and for every later fill(). The
    // space of a group is its extra bytes by distinct files (GroupFigures),
    // as counted last; until the run has counted them, the size of every
    // file row it has in the list but its first. Taking rows out keeps the
    // order as it stands. Views keep their current row and selection.
    void setGroupOrder(GroupOrder order);
    [[nodiscard]] GroupOrder groupOrder() const { return m_order; }

    [[nodiscard]] bool hasSections() const { return m_sectioned; }
    [[nodiscard]] bool isSection(int row) const;
    // The file of a file row as the file system's bytes, straight from the
    // table (Open, Explore and the trash go through it); empty for a section.
    [[nodiscard]] QByteArray pathAt(int row) const;
    [[nodiscard]] bool isChecked(int row) const;
    // A file of a reference folder is never checked.
    [[nodiscard]] bool isReference(int row) const;
    void setChecked(int row, bool checked);
    [[nodiscard]] qsizetype checkedCount() const { return m_checked; }
    [[nodiscard]] RowMark markOf(int row) const;
    // Marks these file rows (list rows in ascending order) as linked or
    // shared, and unchecks them: what was asked of them is done.
    void markFileRows(std::span<const int> rows, RowMark mark);
    // Takes one file row out of the list; the table keeps it.
    void removeFileRow(int row);
    // Takes these file rows out (list rows in ascending order); the table
    // keeps them.
    void removeFileRows(std::span<const int> rows);

    // Checks every file row but the one of its group the rule keeps, which
    // is unchecked (CheckAllButOne); a file in a trash is neither. What the
    // rule weighs from the disk is read first by the caller, for the rows
    // timedRows() names (ReadKeepRuleFacts: it waits on the disk, which a
    // window's thread must not); this is one pass over the list.
    void checkAllButOneOfEachGroup(KeepRule rule, const KeepRuleFacts &facts);
    // The table rows whose modification times the rule weighs: none but
    // under Newest and Oldest, and never a file of a reference folder.
    [[nodiscard]] std::vector<qsizetype> timedRows(KeepRule rule) const;
    // Checks every file row whose folder is the folder of this row, but no
    // file of a reference folder.
    void checkAllInFolderOf(int row);
    void uncheckAll();
    // Checks the file rows of these rows of the duplicate table (one flag
    // each, indexed by table row), and unchecks the others; never a file of
    // a reference folder. One pass over the list.
    void setCheckedRows(std::span<const char> checked);

    // What the list was built from, and under which criterion; the table is
    // readable from any thread.
    [[nodiscard]] const DuplicateTableSnapshot &table() const { return m_table; }
    [[nodiscard]] Criterion criterion() const { return m_criterion; }
    // Every file row as it stands, in list order.
    [[nodiscard]] std::vector<FileRowState> fileRowStates() const;
    // The list's figures by distinct files (DuplicateFigures), once the run
    // has counted them; recounted group by group after a clean-up. Unknown
    // while the list is empty or just built.
    [[nodiscard]] std::optional<DuplicateFigures> figures() const;
    // The run's count, indexed by group number (CountGroupFigures); ordered
    // by space, the groups follow it.
    void setGroupFigures(std::vector<GroupFigures> groups);
    // New figures for some groups (group number, figures), after their files
    // were moved or replaced.
    void updateGroupFigures(std::span<const std::pair<qint64, GroupFigures>> groups);

    // Changes whenever the list is emptied or built anew, so a command that
    // waits between rows (a message, the trash) can tell that the rows it was
    // walking are gone.
    [[nodiscard]] quint64 generation() const { return m_generation; }

Q_SIGNALS:
    // The figures were counted or recounted.
    void figuresChanged();

private:
    struct Entry
    {
        // Row of the duplicate table, or -1 for a section row.
        qsizetype tableRow = -1;
        qint64 group = 0;
        bool checked = false;
        bool reference = false;
        RowMark mark = RowMark::None;
    };

    // Gives every file row the check state `wanted(listRow, entry)` and tells
    // the views once, for the range that changed.
    template<typename Wanted> void setCheckedWhere(Wanted wanted);
    // Widens the runs of file rows to be taken out ([first, last], ascending)
    // by the section rows of the groups they empty.
    void takeEmptiedSections(std::vector<std::pair<int, int>> &runs) const;
    // Moves the groups into m_order; returns the new row of every old row.
    std::vector<int> arrangeGroups();
    // arrangeGroups() for the views, which keep their current row.
    void rearrange();
    // Gives every file row the reference flag m_walkRoles make of it; tells
    // the views when `notify`.
    void applyWalkRoles(bool notify);

    DuplicateTableSnapshot m_table;
    Criterion m_criterion = Criterion::Name;
    std::vector<Entry> m_entries;
    bool m_sectioned = false;
    GroupOrder m_order = GroupOrder::Found;
    qsizetype m_checked = 0;
    quint64 m_generation = 0;
    // Indexed by walk; empty: every file row keeps the role it was found with.
    std::vector<FolderRole> m_walkRoles;
    // Indexed by group number; empty while unknown.
    std::vector<GroupFigures> m_groupFigures;
    DuplicateFigures m_figures;
};

} // namespace pairsift
