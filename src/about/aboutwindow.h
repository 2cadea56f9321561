// The About window: banner, icon, name and version, the "Info" menu with the
// maker's pages and the licence text, and letters of the maker's short name
// falling in green columns in the black margin around the panel.
#pragma once

#include "about/matrixcanvas.h"
#include "core/appidentity.h"
#include "core/deploymentsettings.h"
#include "platform/windowdrag.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;
class QTimer;

namespace pairsift {

class Platform;

// One falling column of letters.
struct MatrixDrop
{
    qint32 column = 0;
    // Row of the head, 0 to matrix height + 1 (the last two are below the grid
    // and clipped).
    qint32 row = 0;
    // The head moves down one row every speed-th step: 1, 2 or 3.
    qint32 speed = 1;
    // Colour intensity in per cent, 0 to 99.
    qint32 brightness = 0;
};

// What the About window takes from its surroundings besides the desktop; the
// defaults are the real ones, the tests replace them.
struct AboutWindowEnvironment
{
    // A random integer in 0 .. bound - 1. Default: the process's generator,
    // seeded once at start.
    std::function<int(int bound)> random;
    // Milliseconds of a monotonic clock that wraps at 2^32.
    std::function<quint32()> tickCount;
    // The folder holding license.txt; empty means the program's data folder.
    QString dataFolder;
    // Where the letters go instead of the window's own picture. Not owned.
    MatrixCanvas *canvas = nullptr;
};

// Every surface but the buttons and the link drags the window (WindowDrag).
class AboutWindow final : public QDialog, private WindowDrag
{
    Q_OBJECT
public:
    // The drop table never grows beyond this (a window over 20000 pixels wide).
    static constexpr int MaxDrops = 5000;
    static constexpr int StepInterval = 50;
    // A click on "Info" this soon after its menu closed is the click that closed
    // it, not a request for the menu.
    static constexpr quint32 PopupReopenDelay = 100;

    // Builds the window and starts its animation. It frees itself when it
    // closes: create it with new and show it with exec().
    AboutWindow(Platform &platform, const AppIdentity &identity,
                const DeploymentSettings &deployment, QWidget *parent = nullptr,
                AboutWindowEnvironment environment = {});
    ~AboutWindow() override;
    Q_DISABLE_COPY_MOVE(AboutWindow)

    // The animation.
    void startMatrix();
    void resetMatrix();
    void initDrops();
    void addDrop();
    void stepMatrix();
    void drawDrop(const MatrixDrop &drop, QChar character);

    // Shows Menu under Button, unless this click is the one that just closed it.
    void showPopupBelow(QPushButton *Button, QMenu *Menu);

    // Commands.
    void showInfoMenu();
    void openWebsite();
    void openCredits();
    void openUninstallHelp();
    void openLicense();

    // The animation's state, for the tests.
    [[nodiscard]] const QString &matrixText() const { return m_matrixText; }
    [[nodiscard]] int dropCount() const { return m_dropCount; }
    [[nodiscard]] const MatrixDrop &drop(int index) const { return m_drops.at(index); }
    [[nodiscard]] int stepCounter() const { return m_stepCounter; }
    [[nodiscard]] QSize matrixSize() const { return {m_matrixWidth, m_matrixHeight}; }
    [[nodiscard]] QSize bitmapSize() const { return {m_bitmapWidth, m_bitmapHeight}; }
    [[nodiscard]] QSize cellSize() const { return MatrixCellSize; }
    [[nodiscard]] const QImage &matrixImage() const { return m_image.image(); }
    [[nodiscard]] bool isDragging() const { return dragging; }

    // The window's controls.
    QWidget *contentPanel = nullptr;
    QLabel *bannerImage = nullptr;
    QFrame *separatorLine = nullptr;
    QLabel *iconImage = nullptr;
    QLabel *versionLabel = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *infoButton = nullptr;
    QLabel *websiteLabel = nullptr;
    QTimer *matrixTimer = nullptr;
    QMenu *infoMenu = nullptr;
    QAction *creditsAction = nullptr;
    QAction *uninstallAction = nullptr;
    QAction *licenseAction = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildLayout();
    void fillTexts();
    void stepMatrixTimer();
    [[nodiscard]] int randomBelow(int bound) const;

    Platform &m_platform;
    AppIdentity m_identity;
    DeploymentSettings m_deployment;
    AboutWindowEnvironment m_environment;

    ImageMatrixCanvas m_image;
    MatrixCanvas *m_canvas = nullptr;
    qint32 m_matrixWidth = 0;
    qint32 m_matrixHeight = 0;
    qint32 m_bitmapWidth = 0;
    qint32 m_bitmapHeight = 0;

    QString m_matrixText;
    std::array<MatrixDrop, MaxDrops> m_drops{};
    qint32 m_dropCount = 0;
    qint32 m_stepCounter = 0;

    // The last popup: which button showed which menu, and when it closed.
    QPushButton *m_popupButton = nullptr;
    QMenu *m_popupMenu = nullptr;
    quint32 m_popupClosedAt = 0;
};

} // namespace pairsift
