// The About window: what it says and how its parts stand to each other, its
// falling letters with a scripted random source and a recording surface, the
// "Info" menu with a scripted clock, dragging, and the pages and licence text
// through the fake desktop.
#include "about/aboutwindow.h"
#include "about/matrixcanvas.h"
#include "fakeplatform.h"
#include "widgettest.h"

#include <QAction>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace pairsift;
using pairsift::test::FakePlatform;

namespace {

AppIdentity testIdentity()
{
    return {QStringLiteral("QUORBEL"), QStringLiteral("Pairsift"),
            QStringLiteral("QUORBEL - Pairsift"), QStringLiteral("1.2")};
}

QString colourText(const QColor &colour)
{
    return QStringLiteral("%1,%2,%3").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// Every cell the animation touches, as text: "fill x,y wxh" and
// "char c x,y r,g,b".
class RecordingCanvas final : public MatrixCanvas
{
public:
    QStringList calls;

    void fillBlack(const QRect &rect) override
    {
        calls.append(QStringLiteral("fill %1,%2 %3x%4")
                         .arg(rect.x())
                         .arg(rect.y())
                         .arg(rect.width())
                         .arg(rect.height()));
    }
    void drawCharacter(const QPoint &topLeft, QChar character, const QColor &colour) override
    {
        calls.append(QStringLiteral("char %1 %2,%3 %4")
                         .arg(character)
                         .arg(topLeft.x())
                         .arg(topLeft.y())
                         .arg(colourText(colour)));
    }
};

// A random source that answers by the range asked for (0 for any range not
// scripted). The animation asks 3 for a speed and for a letter of "zem", 100
// for a brightness and the matrix height for a starting row.
struct ScriptedRandom
{
    QHash<int, int> answers;
    QList<int> bounds;

    std::function<int(int)> source()
    {
        return [this](int bound) {
            bounds.append(bound);
            return answers.value(bound, 0);
        };
    }
};

// Owns a window that may free itself when it closes.
struct Box
{
    QPointer<AboutWindow> window;

    ~Box() { delete window.data(); }
    AboutWindow *operator->() const { return window.data(); }
    AboutWindow *get() const { return window.data(); }
};

// A window whose step timer is stopped, so the test steps the animation.
void open(Box &box, FakePlatform &platform, AboutWindowEnvironment environment = {},
          const DeploymentSettings &deployment = DeploymentSettings::defaults())
{
    box.window =
        new AboutWindow(platform, testIdentity(), deployment, nullptr, std::move(environment));
    box->matrixTimer->stop();
}

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &screenPoint,
               Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, target->mapFromGlobal(QPointF(screenPoint)), QPointF(screenPoint),
                      button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The pixels of a picture that are not black.
int litPixels(const QImage &image, const QRect &area)
{
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)) != QColor(Qt::black))
                ++lit;
    return lit;
}

} // namespace

class TestAboutWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layoutAndTexts();
    void linkShowsWebsiteHost();
    void dropsStartTwoPerColumn();
    void firstStepMovesEveryDrop();
    void slowDropsMoveOnTheirSteps_data();
    void slowDropsMoveOnTheirSteps();
    void rowZeroDrawsOnlyItsHead();
    void headAndTrailColours_data();
    void headAndTrailColours();
    void tailEraseRowWraps_data();
    void tailEraseRowWraps();
    void headBelowGridIsDrawnThenRestarts();
    void dropCapacity();
    void resizeReseedsOnStartGrid();
    void lettersSurviveRepaints();
    void imageCanvasWritesOpaqueLetters();
    void popupRule_data();
    void popupRule();
    void popupOpensBelowButton();
    void clickOnInfoWhileItsMenuIsOpenClosesIt();
    void dragging_data();
    void dragging();
    void pagesOpenInBrowser_data();
    void pagesOpenInBrowser();
    void linkClickOpensHomePage();
    void license_data();
    void license();
    void okAndEscapeClose_data();
    void okAndEscapeClose();
    void execAnimatesThenFrees();
};

