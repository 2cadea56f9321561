// The Duplicates list: see duplicatelistmodel.h.
#include "session/duplicatelistmodel.h"

#include "core/filename.h"
#include "session/filecolumns.h"

#include <algorithm>

namespace pairsift {

// Presents a snapshot of the duplicate table as a flat list of entries: file rows, which refer to
// the table by row number, and section rows, which have a negative table row and stand before
// their group. Filling builds the entries; ordering, checking, marking and removing then work on
// the entries alone, while texts and paths are read from the snapshot on demand. Section rows are
// passed over by whatever handles files. The number of checked rows is kept alongside, so code
// that changes a check or drops an entry must adjust it too.
DuplicateListModel::DuplicateListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int DuplicateListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and the cells of a table have no children, so the answer there
    // is 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int DuplicateListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The order of the tests matters: SectionRole is answered for both kinds of row, then section rows
// are turned away, so nothing below can ask the table for row -1.
QVariant DuplicateListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries[size_t(index.row())];
    if (role == SectionRole)
        return entry.tableRow < 0;
    if (entry.tableRow < 0)
        return {};
    if (role == ReferenceRole)
        return entry.reference;
    if (role == MarkRole)
        return int(entry.mark);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == IdColumn)
            return QString::number(entry.group);
        // The ID column comes first and is not a table field, so list column 1 reads field 0.
        return FileName::forDisplay(m_table.field(entry.tableRow, index.column() - 1));
    case Qt::CheckStateRole:
        if (index.column() == IdColumn)
            return entry.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

// Section rows and reference files are refused here as well as in flags(), because setData can be
// called without asking for the flags first. A value equal to the present check still returns
// true, though setChecked() then changes nothing.
bool DuplicateListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != IdColumn ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        isSection(index.row()) || isReference(index.row()))
        return false;
    setChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

QVariant DuplicateListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == IdColumn)
        return QStringLiteral("ID");
    return FileColumnCaption(section - DirectoryColumn);
}

Qt::ItemFlags DuplicateListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A section row is enabled but not selectable, so a selection made in a view holds file rows
    // only.
    if (isSection(index.row()))
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == IdColumn) {
        flags |= Qt::ItemIsUserCheckable;
        // A reference file's box shows, but cannot be ticked.
        if (isReference(index.row()))
            flags &= ~Qt::ItemIsEnabled;
    }
    return flags;
}

// The group order survives a clear and applies to the next fill; the walk roles do not. They are
// dropped before the early return, since they can be set while the list is still empty.
void DuplicateListModel::clear()
{
    m_walkRoles = {};
    if (m_entries.empty())
        return;
    ++m_generation;
    beginResetModel();
    m_entries = {};
    // Lets go of this list's hold on the snapshot.
    m_table = {};
    m_sectioned = false;
    m_checked = 0;
    // Empty group figures make figures() answer nothing, so m_figures need not be reset.
    m_groupFigures = {};
    endResetModel();
}

// Builds the entries in the table's order first, then applies walk roles and the group order. Both
// happen between the begin and end of the reset, so neither has to tell the views of its changes.
// Earlier checks, marks and figures are not carried over.
void DuplicateListModel::fill(const DuplicateTableSnapshot &table, Criterion criterion)
{
    ++m_generation;
    beginResetModel();
    m_table = table;
    m_criterion = criterion;
    m_entries.clear();
    m_checked = 0;
    m_groupFigures = {};
    const qint64 groups = m_table.groupCount();
    // With more groups than the limit the list has file rows only, and a table row and its list
    // row are equal until groups are reordered or rows removed.
    m_sectioned = groups <= MaxSectionedGroups;
    const qsizetype rows = m_table.count();
    m_entries.reserve(size_t(rows + (m_sectioned ? groups : 0)));
    // Every group number from 1 to G gets its section, in ascending order; the
    // table holds its groups in that order, contiguous.
    qint64 nextSection = 1;
    for (qsizetype row = 0; row < rows; ++row) {
        const qint64 group = m_table.group(row);
        // The loop also gives a section to numbers without rows. With rows of groups 1, 1 and 3 it
        // writes section 1, two files, sections 2 and 3, then the last file.
        while (m_sectioned && nextSection <= group)
            m_entries.push_back({-1, nextSection++});
        m_entries.push_back({row, group, false, m_table.isReference(row)});
    }
    // Groups numbered after the last row's group still get their sections; with no rows at all,
    // that is all of them.
    while (m_sectioned && nextSection <= groups)
        m_entries.push_back({-1, nextSection++});
    if (!m_walkRoles.empty())
        applyWalkRoles(false);
    if (m_order != GroupOrder::Found)
        arrangeGroups();
    endResetModel();
}

