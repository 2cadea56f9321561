// Draws the section rows that set the groups of the Duplicates list apart.
#pragma once

#include <QStyledItemDelegate>

namespace pairsift {

// A section row (the model answers true for DuplicateListModel::SectionRole)
// is drawn as a narrow band with a rule, like the group headers of a report
// view; every other cell is drawn as usual.
class SectionRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

} // namespace pairsift