void TestAboutWindow::layoutAndTexts()
{
    FakePlatform platform;
    Box box;
    open(box, platform);
    QCOMPARE(box->windowTitle(), QStringLiteral("About Pairsift"));
    QCOMPARE(box->size(), QSize(446, 374));
    QCOMPARE(box->minimumSize(), box->maximumSize());
    QVERIFY(box->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!box->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // What the window says: the name with its version, the two buttons, the
    // menu's three commands and the maker's web host.
    QCOMPARE(box->versionLabel->text(), QStringLiteral("Pairsift 1.2"));
    QCOMPARE(box->versionLabel->textFormat(), Qt::PlainText);
    QCOMPARE(box->okButton->text(), QStringLiteral("OK"));
    QCOMPARE(box->infoButton->text(), QStringLiteral("Info"));
    QStringList menu;
    for (const QAction *action : box->infoMenu->actions())
        menu.append(action->text());
    QCOMPARE(menu, QStringList({QStringLiteral("Credits..."), QStringLiteral("How to uninstall..."),
                                QStringLiteral("License...")}));
    QCOMPARE(box->websiteLabel->text(), QStringLiteral("www.quorbel.com"));

    // The panel stands in the black window with a margin of at least one
    // letter cell on every side, where the letters fall. Every control is on
    // the panel, shown and whole, and no two overlap but the frame around the
    // icon.
    const QRect panel = box->contentPanel->geometry();
    const QSize cell = box->cellSize();
    QVERIFY(panel.left() >= cell.width() && box->width() - 1 - panel.right() >= cell.width());
    QVERIFY(panel.top() >= cell.height() && box->height() - 1 - panel.bottom() >= cell.height());
    const QList<QWidget *> controls{box->bannerImage, box->separatorLine, box->versionLabel,
                                    box->okButton,    box->infoButton,    box->websiteLabel};
    for (QWidget *control : controls) {
        QCOMPARE(control->parentWidget(), box->contentPanel);
        QVERIFY2(box->contentPanel->rect().contains(control->geometry()),
                 control->metaObject()->className());
        QVERIFY(control->isVisibleTo(box.get()));
        for (QWidget *other : controls)
            QVERIFY(other == control || !other->geometry().intersects(control->geometry()));
    }
    QCOMPARE(box->iconImage->parentWidget(), box->contentPanel);
    QVERIFY(box->separatorLine->geometry().contains(box->iconImage->geometry()));

    // From the top: the banner above everything else; the framed icon at
    // the left of the name; below them OK and Info side by side, alike; the
    // link last, centred on the panel.
    const QRect banner = box->bannerImage->geometry();
    const QRect icon = box->separatorLine->geometry();
    const QRect name = box->versionLabel->geometry();
    const QRect ok = box->okButton->geometry();
    const QRect info = box->infoButton->geometry();
    const QRect link = box->websiteLabel->geometry();
    for (QWidget *control : controls)
        QVERIFY(control == box->bannerImage || control->geometry().top() > banner.bottom());
    QVERIFY(icon.right() < name.left() && icon.top() == name.top());
    QVERIFY(ok.top() > qMax(icon.bottom(), name.bottom()));
    QVERIFY(ok.right() < info.left());
    QCOMPARE(ok.top(), info.top());
    QCOMPARE(ok.size(), info.size());
    QVERIFY(link.top() > ok.bottom());
    QVERIFY(qAbs(link.center().x() - panel.width() / 2) <= 1);

    // Every text is shown whole: the name fits its place, the captions
    // their buttons (Info with its arrow), the host its link.
    QVERIFY(box->versionLabel->wordWrap());
    QVERIFY(box->versionLabel->heightForWidth(name.width()) <= name.height());
    QVERIFY(box->okButton->sizeHint().width() <= ok.width());
    QVERIFY(box->infoButton->sizeHint().width() <= info.width());
    QVERIFY(box->websiteLabel->sizeHint().width() <= link.width());

    // The shipped pictures are really there: the banner fills its place at
    // its own size and keeps its transparency, the button carries its arrow,
    // the icon is shown.
    const QImage bannerPicture = box->bannerImage->pixmap().toImage();
    QCOMPARE(bannerPicture.size(), banner.size());
    QVERIFY(bannerPicture.hasAlphaChannel());
    QCOMPARE(qAlpha(bannerPicture.pixel(0, 0)), 0);
    QVERIFY(!box->infoButton->icon().isNull());
    QVERIFY(!box->iconImage->pixmap().isNull());

    // The animation is running on its 50 ms step, with two drops per column
    // of 8-pixel cells over the window's size.
    QCOMPARE(box->matrixTimer->interval(), 50);
    QCOMPARE(box->matrixText(), QStringLiteral("zem"));
    QCOMPARE(box->cellSize(), QSize(8, 12));
    QCOMPARE(box->bitmapSize(), QSize(446, 374));
    QCOMPARE(box->matrixSize(), QSize(446 / 8, 374 / 12));
    QCOMPARE(box->dropCount(), 2 * (446 / 8));
    QCOMPARE(box->stepCounter(), 0);
}

void TestAboutWindow::linkShowsWebsiteHost()
{
    FakePlatform platform;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.websiteAddress = QStringLiteral("https://pages.example.test/site/");
    deployment.homePage = QStringLiteral("https://home.example.test/start");
    Box box;
    open(box, platform, {}, deployment);
    QCOMPARE(box->websiteLabel->text(), QStringLiteral("pages.example.test"));
    QCOMPARE(box->websiteLabel->toolTip(), QStringLiteral("https://home.example.test/start"));
    QCOMPARE(box->websiteLabel->textFormat(), Qt::PlainText);
    QCOMPARE(box->websiteLabel->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(box->websiteLabel->font().underline());
}

void TestAboutWindow::dropsStartTwoPerColumn()
{
    FakePlatform platform;
    Box box;
    open(box, platform);
    const QSize grid = box->matrixSize();
    QList<int> perColumn(grid.width());
    for (int index = 0; index < box->dropCount(); ++index) {
        const MatrixDrop &drop = box->drop(index);
        QCOMPARE(drop.column, index % grid.width());
        QVERIFY(drop.row >= 0 && drop.row < grid.height());
        QVERIFY(drop.speed >= 1 && drop.speed <= 3);
        QVERIFY(drop.brightness >= 0 && drop.brightness <= 99);
        ++perColumn[drop.column];
    }
    QCOMPARE(perColumn, QList<int>(grid.width(), 2));
}

void TestAboutWindow::firstStepMovesEveryDrop()
{
    FakePlatform platform;
    RecordingCanvas canvas;
    Box box;
    open(box, platform, {.canvas = &canvas});
    QList<int> rows;
    for (int index = 0; index < box->dropCount(); ++index)
        rows.append(box->drop(index).row);
    canvas.calls.clear();

    box->stepMatrix();

    for (int index = 0; index < box->dropCount(); ++index)
        QCOMPARE(box->drop(index).row, rows[index] + 1);
    QCOMPARE(box->stepCounter(), 1);
    // One tail cell cleared and at most two letters per drop.
    QVERIFY(canvas.calls.size() <= 3 * box->dropCount());
    QVERIFY(canvas.calls.size() >= 2 * box->dropCount());
}

void TestAboutWindow::slowDropsMoveOnTheirSteps_data()
{
    QTest::addColumn<int>("speedAnswer");
    QTest::addColumn<QList<int>>("rowsAfterEachStep");
    // Rows start at 3; a drop moves when the step counter is a multiple of its
    // speed, the counter starting at 0.
    QTest::newRow("speed 1") << 0 << QList<int>{4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("speed 2") << 1 << QList<int>{4, 4, 5, 5, 6, 6, 7};
    QTest::newRow("speed 3") << 2 << QList<int>{4, 4, 4, 5, 5, 5, 6};
}

void TestAboutWindow::slowDropsMoveOnTheirSteps()
{
    QFETCH(int, speedAnswer);
    QFETCH(QList<int>, rowsAfterEachStep);
    FakePlatform platform;
    RecordingCanvas canvas;
    ScriptedRandom random;
    random.answers = {{374 / 12, 3}, {3, speedAnswer}, {100, 60}};
    Box box;
    open(box, platform, {.random = random.source(), .canvas = &canvas});
    QCOMPARE(box->drop(0).speed, speedAnswer + 1);

    QList<int> rows;
    for (int step = 0; step < rowsAfterEachStep.size(); ++step) {
        canvas.calls.clear();
        const int before = box->drop(0).row;
        box->stepMatrix();
        rows.append(box->drop(0).row);
        // Moving or not, the head is written where it stands.
        QCOMPARE(canvas.calls.at(2), QStringLiteral("char %1 0,%2 %3")
                                         .arg(QChar(box->matrixText().at(speedAnswer)))
                                         .arg(before * 12)
                                         .arg(colourText(DropHeadColour(60))));
    }
    QCOMPARE(rows, rowsAfterEachStep);
}

void TestAboutWindow::rowZeroDrawsOnlyItsHead()
{
    FakePlatform platform;
    RecordingCanvas canvas;
    Box box;
    open(box, platform, {.canvas = &canvas});
    canvas.calls.clear();

    box->drawDrop({.column = 3, .row = 0, .speed = 1, .brightness = 99}, u'e');
    // The tail 40 rows up wraps to row 24 of the 31-row grid.
    QCOMPARE(canvas.calls, QStringList({QStringLiteral("fill 24,288 8x12"),
                                        QStringLiteral("char e 24,0 148,252,98")}));

    canvas.calls.clear();
    box->drawDrop({.column = 3, .row = 1, .speed = 1, .brightness = 99}, u'e');
    QCOMPARE(canvas.calls, QStringList({QStringLiteral("fill 24,300 8x12"),
                                        QStringLiteral("char e 24,0 49,84,32"),
                                        QStringLiteral("char e 24,12 148,252,98")}));
}

void TestAboutWindow::headAndTrailColours_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("trail");
    QTest::newRow("brightest") << 99 << QStringLiteral("148,252,98") << QStringLiteral("49,84,32");
    QTest::newRow("black") << 0 << QStringLiteral("0,0,0") << QStringLiteral("0,0,0");
    QTest::newRow("half") << 50 << QStringLiteral("74,127,49") << QStringLiteral("24,42,16");
    // 1 per cent: value 2, whose third rounds down to nothing.
    QTest::newRow("faintest") << 1 << QStringLiteral("1,2,0") << QStringLiteral("0,0,0");
}

void TestAboutWindow::headAndTrailColours()
{
    QFETCH(int, brightness);
    QFETCH(QString, head);
    QFETCH(QString, trail);
    FakePlatform platform;
    RecordingCanvas canvas;
    Box box;
    open(box, platform, {.canvas = &canvas});
    canvas.calls.clear();

    box->drawDrop({.column = 0, .row = 5, .speed = 1, .brightness = brightness}, u'm');
    QCOMPARE(canvas.calls.size(), 3);
    QCOMPARE(canvas.calls.at(1), QStringLiteral("char m 0,48 ") + trail);
    QCOMPARE(canvas.calls.at(2), QStringLiteral("char m 0,60 ") + head);
}

void TestAboutWindow::tailEraseRowWraps_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("tailRow");
    // The grid has 31 rows; the head runs through rows 0 to 32, so the tail
    // wraps by 32.
    QTest::newRow("top") << 0 << 24;
    QTest::newRow("head at 5") << 5 << 29;
    QTest::newRow("wraps exactly to 0") << 8 << 0;
    QTest::newRow("last grid row") << 30 << 22;
    QTest::newRow("below the grid") << 32 << 24;
    QTest::newRow("forty rows down") << 40 << 0;
}

void TestAboutWindow::tailEraseRowWraps()
{
    QFETCH(int, row);
    QFETCH(int, tailRow);
    FakePlatform platform;
    RecordingCanvas canvas;
    Box box;
    open(box, platform, {.canvas = &canvas});
    QCOMPARE(box->matrixSize().height(), 31);
    canvas.calls.clear();

    box->drawDrop({.column = 7, .row = row, .speed = 1, .brightness = 50}, u'z');
    QCOMPARE(canvas.calls.constFirst(), QStringLiteral("fill 56,%1 8x12").arg(tailRow * 12));
}

void TestAboutWindow::headBelowGridIsDrawnThenRestarts()
{
    FakePlatform platform;
    RecordingCanvas canvas;
    ScriptedRandom random;
    const int height = 374 / 12;
    // Every drop starts on the last grid row, fast and bright.
    random.answers = {{height, height - 1}, {3, 0}, {100, 99}};
    Box box;
    open(box, platform, {.random = random.source(), .canvas = &canvas});
    QCOMPARE(box->drop(0).row, height - 1);

    box->stepMatrix();
    box->stepMatrix();
    QCOMPARE(box->drop(0).row, height + 1);

    // The restart draws new values; 2 is also the letter index of "m".
    random.answers = {{3, 2}, {100, 42}};
    canvas.calls.clear();
    box->stepMatrix();
    QCOMPARE(canvas.calls.mid(0, 3),
             QStringList({QStringLiteral("fill 0,%1 8x12").arg((height + 1 - 40 + height + 1) * 12),
                          QStringLiteral("char m 0,%1 49,84,32").arg(height * 12),
                          QStringLiteral("char m 0,%1 148,252,98").arg((height + 1) * 12)}));
    const MatrixDrop &restarted = box->drop(0);
    QCOMPARE(restarted.row, 0);
    QCOMPARE(restarted.speed, 3);
    QCOMPARE(restarted.brightness, 42);
    QCOMPARE(restarted.column, 0);
}

void TestAboutWindow::dropCapacity()
{
    FakePlatform platform;
    RecordingCanvas canvas;
    Box box;
    open(box, platform, {.canvas = &canvas});
    const int columns = box->matrixSize().width();
    while (box->dropCount() < AboutWindow::MaxDrops)
        box->addDrop();
    QCOMPARE(box->dropCount(), 5000);
    QCOMPARE(box->drop(4999).column, 4999 % columns);
    for (int extra = 0; extra < 10; ++extra)
        box->addDrop();
    QCOMPARE(box->dropCount(), 5000);

    // A full table still steps, and a reseed starts over at two per column.
    box->stepMatrix();
    box->initDrops();
    QCOMPARE(box->dropCount(), 2 * columns);
}

void TestAboutWindow::resizeReseedsOnStartGrid()
{
    FakePlatform platform;
    RecordingCanvas canvas;
    Box box;
    open(box, platform, {.canvas = &canvas});
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    box->stepMatrix();
    box->stepMatrix();
    canvas.calls.clear();

    box->setFixedSize(600, 500);
    QTRY_COMPARE(box->size(), QSize(600, 500));
    // The window is cleared at its new size, but the grid stays the one of
    // the size taken at the start.
    QVERIFY(canvas.calls.contains(QStringLiteral("fill 0,0 %1x%2")
                                      .arg(box->frameGeometry().width())
                                      .arg(box->frameGeometry().height())));
    QCOMPARE(box->matrixSize(), QSize(446 / 8, 374 / 12));
    QCOMPARE(box->dropCount(), 2 * (446 / 8));
    for (int index = 0; index < box->dropCount(); ++index)
        QVERIFY(box->drop(index).row < 374 / 12);
}

void TestAboutWindow::lettersSurviveRepaints()
{
    FakePlatform platform;
    ScriptedRandom random;
    random.answers = {{100, 99}};
    Box box;
    open(box, platform, {.random = random.source()});
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    for (int step = 0; step < 5; ++step)
        box->stepMatrix();

    // Every drop started in row 0 and fell to row 5: the top margin is full
    // of letters, the panel hides those behind it (here between the name and
    // the buttons, where it shows nothing of its own).
    const QRect panel = box->contentPanel->geometry();
    const QRect topMargin(0, 0, box->width(), panel.top());
    const QRect panelInside(
        panel.left() + 100, panel.top() + box->versionLabel->geometry().bottom() + 1, 150,
        box->okButton->geometry().top() - box->versionLabel->geometry().bottom() - 1);
    QVERIFY(litPixels(box->matrixImage(), topMargin) > 200);
    for (int pass = 0; pass < 2; ++pass) {
        const QImage shown = box->grab().toImage();
        QVERIFY(litPixels(shown, topMargin) > 200);
        QCOMPARE(litPixels(shown, panelInside), 0);
        box->repaint();
    }
}

void TestAboutWindow::imageCanvasWritesOpaqueLetters()
{
    ImageMatrixCanvas canvas;
    QCOMPARE(QFontMetrics(canvas.font()).height() <= 12, true);
    canvas.resize(QSize(16, 24));
    const QRect cell(0, 0, 8, 12);
    QCOMPARE(litPixels(canvas.image(), canvas.image().rect()), 0);

    canvas.drawCharacter(QPoint(0, 0), u'm', Qt::white);
    QVERIFY(litPixels(canvas.image(), cell) > 5);
    QCOMPARE(litPixels(canvas.image(), QRect(0, 12, 16, 12)), 0);

    // A dim letter over a bright one leaves nothing brighter than itself.
    const QColor dim = DropTrailColour(99);
    canvas.drawCharacter(QPoint(0, 0), u'z', dim);
    int lit = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) {
            const QColor pixel(canvas.image().pixel(x, y));
            QVERIFY2(pixel.red() <= dim.red() && pixel.green() <= dim.green() &&
                         pixel.blue() <= dim.blue(),
                     qPrintable(colourText(pixel)));
            lit += pixel != QColor(Qt::black);
        }
    QVERIFY(lit > 5);

    canvas.fillBlack(cell);
    QCOMPARE(litPixels(canvas.image(), canvas.image().rect()), 0);
}

