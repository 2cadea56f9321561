// The three texts of the main window's status bar side by side, in the width
// the window has, whatever their length and language.
#pragma once

#include "app/elidedlabel.h"

#include <QWidget>

namespace pairsift {

// The run's status at the left, the filter line and the figures at the
// right. Texts too long for the line are shortened (ElidedLabel), in this
// order of precedence: the figures stay whole first, then the status, then
// the filter line, which keeps at least its first word while there is room
// for it. The line asks for no width of its own, so no text widens the
// window; what is left over goes to the status.
class StatusLine final : public QWidget
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    ElidedLabel *const status;
    ElidedLabel *const filters;
    ElidedLabel *const figures;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Gives each shown label its width and place.
    void arrange();
};

} // namespace pairsift
