// The folder list: see folderlistmodel.h.
#include "app/folderlistmodel.h"

#include <algorithm>

namespace pairsift {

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
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    const FolderRow &row = m_rows.at(index.row());
    return index.column() == FolderColumn ? row.folder : row.mask;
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
    }
    endInsertRows();
}

void FolderListModel::setRow(int index, const FolderRow &row)
{
    if (index < 0 || index >= m_rows.size())
        return;
    {
        const QMutexLocker locker(&m_workerLock);
        m_rows[index] = row;
    }
    Q_EMIT dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
}

void FolderListModel::removeRowList(QList<int> indexes)
{
    // From the last row to the first, so the earlier indexes stay valid.
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int index : std::as_const(indexes)) {
        if (index < 0 || index >= m_rows.size())
            continue;
        beginRemoveRows({}, index, index);
        {
            const QMutexLocker locker(&m_workerLock);
            m_rows.removeAt(index);
        }
        endRemoveRows();
    }
}

int FolderListModel::folderCount() const
{
    const QMutexLocker locker(&m_workerLock);
    return int(m_rows.size());
}

std::optional<FolderRow> FolderListModel::folderAt(int index) const
{
    const QMutexLocker locker(&m_workerLock);
    if (index < 0 || index >= m_rows.size())
        return std::nullopt;
    return m_rows.at(index);
}

} // namespace pairsift
