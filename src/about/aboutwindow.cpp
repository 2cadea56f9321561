// The About window: see aboutbox.h.
#include "about/aboutwindow.h"

#include "core/datafolder.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "platform/programicons.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace pairsift {

namespace {

// The maker's short name: its letters are the ones that fall.
constexpr auto MatrixText = "zem";

// The window font and the larger one of the name and the buttons, in pixels.
constexpr int WindowFontPixels = 11;
constexpr int LargeFontPixels = 16;

QFont windowFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

quint32 processTickCount()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return quint32(clock.elapsed());
}

} // namespace

TAboutBox::TAboutBox(Platform &platform, const AppIdentity &identity,
                     const DeploymentSettings &deployment, QWidget *parent,
                     AboutBoxEnvironment environment)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_platform(platform)
    , m_identity(identity)
    , m_deployment(deployment)
    , m_environment(std::move(environment))
{
    if (!m_environment.random)
        m_environment.random = [](int bound) {
            return QRandomGenerator::global()->bounded(bound);
        };
    if (!m_environment.tickCount)
        m_environment.tickCount = processTickCount;
    setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the main window only: the update notification, a window of its
    // own, stays usable.
    setWindowModality(Qt::WindowModal);
    buildLayout();
    FormCreate();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::buildLayout()
{
    setFont(windowFont(WindowFontPixels));
    setFixedSize(446, 374);
    const QScreen *screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());

    Panel1 = new QWidget(this);
    Panel1->setGeometry(48, 42, 350, 291);
    QPalette panelColours = Panel1->palette();
    panelColours.setColor(QPalette::Window, Qt::black);
    panelColours.setColor(QPalette::WindowText, Qt::white);
    Panel1->setPalette(panelColours);
    Panel1->setAutoFillBackground(true);

    Image2 = new QLabel(Panel1);
    Image2->setGeometry(3, 4, 344, 105);
    Image2->setScaledContents(true);
    Image2->setPixmap(QPixmap(QStringLiteral(":/about/banner.png")));

    Bevel1 = new QFrame(Panel1);
    Bevel1->setGeometry(9, 122, 34, 34);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    QPalette bevelColours = Bevel1->palette();
    bevelColours.setColor(QPalette::Light, QColor(0xa0, 0xa0, 0xa0));
    bevelColours.setColor(QPalette::Dark, QColor(0x50, 0x50, 0x50));
    Bevel1->setPalette(bevelColours);

    Image1 = new QLabel(Panel1);
    Image1->setGeometry(10, 123, 32, 32);
    Image1->setAlignment(Qt::AlignCenter);

    Label2 = new QLabel(Panel1);
    Label2->setGeometry(49, 122, 290, 40);
    Label2->setFont(windowFont(LargeFontPixels));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    BitBtn1 = new QPushButton(Panel1);
    BitBtn1->setGeometry(49, 224, 122, 33);
    BitBtn1->setFont(windowFont(LargeFontPixels));
    QPalette okColours = QGuiApplication::palette();
    okColours.setColor(QPalette::ButtonText, Qt::black);
    BitBtn1->setPalette(okColours);

    // White text needs a dark face to be read.
    BitBtn2 = new QPushButton(Panel1);
    BitBtn2->setGeometry(177, 224, 122, 33);
    BitBtn2->setFont(windowFont(LargeFontPixels));
    QPalette infoColours = QGuiApplication::palette();
    infoColours.setColor(QPalette::Button, QColor(0x2a, 0x2a, 0x2a));
    infoColours.setColor(QPalette::ButtonText, Qt::white);
    BitBtn2->setPalette(infoColours);
    BitBtn2->setIcon(QIcon(QStringLiteral(":/about/arrow.png")));
    BitBtn2->setIconSize(QSize(12, 12));
    // Right to left puts the arrow at the right of the caption.
    BitBtn2->setLayoutDirection(Qt::RightToLeft);

    Label5 = new QLabel(Panel1);
    Label5->setGeometry(4, 274, 342, 13);
    QFont linkFont = windowFont(WindowFontPixels);
    linkFont.setUnderline(true);
    Label5->setFont(linkFont);
    Label5->setTextFormat(Qt::PlainText);
    Label5->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QPalette linkColours = Label5->palette();
    linkColours.setColor(QPalette::WindowText, QColor(0x00, 0xff, 0x00));
    Label5->setPalette(linkColours);
    Label5->setCursor(Qt::PointingHandCursor);

    tmTimer = new QTimer(this);

    PopupMenu1 = new QMenu(this);
    Credits1 = PopupMenu1->addAction(QString());
    Howtouninstall1 = PopupMenu1->addAction(QString());
    LicensePrivacyPolicy1 = PopupMenu1->addAction(QString());

    // Every surface but the buttons and the link drags the window; the link
    // takes its own clicks.
    const QList<QWidget *> surfaces{Panel1, Image1, Label2, Image2, Label5};
    for (QWidget *surface : surfaces)
        surface->installEventFilter(this);

    connect(tmTimer, &QTimer::timeout, this, &TAboutBox::tmTimerTimer);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &TAboutBox::BitBtn2Click);
    connect(Credits1, &QAction::triggered, this, &TAboutBox::Credits1Click);
    connect(Howtouninstall1, &QAction::triggered, this, &TAboutBox::Howtouninstall1Click);
    connect(LicensePrivacyPolicy1, &QAction::triggered, this,
            &TAboutBox::LicensePrivacyPolicy1Click);
}

