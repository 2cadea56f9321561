// The report-style lists of the main window: grid lines, whole-row selection,
// one row height, a context menu.
#pragma once

#include <initializer_list>

class QMenu;
class QTableView;
class QWidget;

namespace pairsift {

class DuplicateListModel;

// Grid lines, whole-row selection, no editing, rows of one height (a jump to
// the end of a million rows stays immediate), a custom context menu, and Tab
// leaving the list for the next control.
void SetUpReportView(QTableView *view);

// How much wider the widget's text runs than the layout font's (Tahoma at 11
// pixels): the factor that turns a width in layout pixels into one that holds
// as many letters in this font.
[[nodiscard]] double LayoutWidthScale(const QWidget *widget);

// Widths of the columns from `firstColumn` on, given in layout pixels.
void SetColumnWidths(QTableView *view, std::initializer_list<int> widths, int firstColumn = 0);

// The same for the columns from `firstColumn` on, shrunk alike where they
// would not fit into `room` pixels: the list then needs no horizontal scroll
// bar.
void FitColumnWidths(QTableView *view, std::initializer_list<int> widths, int room,
                     int firstColumn = 0);

// The width a list's columns can take without a horizontal scroll bar, also
// once rows make the vertical one show.
[[nodiscard]] int ColumnRoom(const QTableView *view);

// The width a column needs for its check box and `digits` digits.
[[nodiscard]] int CheckBoxColumnWidth(const QTableView *view, int digits);

// A menu that pops up where the view's context menu is asked for; owned by
// `owner`.
[[nodiscard]] QMenu *ContextMenuFor(QTableView *view, QWidget *owner);

// Every section row of the Duplicates list spans all its columns and is a
// narrow band (SectionRowHeight()); the spans and heights of an earlier fill
// or order are cleared.
void ApplySectionSpans(QTableView *view, const DuplicateListModel &list);
[[nodiscard]] int SectionRowHeight(const QTableView *view);

// The selected row of a single-selection list, or -1.
[[nodiscard]] int SelectedRow(const QTableView *view);

} // namespace pairsift
