// The Files list: see filelistmodel.h.
#include "session/filelistmodel.h"

#include "core/filename.h"
#include "search/filetable.h"
#include "session/filecolumns.h"

namespace pairsift {

FileListModel::FileListModel(const FileTable &table, QObject *parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Names that are not valid UTF-8 show their bad bytes as U+FFFD; the row
    // itself keeps the exact bytes.
    return FileName::forDisplay(m_table.field(index.row(), index.column()));
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return FileColumnCaption(section);
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void FileListModel::clear()
{
    if (m_shown == 0)
        return;
    beginResetModel();
    m_shown = 0;
    endResetModel();
}

void FileListModel::refresh()
{
    const qsizetype published = m_table.count();
    // A list view counts its rows in int; a table beyond that shows its first
    // 2^31 - 1 rows (the export still writes them all).
    const int target = int(qMin<qsizetype>(published, std::numeric_limits<int>::max()));
    if (target == m_shown)
        return;
    if (target < m_shown) {
        // The table was emptied under the list: start over.
        beginResetModel();
        m_shown = target;
        endResetModel();
        return;
    }
    beginInsertRows({}, m_shown, target - 1);
    m_shown = target;
    endInsertRows();
}

QByteArray FileListModel::pathAt(int row) const
{
    return m_table.pathBytes(row);
}

} // namespace pairsift