// Roles are indexed by walk number. If the list is empty they are only kept, and the next fill()
// applies them.
void DuplicateListModel::setWalkRoles(std::vector<FolderRole> roles)
{
    m_walkRoles = std::move(roles);
    applyWalkRoles(true);
}

// Works out again which rows are reference files, from the present roles of the walks that met
// their folders. One reference walk is enough to make a folder a reference folder. It reads the
// store's later walks, which may be read only once the writer has ended. `notify` is false inside
// a model reset.
void DuplicateListModel::applyWalkRoles(bool notify)
{
    if (m_entries.empty() || !m_table.store())
        return;
    const DuplicateStore &store = *m_table.store();
    const RowStore &files = *store.source().store();
    // A walk number beyond the given roles falls back to the role stored with the folder.
    const auto isReferenceWalk = [this](quint32 walk, FolderRole walkedWith) {
        const FolderRole role = walk < m_walkRoles.size() ? m_walkRoles[walk] : walkedWith;
        return role == FolderRole::Reference;
    };
    const auto folderOf = [&](const Entry &entry) {
        return files.row(store.entry(entry.tableRow).fileRow).folder;
    };
    // Each folder is decided once: by its first walk, then by the later ones.
    enum : qint8
    {
        Unknown,
        Ordinary,
        Reference
    };
    // Indexed by folder and grown as needed. Folders with no row in this list stay Unknown or lie
    // past the end, and the later walks pass over them.
    std::vector<qint8> folderRole;
    for (const Entry &entry : m_entries) {
        if (entry.tableRow < 0)
            continue;
        const quint32 folder = folderOf(entry);
        if (folder >= folderRole.size())
            folderRole.resize(size_t(folder) + 1, Unknown);
        if (folderRole[folder] != Unknown)
            continue;
        const StoredFolder &stored = files.folder(folder);
        folderRole[folder] = isReferenceWalk(stored.walk, stored.role) ? Reference : Ordinary;
    }
    // Later walks can only raise a folder from Ordinary to Reference. With the roles search,
    // search, reference, a folder first met by walk 0 and later by walk 2 ends as Reference.
    for (const FolderWalk &later : files.laterWalks()) {
        if (later.folder < folderRole.size() && folderRole[later.folder] == Ordinary &&
            isReferenceWalk(later.walk, files.folder(later.folder).role))
            folderRole[later.folder] = Reference;
    }

    int firstChanged = -1;
    int lastChanged = -1;
    const int count = int(m_entries.size());
    for (int row = 0; row < count; ++row) {
        Entry &entry = m_entries[size_t(row)];
        if (entry.tableRow < 0)
            continue;
        // The index is in range because the first loop visited these same entries and made room
        // for each folder.
        const bool reference = folderRole[folderOf(entry)] == Reference;
        if (reference == entry.reference)
            continue;
        // A row that stops being a reference file becomes checkable again, but a check it lost
        // earlier does not come back.
        entry.reference = reference;
        // A reference file is never checked.
        if (reference && entry.checked) {
            entry.checked = false;
            --m_checked;
        }
        if (firstChanged < 0)
            firstChanged = row;
        // One signal covers the span from the first to the last changed row, including unchanged
        // rows between them, instead of one signal for each row.
        lastChanged = row;
    }
    // The check box's flags change too: every role of the rows.
    if (notify && firstChanged >= 0)
        Q_EMIT dataChanged(index(firstChanged, 0), index(lastChanged, ColumnCount - 1));
}