void TestAboutWindow::popupRule_data()
{
    QTest::addColumn<quint32>("closedAt");
    QTest::addColumn<quint32>("delay");
    QTest::addColumn<bool>("reopens");
    QTest::newRow("same moment") << 1000u << 0u << false;
    QTest::newRow("99 ms") << 1000u << 99u << false;
    QTest::newRow("100 ms") << 1000u << 100u << true;
    QTest::newRow("much later") << 1000u << 60000u << true;
    QTest::newRow("clock wraps, 96 ms") << 0xFFFFFFC0u << 96u << false;
    QTest::newRow("clock wraps, 100 ms") << 0xFFFFFFC0u << 100u << true;
}

void TestAboutWindow::popupRule()
{
    QFETCH(quint32, closedAt);
    QFETCH(quint32, delay);
    QFETCH(bool, reopens);
    FakePlatform platform;
    quint32 ticks = closedAt;
    Box box;
    open(box, platform, {.tickCount = [&ticks] {
             return ticks;
         }});
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    int shown = 0;
    connect(box->infoMenu, &QMenu::aboutToShow, box.get(), [&] {
        ++shown;
        QTimer::singleShot(0, box->infoMenu, &QMenu::close);
    });

    box->infoButton->click();
    QCOMPARE(shown, 1);
    ticks += delay;
    box->infoButton->click();
    QCOMPARE(shown, reopens ? 2 : 1);
    // Either way the third click leaves two showings: a swallowed click
    // forgets the menu, so the next one opens it; a menu that reopened closed
    // just now, so the next click is the one that closed it.
    box->infoButton->click();
    QCOMPARE(shown, 2);
    QVERIFY(box->isVisible());
}

