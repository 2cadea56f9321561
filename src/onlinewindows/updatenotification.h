// The update notification: a small frameless box in the top-right corner of
// the screen that offers the new version's download link and closes itself
// after about eleven seconds. It never takes the keyboard focus: the main
// window keeps it.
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
struct NewVerTimings
{
    int startMs = 1;
    int closeMs = 1000;
    int linkMs = 100;
    int animationMs = 100;
    // Ticks of TimerClose before the box closes itself.
    qint64 closeTicks = 11;
    // Where the mouse is, in screen coordinates; QCursor::pos() when empty.
    std::function<QPoint()> cursorPosition;
};

// A press on the box, its picture, its title or the close button's column
// drags it (WindowDrag: `dragging`, `dx` and `dy`).
class TNewVer final : public QWidget, public WindowDrag
{
    Q_OBJECT
public:
    // focusWindow gets the keyboard focus back once the box is shown.
    TNewVer(Platform &platform, const QString &productName, const QString &serverVersion,
            const QString &downloadAddress, const QString &homePage, QWidget *focusWindow,
            NewVerTimings timings = {});
    ~TNewVer() override;
    Q_DISABLE_COPY_MOVE(TNewVer)

    // The box's top-left corner on a screen: 5 pixels from its top and right
    // edges.
    [[nodiscard]] static QPoint CornerPosition(const QRect &screen, const QSize &size);
    // The address the link opens: the download address when it begins with
    // https:// (any letter case), otherwise the home page.
    [[nodiscard]] static QString LinkAddress(const QString &downloadAddress,
                                             const QString &homePage);

    void TimerStartTimer();
    void TimerCloseTimer();
    void TimerLinkTimer();
    void Label2Click();
    void Button1Click();

    QFrame *Panel1 = nullptr;
    QLabel *Image1 = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QWidget *Panel3 = nullptr;
    QToolButton *Button1 = nullptr;
    QTimer *TimerStart = nullptr;
    QTimer *TimerClose = nullptr;
    QTimer *TimerLink = nullptr;

Q_SIGNALS:
    // The box starts folding into its centre before it closes on its own.
    void closingAnimationStarted();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(const QString &productName, const QString &serverVersion);
    void buildLayout();
    void animateGeometry(const QRect &from, const QRect &to, std::function<void()> then);

    Platform &m_platform;
    QString m_downloadAddress;
    QString m_homePage;
    QPointer<QWidget> m_focusWindow;
    NewVerTimings m_timings;
    qint64 m_closeCountdown;
    QPropertyAnimation *m_animation = nullptr;
    bool m_linkPressed = false;
};

} // namespace pairsift
