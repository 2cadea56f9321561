// The About window: see aboutwindow.h.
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

// The letters the falling drops are drawn with, one picked at random for each
// drop at each step.
constexpr auto MatrixText = "zem";

// The window font and the larger one of the name and the buttons, in pixels.
constexpr int WindowFontPixels = 11;
constexpr int LargeFontPixels = 16;

// Sizes are in pixels, not points, so that the texts keep fitting the fixed pixel rectangles of
// buildLayout. The style hint steers the choice of a substitute where the family is not installed.
QFont windowFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

// Milliseconds since the first call, because the static clock starts then. The cast drops the high
// bits, so the value wraps and only the quint32 difference of two readings means anything.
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

AboutWindow::AboutWindow(Platform &platform, const AppIdentity &identity,
                         const DeploymentSettings &deployment, QWidget *parent,
                         AboutWindowEnvironment environment)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_platform(platform)
    , m_identity(identity)
    , m_deployment(deployment)
    , m_environment(std::move(environment))
{
    // The defaults must be in place before fillTexts, which starts the animation and so already
    // draws random numbers.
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
    // Creates the controls and the timer that fillTexts then fills and starts, so the two calls
    // cannot change places.
    buildLayout();
    fillTexts();
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::buildLayout()
{
    setFont(windowFont(WindowFontPixels));
    // The panel placed below leaves a margin for the letters: 48 pixels at the left and right (446
    // - 48 - 350 = 48), 42 above and 41 below.
    setFixedSize(446, 374);
    const QScreen *screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Centring uses rect(), so the size has to be set first. Without a screen the window keeps its
    // default position.
    if (screen)
        move(screen->availableGeometry().center() - rect().center());

    contentPanel = new QWidget(this);
    contentPanel->setGeometry(48, 42, 350, 291);
    QPalette panelColours = contentPanel->palette();
    panelColours.setColor(QPalette::Window, Qt::black);
    panelColours.setColor(QPalette::WindowText, Qt::white);
    contentPanel->setPalette(panelColours);
    // A child widget does not paint its own background unless told to; without this the falling
    // letters would show through the panel.
    contentPanel->setAutoFillBackground(true);

    bannerImage = new QLabel(contentPanel);
    bannerImage->setGeometry(3, 4, 344, 105);
    bannerImage->setScaledContents(true);
    bannerImage->setPixmap(QPixmap(QStringLiteral(":/about/banner.png")));

    // The 34 x 34 frame at (9, 122) surrounds the 32 x 32 icon at (10, 123) with one pixel to
    // spare on each side. It is created before the icon so that the icon lies above it.
    separatorLine = new QFrame(contentPanel);
    separatorLine->setGeometry(9, 122, 34, 34);
    separatorLine->setFrameStyle(QFrame::Box | QFrame::Sunken);
    QPalette bevelColours = separatorLine->palette();
    bevelColours.setColor(QPalette::Light, QColor(0xa0, 0xa0, 0xa0));
    bevelColours.setColor(QPalette::Dark, QColor(0x50, 0x50, 0x50));
    separatorLine->setPalette(bevelColours);

    iconImage = new QLabel(contentPanel);
    iconImage->setGeometry(10, 123, 32, 32);
    iconImage->setAlignment(Qt::AlignCenter);

    versionLabel = new QLabel(contentPanel);
    versionLabel->setGeometry(49, 122, 290, 40);
    versionLabel->setFont(windowFont(LargeFontPixels));
    // Plain text keeps QLabel from reading a name or version that looks like markup as rich text.
    versionLabel->setTextFormat(Qt::PlainText);
    versionLabel->setWordWrap(true);
    versionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    okButton = new QPushButton(contentPanel);
    okButton->setGeometry(49, 224, 122, 33);
    okButton->setFont(windowFont(LargeFontPixels));
    // Starts from the application's palette, not the button's own, which would bring in the white
    // text and black background of the panel.
    QPalette okColours = QGuiApplication::palette();
    okColours.setColor(QPalette::ButtonText, Qt::black);
    okButton->setPalette(okColours);

    // White text needs a dark face to be read.
    infoButton = new QPushButton(contentPanel);
    infoButton->setGeometry(177, 224, 122, 33);
    infoButton->setFont(windowFont(LargeFontPixels));
    QPalette infoColours = QGuiApplication::palette();
    infoColours.setColor(QPalette::Button, QColor(0x2a, 0x2a, 0x2a));
    infoColours.setColor(QPalette::ButtonText, Qt::white);
    infoButton->setPalette(infoColours);
    infoButton->setIcon(QIcon(QStringLiteral(":/about/arrow.png")));
    infoButton->setIconSize(QSize(12, 12));
    // Right to left puts the arrow at the right of the caption.
    infoButton->setLayoutDirection(Qt::RightToLeft);

    websiteLabel = new QLabel(contentPanel);
    websiteLabel->setGeometry(4, 274, 342, 13);
    QFont linkFont = windowFont(WindowFontPixels);
    linkFont.setUnderline(true);
    websiteLabel->setFont(linkFont);
    websiteLabel->setTextFormat(Qt::PlainText);
    websiteLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QPalette linkColours = websiteLabel->palette();
    linkColours.setColor(QPalette::WindowText, QColor(0x00, 0xff, 0x00));
    websiteLabel->setPalette(linkColours);
    websiteLabel->setCursor(Qt::PointingHandCursor);

    matrixTimer = new QTimer(this);

    infoMenu = new QMenu(this);
    // The captions stay empty here; fillTexts sets them in the current language.
    creditsAction = infoMenu->addAction(QString());
    uninstallAction = infoMenu->addAction(QString());
    licenseAction = infoMenu->addAction(QString());

    // Every surface but the buttons and the link drags the window; the link
    // takes its own clicks.
    const QList<QWidget *> surfaces{contentPanel, iconImage, versionLabel, bannerImage,
                                    websiteLabel};
    for (QWidget *surface : surfaces)
        surface->installEventFilter(this);

    connect(matrixTimer, &QTimer::timeout, this, &AboutWindow::stepMatrixTimer);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(infoButton, &QPushButton::clicked, this, &AboutWindow::showInfoMenu);
    connect(creditsAction, &QAction::triggered, this, &AboutWindow::openCredits);
    connect(uninstallAction, &QAction::triggered, this, &AboutWindow::openUninstallHelp);
    connect(licenseAction, &QAction::triggered, this, &AboutWindow::openLicense);
}

void AboutWindow::fillTexts()
{
    // Needed before the first step: while this text is empty, stepMatrix neither draws nor counts.
    m_matrixText = QString::fromLatin1(MatrixText);
    startMatrix();
    setWindowTitle(TranslateText(QStringLiteral("About")) + u' ' + m_identity.productName);
    iconImage->setPixmap(programIcon(QStringLiteral("pairsift")).pixmap(32, 32));
    versionLabel->setText(m_identity.productName + u' ' + m_identity.versionText);
    okButton->setText(TranslateText(QStringLiteral("OK")));
    infoButton->setText(TranslateText(QStringLiteral("Info")));
    creditsAction->setText(TranslateText(QStringLiteral("Credits...")));
    uninstallAction->setText(TranslateText(QStringLiteral("How to uninstall...")));
    licenseAction->setText(TranslateText(QStringLiteral("License...")));
    // The link shows only the host part of the website address, while the tooltip shows the home
    // page, which is what a click opens.
    websiteLabel->setText(QUrl(m_deployment.websiteAddress).host());
    websiteLabel->setToolTip(m_deployment.homePage);
}

// The generator is asked only for a positive bound. A grid with no rows therefore gives row 0
// instead of an invalid request.
int AboutWindow::randomBelow(int bound) const
{
    return bound > 0 ? m_environment.random(bound) : 0;
}

void AboutWindow::startMatrix()
{
    m_stepCounter = 0;
    // With a canvas from the environment the letters go there only; m_image is still sized below
    // but stays black, and so does the painted window.
    m_canvas = m_environment.canvas ? m_environment.canvas : &m_image;
    // The size at the start fixes the grid for the window's whole life.
    const QSize outer = frameGeometry().size();
    m_bitmapWidth = outer.width();
    m_bitmapHeight = outer.height();
    m_image.resize(outer);
    resetMatrix();
    matrixTimer->setInterval(StepInterval);
    matrixTimer->start();
}

// Runs at the start and again at every resize, scattering all drops anew. The grid is computed
// from the size startMatrix stored, and the step counter runs on.
void AboutWindow::resetMatrix()
{
    if (!m_canvas)
        return;
    m_canvas->fillBlack(QRect(QPoint(0, 0), frameGeometry().size()));
    // Only whole cells count: 446 x 374 pixels give 446 / 8 = 55 columns and 374 / 12 = 31 rows.
    m_matrixWidth = m_bitmapWidth / MatrixCellSize.width();
    m_matrixHeight = m_bitmapHeight / MatrixCellSize.height();
    initDrops();
    update();
}

void AboutWindow::initDrops()
{
    m_dropCount = 0;
    for (int added = 0; added < 2 * m_matrixWidth; ++added)
        addDrop();
}

// With 55 columns, initDrops calls this 110 times, and drops 0 and 55 both land in column 0. Once
// the table is full, further calls do nothing.
void AboutWindow::addDrop()
{
    if (m_dropCount >= MaxDrops)
        return;
    // The entry may still hold a drop from before a reset, so each of its four fields has to be
    // set here.
    MatrixDrop &drop = m_drops[m_dropCount];
    // Drop k and drop k + m_matrixWidth share a column: two per column.
    drop.column = m_matrixWidth > 0 ? m_dropCount % m_matrixWidth : 0;
    drop.row = randomBelow(m_matrixHeight);
    drop.speed = 1 + randomBelow(3);
    drop.brightness = randomBelow(100);
    ++m_dropCount;
}

void AboutWindow::stepMatrix()
{
    if (m_matrixText.isEmpty())
        return;
    for (int index = 0; index < m_dropCount; ++index) {
        MatrixDrop &drop = m_drops[index];
        // Drawn before the move, so the new position first shows at the next step, when the cell
        // of the old head is rewritten in the trail colour.
        drawDrop(drop, m_matrixText.at(randomBelow(int(m_matrixText.size()))));
        // Between moves a slow drop only rewrites its head with a new letter.
        if (m_stepCounter % drop.speed == 0) {
            // A drop of speed 3 gets here at steps 0, 3, 6 and so on, one of speed 1 at every
            // step.
            ++drop.row;
            // With 31 rows the head runs on to row 32 before it returns to row 0. These extra rows
            // let the last grid row, 30, turn from head to trail colour. The column stays, while
            // speed and brightness are drawn again.
            if (drop.row > m_matrixHeight + 1) {
                drop.row = 0;
                drop.speed = 1 + randomBelow(3);
                drop.brightness = randomBelow(100);
            }
        }
    }
    ++m_stepCounter;
}

void AboutWindow::drawDrop(const MatrixDrop &drop, QChar character)
{
    const int width = MatrixCellSize.width();
    const int height = MatrixCellSize.height();
    const int x = drop.column * width;
    // The end of the trail, 40 rows up; after the head wrapped to the top it
    // lies near the bottom, and is cleared there.
    int tailRow = drop.row - 40;
    // With 31 rows, a head at row 10 gives -30 and then 2, so the cell 8 rows above it is cleared;
    // a head at row 5 gives -35, -3 and then 29. Each round adds at least 1, so the loop ends even
    // for a grid without rows.
    while (tailRow < 0)
        tailRow += m_matrixHeight + 1;
    m_canvas->fillBlack(QRect(x, tailRow * height, width, height));
    // A head at row 0 has no cell above it. Brightness 60 gives the head the green value 60 * 255
    // / 100 = 153 and the trail 153 / 3 = 51.
    if (drop.row > 0)
        m_canvas->drawCharacter(QPoint(x, (drop.row - 1) * height), character,
                                DropTrailColour(drop.brightness));
    m_canvas->drawCharacter(QPoint(x, drop.row * height), character,
                            DropHeadColour(drop.brightness));
}

void AboutWindow::stepMatrixTimer()
{
    stepMatrix();
    update();
}

// The letters live in the picture, so a repaint at any moment loses none. The fill covers whatever
// the picture does not reach.
void AboutWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, m_image.image());
}

void AboutWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    resetMatrix();
}

void AboutWindow::closeEvent(QCloseEvent *event)
{
    // Deletion on close is deferred to the event loop, so the timer could otherwise still fire on
    // the closed window.
    matrixTimer->stop();
    QDialog::closeEvent(event);
}

// The three mouse handlers serve the window's own area, the margin; presses on the panel and its
// labels come through eventFilter.
void AboutWindow::mousePressEvent(QMouseEvent *event)
{
    beginWindowDrag(*event);
}

void AboutWindow::mouseMoveEvent(QMouseEvent *event)
{
    dragWindow(*this, *event);
}

void AboutWindow::mouseReleaseEvent(QMouseEvent *event)
{
    endWindowDrag();
    event->accept();
}

bool AboutWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The cast below is valid only because every type but these four has left here.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QDialog::eventFilter(watched, event);
    const auto &mouse = static_cast<const QMouseEvent &>(*event);
    // The label keeps receiving the mouse until the button is released, so a press on the link
    // that is let go outside its rectangle opens nothing.
    if (watched == websiteLabel) {
        // A left click on the link opens the home page; its presses never
        // reach the window, so they start no drag.
        if (type == QEvent::MouseButtonRelease && mouse.button() == Qt::LeftButton &&
            websiteLabel->rect().contains(mouse.position().toPoint()))
            openWebsite();
        return true;
    }
    switch (type) {
    case QEvent::MouseButtonPress:
    // The second press of a double click arrives as this type, so it has to start a drag too.
    case QEvent::MouseButtonDblClick:
        beginWindowDrag(mouse);
        break;
    case QEvent::MouseMove:
        dragWindow(*this, mouse);
        break;
    // Only a release is left for this branch, and the release of any button ends the drag.
    default:
        endWindowDrag();
        break;
    }
    return true;
}