void TestAboutWindow::popupOpensBelowButton()
{
    // A click on "Info" shows its menu with its top left corner at the
    // button's bottom left one: under the button, not over it.
    FakePlatform platform;
    Box box;
    open(box, platform);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QRect shownAt;
    connect(box->infoMenu, &QMenu::aboutToShow, box.get(), [&] {
        QTimer::singleShot(0, box->infoMenu, [&] {
            shownAt = box->infoMenu->geometry();
            box->infoMenu->close();
        });
    });
    QTest::mouseClick(box->infoButton, Qt::LeftButton);
    const QRect button(box->infoButton->mapToGlobal(QPoint(0, 0)), box->infoButton->size());
    QCOMPARE(shownAt.topLeft(), button.bottomLeft() + QPoint(0, 1));
    QVERIFY(!shownAt.intersects(button));
}

void TestAboutWindow::clickOnInfoWhileItsMenuIsOpenClosesIt()
{
    // "Info" clicked again while its menu is open: the press closes the menu,
    // and the desktop hands it on to the button under it, whose click must not
    // bring the menu straight back. A click later on opens it again.
    FakePlatform platform;
    quint32 ticks = 5000;
    Box box;
    open(box, platform, {.tickCount = [&ticks] {
             return ticks;
         }});
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QWindow *window = box->windowHandle();
    const QPoint onInfo = box->infoButton->mapTo(box.get(), box->infoButton->rect().center());
    int shown = 0;
    bool closedByThePress = false;
    connect(box->infoMenu, &QMenu::aboutToShow, box.get(), [&] {
        ++shown;
        QTimer::singleShot(0, box->infoMenu, [&] {
            const bool openBefore = box->infoMenu->isVisible();
            QTest::mousePress(window, Qt::LeftButton, {}, onInfo);
            closedByThePress = openBefore && !box->infoMenu->isVisible();
        });
    });

    QTest::mouseClick(window, Qt::LeftButton, {}, onInfo);
    QCOMPARE(shown, 1);
    QVERIFY(closedByThePress);
    // The offscreen desktop grabs no mouse for a menu, so it does not hand the
    // closing press on: the test clicks the button as the desktop then would.
    QTest::mouseClick(box->infoButton, Qt::LeftButton);
    QCOMPARE(shown, 1);
    QVERIFY(!box->infoMenu->isVisible());

    ticks += AboutWindow::PopupReopenDelay;
    QTest::mouseClick(window, Qt::LeftButton, {}, onInfo);
    QCOMPARE(shown, 2);
    QVERIFY(box->isVisible());
}

