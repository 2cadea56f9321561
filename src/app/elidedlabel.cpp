// A label that shortens its text: see elidedlabel.h.
#include "app/elidedlabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace pairsift {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    // Fixed as plain text so that a name such as "<b>" is measured literally, as paintEvent()
    // draws it.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label below its text's length; the height stays
    // QLabel's.
    return {0, QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shownText() const
{
    // Worked out from the current width at each call, so a resize leaves nothing stale.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool ElidedLabel::isElided() const
{
    return !text().isEmpty() && shownText() != text();
}

QString ElidedLabel::toolTipText() const
{
    // With the flag set, a shortened "a, b" with details "a", "b" shows the details alone; without
    // details, the whole text still appears.
    if (!isElided() || (m_detailsHoldText && !toolTip().isEmpty()))
        return toolTip();
    return toolTip().isEmpty() ? text() : text() + u'\n' + toolTip();
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QLabel::event(event);
    const QString tip = toolTipText();
    if (tip.isEmpty()) {
        // Closes a tip still open from before; ignoring the event lets Qt offer it to the parent
        // widget.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Rich text made of escaped plain text, so that no name is read as
    // markup; its lines are never wrapped.
    const QString rich = QStringLiteral("<p style='white-space:pre'>") +
                         tip.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                         QStringLiteral("</p>");
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), rich, this, rect());
    return true;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Only the drawing is shortened: text() stays whole for the size hint and the tool tip.
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine,
                          palette(), isEnabled(), shownText(), foregroundRole());
}

} // namespace pairsift
