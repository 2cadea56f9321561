// Where a window opens: see windowplacement.h.
#include "platform/windowplacement.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QtMath>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace pairsift {

namespace {

// The window manager's frame: the window's own once it is shown, else that of
// another window already shown (the same window manager draws both), else
// room for a title bar and thin borders. The window manager draws in device
// pixels, unscaled by Qt's scale factor.
QMargins frameMarginsOf(const QWidget &window, const QScreen &screen)
{
    if (window.isVisible() && window.windowHandle())
        return window.windowHandle()->frameMargins();
    const auto shown = QApplication::topLevelWidgets();
    for (const QWidget *other : shown) {
        if (other != &window && other->isVisible() && other->windowHandle() &&
            !(other->windowFlags() & Qt::FramelessWindowHint) && other->windowType() != Qt::Popup)
            return other->windowHandle()->frameMargins();
    }
    const double ratio = std::max(screen.devicePixelRatio(), 1.0);
    const int border = qCeil(4 / ratio);
    const int titleBar =
        qCeil(window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window) / ratio);
    return QMargins(border, titleBar + border, border, border);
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
    const QMargins frame = frameMarginsOf(window, *screen);
    QRect outer(QPoint(), window.size().grownBy(frame));
    outer.moveCenter(over.center());
    outer = FitOnScreen(outer, screen->availableGeometry());
    // The client area inside that frame. A position given by move() means the
    // frame's only once the window has one: before that, Qt would place the
    // client area there and the title bar above it.
    const QRect inner(outer.topLeft() + QPoint(frame.left(), frame.top()),
                      outer.size().shrunkBy(frame).expandedTo(window.minimumSize()));
    window.setGeometry(inner);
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
