// The update notification: see updatenotification.h.
#include "onlinewindows/updatenotification.h"

#include "i18n/language.h"
#include "platform/pixelfont.h"
#include "platform/programicons.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace pairsift {

namespace {

constexpr QSize ClientSize(320, 68);

// A rectangle of one pixel at the centre of another: where the box opens
// from and folds into.
QRect centreOf(const QRect &rect)
{
    return QRect(rect.center(), QSize(1, 1));
}

} // namespace

UpdateNotification::UpdateNotification(Platform &platform, const QString &productName,
                                       const QString &serverVersion, const QString &downloadAddress,
                                       const QString &homePage, QWidget *focusWindow,
                                       UpdateNotificationTimings timings)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus)
    , m_platform(platform)
    , m_downloadAddress(downloadAddress)
    , m_homePage(homePage)
    , m_focusWindow(focusWindow)
    , m_timings(std::move(timings))
    , m_closeCountdown(m_timings.closeTicks)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (!m_timings.cursorPosition)
        m_timings.cursorPosition = [] {
            return QCursor::pos();
        };
    buildLayout();
    fillTexts(productName, serverVersion);

    appearTimer = new QTimer(this);
    appearTimer->setInterval(m_timings.startMs);
    connect(appearTimer, &QTimer::timeout, this, &UpdateNotification::appear);
    closeTimer = new QTimer(this);
    closeTimer->setInterval(m_timings.closeMs);
    connect(closeTimer, &QTimer::timeout, this, &UpdateNotification::countDownToClose);
    linkTimer = new QTimer(this);
    linkTimer->setInterval(m_timings.linkMs);
    connect(linkTimer, &QTimer::timeout, this, &UpdateNotification::highlightLinkUnderMouse);
    appearTimer->start();
    closeTimer->start();
    linkTimer->start();
}

UpdateNotification::~UpdateNotification() = default;

void UpdateNotification::buildLayout()
{
    resize(ClientSize);

    frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    auto *whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    // The box opens out of a single pixel: nothing may hold it bigger.
    whole->setSizeConstraint(QLayout::SetNoConstraint);
    whole->addWidget(frame);

    iconLabel = new QLabel(frame);
    iconLabel->setFixedSize(60, 60);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setPixmap(programIcon(QStringLiteral("pairsift")).pixmap(48, 48));

    textPanel = new QWidget(frame);
    // A press on the text area starts no drag.
    textPanel->setAttribute(Qt::WA_NoMousePropagation);
    titleLabel = new QLabel(textPanel);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFont(pixelFont(font(), 13, true));
    // The title sits on the text area, yet a press on it drags the box.
    titleLabel->installEventFilter(this);
    linkLabel = new QLabel(textPanel);
    linkLabel->setTextFormat(Qt::PlainText);
    linkLabel->setAlignment(Qt::AlignCenter);
    linkLabel->setWordWrap(true);
    linkLabel->setFont(pixelFont(font(), 13, false, true));
    linkLabel->setCursor(Qt::PointingHandCursor);
    linkLabel->setAttribute(Qt::WA_NoMousePropagation);
    linkLabel->installEventFilter(this);
    auto *texts = new QVBoxLayout(textPanel);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    auto *title = new QVBoxLayout;
    title->setContentsMargins(3, 3, 3, 3);
    title->addWidget(titleLabel);
    texts->addLayout(title);
    texts->addWidget(linkLabel, 1);

    closePanel = new QWidget(frame);
    closePanel->setFixedWidth(22);
    closeButton = new QToolButton(closePanel);
    closeButton->setFixedSize(22, 22);
    closeButton->setIcon(programIcon(QStringLiteral("close")));
    closeButton->setIconSize(QSize(16, 16));
    closeButton->setAutoRaise(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setFocusPolicy(Qt::NoFocus);
    auto *buttonColumn = new QVBoxLayout(closePanel);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->addWidget(closeButton);
    buttonColumn->addStretch();

    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    auto *imageBox = new QVBoxLayout;
    imageBox->setContentsMargins(3, 3, 3, 3);
    imageBox->addWidget(iconLabel);
    row->addLayout(imageBox);
    row->addWidget(textPanel, 1);
    row->addWidget(closePanel);

    connect(closeButton, &QToolButton::clicked, this, &UpdateNotification::dismiss);
}

void UpdateNotification::fillTexts(const QString &productName, const QString &serverVersion)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen)
        move(cornerPosition(screen->geometry(), size()));
    titleLabel->setText(TranslateText(QStringLiteral("UPDATE AVAILABLE")));
    linkLabel->setText(TranslateText(QStringLiteral("Click to download")) + u' ' + productName +
                       u' ' + serverVersion);
    // The link's colour is its own, not the style's: the hover timer sets it.
    QPalette linkPalette = linkLabel->palette();
    linkPalette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    linkLabel->setPalette(linkPalette);
}

