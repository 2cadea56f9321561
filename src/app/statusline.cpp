// The status bar's texts: see statusline.h.
#include "app/statusline.h"

#include <QEvent>

#include <algorithm>

namespace pairsift {

namespace {

// Between two texts, as the status bar spaces its items.
constexpr int Gap = 8;

int wholeWidth(const ElidedLabel *label)
{
    return label->isHidden() ? 0 : label->sizeHint().width();
}

} // namespace

StatusLine::StatusLine(QWidget *parent)
    : QWidget(parent)
    , status(new ElidedLabel(this))
    , filters(new ElidedLabel(this))
    , figures(new ElidedLabel(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A label shown or hidden changes the others' room.
    for (ElidedLabel *label : {status, filters, figures})
        label->installEventFilter(this);
}

QSize StatusLine::sizeHint() const
{
    int width = 0;
    int shown = 0;
    for (const ElidedLabel *label : {status, filters, figures}) {
        if (!label->isHidden()) {
            width += label->sizeHint().width();
            ++shown;
        }
    }
    return {width + Gap * std::max(shown - 1, 0), minimumSizeHint().height()};
}

QSize StatusLine::minimumSizeHint() const
{
    return {0, status->minimumSizeHint().height()};
}

bool StatusLine::event(QEvent *event)
{
    // A label's text changed (its size hint with it), or the line is shown
    // after changes made while it was hidden.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        updateGeometry();
        arrange();
    }
    return QWidget::event(event);
}

bool StatusLine::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        arrange();
    return QWidget::eventFilter(watched, event);
}

void StatusLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void StatusLine::arrange()
{
    const bool filtersShown = !filters->isHidden();
    const bool figuresShown = !figures->isHidden() && !figures->text().isEmpty();
    int room = width();
    room -= Gap * (int(filtersShown) + int(figuresShown));
    room = std::max(room, 0);

    const int figuresWidth = figuresShown ? std::min(wholeWidth(figures), room) : 0;
    room -= figuresWidth;
    // The filter line's first word, and "…", while there is room for it.
    int filtersFloor = 0;
    if (filtersShown) {
        const QString firstWord = filters->text().section(u' ', 0, 0);
        filtersFloor =
            std::min({wholeWidth(filters),
                      filters->fontMetrics().horizontalAdvance(firstWord + u'…') +
                          filters->contentsMargins().left() + filters->contentsMargins().right(),
                      room});
    }
    const int statusWidth = std::min(wholeWidth(status), room - filtersFloor);
    room -= statusWidth;
    const int filtersWidth = filtersShown ? std::min(wholeWidth(filters), room) : 0;
    room -= filtersWidth;

    // Left to right; the status takes what is left over.
    const int lineHeight = height();
    int x = 0;
    status->setGeometry(x, 0, statusWidth + room, lineHeight);
    x += statusWidth + room;
    if (filtersShown) {
        x += Gap;
        filters->setGeometry(x, 0, filtersWidth, lineHeight);
        x += filtersWidth;
    }
    if (figuresShown) {
        x += Gap;
        figures->setGeometry(x, 0, figuresWidth, lineHeight);
    } else {
        figures->setGeometry(width(), 0, 0, lineHeight);
    }
}

} // namespace pairsift