void TAboutBox::FormCreate()
{
    m_matrixText = QString::fromLatin1(MatrixText);
    StartMatrix();
    setWindowTitle(TranslateText(QStringLiteral("About")) + u' ' + m_identity.productName);
    Image1->setPixmap(programIcon(QStringLiteral("pairsift")).pixmap(32, 32));
    Label2->setText(m_identity.productName + u' ' + m_identity.versionText);
    BitBtn1->setText(TranslateText(QStringLiteral("OK")));
    BitBtn2->setText(TranslateText(QStringLiteral("Info")));
    Credits1->setText(TranslateText(QStringLiteral("Credits...")));
    Howtouninstall1->setText(TranslateText(QStringLiteral("How to uninstall...")));
    LicensePrivacyPolicy1->setText(TranslateText(QStringLiteral("License...")));
    Label5->setText(QUrl(m_deployment.websiteAddress).host());
    Label5->setToolTip(m_deployment.homePage);
}

int TAboutBox::randomBelow(int bound) const
{
    return bound > 0 ? m_environment.random(bound) : 0;
}

void TAboutBox::StartMatrix()
{
    m_stepCounter = 0;
    outCanvas = m_environment.canvas ? m_environment.canvas : &m_image;
    // The size at the start fixes the grid for the window's whole life.
    const QSize outer = frameGeometry().size();
    bitmapWidth = outer.width();
    bitmapHeight = outer.height();
    m_image.resize(outer);
    ResetMatrix();
    tmTimer->setInterval(StepInterval);
    tmTimer->start();
}

void TAboutBox::ResetMatrix()
{
    if (!outCanvas)
        return;
    outCanvas->fillBlack(QRect(QPoint(0, 0), frameGeometry().size()));
    charWidth = 8;
    charHeight = 12;
    matrixWidth = bitmapWidth / charWidth;
    matrixHeight = bitmapHeight / charHeight;
    InitDrops();
    update();
}

void TAboutBox::InitDrops()
{
    m_dropCount = 0;
    for (int added = 0; added < 2 * matrixWidth; ++added)
        AddDrop();
}

void TAboutBox::AddDrop()
{
    if (m_dropCount >= MaxDrops)
        return;
    MatrixDrop &drop = m_drops[m_dropCount];
    // Drop k and drop k + matrixWidth share a column: two per column.
    drop.column = matrixWidth > 0 ? m_dropCount % matrixWidth : 0;
    drop.row = randomBelow(matrixHeight);
    drop.speed = 1 + randomBelow(3);
    drop.brightness = randomBelow(100);
    ++m_dropCount;
}

void TAboutBox::StepMatrix()
{
    if (m_matrixText.isEmpty())
        return;
    for (int index = 0; index < m_dropCount; ++index) {
        MatrixDrop &drop = m_drops[index];
        DrawDrop(drop, m_matrixText.at(randomBelow(int(m_matrixText.size()))));
        // Between moves a slow drop only rewrites its head with a new letter.
        if (m_stepCounter % drop.speed == 0) {
            ++drop.row;
            if (drop.row > matrixHeight + 1) {
                drop.row = 0;
                drop.speed = 1 + randomBelow(3);
                drop.brightness = randomBelow(100);
            }
        }
    }
    ++m_stepCounter;
}