void TestAboutWindow::dragging_data()
{
    QTest::addColumn<QString>("surface");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("moves");
    QTest::newRow("window, left") << QStringLiteral("window") << Qt::LeftButton << true;
    QTest::newRow("window, middle") << QStringLiteral("window") << Qt::MiddleButton << true;
    QTest::newRow("window, right") << QStringLiteral("window") << Qt::RightButton << false;
    QTest::newRow("panel, left") << QStringLiteral("panel") << Qt::LeftButton << true;
    QTest::newRow("icon, middle") << QStringLiteral("icon") << Qt::MiddleButton << true;
    QTest::newRow("name, left") << QStringLiteral("name") << Qt::LeftButton << true;
    QTest::newRow("banner, left") << QStringLiteral("banner") << Qt::LeftButton << true;
    QTest::newRow("banner, right") << QStringLiteral("banner") << Qt::RightButton << false;
    QTest::newRow("link, left") << QStringLiteral("link") << Qt::LeftButton << false;
}

void TestAboutWindow::dragging()
{
    QFETCH(QString, surface);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, moves);
    FakePlatform platform;
    Box box;
    open(box, platform);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    const QHash<QString, QWidget *> surfaces{
        {QStringLiteral("window"), box.get()},        {QStringLiteral("panel"), box->contentPanel},
        {QStringLiteral("icon"), box->iconImage},     {QStringLiteral("name"), box->versionLabel},
        {QStringLiteral("banner"), box->bannerImage}, {QStringLiteral("link"), box->websiteLabel}};
    QWidget *target = surfaces.value(surface);
    const QPoint start = box->pos();
    const QPoint grip = target->mapToGlobal(QPoint(2, 2));

    sendMouse(target, QEvent::MouseButtonPress, grip, button, button);
    QCOMPARE(box->isDragging(), moves);
    sendMouse(target, QEvent::MouseMove, grip + QPoint(30, -10), Qt::NoButton, button);
    sendMouse(target, QEvent::MouseMove, grip + QPoint(37, 5), Qt::NoButton, button);
    QCOMPARE(box->pos(), moves ? start + QPoint(37, 5) : start);
    sendMouse(target, QEvent::MouseButtonRelease, grip + QPoint(37, 5), button, Qt::NoButton);
    QVERIFY(!box->isDragging());

    // After the release the mouse no longer carries the window.
    const QPoint released = box->pos();
    sendMouse(target, QEvent::MouseMove, grip + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
    QCOMPARE(box->pos(), released);
    // Only the link takes a click of its own; it never drags.
    QCOMPARE(platform.openedUrls.size(), surface == QLatin1String("link") ? 1 : 0);
}

