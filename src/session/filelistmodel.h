// The Files list: a view of the file table that grows while the scan runs.
#pragma once

#include <QAbstractTableModel>

namespace pairsift {

class FileTable;

// Holds no texts of its own: every cell is read from the file table when the
// view paints it. Its only state is how many rows it shows, which follows the
// table's published row count in steps (refresh()), so the view never asks
// for a row that is still being built and is not flooded with one insertion
// per file.
class FileListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        DirectoryColumn,
        NameColumn,
        SizeColumn,
        Sha1Column,
        ColumnCount
    };

    explicit FileListModel(const FileTable &table, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Shows no row (a run is starting).
    void clear();
    // Catches up with the rows the table has published since the last call.
    void refresh();

    // The file of a shown row as the file system's bytes, straight from the
    // table (Open and Explore go through it).
    [[nodiscard]] QByteArray pathAt(int row) const;

private:
    const FileTable &m_table;
    int m_shown = 0;
};

} // namespace pairsift
