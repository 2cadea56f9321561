// The report view of the two result lists, with the keyboard a long list
// needs.
#pragma once

#include <QTableView>

namespace pairsift {

// Home and End go to the first and last row (a list of files is read
// downwards, not across); the arrow and page keys pass over rows that cannot
// be selected, such as the bands that set the Duplicates list's groups apart;
// Space ticks or clears the current row's check box whatever column is
// current.
class ResultListView final : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    [[nodiscard]] bool isSelectableRow(int row) const;
    // The nearest selectable row from `row` on, stepping by `step`; -1 when
    // there is none.
    [[nodiscard]] int selectableRowFrom(int row, int step) const;
};

} // namespace pairsift
