// The report-style lists of the main window: grid lines, whole-row selection,
// one row height, a context menu.
#pragma once

#include <initializer_list>

class QMenu;
class QTableView;
class QWidget;

namespace pairsift {

// Grid lines, whole-row selection, no editing, rows of one height (a jump to
// the end of a million rows stays immediate), a custom context menu.
void SetUpReportView(QTableView *view);

// Widths of the first columns, in pixels.
void SetColumnWidths(QTableView *view, std::initializer_list<int> widths);

// A menu that pops up where the view's context menu is asked for; owned by
// `owner`.
[[nodiscard]] QMenu *ContextMenuFor(QTableView *view, QWidget *owner);

// The selected row of a single-selection list, or -1.
[[nodiscard]] int SelectedRow(const QTableView *view);

} // namespace pairsift
