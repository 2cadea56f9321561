// The folder list: the rows of folder and file mask that a search walks.
#pragma once

#include "search/folderrow.h"

#include <QAbstractTableModel>
#include <QList>

namespace pairsift {

// Rows keep their insertion order; the same folder may stand in several rows.
// Texts are kept exactly as chosen, dropped or typed: no normalisation, no
// existence check. Nothing is kept between runs of the program.
class FolderListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        FolderColumn,
        MaskColumn,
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
    // Replaces the texts of one row.
    void setRow(int index, const FolderRow &row);
    // Removes the given rows (any order, duplicates allowed).
    void removeRowList(QList<int> indexes);

private:
    QList<FolderRow> m_rows;
};

} // namespace pairsift
