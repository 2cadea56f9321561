// The update notification: see newver.h.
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

TNewVer::TNewVer(Platform &platform, const QString &productName, const QString &serverVersion,
                 const QString &downloadAddress, const QString &homePage, QWidget *focusWindow,
                 NewVerTimings timings)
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
    FormCreate(productName, serverVersion);

    TimerStart = new QTimer(this);
    TimerStart->setInterval(m_timings.startMs);
    connect(TimerStart, &QTimer::timeout, this, &TNewVer::TimerStartTimer);
    TimerClose = new QTimer(this);
    TimerClose->setInterval(m_timings.closeMs);
    connect(TimerClose, &QTimer::timeout, this, &TNewVer::TimerCloseTimer);
    TimerLink = new QTimer(this);
    TimerLink->setInterval(m_timings.linkMs);
    connect(TimerLink, &QTimer::timeout, this, &TNewVer::TimerLinkTimer);
    TimerStart->start();
    TimerClose->start();
    TimerLink->start();
}

TNewVer::~TNewVer() = default;

void TNewVer::buildLayout()
{
    resize(ClientSize);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    auto *whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    // The box opens out of a single pixel: nothing may hold it bigger.
    whole->setSizeConstraint(QLayout::SetNoConstraint);
    whole->addWidget(Panel1);

    Image1 = new QLabel(Panel1);
    Image1->setFixedSize(60, 60);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(programIcon(QStringLiteral("pairsift")).pixmap(48, 48));

    Panel2 = new QWidget(Panel1);
    // A press on the text area starts no drag.
    Panel2->setAttribute(Qt::WA_NoMousePropagation);
    Label1 = new QLabel(Panel2);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(pixelFont(font(), 13, true));
    // The title sits on the text area, yet a press on it drags the box.
    Label1->installEventFilter(this);
    Label2 = new QLabel(Panel2);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label2->setFont(pixelFont(font(), 13, false, true));
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->setAttribute(Qt::WA_NoMousePropagation);
    Label2->installEventFilter(this);
    auto *texts = new QVBoxLayout(Panel2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    auto *title = new QVBoxLayout;
    title->setContentsMargins(3, 3, 3, 3);
    title->addWidget(Label1);
    texts->addLayout(title);
    texts->addWidget(Label2, 1);

    Panel3 = new QWidget(Panel1);
    Panel3->setFixedWidth(22);
    Button1 = new QToolButton(Panel3);
    Button1->setFixedSize(22, 22);
    Button1->setIcon(programIcon(QStringLiteral("close")));
    Button1->setIconSize(QSize(16, 16));
    Button1->setAutoRaise(true);
    Button1->setCursor(Qt::PointingHandCursor);
    Button1->setFocusPolicy(Qt::NoFocus);
    auto *buttonColumn = new QVBoxLayout(Panel3);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->addWidget(Button1);
    buttonColumn->addStretch();

    auto *row = new QHBoxLayout(Panel1);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    auto *imageBox = new QVBoxLayout;
    imageBox->setContentsMargins(3, 3, 3, 3);
    imageBox->addWidget(Image1);
    row->addLayout(imageBox);
    row->addWidget(Panel2, 1);
    row->addWidget(Panel3);

    connect(Button1, &QToolButton::clicked, this, &TNewVer::Button1Click);
}

void TNewVer::FormCreate(const QString &productName, const QString &serverVersion)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen)
        move(CornerPosition(screen->geometry(), size()));
    Label1->setText(TranslateText(QStringLiteral("UPDATE AVAILABLE")));
    Label2->setText(TranslateText(QStringLiteral("Click to download")) + u' ' + productName + u' ' +
                    serverVersion);
    // The link's colour is its own, not the style's: the hover timer sets it.
    QPalette linkPalette = Label2->palette();
    linkPalette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    Label2->setPalette(linkPalette);
}

QPoint TNewVer::CornerPosition(const QRect &screen, const QSize &size)
{
    return QPoint(screen.x() + screen.width() - size.width() - 5, screen.y() + 5);
}

QString TNewVer::LinkAddress(const QString &downloadAddress, const QString &homePage)
{
    // Downloads come over HTTPS only, like everything else from the server;
    // any other link from it leads to the home page instead.
    if (downloadAddress.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return downloadAddress;
    return homePage;
}

void TNewVer::animateGeometry(const QRect &from, const QRect &to, std::function<void()> then)
{
    delete m_animation;
    m_animation = new QPropertyAnimation(this, "geometry", this);
    m_animation->setDuration(m_timings.animationMs);
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    connect(m_animation, &QPropertyAnimation::finished, this, std::move(then));
    m_animation->start();
}

void TNewVer::TimerStartTimer()
{
    TimerStart->stop();
    const QRect target = geometry();
    setGeometry(centreOf(target));
    show();
    animateGeometry(centreOf(target), target, [this, target] { setGeometry(target); });
    if (m_focusWindow)
        m_focusWindow->activateWindow();
}

void TNewVer::TimerCloseTimer()
{
    --m_closeCountdown;
    if (m_closeCountdown != 0)
        return;
    TimerClose->stop();
    Q_EMIT closingAnimationStarted();
    const QRect current = geometry();
    animateGeometry(current, centreOf(current), [this] { close(); });
}

void TNewVer::TimerLinkTimer()
{
    const QPoint mouse = Label2->mapFromGlobal(m_timings.cursorPosition());
    const QColor colour = QApplication::palette().color(
        Label2->rect().contains(mouse) ? QPalette::Highlight : QPalette::WindowText);
    if (Label2->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette linkPalette = Label2->palette();
    linkPalette.setColor(QPalette::WindowText, colour);
    Label2->setPalette(linkPalette);
}

void TNewVer::Label2Click()
{
    m_platform.openUrl(QUrl(LinkAddress(m_downloadAddress, m_homePage)));
    close();
}

void TNewVer::Button1Click()
{
    close();
}

bool TNewVer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label1) {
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
    if (watched != Label2)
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
                           Label2->rect().contains(mouse->position().toPoint());
        m_linkPressed = false;
        if (click)
            Label2Click();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void TNewVer::mousePressEvent(QMouseEvent *event)
{
    // Presses on the box, its picture, its title and the close button's column
    // arrive here; the link and the close button keep theirs.
    beginWindowDrag(*event);
    event->accept();
}

void TNewVer::mouseMoveEvent(QMouseEvent *event)
{
    dragWindow(*this, *event);
}

void TNewVer::mouseReleaseEvent(QMouseEvent *)
{
    endWindowDrag();
}

} // namespace pairsift
