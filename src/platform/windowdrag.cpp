// Moving a window by the mouse: see windowdrag.h.
#include "platform/windowdrag.h"

#include <QMouseEvent>
#include <QWidget>

namespace pairsift {

void WindowDrag::beginWindowDrag(const QMouseEvent &event)
{
    if (event.button() == Qt::RightButton)
        return;
    dragging = true;
    // Screen coordinates, because a position within the window would shift as the window itself
    // moves.
    const QPoint global = event.globalPosition().toPoint();
    lastX = global.x();
    lastY = global.y();
}

void WindowDrag::dragWindow(QWidget &window, const QMouseEvent &event)
{
    // Without a grip, lastX and lastY are stale or still 0, and the window would jump.
    if (!dragging)
        return;
    const QPoint global = event.globalPosition().toPoint();
    // Adds only the step since the last event: from (100, 100) to (108, 97) the window moves by
    // (8, -3).
    window.move(window.pos() + QPoint(global.x() - lastX, global.y() - lastY));
    lastX = global.x();
    lastY = global.y();
}

void WindowDrag::endWindowDrag()
{
    dragging = false;
}

} // namespace pairsift