void TestAboutWindow::pagesOpenInBrowser_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("address");
    QTest::newRow("credits") << QStringLiteral("Credits...")
                             << QStringLiteral("https://pages.example.test/site/blog/credits/");
    QTest::newRow("uninstall")
        << QStringLiteral("How to uninstall...")
        << QStringLiteral(
               "https://pages.example.test/site/blog/how-to-uninstall-quorbel-software/");
}

void TestAboutWindow::pagesOpenInBrowser()
{
    QFETCH(QString, command);
    QFETCH(QString, address);
    FakePlatform platform;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.websiteAddress = QStringLiteral("https://pages.example.test/site/");
    deployment.homePage = QStringLiteral("https://home.example.test/");
    Box box;
    open(box, platform, {}, deployment);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // "Info" clicked, then the command clicked in the menu it shows.
    connect(box->infoMenu, &QMenu::aboutToShow, box.get(), [&] {
        QTimer::singleShot(0, box->infoMenu, [&] {
            for (QAction *action : box->infoMenu->actions())
                if (action->text() == command)
                    QTest::mouseClick(box->infoMenu, Qt::LeftButton, {},
                                      box->infoMenu->actionGeometry(action).center());
            box->infoMenu->close();
        });
    });
    QTest::mouseClick(box->infoButton, Qt::LeftButton);
    QCOMPARE(platform.openedUrls, QList<QUrl>{QUrl(address)});
    QVERIFY(platform.messages.isEmpty());
    QVERIFY(box->isVisible());
}