void DuplicateListModel::setGroupOrder(GroupOrder order)
{
    if (order == m_order)
        return;
    m_order = order;
    if (!m_entries.empty())
        rearrange();
}

// Reorders a list that views already show. The layout signals must enclose the move, and the
// persistent indexes must be mapped to their new rows between them, or selections and the current
// row would stay at the old row numbers and point to other files.
void DuplicateListModel::rearrange()
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> newRowOf = arrangeGroups();
    // These indexes still carry the old row numbers, although the entries have already moved, so
    // they can be looked up in newRowOf.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(this->index(newRowOf[size_t(index.row())], index.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Cuts the entries into one span per group, has the spans sorted and copies the entries over span
// by span, so that groups stay whole and rows keep their order inside them. Returns the new row
// for each old row. It sends no signals: the caller must be inside a reset or a layout change.
std::vector<int> DuplicateListModel::arrangeGroups()
{
    // A group's rows are contiguous, its band (if any) first, and the next
    // group begins where the number changes.
    const RowStore *files = m_table.store() ? m_table.store()->source().store() : nullptr;
    const bool counted = !m_groupFigures.empty();
    std::vector<GroupSpan> spans;
    bool firstFileSeen = false;
    for (size_t row = 0; row < m_entries.size(); ++row) {
        const Entry &entry = m_entries[row];
        if (spans.empty() || spans.back().group != entry.group) {
            spans.push_back({qsizetype(row), qsizetype(row), entry.group, 0});
            firstFileSeen = false;
            // The figures are indexed by group number; a group without an entry there counts as 0
            // extra bytes.
            if (counted && entry.group > 0 && size_t(entry.group) < m_groupFigures.size())
                spans.back().extraBytes = m_groupFigures[size_t(entry.group)].extraBytes;
        }
        GroupSpan &span = spans.back();
        span.end = qsizetype(row) + 1;
        if (counted || entry.tableRow < 0)
            continue;
        // Until the run has counted the distinct files, every file row but
        // the first stands for one; a size not known adds nothing.
        if (firstFileSeen && files)
            span.extraBytes += std::max<qint64>(
                files->row(m_table.store()->entry(entry.tableRow).fileRow).size, 0);
        firstFileSeen = true;
    }
    OrderGroupSpans(spans, m_order);

    std::vector<Entry> arranged;
    arranged.reserve(m_entries.size());
    std::vector<int> newRowOf(m_entries.size());
    for (const GroupSpan &span : spans) {
        for (qsizetype row = span.first; row < span.end; ++row) {
            newRowOf[size_t(row)] = int(arranged.size());
            arranged.push_back(m_entries[size_t(row)]);
        }
    }
    m_entries = std::move(arranged);
    return newRowOf;
}

// Nothing is returned until figures have been set, which tells "not counted yet" apart from a
// count of zero.
std::optional<DuplicateFigures> DuplicateListModel::figures() const
{
    if (m_groupFigures.empty())
        return std::nullopt;
    return m_figures;
}

// Index 0 is a placeholder, so that group numbers serve as indexes. An empty input gets that one
// element, because figures() takes an empty vector to mean that nothing was counted.
void DuplicateListModel::setGroupFigures(std::vector<GroupFigures> groups)
{
    m_groupFigures = std::move(groups);
    // Group 0 does not exist; an empty list has figures too.
    if (m_groupFigures.empty())
        m_groupFigures.resize(1);
    m_figures = TotalOf(m_groupFigures);
    // The list was built before the distinct files were counted: ordered by
    // space, it now follows the count.
    if (m_order != GroupOrder::Found && !m_entries.empty())
        rearrange();
    Q_EMIT figuresChanged();
}

