// Where a window opens: centred where it belongs, and always whole on the
// screen that holds it, title bar included (with a large scale factor the
// laid-out sizes can exceed a small screen).
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace pairsift {

// The outer rectangle (frame included) moved, and shrunk where it is larger,
// so that it lies within `available`.
[[nodiscard]] QRect FitOnScreen(QRect outer, const QRect &available);

// Centres the window, frame included, over `over` on the screen that holds the
// centre of `over`, shrinking it to that screen's free area when needed (never
// below its minimum size). Before a window is first shown its frame is not
// known yet; room for a title bar and borders is kept all the same.
void PlaceWindow(QWidget &window, const QRect &over);

// The same, centred on the free area of the screen that holds `near` (the
// primary screen when there is none).
void PlaceWindowOnScreen(QWidget &window, const QWidget *near = nullptr);

} // namespace pairsift
