// Where a window opens: see windowplacement.h.
#include "platform/windowplacement.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace pairsift {

namespace {

// The window manager's frame: the window's own once it is shown, else that of
// another window already shown (the same window manager draws both), else
// room for a title bar and thin borders.
QMargins frameMarginsOf(const QWidget &window)
{
    if (window.isVisible() && window.windowHandle())
        return window.windowHandle()->frameMargins();
    const auto shown = QApplication::topLevelWidgets();
    for (const QWidget *other : shown) {
        if (other != &window && other->isVisible() && other->windowHandle() &&
            !(other->windowFlags() & Qt::FramelessWindowHint) && other->windowType() != Qt::Popup)
            return other->windowHandle()->frameMargins();
    }
    const int border = 4;
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return QMargins(border, titleBar + 2 * border, border, border);
}

const QScreen *screenHolding(const QPoint &point, const QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::screenAt(point))
        return screen;
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

QRect FitOnScreen(QRect outer, const QRect &available)
{
    outer.setWidth(std::min(outer.width(), available.width()));
    outer.setHeight(std::min(outer.height(), available.height()));
    outer.moveLeft(
        std::clamp(outer.left(), available.left(), available.right() - outer.width() + 1));
    outer.moveTop(
        std::clamp(outer.top(), available.top(), available.bottom() - outer.height() + 1));
    return outer;
}

void PlaceWindow(QWidget &window, const QRect &over)
{
    const QScreen *screen = screenHolding(over.center(), &window);
    if (!screen)
        return;
    const QMargins frame = frameMarginsOf(window);
    QRect outer(QPoint(), window.size().grownBy(frame));
    outer.moveCenter(over.center());
    outer = FitOnScreen(outer, screen->availableGeometry());
    const QSize inner = outer.size().shrunkBy(frame).expandedTo(window.minimumSize());
    if (inner != window.size())
        window.resize(inner);
    // A window's position is that of its frame.
    window.move(outer.topLeft());
}

void PlaceWindowOnScreen(QWidget &window, const QWidget *near)
{
    const QScreen *screen = near ? near->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        PlaceWindow(window, screen->availableGeometry());
}

} // namespace pairsift