void TestAboutWindow::linkClickOpensHomePage()
{
    FakePlatform platform;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.homePage = QStringLiteral("https://home.example.test/");
    Box box;
    open(box, platform, {}, deployment);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));

    QTest::mouseClick(box->websiteLabel, Qt::RightButton);
    QVERIFY(platform.openedUrls.isEmpty());
    QTest::mouseClick(box->websiteLabel, Qt::LeftButton);
    QCOMPARE(platform.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://home.example.test/"))});
    QCOMPARE(DeploymentSettings::defaults().homePage, QStringLiteral("https://www.quorbel.com/"));
}

void TestAboutWindow::license_data()
{
    QTest::addColumn<QString>("present");
    QTest::addColumn<bool>("opens");
    QTest::newRow("file") << QStringLiteral("file") << true;
    QTest::newRow("missing") << QStringLiteral("nothing") << false;
    QTest::newRow("a folder of that name") << QStringLiteral("folder") << false;
}

void TestAboutWindow::license()
{
    QFETCH(QString, present);
    QFETCH(bool, opens);
    QTemporaryDir data(QDir::tempPath() + QStringLiteral("/about data-XXXXXX"));
    QVERIFY(data.isValid());
    const QString path = data.filePath(QStringLiteral("license.txt"));
    if (present == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("terms\n");
    } else if (present == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    }
    FakePlatform platform;
    Box box;
    open(box, platform, {.dataFolder = data.path()});
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    bool openDuringMessage = false;
    platform.onModal = [&] {
        openDuringMessage = box->isVisible();
    };

    box->licenseAction->trigger();

    if (opens) {
        QCOMPARE(platform.openedFiles, QList<QByteArray>{QFile::encodeName(path)});
        QVERIFY(platform.messages.isEmpty());
    } else {
        QVERIFY(platform.openedFiles.isEmpty());
        QCOMPARE(platform.messages.size(), 1);
        QCOMPARE(platform.messages[0].caption, QStringLiteral("License"));
        QCOMPARE(platform.messages[0].text, QStringLiteral("File not found!"));
        QCOMPARE(platform.messages[0].icon, MessageIcon::Error);
        QVERIFY(openDuringMessage);
    }
    QVERIFY(box->isVisible());
}

