// The update notification: a small frameless box in the top-right corner of
// the screen that offers the new version's download link and closes itself
// after about eleven seconds. It never takes the keyboard focus: the main
// window, or a modal window open over it, keeps it.
#pragma once

#include "platform/platform.h"
#include "platform/windowdrag.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QPropertyAnimation;
class QTimer;
class QToolButton;

namespace pairsift {

// The box's clock, adjustable so tests need not wait eleven seconds.
struct UpdateNotificationTimings
{
    int startMs = 1;
    int closeMs = 1000;
    int linkMs = 100;
    int animationMs = 100;
    // Ticks of closeTimer before the box closes itself.
    qint64 closeTicks = 11;
    // Where the mouse is, in screen coordinates; QCursor::pos() when empty.
    std::function<QPoint()> cursorPosition;
};

// A press on the box, its picture, its title or the close button's column
// drags it (WindowDrag: `dragging`, `lastX` and `lastY`).
class UpdateNotification final : public QWidget, public WindowDrag
{
    Q_OBJECT
public:
    // focusWindow gets the keyboard focus back should the box be activated,
    // unless a modal window is open: that one gets it.
    UpdateNotification(Platform &platform, const QString &productName, const QString &serverVersion,
                       const QString &downloadAddress, const QString &homePage,
                       QWidget *focusWindow, UpdateNotificationTimings timings = {});
    ~UpdateNotification() override;
    Q_DISABLE_COPY_MOVE(UpdateNotification)

    // The box's top-left corner on a screen: 5 pixels from its top and right
    // edges.
    [[nodiscard]] static QPoint cornerPosition(const QRect &screen, const QSize &size);
    // The address the link opens: the download address when it begins with
    // https:// (any letter case), otherwise the home page.
    [[nodiscard]] static QString linkAddress(const QString &downloadAddress,
                                             const QString &homePage);

    void appear();
    void countDownToClose();
    void highlightLinkUnderMouse();
    void openDownloadPage();
    void dismiss();

    QFrame *frame = nullptr;
    QLabel *iconLabel = nullptr;
    QWidget *textPanel = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *linkLabel = nullptr;
    QWidget *closePanel = nullptr;
    QToolButton *closeButton = nullptr;
    QTimer *appearTimer = nullptr;
    QTimer *closeTimer = nullptr;
    QTimer *linkTimer = nullptr;

Q_SIGNALS:
    // The box starts folding into its centre before it closes on its own.
    void closingAnimationStarted();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveFocusBack();
    void fillTexts(const QString &productName, const QString &serverVersion);
    void buildLayout();
    void animateGeometry(const QRect &from, const QRect &to, std::function<void()> then);

    Platform &m_platform;
    QString m_downloadAddress;
    QString m_homePage;
    QPointer<QWidget> m_focusWindow;
    UpdateNotificationTimings m_timings;
    qint64 m_closeCountdown;
    QPropertyAnimation *m_animation = nullptr;
    bool m_linkPressed = false;
};

} // namespace pairsift
