// Moving a window by the mouse from anywhere on it, for windows without a
// title bar to hold (or whose surface should move them as well).
#pragma once

class QMouseEvent;
class QWidget;

namespace pairsift {

// A press of any button but the right one grips the window; each move then
// carries it as far as the mouse went on the screen; the release lets go.
// A window holds one as a base, feeds it its mouse events and decides itself
// which of its parts start a drag.
struct WindowDrag
{
    void beginWindowDrag(const QMouseEvent &event);
    void dragWindow(QWidget &window, const QMouseEvent &event);
    void endWindowDrag();

    // The drag under way: whether there is one, and the mouse's last screen
    // position.
    bool dragging = false;
    int lastX = 0;
    int lastY = 0;
};

} // namespace pairsift
