// The result lists' keyboard: see resultlistview.h.
#include "app/resultlistview.h"

#include <QKeyEvent>

namespace pairsift {

// Gives the keyboard handling of a result list in terms of rows that can be selected. For arrow
// and page keys, moveCursor() lets QTableView pick a target and, if that row is not selectable,
// scans on from it with selectableRowFrom(). Column 0's flags stand for the whole row, and a
// hidden row counts as not selectable. keyPressEvent() takes a plain Space on a row with a check
// box and leaves other keys to the base class, which calls back into moveCursor() for navigation.
bool ResultListView::isSelectableRow(int row) const
{
    return model()->flags(model()->index(row, 0)).testFlag(Qt::ItemIsSelectable) &&
           !isRowHidden(row);
}

int ResultListView::selectableRowFrom(int row, int step) const
{
    // Without a model the count is 0, so the loop is skipped and the answer is -1, as it is for a
    // start row out of range.
    const int rows = model() ? model()->rowCount() : 0;
    for (; row >= 0 && row < rows; row += step) {
        if (isSelectableRow(row))
            return row;
    }
    return -1;
}

QModelIndex ResultListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (!model() || model()->rowCount() == 0)
        return QTableView::moveCursor(cursorAction, modifiers);
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    auto at = [this, column](int row) {
        return row < 0 ? QModelIndex() : model()->index(row, column);
    };
    switch (cursorAction) {
    case MoveHome:
        return at(selectableRowFrom(0, 1));
    case MoveEnd:
        return at(selectableRowFrom(model()->rowCount() - 1, -1));
    case MoveUp:
    case MoveDown:
    case MovePageUp:
    case MovePageDown: {
        const QModelIndex moved = QTableView::moveCursor(cursorAction, modifiers);
        if (!moved.isValid() || isSelectableRow(moved.row()))
            return moved;
        // With a band at row 5, Down from row 4 lands on 5 and goes on to 6; Up from row 6 goes on
        // to 4.
        const int step = cursorAction == MoveUp || cursorAction == MovePageUp ? -1 : 1;
        int row = selectableRowFrom(moved.row(), step);
        // Past the last band there is nothing further: the page keys settle
        // on the nearest row the other way, the arrows stay where they are.
        if (row < 0 && (cursorAction == MovePageUp || cursorAction == MovePageDown))
            row = selectableRowFrom(moved.row(), -step);
        return row < 0 ? current : at(row);
    }
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
}

void ResultListView::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked out; Space with Shift, Ctrl or Alt still goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const QModelIndex current = currentIndex();
    if (plain && event->key() == Qt::Key_Space && current.isValid() && model()) {
        for (int column = 0; column < model()->columnCount(); ++column) {
            const QModelIndex cell = model()->index(current.row(), column);
            if (!model()->flags(cell).testFlag(Qt::ItemIsUserCheckable))
                continue;
            // A partially checked box counts as not checked, so Space checks it fully.
            const bool checked =
                cell.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
            model()->setData(cell, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            event->accept();
            // Stops at the first checkable column, and keeps the base class from also treating
            // Space as a selection or edit key.
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

} // namespace pairsift
