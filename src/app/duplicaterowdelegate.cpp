// The rows of the Duplicates list: see duplicaterowdelegate.h.
#include "app/duplicaterowdelegate.h"

#include "i18n/language.h"
#include "platform/programicons.h"
#include "session/duplicatelistmodel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace pairsift {

namespace {

// The colour of a kept file's texts: green, dark on a light list and light
// on a dark one.
QColor keptTextColor(const QPalette &palette)
{
    return palette.color(QPalette::Base).lightness() < 128 ? QColor(0x81, 0xc7, 0x84)
                                                           : QColor(0x2e, 0x7d, 0x32);
}

// The green mark at the left edge of a kept file's row, as wide as a rule.
constexpr int KeptMarkWidth = 3;

} // namespace

QPalette DuplicateRowDelegate::referenceRowPalette(const QPalette &palette)
{
    // Green on the list's own background; selected, the selection's own
    // text colour, as readable as any selected row (a green of its own on
    // the selection washes out), while the lock and the mark still say kept.
    QPalette kept = palette;
    kept.setColor(QPalette::Text, keptTextColor(palette));
    return kept;
}

QString DuplicateRowDelegate::referenceTip()
{
    return TranslateText(
        QStringLiteral("In a reference folder: always kept, never checked or moved"));
}

void DuplicateRowDelegate::initStyleOption(QStyleOptionViewItem *option,
                                           const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const auto mark = RowMark(index.data(DuplicateListModel::MarkRole).toInt());
    if (mark != RowMark::None && index.column() == DuplicateListModel::IdColumn) {
        static const QIcon shared = programIcon(QStringLiteral("shared"));
        static const QIcon linked = programIcon(QStringLiteral("linked"));
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = mark == RowMark::Shared ? shared : linked;
        option->decorationSize = QSize(16, 16);
    }
    if (!index.data(DuplicateListModel::ReferenceRole).toBool())
        return;
    option->palette = referenceRowPalette(option->palette);
    if (index.column() == DuplicateListModel::IdColumn) {
        static const QIcon lock = programIcon(QStringLiteral("lock"));
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = lock;
        option->decorationSize = QSize(16, 16);
    }
}

void DuplicateRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    if (!index.data(DuplicateListModel::SectionRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() == DuplicateListModel::IdColumn &&
            index.data(DuplicateListModel::ReferenceRole).toBool()) {
            const QRect &cell = option.rect;
            painter->fillRect(QRect(cell.left(), cell.top(), KeptMarkWidth, cell.height()),
                              keptTextColor(option.palette));
        }
        return;
    }
    painter->save();
    const QPalette &palette = option.palette;
    painter->fillRect(option.rect, palette.color(QPalette::Window));
    painter->setPen(QPen(palette.color(QPalette::Highlight), 1));
    const int y = option.rect.center().y();
    painter->drawLine(option.rect.left() + 4, y, option.rect.right() - 4, y);
    painter->restore();
}

bool DuplicateRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const bool reference = index.data(DuplicateListModel::ReferenceRole).toBool();
    const auto mark = RowMark(index.data(DuplicateListModel::MarkRole).toInt());
    const bool marked = mark != RowMark::None && index.column() == DuplicateListModel::NameColumn;
    if (event->type() != QEvent::ToolTip || (!reference && !marked))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip = index.data(Qt::ToolTipRole).toString();
    if (marked) {
        tip += QStringLiteral(" (") +
               (mark == RowMark::Shared ? TranslateText(QStringLiteral("shared"))
                                        : TranslateText(QStringLiteral("linked"))) +
               u')';
    }
    if (reference)
        tip = referenceTip() + u'\n' + tip;
    // Plain text: the cell's own tip is a file name. "<qt>" makes the tip rich
    // text even on one line, so an escaped "&" reads "&" and not "&amp;".
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<qt>") +
                           tip.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")),
                       view, view->visualRect(index));
    return true;
}

} // namespace pairsift