// Replaces the figures of some groups and corrects the totals by the difference, without adding up
// all groups again. If a counted group goes from 300 extra bytes to 100 and still counts, the
// total falls by 200 and the number of groups stays. The groups are not reordered here.
void DuplicateListModel::updateGroupFigures(std::span<const std::pair<qint64, GroupFigures>> groups)
{
    if (m_groupFigures.empty())
        return;
    for (const auto &[group, figures] : groups) {
        if (group <= 0 || size_t(group) >= m_groupFigures.size())
            continue;
        GroupFigures &stored = m_groupFigures[size_t(group)];
        // The old figures must leave the totals before they are overwritten, and only if they were
        // counted in them.
        if (stored.counts()) {
            --m_figures.groups;
            m_figures.extraBytes -= stored.extraBytes;
        }
        stored = figures;
        if (stored.counts()) {
            ++m_figures.groups;
            m_figures.extraBytes += stored.extraBytes;
        }
    }
    Q_EMIT figuresChanged();
}

bool DuplicateListModel::isSection(int row) const
{
    return row >= 0 && size_t(row) < m_entries.size() && m_entries[size_t(row)].tableRow < 0;
}

// A section row gives an empty path. Unlike isChecked() and its like, a row outside the list
// throws here, through at().
QByteArray DuplicateListModel::pathAt(int row) const
{
    const Entry &entry = m_entries.at(size_t(row));
    return entry.tableRow < 0 ? QByteArray() : m_table.pathBytes(entry.tableRow);
}

bool DuplicateListModel::isChecked(int row) const
{
    return row >= 0 && size_t(row) < m_entries.size() && m_entries[size_t(row)].checked;
}

bool DuplicateListModel::isReference(int row) const
{
    return row >= 0 && size_t(row) < m_entries.size() && m_entries[size_t(row)].reference;
}

void DuplicateListModel::setChecked(int row, bool checked)
{
    if (row < 0 || size_t(row) >= m_entries.size())
        return;
    Entry &entry = m_entries[size_t(row)];
    // An unchanged check must return early, or m_checked would be counted up or down twice for one
    // row.
    if (entry.tableRow < 0 || entry.checked == checked || (checked && entry.reference))
        return;
    entry.checked = checked;
    m_checked += checked ? 1 : -1;
    const QModelIndex cell = index(row, IdColumn);
    Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
}

RowMark DuplicateListModel::markOf(int row) const
{
    return row >= 0 && size_t(row) < m_entries.size() ? m_entries[size_t(row)].mark : RowMark::None;
}

// Sets the mark and takes away the check, whichever mark is given. The rows may come in any order
// and repeat: a second visit finds the check already gone and leaves the count alone.
void DuplicateListModel::markFileRows(std::span<const int> rows, RowMark mark)
{
    int first = -1;
    int last = -1;
    for (const int row : rows) {
        if (row < 0 || size_t(row) >= m_entries.size() || m_entries[size_t(row)].tableRow < 0)
            continue;
        Entry &entry = m_entries[size_t(row)];
        entry.mark = mark;
        if (entry.checked) {
            entry.checked = false;
            --m_checked;
        }
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1),
                           {Qt::CheckStateRole, MarkRole, Qt::ToolTipRole});
}

void DuplicateListModel::removeFileRow(int row)
{
    removeFileRows(std::span<const int>(&row, 1));
}

