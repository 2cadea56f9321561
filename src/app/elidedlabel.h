// A one-line label of plain text that takes the width it is given: a text too
// long for it is shortened with "…", never widening its window.
#pragma once

#include <QLabel>

namespace pairsift {

// Its size hint is the whole text, its minimum no width at all. Shortened, it
// shows the text's beginning, and its tool tip begins with the whole text,
// before the tool tip set on it (setToolTip(), the details). Tool tips are
// shown as plain text: they carry file names.
class ElidedLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    [[nodiscard]] QSize minimumSizeHint() const override;
    // The text as drawn at the label's width.
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] bool isElided() const;
    // What its tool tip shows: the whole text when it is shortened, then
    // the details; empty when there is nothing to show.
    [[nodiscard]] QString toolTipText() const;
    // The details already say all the text does (each part on a line of its
    // own): the tool tip shows them alone, the text shortened or not.
    void setDetailsHoldText(bool hold) { m_detailsHoldText = hold; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_detailsHoldText = false;
};

} // namespace pairsift
