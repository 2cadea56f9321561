// Draws the rows of the Duplicates list: the bands that set its groups apart,
// the files of reference folders, which are always kept, and the files a
// clean-up replaced by a clone or a hard link.
#pragma once

#include <QStyledItemDelegate>

namespace pairsift {

// A section row (the model answers true for DuplicateListModel::SectionRole)
// is drawn as a narrow band with a rule, like the group headers of a report
// view. A file of a reference folder (ReferenceRole) shows a lock beside its
// check box, which cannot be ticked, its texts in another colour, and a tool
// tip that says why. A file shared with its copy, or linked to it
// (MarkRole), shows a picture of its own there, and its Name column's tool
// tip says "shared" or "linked". Every other cell is drawn as usual.
// A reference file's row also has a green mark at its left edge; its texts
// are green on the list's background, and selected, in the selection's own
// text colour.
class DuplicateRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The first line of a reference file's tool tip.
    [[nodiscard]] static QString referenceTip();
    // The colours of a reference file's row, from the list's.
    [[nodiscard]] static QPalette referenceRowPalette(const QPalette &palette);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace pairsift
