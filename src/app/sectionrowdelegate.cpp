// Section rows of the Duplicates list: see sectionrowdelegate.h.
#include "app/sectionrowdelegate.h"

#include "session/duplicatelistmodel.h"

#include <QPainter>

namespace pairsift {

// Draws a section row as a plain background with one horizontal line and hands every other row to
// the base class. The model's answer for SectionRole alone decides, so text and selection are
// never drawn on a section row.
void SectionRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    if (!index.data(DuplicateListModel::SectionRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The view goes on to use this painter for other cells, so the pen set below is undone by
    // restore().
    painter->save();
    const QPalette &palette = option.palette;
    painter->fillRect(option.rect, palette.color(QPalette::Window));
    painter->setPen(QPen(palette.color(QPalette::Highlight), 1));
    const int y = option.rect.center().y();
    painter->drawLine(option.rect.left() + 4, y, option.rect.right() - 4, y);
    painter->restore();
}

} // namespace pairsift