void TestAboutWindow::okAndEscapeClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << QStringLiteral("ok") << int(QDialog::Accepted);
    QTest::newRow("Escape on OK") << QStringLiteral("escape ok") << int(QDialog::Rejected);
    QTest::newRow("Escape on Info") << QStringLiteral("escape info") << int(QDialog::Rejected);
}

void TestAboutWindow::okAndEscapeClose()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    FakePlatform platform;
    Box box;
    open(box, platform);
    box->matrixTimer->start();
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    int finished = -1;
    connect(box.get(), &QDialog::finished, this, [&finished](int code) { finished = code; });

    if (how == QLatin1String("ok"))
        QTest::mouseClick(box->okButton, Qt::LeftButton);
    else if (how == QLatin1String("escape ok"))
        QTest::keyClick(box->okButton, Qt::Key_Escape);
    else
        QTest::keyClick(box->infoButton, Qt::Key_Escape);

    QCOMPARE(finished, result);
    // Closing frees the window, and its timer with it.
    QTRY_VERIFY(box.window.isNull());
}

void TestAboutWindow::execAnimatesThenFrees()
{
    // The way the main window opens it: created anew, modal, gone after.
    FakePlatform platform;
    QPointer<AboutWindow> box =
        new AboutWindow(platform, testIdentity(), DeploymentSettings::defaults());
    int stepsWhileOpen = 0;
    connect(box->matrixTimer, &QTimer::timeout, box.data(), [&] {
        stepsWhileOpen = box->stepCounter();
        box->okButton->click();
    });
    QCOMPARE(box->exec(), int(QDialog::Accepted));
    QCOMPARE(stepsWhileOpen, 1);
    QVERIFY(box.isNull());
}

PAIRSIFT_WIDGET_TEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
