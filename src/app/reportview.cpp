// Report-style lists: see reportview.h.
#include "app/reportview.h"

#include "session/duplicatelistmodel.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>

namespace pairsift {

void SetUpReportView(QTableView *view)
{
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab and Shift+Tab move between the window's controls, not from cell to
    // cell: in a list of thousands of rows the keyboard would never get out.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(false);
}

namespace {

// The layout font's average letter width in pixels, over the 52 ASCII
// letters: Tahoma at 11 pixels, as measured on the desktop the window was
// drawn on (its dialog base unit).
constexpr double LayoutAverageLetterWidth = 6.0;

} // namespace

double LayoutWidthScale(const QWidget *widget)
{
    const QFontMetricsF metrics(widget->font());
    const double average = metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                           52.0;
    return average / LayoutAverageLetterWidth;
}

void SetColumnWidths(QTableView *view, std::initializer_list<int> widths, int firstColumn)
{
    const double scale = LayoutWidthScale(view);
    int column = firstColumn;
    for (int width : widths)
        view->setColumnWidth(column++, qRound(width * scale));
}

void FitColumnWidths(QTableView *view, std::initializer_list<int> widths, int room, int firstColumn)
{
    int total = 0;
    for (int width : widths)
        total += width;
    const double scale = total > 0 ? std::min(LayoutWidthScale(view), double(room) / total) : 1.0;
    int column = firstColumn;
    for (int width : widths)
        view->setColumnWidth(column++, int(width * scale)); // rounded down: the sum fits
}

int ColumnRoom(const QTableView *view)
{
    const QScrollBar *bar = view->verticalScrollBar();
    const int barWidth =
        bar->isVisible() ? 0 : view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    return view->viewport()->width() - barWidth;
}

int CheckBoxColumnWidth(const QTableView *view, int digits)
{
    // The size the view's style gives an item with a check box and that text,
    // plus the grid line.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = Qt::Checked;
    option.text = QString(digits, u'0');
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QSize size =
        view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view);
    return size.width() + 1;
}

QMenu *ContextMenuFor(QTableView *view, QWidget *owner)
{
    auto *menu = new QMenu(owner);
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [view, menu](const QPoint &position) {
                         menu->popup(view->viewport()->mapToGlobal(position));
                     });
    return menu;
}

int SectionRowHeight(const QTableView *view)
{
    return std::max(5, view->verticalHeader()->defaultSectionSize() / 4);
}

void ApplySectionSpans(QTableView *view, const DuplicateListModel &list)
{
    view->setUpdatesEnabled(false);
    view->clearSpans();
    if (list.hasSections()) {
        // The bands are narrow, so the rows of the files take the room; they
        // move with their groups, and a row where a band was is a file's again.
        QHeaderView *header = view->verticalHeader();
        const int fileHeight = header->defaultSectionSize();
        const int bandHeight = SectionRowHeight(view);
        // The header's own minimum follows the font.
        header->setMinimumSectionSize(std::min(header->minimumSectionSize(), bandHeight));
        const int rows = list.rowCount();
        for (int row = 0; row < rows; ++row) {
            const bool band = list.isSection(row);
            if (band)
                view->setSpan(row, 0, 1, DuplicateListModel::ColumnCount);
            const int height = band ? bandHeight : fileHeight;
            if (header->sectionSize(row) != height)
                header->resizeSection(row, height);
        }
    }
    view->setUpdatesEnabled(true);
}

int SelectedRow(const QTableView *view)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

} // namespace pairsift