QPoint UpdateNotification::cornerPosition(const QRect &screen, const QSize &size)
{
    return QPoint(screen.x() + screen.width() - size.width() - 5, screen.y() + 5);
}

QString UpdateNotification::linkAddress(const QString &downloadAddress, const QString &homePage)
{
    // Downloads come over HTTPS only, like everything else from the server;
    // any other link from it leads to the home page instead.
    if (downloadAddress.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return downloadAddress;
    return homePage;
}

void UpdateNotification::animateGeometry(const QRect &from, const QRect &to,
                                         std::function<void()> then)
{
    delete m_animation;
    m_animation = new QPropertyAnimation(this, "geometry", this);
    m_animation->setDuration(m_timings.animationMs);
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    connect(m_animation, &QPropertyAnimation::finished, this, std::move(then));
    m_animation->start();
}

void UpdateNotification::appear()
{
    appearTimer->stop();
    const QRect target = geometry();
    setGeometry(centreOf(target));
    show();
    animateGeometry(centreOf(target), target, [this, target] { setGeometry(target); });
}

void UpdateNotification::giveFocusBack()
{
    // A modal window that is open (About, feedback) keeps the focus, so
    // typing and Escape still reach it; the main window is blocked by it
    // anyway.
    QWidget *back = QApplication::activeModalWidget();
    if (!back)
        back = m_focusWindow;
    if (back && back->isVisible())
        back->activateWindow();
}

bool UpdateNotification::event(QEvent *event)
{
    // The box asks not to be activated; a window manager that activates it
    // all the same (on showing it, or on a click) gets the activation handed
    // back at once.
    if (event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, &UpdateNotification::giveFocusBack);
    return QWidget::event(event);
}

void UpdateNotification::countDownToClose()
{
    --m_closeCountdown;
    if (m_closeCountdown != 0)
        return;
    closeTimer->stop();
    Q_EMIT closingAnimationStarted();
    const QRect current = geometry();
    animateGeometry(current, centreOf(current), [this] { close(); });
}

void UpdateNotification::highlightLinkUnderMouse()
{
    const QPoint mouse = linkLabel->mapFromGlobal(m_timings.cursorPosition());
    const QColor colour = QApplication::palette().color(
        linkLabel->rect().contains(mouse) ? QPalette::Highlight : QPalette::WindowText);
    if (linkLabel->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette linkPalette = linkLabel->palette();
    linkPalette.setColor(QPalette::WindowText, colour);
    linkLabel->setPalette(linkPalette);
}

void UpdateNotification::openDownloadPage()
{
    m_platform.openUrl(QUrl(linkAddress(m_downloadAddress, m_homePage)));
    close();
}

void UpdateNotification::dismiss()
{
    close();
}

bool UpdateNotification::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == titleLabel) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            mousePressEvent(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseMove:
            mouseMoveEvent(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseButtonRelease:
            mouseReleaseEvent(static_cast<QMouseEvent *>(event));
            return true;
        default:
            return QWidget::eventFilter(watched, event);
        }
    }
    if (watched != linkLabel)
        return QWidget::eventFilter(watched, event);
    // A click on the link: left button pressed and released over it.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_linkPressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        return true;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool click = m_linkPressed && mouse->button() == Qt::LeftButton &&
                           linkLabel->rect().contains(mouse->position().toPoint());
        m_linkPressed = false;
        if (click)
            openDownloadPage();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void UpdateNotification::mousePressEvent(QMouseEvent *event)
{
    // Presses on the box, its picture, its title and the close button's column
    // arrive here; the link and the close button keep theirs.
    beginWindowDrag(*event);
    event->accept();
}

void UpdateNotification::mouseMoveEvent(QMouseEvent *event)
{
    dragWindow(*this, *event);
}

void UpdateNotification::mouseReleaseEvent(QMouseEvent *)
{
    endWindowDrag();
}

} // namespace pairsift