void AboutWindow::showInfoMenu()
{
    showPopupBelow(infoButton, infoMenu);
}

void AboutWindow::showPopupBelow(QPushButton *Button, QMenu *Menu)
{
    // The press that closes an open menu also reaches the button under it; that
    // click must not bring the menu straight back.
    if (Button == m_popupButton && Menu == m_popupMenu &&
        quint32(m_environment.tickCount() - m_popupClosedAt) < PopupReopenDelay) {
        // Forgetting the pair means that just one click is swallowed. A menu closed at 1000
        // ignores a click at 1040, but the next one opens it, even before 1100.
        m_popupButton = nullptr;
        m_popupMenu = nullptr;
        return;
    }
    // exec runs an event loop of its own, in which the window may be closed and deleted; after
    // that no member may be touched.
    const QPointer<AboutWindow> self(this);
    Menu->exec(Button->mapToGlobal(QPoint(0, Button->height())));
    if (!self)
        return;
    // Read after exec has returned, so it is the time of closing, not of opening.
    m_popupClosedAt = m_environment.tickCount();
    m_popupButton = Button;
    m_popupMenu = Menu;
}

// The page's path is appended as it stands, here and in openUninstallHelp, so websiteAddress has
// to end with a slash.
void AboutWindow::openCredits()
{
    m_platform.openUrl(QUrl(m_deployment.websiteAddress + QStringLiteral("blog/credits/")));
}

void AboutWindow::openUninstallHelp()
{
    m_platform.openUrl(QUrl(m_deployment.websiteAddress +
                            QStringLiteral("blog/how-to-uninstall-quorbel-software/")));
}

void AboutWindow::openWebsite()
{
    m_platform.openUrl(QUrl(m_deployment.homePage));
}

void AboutWindow::openLicense()
{
    QString folder = m_environment.dataFolder.isEmpty() ? dataFolder() : m_environment.dataFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QByteArray path = FileName::toBytes(QString(folder + QStringLiteral("license.txt")));
    // Checked first so that a missing licence gives the user a message instead of a request to
    // open nothing.
    if (FileExists(path))
        m_platform.openFile(path);
    else
        m_platform.showMessage(this, TranslateText(QStringLiteral("License")),
                               TranslateText(QStringLiteral("File not found!")),
                               MessageIcon::Error);
}

} // namespace pairsift