void TAboutBox::DrawDrop(const MatrixDrop &drop, QChar character)
{
    const int x = drop.column * charWidth;
    // The end of the trail, 40 rows up; after the head wrapped to the top it
    // lies near the bottom, and is cleared there.
    int tailRow = drop.row - 40;
    while (tailRow < 0)
        tailRow += matrixHeight + 1;
    outCanvas->fillBlack(QRect(x, tailRow * charHeight, charWidth, charHeight));
    if (drop.row > 0)
        outCanvas->drawCharacter(QPoint(x, (drop.row - 1) * charHeight), character,
                                 DropTrailColour(drop.brightness));
    outCanvas->drawCharacter(QPoint(x, drop.row * charHeight), character,
                             DropHeadColour(drop.brightness));
}

void TAboutBox::tmTimerTimer()
{
    StepMatrix();
    update();
}

void TAboutBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, m_image.image());
}

void TAboutBox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    ResetMatrix();
}

void TAboutBox::closeEvent(QCloseEvent *event)
{
    tmTimer->stop();
    QDialog::closeEvent(event);
}

void TAboutBox::mousePressEvent(QMouseEvent *event)
{
    beginWindowDrag(*event);
}

void TAboutBox::mouseMoveEvent(QMouseEvent *event)
{
    dragWindow(*this, *event);
}

void TAboutBox::mouseReleaseEvent(QMouseEvent *event)
{
    endWindowDrag();
    event->accept();
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QDialog::eventFilter(watched, event);
    const auto &mouse = static_cast<const QMouseEvent &>(*event);
    if (watched == Label5) {
        // A left click on the link opens the home page; its presses never
        // reach the window, so they start no drag.
        if (type == QEvent::MouseButtonRelease && mouse.button() == Qt::LeftButton &&
            Label5->rect().contains(mouse.position().toPoint()))
            Label5Click();
        return true;
    }
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        beginWindowDrag(mouse);
        break;
    case QEvent::MouseMove:
        dragWindow(*this, mouse);
        break;
    default:
        endWindowDrag();
        break;
    }
    return true;
}

void TAboutBox::BitBtn2Click()
{
    ShowPopupBelow(BitBtn2, PopupMenu1);
}

void TAboutBox::ShowPopupBelow(QPushButton *Button, QMenu *Menu)
{
    // The press that closes an open menu also reaches the button under it; that
    // click must not bring the menu straight back.
    if (Button == m_popupButton && Menu == m_popupMenu &&
        quint32(m_environment.tickCount() - m_popupClosedAt) < PopupReopenDelay) {
        m_popupButton = nullptr;
        m_popupMenu = nullptr;
        return;
    }
    const QPointer<TAboutBox> self(this);
    Menu->exec(Button->mapToGlobal(QPoint(0, Button->height())));
    if (!self)
        return;
    m_popupClosedAt = m_environment.tickCount();
    m_popupButton = Button;
    m_popupMenu = Menu;
}

void TAboutBox::Credits1Click()
{
    m_platform.openUrl(QUrl(m_deployment.websiteAddress + QStringLiteral("blog/credits/")));
}

void TAboutBox::Howtouninstall1Click()
{
    m_platform.openUrl(QUrl(m_deployment.websiteAddress +
                            QStringLiteral("blog/how-to-uninstall-quorbel-software/")));
}

void TAboutBox::Label5Click()
{
    m_platform.openUrl(QUrl(m_deployment.homePage));
}

void TAboutBox::LicensePrivacyPolicy1Click()
{
    QString folder = m_environment.dataFolder.isEmpty() ? dataFolder() : m_environment.dataFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QByteArray path = FileName::toBytes(QString(folder + QStringLiteral("license.txt")));
    if (FileExists(path))
        m_platform.openFile(path);
    else
        m_platform.showMessage(this, TranslateText(QStringLiteral("License")),
                               TranslateText(QStringLiteral("File not found!")),
                               MessageIcon::Error);
}

} // namespace pairsift
