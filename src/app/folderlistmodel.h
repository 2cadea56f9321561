// The folder list: the rows of folder, file mask and role that a search walks.
#pragma once

#include "walk/folderrow.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMutex>

namespace pairsift {

// "Search" or "Reference", in the person's language.
[[nodiscard]] QString FolderRoleText(FolderRole role);

// Rows keep their insertion order; the same folder may stand in several rows.
// Texts are kept exactly as chosen, dropped or typed: no normalisation, no
// existence check. Nothing is kept between runs of the program.
//
// The list stays editable while a search runs, and the search worker reads it
// row by row as it goes (FolderSource), so rows added or edited during a run
// are seen. Only the window's thread changes the rows, under a lock the
// worker's reads take too; the window's own reads need none.
class FolderListModel final : public QAbstractTableModel, public FolderSource
{
    Q_OBJECT
public:
    enum Column
    {
        FolderColumn,
        MaskColumn,
        // "Search" or "Reference" (FolderRole), in the person's language.
        RoleColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    [[nodiscard]] const QList<FolderRow> &rows() const { return m_rows; }
    [[nodiscard]] FolderRow row(int index) const { return m_rows.at(index); }

    // Appends one row at the end.
    void appendRow(const FolderRow &row);
    // Replaces the texts and the role of one row.
    void setRow(int index, const FolderRow &row);
    // Gives these rows one role.
    void setRole(const QList<int> &indexes, FolderRole role);
    // Removes the given rows (any order, duplicates allowed).
    void removeRowList(QList<int> indexes);
    // Replaces every row: the rows there now are removed, these appended.
    void setRows(const QList<FolderRow> &rows);

    // The search worker's view, from its own thread. A row's key is given
    // when it is appended and stays with it until it is removed.
    int folderCount() const override;
    std::optional<FolderRow> folderAt(int index) const override;
    std::optional<KeyedFolderRow> keyedFolderAt(int index) const override;

private:
    mutable QMutex m_workerLock;
    QList<FolderRow> m_rows;
    // Beside m_rows, one for each row.
    QList<quint64> m_keys;
    quint64 m_lastKey = 0;
};

} // namespace pairsift
