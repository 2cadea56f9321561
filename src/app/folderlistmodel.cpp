// The folder list: see folderlistmodel.h.
#include "app/folderlistmodel.h"

#include "i18n/language.h"

#include <algorithm>
#include <numeric>

namespace pairsift {

// Serves the table view and the search worker from two parallel lists, the rows and their keys,
// which grow and shrink together. Each change takes the lock only around the edit of the lists;
// the model's signals go out with it released, because directly connected slots run at once and
// may call the locking readers, and the mutex is not recursive. Those readers hand out copies, so
// a later change to the lists cannot reach what the worker holds.
QString FolderRoleText(FolderRole role)
{
    return role == FolderRole::Reference ? TranslateText(QStringLiteral("Reference"))
                                         : TranslateText(QStringLiteral("Search"));
}

int FolderListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FolderListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FolderListModel::data(const QModelIndex &index, int role) const
{
    // This also turns away an index of another model or past the last row, so at() below stays
    // within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    const FolderRow &row = m_rows.at(index.row());
    switch (index.column()) {
    case FolderColumn:
        return row.folder;
    case MaskColumn:
        return row.mask;
    default:
        return FolderRoleText(row.role);
    }
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FolderColumn:
        return QStringLiteral("Folder Name");
    case MaskColumn:
        return QStringLiteral("File Mask");
    case RoleColumn:
        return TranslateText(QStringLiteral("Role"));
    default:
        return {};
    }
}

void FolderListModel::appendRow(const FolderRow &row)
{
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    {
        const QMutexLocker locker(&m_workerLock);
        m_rows.append(row);
        // Counts up and never back: the first key is 1, and the key of a removed row is not given
        // out again.
        m_keys.append(++m_lastKey);
    }
    endInsertRows();
}

void FolderListModel::setRow(int index, const FolderRow &row)
{
    if (index < 0 || index >= m_rows.size())
        return;
    {
        const QMutexLocker locker(&m_workerLock);
        // The key beside it is left alone, so an edited row still counts as the same row.
        m_rows[index] = row;
    }
    Q_EMIT dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
}

void FolderListModel::setRole(const QList<int> &indexes, FolderRole role)
{
    for (const int index : indexes) {
        // A row that has the role already sends no dataChanged, so listeners do no work for it.
        if (index < 0 || index >= m_rows.size() || m_rows.at(index).role == role)
            continue;
        {
            const QMutexLocker locker(&m_workerLock);
            m_rows[index].role = role;
        }
        const QModelIndex cell = this->index(index, RoleColumn);
        Q_EMIT dataChanged(cell, cell);
    }
}

void FolderListModel::removeRowList(QList<int> indexes)
{
    // From the last row to the first, so the earlier indexes stay valid.
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    // Needs the sorted order. With {2, 2} left as it is, the second pass would remove the row that
    // had just moved up into place 2.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int index : std::as_const(indexes)) {
        if (index < 0 || index >= m_rows.size())
            continue;
        beginRemoveRows({}, index, index);
        {
            const QMutexLocker locker(&m_workerLock);
            m_rows.removeAt(index);
            m_keys.removeAt(index);
        }
        endRemoveRows();
    }
}

void FolderListModel::setRows(const QList<FolderRow> &rows)
{
    QList<int> all(m_rows.size());
    std::iota(all.begin(), all.end(), 0);
    // Persistent indexes to the old rows become invalid here, and the new rows get new keys even
    // where their texts are the same.
    removeRowList(all);
    for (const FolderRow &row : rows)
        appendRow(row);
}

int FolderListModel::folderCount() const
{
    const QMutexLocker locker(&m_workerLock);
    return int(m_rows.size());
}

std::optional<FolderRow> FolderListModel::folderAt(int index) const
{
    const QMutexLocker locker(&m_workerLock);
    // Checked under the same lock as the read, since rows may have gone since the caller asked for
    // folderCount().
    if (index < 0 || index >= m_rows.size())
        return std::nullopt;
    return m_rows.at(index);
}

std::optional<KeyedFolderRow> FolderListModel::keyedFolderAt(int index) const
{
    const QMutexLocker locker(&m_workerLock);
    if (index < 0 || index >= m_rows.size())
        return std::nullopt;
    // Row and key are read under one lock, so they belong together.
    return KeyedFolderRow{m_rows.at(index), m_keys.at(index)};
}

} // namespace pairsift
