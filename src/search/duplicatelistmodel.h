// The Duplicates list: the groups of the duplicate table, a check box on every
// file row.
#pragma once

#include "search/duplicatetable.h"

#include <QAbstractTableModel>

#include <vector>

namespace pairsift {

// Built once per run from the duplicate table (fill()). Rows of the list refer
// to rows of a snapshot of the table, which keeps the texts; the list copies
// none of them, and a later search that empties the table leaves it intact.
// With at most 99 groups each group is introduced by a section row with an empty header; from 100
// groups on the list is flat and the "ID" column alone tells the groups apart.
// File rows can be taken out one by one (the trash command does) without
// touching the table.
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
    // Groups up to this many are set apart in sections.
    static constexpr qint64 MaxSectionedGroups = 99;

    explicit DuplicateListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Empties the list.
    void clear();
    // Builds the list from the duplicate table as it stands: every row in
    // table order, unchecked, in sections when there are at most 99 groups.
    void fill(const DuplicateTableSnapshot &table);

    [[nodiscard]] bool hasSections() const { return m_sectioned; }
    [[nodiscard]] bool isSection(int row) const;
    // The file of a file row as the file system's bytes, straight from the
    // table (Open, Explore and the trash go through it); empty for a section.
    [[nodiscard]] QByteArray pathAt(int row) const;
    [[nodiscard]] bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    [[nodiscard]] qsizetype checkedCount() const { return m_checked; }
    // Takes one file row out of the list; the table keeps it.
    void removeFileRow(int row);
    // Changes whenever the list is emptied or built anew, so a command that
    // waits between rows (a message, the trash) can tell that the rows it was
    // walking are gone.
    [[nodiscard]] quint64 generation() const { return m_generation; }

private:
    struct Entry
    {
        // Row of the duplicate table, or -1 for a section row.
        qsizetype tableRow = -1;
        qint64 group = 0;
        bool checked = false;
    };

    DuplicateTableSnapshot m_table;
    std::vector<Entry> m_entries;
    bool m_sectioned = false;
    qsizetype m_checked = 0;
    quint64 m_generation = 0;
};

} // namespace pairsift