// Takes list rows in ascending order; a row not above the last one taken is ignored. Thus 2, 3, 3,
// 7 becomes the runs [2, 3] and [7, 7]. The number of runs, not of rows, decides how they are
// removed.
void DuplicateListModel::removeFileRows(std::span<const int> rows)
{
    const int count = int(m_entries.size());
    // Runs of adjacent rows, as [first, last], skipping section rows and rows
    // out of range.
    std::vector<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (row < 0 || row >= count || m_entries[size_t(row)].tableRow < 0)
            continue;
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else if (runs.empty() || runs.back().second < row)
            runs.emplace_back(row, row);
    }
    if (runs.empty())
        return;
    // Must come before any removal, because it looks at the entries next to each run.
    if (m_sectioned)
        takeEmptiedSections(runs);

    // A few runs go one by one, which keeps the views' scroll position and
    // selection. Each removal costs the views time in proportion to the list
    // (about 1 ms per 100,000 rows, bench/benchresultlists.cpp), so past a
    // few one reset is cheaper.
    constexpr size_t MaxRunsRemovedOneByOne = 16;
    if (runs.size() <= MaxRunsRemovedOneByOne) {
        // From the last run to the first, so that the row numbers of the runs still to be removed
        // stay valid.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            beginRemoveRows({}, run->first, run->second);
            const auto first = m_entries.begin() + run->first;
            const auto last = m_entries.begin() + run->second + 1;
            // The checks are counted before the erase, while the entries still exist.
            m_checked -= std::count_if(first, last, [](const Entry &e) { return e.checked; });
            m_entries.erase(first, last);
            endRemoveRows();
        }
        return;
    }
    beginResetModel();
    // Moves the kept entries forward in one pass. `kept` never passes `row`, so no entry is
    // overwritten before it is read, and as rows and runs both ascend, `run` only moves forward.
    size_t kept = 0;
    auto run = runs.cbegin();
    for (int row = 0; row < count; ++row) {
        while (run != runs.cend() && run->second < row)
            ++run;
        const bool removed = run != runs.cend() && run->first <= row;
        if (removed) {
            if (m_entries[size_t(row)].checked)
                --m_checked;
            continue;
        }
        m_entries[kept++] = m_entries[size_t(row)];
    }
    m_entries.resize(kept);
    endResetModel();
}

// With a section at 0, files at 1 and 2 and a section at 3, the run [1, 2] becomes [0, 2], while
// [2, 2] stays as it is. A section that had no files to begin with is not taken.
void DuplicateListModel::takeEmptiedSections(std::vector<std::pair<int, int>> &runs) const
{
    // A group's file rows stand together after its section row, so a group
    // loses all of them exactly when one run reaches from just below its
    // section to just above the next section (or the end): the section goes
    // with the run.
    const int count = int(m_entries.size());
    for (auto &[first, last] : runs) {
        const bool afterSection = first > 0 && m_entries[size_t(first - 1)].tableRow < 0;
        const bool beforeSection = last + 1 == count || m_entries[size_t(last + 1)].tableRow < 0;
        if (afterSection && beforeSection)
            --first;
    }
    // A section taken in may join its run to the one before.
    std::vector<std::pair<int, int>> joined;
    for (const auto &run : runs) {
        // With files at 4 and 5 after that section at 3, and nothing below them, the runs [0, 2]
        // and [3, 5] become [0, 5], one removal instead of two.
        if (!joined.empty() && joined.back().second + 1 == run.first)
            joined.back().second = run.second;
        else
            joined.push_back(run);
    }
    runs = std::move(joined);
}

// Calls `wanted` once for each file row, in ascending order, and makes its answer the row's check.
// The entry still has its old check during the call, so a predicate can keep it. Nothing here
// looks at the reference flag: a predicate must itself answer false for a reference file.
template<typename Wanted> void DuplicateListModel::setCheckedWhere(Wanted wanted)
{
    int firstChanged = -1;
    int lastChanged = -1;
    const int count = int(m_entries.size());
    for (int row = 0; row < count; ++row) {
        Entry &entry = m_entries[size_t(row)];
        if (entry.tableRow < 0)
            continue;
        const bool checked = wanted(row, entry);
        if (checked == entry.checked)
            continue;
        entry.checked = checked;
        m_checked += checked ? 1 : -1;
        if (firstChanged < 0)
            firstChanged = row;
        lastChanged = row;
    }
    if (firstChanged >= 0)
        Q_EMIT dataChanged(index(firstChanged, IdColumn), index(lastChanged, IdColumn),
                           {Qt::CheckStateRole});
}

// Gives table rows, not list rows, of the files whose times the rule needs. It is empty for a rule
// that reads no times, and reference files are left out.
std::vector<qsizetype> DuplicateListModel::timedRows(KeepRule rule) const
{
    std::vector<qsizetype> rows;
    if (!KeepRuleReadsTimes(rule))
        return rows;
    rows.reserve(m_entries.size());
    for (const Entry &entry : m_entries) {
        if (entry.tableRow >= 0 && !entry.reference)
            rows.push_back(entry.tableRow);
    }
    return rows;
}

void DuplicateListModel::checkAllButOneOfEachGroup(KeepRule rule, const KeepRuleFacts &facts)
{
    // The rule decides a whole group at a time: the checks of the group in
    // hand are made when its first row is met, and taken row by row.
    std::vector<KeepCandidate> group;
    std::vector<bool> groupChecks;
    size_t groupEnd = 0;
    size_t inGroup = 0;
    setCheckedWhere([&](int row, const Entry &entry) {
        // With a section at 0 and files at 1 to 3, row 1 collects the group and sets groupEnd to
        // 4; rows 2 and 3 take their checks from the same result. The next file row is at 4 or
        // beyond and starts a new group.
        if (size_t(row) >= groupEnd) {
            group.clear();
            for (groupEnd = size_t(row); groupEnd < m_entries.size(); ++groupEnd) {
                const Entry &member = m_entries[groupEnd];
                if (member.group != entry.group)
                    break;
                if (member.tableRow >= 0)
                    group.push_back(
                        KeepCandidateOf(m_table, member.tableRow, rule, member.reference, facts));
            }
            CheckAllButOne(rule, group, groupChecks);
            inGroup = 0;
        }
        // Relies on rows being asked for in the order their candidates were collected, with one
        // check for each candidate.
        return bool(groupChecks[inGroup++]);
    });
}

// Adds to the checks already made and removes none. Every group is searched, not only that of the
// given row.
void DuplicateListModel::checkAllInFolderOf(int row)
{
    if (row < 0 || size_t(row) >= m_entries.size() || m_entries[size_t(row)].tableRow < 0)
        return;
    // Two rows have the same folder text exactly when they share the folder's
    // index in the file table, so no text is made or compared.
    const DuplicateStore &store = *m_table.store();
    const RowStore &files = *store.source().store();
    auto folderOf = [&](const Entry &entry) {
        return files.row(store.entry(entry.tableRow).fileRow).folder;
    };
    const quint32 folder = folderOf(m_entries[size_t(row)]);
    setCheckedWhere([&](int, const Entry &entry) {
        return entry.checked || (!entry.reference && folderOf(entry) == folder);
    });
}

// Replaces all checks. `checked` is indexed by table row, so it fits whatever the list's order is
// and whichever rows were removed; file rows beyond its end become unchecked.
void DuplicateListModel::setCheckedRows(std::span<const char> checked)
{
    setCheckedWhere([checked](int, const Entry &entry) {
        return !entry.reference && size_t(entry.tableRow) < checked.size() &&
               checked[size_t(entry.tableRow)] != 0;
    });
}

void DuplicateListModel::uncheckAll()
{
    setCheckedWhere([](int, const Entry &) { return false; });
}

// Each state carries both the list row and the table row. The list row holds only until the next
// reordering or removal, while the table row stays the same until the list is cleared or filled
// again.
std::vector<DuplicateListModel::FileRowState> DuplicateListModel::fileRowStates() const
{
    std::vector<FileRowState> states;
    states.reserve(m_entries.size());
    const int count = int(m_entries.size());
    for (int row = 0; row < count; ++row) {
        const Entry &entry = m_entries[size_t(row)];
        if (entry.tableRow >= 0)
            states.push_back({row, entry.tableRow, entry.group, entry.checked, entry.reference});
    }
    return states;
}

} // namespace pairsift
