// Search runs in the main window on real temporary trees: the button, the
// worker's phases with their status texts and tab captions, a stop in each
// phase, and the two result lists against the tables.
#include "actions/exportcommand.h"
#include "actions/resultsfilecommand.h"
#include "app/mainwindow.h"
#include "cleanup/trash.h"
#include "core/filename.h"
#include "searchwindow.h"
#include "session/searchevents.h"
#include "session/searchsession.h"
#include "session/searchworker.h"
#include "testtree.h"
#include "widgettest.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTableView>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace pairsift;
using pairsift::test::FakePlatform;
using pairsift::test::localDeployment;
using pairsift::test::TestTree;

namespace {

QString filesTab(MainWindow &form)
{
    return form.resultTabs->tabText(0);
}

QString duplicatesTab(MainWindow &form)
{
    return form.resultTabs->tabText(1);
}

// "Finished (Elapsed Time: " x " seconds)" or the interruption text, with x in
// the locale's decimal form.
QRegularExpression endText(const QString &opening)
{
    const QString point = QRegularExpression::escape(QLocale().decimalPoint());
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(opening) +
                              QStringLiteral("\\d+") + point +
                              QStringLiteral("\\d{3} seconds\\)$"));
}

const QRegularExpression &finishedText()
{
    static const QRegularExpression pattern = endText(QStringLiteral("Finished (Elapsed Time: "));
    return pattern;
}

const QRegularExpression &interruptedText()
{
    static const QRegularExpression pattern =
        endText(QStringLiteral("Interrupted by user (Elapsed Time: "));
    return pattern;
}

using Window = pairsift::test::SearchWindow;

// The statuses the worker reports, recorded in order on the window's thread.
struct StatusLog : QObject
{
    QStringList texts;
    void attach(MainWindow &form)
    {
        connect(&form.session(), &SearchSession::runStarting, this, [this](SearchWorker *searcher) {
            connect(searcher, &SearchWorker::statusChanged, this,
                    [this](const QString &text) { texts.append(text); });
        });
    }
};

// Runs `action` on the worker's thread at the first report of `signal`.
template<typename Signal>
void onWorker(MainWindow &form, Signal signal, std::function<void()> action)
{
    QObject::connect(&form.session(), &SearchSession::runStarting, &form,
                     [signal, action](SearchWorker *searcher) {
                         auto once = std::make_shared<std::atomic<bool>>(false);
                         QObject::connect(
                             searcher, signal, searcher,
                             [once, action] {
                                 if (!once->exchange(true))
                                     action();
                             },
                             Qt::DirectConnection);
                     });
}

void verifyIdle(MainWindow &form)
{
    QCOMPARE(form.searchButton->text(), QStringLiteral("START SEARCH"));
    QVERIFY(form.nameButton->isEnabled());
    QVERIFY(form.sizeButton->isEnabled());
    QVERIFY(form.contentButton->isEnabled());
    QVERIFY(!form.isSearching());
}

// Every row of the Files list shows its file-table row.
void verifyFilesList(MainWindow &form)
{
    FileListModel &list = form.session().fileList();
    FileTable &table = form.session().files();
    QCOMPARE(qsizetype(list.rowCount()), table.count());
    for (int row = 0; row < list.rowCount(); ++row) {
        const FileRecord record = table.row(row);
        const QStringList expected = {record.folder, record.name, record.sizeText, record.sha1};
        for (int column = 0; column < 4; ++column)
            QCOMPARE(list.index(row, column).data().toString(),
                     FileName::forDisplay(expected[column]));
    }
}

// The Duplicates list shows the duplicate table in order, sections before each
// group when asked for, every check box clear.
void verifyDuplicatesList(MainWindow &form, bool sections)
{
    DuplicateListModel &list = form.session().duplicateList();
    DuplicateTable &table = form.session().duplicates();
    QCOMPARE(list.hasSections(), sections);
    qsizetype tableRow = 0;
    qint64 lastGroup = 0;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isSection(row)) {
            QVERIFY(sections);
            QCOMPARE(list.index(row, 0).data().toString(), QString());
            continue;
        }
        const DuplicateRecord record = table.row(tableRow);
        if (sections && record.group != lastGroup)
            QVERIFY2(row > 0 && list.isSection(row - 1), "a group without its section");
        lastGroup = record.group;
        QCOMPARE(list.index(row, 0).data().toString(), QString::number(record.group));
        QCOMPARE(list.index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);
        QCOMPARE(list.index(row, 1).data().toString(), FileName::forDisplay(record.folder));
        QCOMPARE(list.index(row, 2).data().toString(), FileName::forDisplay(record.name));
        QCOMPARE(list.index(row, 3).data().toString(), record.sizeText);
        QCOMPARE(list.index(row, 4).data().toString(), record.sha1);
        ++tableRow;
    }
    QCOMPARE(tableRow, table.count());
}

// Two folders with the same five names; "a" files share one content, the
// rest differ in size and content.
void makePairs(TestTree &tree)
{
    for (const char *folder : {"one", "two"}) {
        for (int i = 0; i < 5; ++i) {
            const QByteArray name = QByteArray(folder) + "/file" + QByteArray::number(i) + ".txt";
            const QByteArray content =
                i == 0 ? QByteArray("same") : QByteArray(folder).repeated(i + 1);
            tree.addFile(name, content);
        }
    }
}

} // namespace

class TestSearchWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyListRunsAddFirst();
    void missingFolders();
    void criteria_data();
    void criteria();
    void stopDuringScan();
    void stopDuringGrouping();
    void stopWhileListIsBuilt();
    void stopTwiceThenRunAgain();
    void startDoubleClicked();
    void stopDoubleClicked();
    void clickJustAfterTheEndIgnored();
    void stopWithEmptiedFolderList();
    void sectionsUpTo99Groups_data();
    void sectionsUpTo99Groups();
    void rowsAddedDuringRunAreReached();
    void tabLeavesTheLists_data();
    void tabLeavesTheLists();
    void closeDuringRun();
    void resultCommandsFromTheWindow();
    void moveShowsItsProgressAndRecountsTheFigures();
    void folderRoleChangedAfterTheSearchAppliesAtOnce();
    void exportDuringSearch();
    void resultsSavedAndOpenedAgain();
};

void TestSearchWindow::emptyListRunsAddFirst()
{
    Window window;
    TestTree tree;
    tree.addFile("a.txt", "x");

    // Add cancelled: nothing else happens.
    window.form.startOrStopSearch();
    QCOMPARE(window.platform.folderDialogStarts.size(), 1);
    QVERIFY(!window.form.isSearching());
    QCOMPARE(window.platform.beeps, 0);
    QCOMPARE(window.form.statusText->text(), QString());

    // Add confirmed: the run starts at once with the new row.
    window.platform.folderAnswers = {{tree.root()}};
    QVERIFY(window.search());
    QCOMPARE(window.form.folderList().rowCount(), 1);
    QCOMPARE(filesTab(window.form), QStringLiteral("Files (1)"));
    QCOMPARE(window.platform.beeps, 1);
    verifyIdle(window.form);
}

void TestSearchWindow::missingFolders()
{
    Window window;
    window.form.addFolder(QStringLiteral("/nonexistent-pairsift/a"));
    window.form.addFolder(QStringLiteral("/nonexistent-pairsift/b"));
    QVERIFY(window.search());
    QCOMPARE(filesTab(window.form), QStringLiteral("Files (0)"));
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (0)"));
    QVERIFY(!window.form.trashButton->isEnabled());
    QVERIFY2(finishedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QVERIFY(window.platform.messages.isEmpty());
    verifyIdle(window.form);
}

void TestSearchWindow::criteria_data()
{
    QTest::addColumn<int>("criterion");
    QTest::addColumn<qint64>("groups");
    QTest::addColumn<bool>("sha1");
    QTest::addColumn<QString>("totals");
    // Names: five pairs. Sizes: "same" in both folders, plus the two sizes of
    // "one"/"two" repeated (3 and 3 letters, so one.repeat(i+1) and
    // two.repeat(i+1) share their size). Content: only "same", whose extra
    // copy takes 4 bytes; Name and Size compare no contents and count no
    // extra copies.
    QTest::newRow("name") << 0 << qint64(5) << false << "5 groups";
    QTest::newRow("size") << 1 << qint64(5) << false << "5 groups";
    QTest::newRow("content") << 2 << qint64(1) << true << "1 group \u00B7 4 bytes in extra copies";
}

void TestSearchWindow::criteria()
{
    QFETCH(int, criterion);
    QFETCH(qint64, groups);
    QFETCH(bool, sha1);
    QFETCH(QString, totals);
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    window.form.addFolder(tree.path("two"));
    QRadioButton *buttons[] = {window.form.nameButton, window.form.sizeButton,
                               window.form.contentButton};
    buttons[criterion]->setChecked(true);
    StatusLog log;
    log.attach(window.form);
    bool disabledWhileRunning = false;
    connect(&window.form.session(), &SearchSession::runStarting, this, [&] {
        disabledWhileRunning = !window.form.nameButton->isEnabled() &&
                               window.form.searchButton->text() == QStringLiteral("STOP") &&
                               window.platform.busy;
    });

    QVERIFY(window.search());
    QVERIFY(disabledWhileRunning);
    QCOMPARE(log.texts.first(), QStringLiteral("Searching files..."));
    QCOMPARE(log.texts.at(1), QStringLiteral("Calculating duplicates..."));
    QCOMPARE(log.texts.last(), QStringLiteral("Generating list..."));
    QVERIFY2(finishedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QCOMPARE(filesTab(window.form), QStringLiteral("Files (10)"));
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (%1)").arg(groups));
    QCOMPARE(window.form.statusFigures->text(), totals);
    QVERIFY(window.form.trashButton->isEnabled());
    QCOMPARE(window.form.session().duplicates().groupCount(), groups);
    QCOMPARE(window.platform.cursorChanges, QList<bool>({true, false}));
    QCOMPARE(window.platform.beeps, 1);
    verifyIdle(window.form);
    verifyFilesList(window.form);
    verifyDuplicatesList(window.form, true);
    for (int row = 0; row < window.form.session().fileList().rowCount(); ++row)
        QCOMPARE(window.form.session().fileList().index(row, 3).data().toString().size(),
                 sha1 ? 40 : 0);
    // The criterion is kept for the next run; the tab in front never changes.
    QVERIFY(buttons[criterion]->isChecked());
    QCOMPARE(window.form.resultTabs->currentIndex(), 0);
}

void TestSearchWindow::stopDuringScan()
{
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    window.form.addFolder(tree.path("two"));
    QVERIFY(window.search());
    const qsizetype previousDuplicates = window.form.session().duplicates().count();
    QVERIFY(previousDuplicates > 0);
    QVERIFY(window.form.trashButton->isEnabled());

    // STOP as soon as the worker reports its first status: the walk meets the
    // flag before its first entry.
    onWorker(window.form, &SearchWorker::statusChanged, [&] { window.form.requestStop(); });
    QVERIFY(window.search());
    QVERIFY2(interruptedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QCOMPARE(filesTab(window.form),
             QStringLiteral("Files (%1)").arg(window.form.session().files().count()));
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates"));
    QCOMPARE(window.form.session().duplicateList().rowCount(), 0);
    // No groups were counted: the figures are the files found.
    QCOMPARE(window.form.statusFigures->text(),
             QStringLiteral("%1 files").arg(window.form.session().files().count()));
    // The previous grouping stays in the table, and the button keeps its state.
    QCOMPARE(window.form.session().duplicates().count(), previousDuplicates);
    QVERIFY(window.form.trashButton->isEnabled());
    QCOMPARE(window.platform.beeps, 2);
    verifyIdle(window.form);
    verifyFilesList(window.form);
}

void TestSearchWindow::stopDuringGrouping()
{
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    window.form.addFolder(tree.path("two"));
    // As the grouping starts: no group forms, and the list is built empty.
    onWorker(window.form, &SearchWorker::groupingStarted, [&] { window.form.requestStop(); });
    QVERIFY(window.search());
    QVERIFY2(interruptedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QCOMPARE(filesTab(window.form), QStringLiteral("Files (10)"));
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (0)"));
    QVERIFY(!window.form.trashButton->isEnabled());
    QCOMPARE(window.form.session().duplicates().count(), 0);
    verifyDuplicatesList(window.form, true);
    QCOMPARE(window.form.session().duplicateList().rowCount(), 0);
    verifyIdle(window.form);
}

void TestSearchWindow::stopWhileListIsBuilt()
{
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    window.form.addFolder(tree.path("two"));
    StatusLog log;
    log.attach(window.form);
    onWorker(window.form, &SearchWorker::fillDuplicateList, [&] { window.form.requestStop(); });
    QVERIFY(window.search());
    // The list is completed all the same; the run ends with the interruption
    // report instead of "Generating list..." or "Finished".
    QCOMPARE(log.texts.last(), QStringLiteral("Generating list..."));
    QVERIFY2(interruptedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (5)"));
    verifyDuplicatesList(window.form, true);
    QCOMPARE(window.form.session().duplicateList().rowCount(), 15);
}

void TestSearchWindow::stopTwiceThenRunAgain()
{
    Window window;
    TestTree tree;
    for (int i = 0; i < 400; ++i)
        tree.addFile("many/f" + QByteArray::number(i), QByteArray::number(i % 7));
    window.form.addFolder(tree.path("many"));
    window.form.contentButton->setChecked(true);

    QSignalSpy finished(&window.form, &MainWindow::searchFinished);
    window.form.startOrStopSearch();
    window.form.startOrStopSearch();
    window.form.startOrStopSearch();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QVERIFY2(interruptedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QCOMPARE(window.platform.beeps, 1);
    verifyIdle(window.form);

    // The next run clears the flag and runs in full.
    QVERIFY(window.search());
    QVERIFY2(finishedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QCOMPARE(filesTab(window.form), QStringLiteral("Files (400)"));
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (7)"));
    verifyFilesList(window.form);
    verifyDuplicatesList(window.form, true);
}

void TestSearchWindow::startDoubleClicked()
{
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    window.form.addFolder(tree.path("two"));
    QStyleHints *hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    // An interval far longer than the run, so the second click surely lands
    // inside it.
    hints->setMouseDoubleClickInterval(600000);

    // The second click of a double-click on START SEARCH leaves the run it
    // started going to its end.
    QSignalSpy finished(&window.form, &MainWindow::searchFinished);
    window.form.searchButton->click();
    QVERIFY(window.form.isSearching());
    window.form.searchButton->click();
    QVERIFY(window.form.searchButton->isEnabled());
    QVERIFY(finished.wait(60000));
    QVERIFY2(finishedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QCOMPARE(filesTab(window.form), QStringLiteral("Files (10)"));
    QCOMPARE(window.platform.beeps, 1);
}

void TestSearchWindow::stopDoubleClicked()
{
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    window.form.addFolder(tree.path("two"));
    QStyleHints *hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    hints->setMouseDoubleClickInterval(600000);

    // A run started long before (not by a click): the first click of the
    // double-click stops it.
    QSignalSpy finished(&window.form, &MainWindow::searchFinished);
    window.form.startOrStopSearch();
    QVERIFY(window.form.isSearching());
    window.form.searchButton->click();
    // The stop shows at once, before the run's end reaches the window: the
    // button greys and the status says so.
    QCOMPARE(window.form.searchButton->text(), QStringLiteral("STOP"));
    QVERIFY(!window.form.searchButton->isEnabled());
    QCOMPARE(window.form.statusText->text(), QStringLiteral("Stopping..."));
    QVERIFY(finished.wait(60000));
    QVERIFY2(interruptedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QVERIFY(window.form.searchButton->isEnabled());
    const QString filesCaption = filesTab(window.form);

    // The second click: the stopped run's results stay.
    window.form.searchButton->click();
    QVERIFY(!window.form.isSearching());
    QCOMPARE(filesTab(window.form), filesCaption);
    QVERIFY(interruptedText().match(window.form.statusText->text()).hasMatch());
    QCOMPARE(window.platform.beeps, 1);

    // Past the interval a click starts a run again.
    hints->setMouseDoubleClickInterval(0);
    window.form.searchButton->click();
    QVERIFY(window.form.isSearching());
    QVERIFY(finished.wait(60000));
    QVERIFY(finishedText().match(window.form.statusText->text()).hasMatch());
    QCOMPARE(filesTab(window.form), QStringLiteral("Files (10)"));
}

void TestSearchWindow::clickJustAfterTheEndIgnored()
{
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    QStyleHints *hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    hints->setMouseDoubleClickInterval(600000);

    QSignalSpy finished(&window.form, &MainWindow::searchFinished);
    window.form.searchButton->click();
    QVERIFY(window.form.isSearching());
    QVERIFY(finished.wait(60000));
    QVERIFY(finishedText().match(window.form.statusText->text()).hasMatch());

    // A click meant for STOP that lands just after the run ended by itself
    // leaves its results alone.
    window.form.searchButton->click();
    QVERIFY(!window.form.isSearching());
    QVERIFY(finishedText().match(window.form.statusText->text()).hasMatch());
    QCOMPARE(window.platform.beeps, 1);

    hints->setMouseDoubleClickInterval(0);
    window.form.searchButton->click();
    QVERIFY(window.form.isSearching());
    QVERIFY(finished.wait(60000));
}

void TestSearchWindow::stopWithEmptiedFolderList()
{
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    QSignalSpy finished(&window.form, &MainWindow::searchFinished);
    window.form.startOrStopSearch();
    QVERIFY(window.form.isSearching());

    // The list is emptied while the run goes on; STOP stops it and asks for
    // no folder.
    window.form.folderList().removeRowList({0});
    window.form.startOrStopSearch();
    QVERIFY(window.platform.folderDialogStarts.isEmpty());
    QVERIFY(window.form.session().stopRequested());
    QVERIFY(finished.wait(60000));
    QVERIFY2(interruptedText().match(window.form.statusText->text()).hasMatch(),
             qPrintable(window.form.statusText->text()));
    QVERIFY(window.platform.folderDialogStarts.isEmpty());
    verifyIdle(window.form);
}

void TestSearchWindow::sectionsUpTo99Groups_data()
{
    QTest::addColumn<int>("groups");
    QTest::addColumn<bool>("sections");
    QTest::newRow("99 groups") << 99 << true;
    QTest::newRow("100 groups") << 100 << false;
}

void TestSearchWindow::sectionsUpTo99Groups()
{
    QFETCH(int, groups);
    QFETCH(bool, sections);
    Window window;
    TestTree tree;
    for (int i = 0; i < groups; ++i) {
        tree.addFile("a/name" + QByteArray::number(i));
        tree.addFile("b/name" + QByteArray::number(i));
    }
    window.form.addFolder(tree.path("a"));
    window.form.addFolder(tree.path("b"));
    QVERIFY(window.search());
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (%1)").arg(groups));
    verifyDuplicatesList(window.form, sections);
    const DuplicateListModel &list = window.form.session().duplicateList();
    QCOMPARE(list.rowCount(), sections ? 3 * groups : 2 * groups);
    if (!sections) {
        QCOMPARE(list.index(0, 0).data().toString(), QStringLiteral("1"));
        QCOMPARE(list.index(list.rowCount() - 1, 0).data().toString(), QStringLiteral("100"));
    } else {
        // A section spans the whole row.
        QCOMPARE(window.form.duplicateView->columnSpan(0, 0), int(DuplicateListModel::ColumnCount));
    }
}

void TestSearchWindow::rowsAddedDuringRunAreReached()
{
    Window window;
    TestTree tree;
    tree.addFile("first/x.txt", "1");
    tree.addFile("second/x.txt", "1");
    window.form.addFolder(tree.path("first"));
    // While the worker is on its way, the person adds a folder: it is searched.
    const QString second = tree.path("second");
    connect(&window.form.session(), &SearchSession::runStarting, this,
            [&] { window.form.addFolder(second); });
    QVERIFY(window.search());
    QCOMPARE(filesTab(window.form), QStringLiteral("Files (2)"));
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (1)"));
}

void TestSearchWindow::tabLeavesTheLists_data()
{
    QTest::addColumn<int>("list");
    QTest::newRow("folders") << 0;
    QTest::newRow("files") << 1;
    QTest::newRow("duplicates") << 2;
}

void TestSearchWindow::tabLeavesTheLists()
{
    QFETCH(int, list);
    Window window;
    TestTree tree;
    makePairs(tree);
    window.form.addFolder(tree.path("one"));
    window.form.addFolder(tree.path("two"));
    QVERIFY(window.search());
    window.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.form));

    QTableView *const views[] = {window.form.folderView, window.form.filesView,
                                 window.form.duplicateView};
    QTableView *view = views[list];
    if (view == window.form.duplicateView)
        window.form.resultTabs->setCurrentWidget(window.form.duplicatesPage);
    // The current cell is a file's first column, with more cells after it.
    const int row = view == window.form.duplicateView ? 1 : 0;
    view->setFocus();
    view->setCurrentIndex(view->model()->index(row, 0));
    QVERIFY(view->hasFocus());

    QTest::keyClick(view, Qt::Key_Tab);
    QVERIFY(!view->hasFocus());
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(view->currentIndex(), view->model()->index(row, 0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QVERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Backtab);
    QVERIFY(!view->hasFocus());
}

void TestSearchWindow::closeDuringRun()
{
    TestTree tree;
    for (int i = 0; i < 300; ++i)
        tree.addFile("d" + QByteArray::number(i % 10) + "/f" + QByteArray::number(i),
                     QByteArray(4096, char('a' + i % 5)));
    FakePlatform platform;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto *form = new MainWindow(platform, localDeployment());
        form->initialize();
        form->addFolder(tree.root());
        form->contentButton->setChecked(true);
        form->show();
        QSignalSpy reported(&form->session(), &SearchEvents::statusChanged);
        form->startOrStopSearch();
        QVERIFY(form->isSearching());
        // The window goes as soon as the worker's first report has reached
        // it, with more of them on their way.
        if (attempt == 1)
            QVERIFY(reported.wait(10000));
        if (attempt == 2)
            QVERIFY(form->close());
        delete form;
    }
    // Whatever the worker had queued is dropped with the window. Deleting the
    // window waited for its worker to end, so all it queued is posted already.
    QCoreApplication::sendPostedEvents();
}

void TestSearchWindow::resultCommandsFromTheWindow()
{
    Window window;
    TestTree tree;
    tree.addFile("a/same name.txt", "x");
    tree.addFile("b/same name.txt", "x");
    window.form.addFolder(tree.path("a"));
    window.form.addFolder(tree.path("b"));
    QVERIFY(window.search());
    FakePlatform &platform = window.platform;

    // Nothing selected: Open and Explore of both lists do nothing.
    window.form.openFile();
    window.form.revealFile();
    window.form.openDuplicate();
    window.form.revealDuplicate();
    QVERIFY(platform.openedFiles.isEmpty());
    QVERIFY(platform.revealedFiles.isEmpty());

    // The menus and a double-click reach the selected row's file.
    const QByteArray fileA = tree.bytes("a/same name.txt");
    const QByteArray fileB = tree.bytes("b/same name.txt");
    window.form.filesView->selectRow(0);
    window.form.openFileAction->trigger();
    window.form.revealFileAction->trigger();
    Q_EMIT window.form.filesView->doubleClicked(window.form.session().fileList().index(0, 2));
    QCOMPARE(platform.openedFiles, QList<QByteArray>({fileA, fileA}));
    QCOMPARE(platform.revealedFiles, QList<QByteArray>({fileA}));
    // Row 0 of the Duplicates list is its group's section: nothing to open.
    window.form.duplicateView->selectRow(0);
    window.form.openDuplicateAction->trigger();
    QCOMPARE(platform.openedFiles.size(), 2);
    window.form.duplicateView->selectRow(2);
    window.form.openDuplicateAction->trigger();
    window.form.revealDuplicateAction->trigger();
    QCOMPARE(platform.openedFiles.last(), fileB);
    QCOMPARE(platform.revealedFiles.last(), fileB);

    // The button with nothing checked warns; after a move the tab caption and
    // the button stay as they were (the tables keep the moved file).
    window.form.trashButton->click();
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].text, QStringLiteral("No file selected!"));
    window.form.session().duplicateList().setChecked(2, true);
    platform.yesNoAnswers = {true};
    window.form.trashButton->click();
    QCOMPARE(platform.trashedFiles, QList<QByteArray>({fileB}));
    QCOMPARE(window.form.session().duplicateList().rowCount(), 2);
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (1)"));
    QVERIFY(window.form.trashButton->isEnabled());
}

void TestSearchWindow::moveShowsItsProgressAndRecountsTheFigures()
{
    // 30 pairs of files, and a group of two hard links of one file, which
    // holds no extra copy. f0 in b is gone by the time of the move.
    Window window;
    TestTree tree;
    qint64 extraBytes = 0;
    for (int k = 0; k < 30; ++k) {
        const QByteArray name = "f" + QByteArray::number(k);
        const QByteArray content = "content of file " + QByteArray::number(k);
        tree.addFile("a/" + name, content);
        tree.addFile("b/" + name, content);
        extraBytes += content.size();
    }
    tree.addFile("a/linked", "one file, two names");
    QVERIFY(::link(tree.bytes("a/linked").constData(), tree.bytes("b/linked").constData()) == 0);
    window.form.addFolder(tree.path("a"));
    window.form.addFolder(tree.path("b"));
    window.form.contentButton->setChecked(true);
    QVERIFY(window.search());
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (31)"));
    QCOMPARE(window.form.statusFigures->text(),
             QStringLiteral("30 groups \u00B7 %1 bytes in extra copies").arg(extraBytes));
    const QString finished = window.form.statusText->text();

    // Each move takes a while; the status text is sampled meanwhile.
    window.form.keepFirstAction->trigger();
    QCOMPARE(window.form.session().duplicateList().checkedCount(), 31);
    QVERIFY(::unlink(tree.bytes("b/f0").constData()) == 0);
    FakePlatform &platform = window.platform;
    platform.yesNoAnswers = {true};
    platform.trashHandler = [](const QByteArray &path) {
        QThread::msleep(15);
        return MoveFileToTrash(path);
    };
    QStringList shown;
    QTimer sampler;
    sampler.setInterval(5);
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (shown.isEmpty() || shown.last() != window.form.statusText->text())
            shown.append(window.form.statusText->text());
    });
    sampler.start();
    QElapsedTimer walking;
    walking.start();
    window.form.trashButton->click();
    const qint64 walked = walking.elapsed();
    sampler.stop();

    QCOMPARE(platform.questions.size(), 1);
    QCOMPARE(platform.questions[0].defaultAnswer, DefaultAnswer::Yes);
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].text, QStringLiteral("File not found: ") + tree.path("b/f0"));
    // Counts of the rows handled, rising, at most ten a second.
    static const QRegularExpression progress(QStringLiteral("^Moving to the trash: (\\d+) of 31$"));
    QList<int> counts;
    for (const QString &text : std::as_const(shown)) {
        const QRegularExpressionMatch match = progress.match(text);
        if (match.hasMatch())
            counts.append(match.captured(1).toInt());
    }
    QVERIFY2(counts.size() >= 2, qPrintable(shown.join(u'|')));
    QVERIFY(std::is_sorted(counts.begin(), counts.end()));
    QVERIFY2(counts.size() <= walked / 100 + 2, qPrintable(QString::number(walked)));
    const qint64 movedBytes =
        extraBytes - qint64(qstrlen("content of file 0")) + qint64(qstrlen("one file, two names"));
    QCOMPARE(window.form.statusText->text(),
             QStringLiteral("Moved 30 files to the trash (%1 bytes); 1 not moved").arg(movedBytes));
    // No group holds two files any more: the missing file's neither.
    QCOMPARE(window.form.statusFigures->text(),
             QStringLiteral("0 groups \u00B7 0 bytes in extra copies"));
    QCOMPARE(duplicatesTab(window.form), QStringLiteral("Duplicates (31)"));

    // A move of one file or none ends with its summary too.
    window.form.session().duplicateList().uncheckAll();
    // A file of b/f0's name comes back (not the file the search saw); a/f0
    // is gone instead.
    QVERIFY(::unlink(tree.bytes("a/f0").constData()) == 0);
    tree.addFile("b/f0", "content of file 0");
    DuplicateListModel &list = window.form.session().duplicateList();
    int row = 0;
    while (row < list.rowCount() && list.pathAt(row) != tree.bytes("b/f0"))
        ++row;
    QVERIFY(row < list.rowCount());
    list.setChecked(row, true);
    window.form.statusText->setText(finished);
    platform.yesNoAnswers = {true};
    window.form.trashButton->click();
    QCOMPARE(platform.messages.size(), 2);
    QCOMPARE(platform.messages[1].text,
             QStringLiteral("Not moved, it changed since the search: ") + tree.path("b/f0"));
    QCOMPARE(window.form.statusText->text(),
             QStringLiteral("Moved 0 files to the trash (0 bytes); 1 not moved"));
}

void TestSearchWindow::folderRoleChangedAfterTheSearchAppliesAtOnce()
{
    // Two copies, one in each listed folder; b's copy is checked when b is
    // made a reference folder from the folder list's menu, after the search.
    Window window;
    TestTree tree;
    tree.addFile("a/x", "same");
    tree.addFile("b/x", "same");
    window.form.addFolder(tree.path("a"));
    window.form.addFolder(tree.path("b"));
    window.form.contentButton->setChecked(true);
    QVERIFY(window.search());
    DuplicateListModel &list = window.form.session().duplicateList();
    const auto rowOf = [&list](const QByteArray &path) {
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.pathAt(row) == path)
                return row;
        }
        return -1;
    };
    const int rowA = rowOf(tree.bytes("a/x"));
    const int rowB = rowOf(tree.bytes("b/x"));
    QVERIFY(rowA >= 0 && rowB >= 0);
    const QModelIndex boxB = list.index(rowB, DuplicateListModel::IdColumn);
    list.setChecked(rowB, true);

    window.form.folderView->selectionModel()->select(window.form.folderList().index(1, 0),
                                                     QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    // The folder list's menu opens on the row: "Use as Reference".
    Q_EMIT window.form.folderMenu->aboutToShow();
    window.form.folderRoleAction->trigger();
    QCOMPARE(window.form.folderList().row(1).role, FolderRole::Reference);
    // Drawn as kept, unchecked, and its box cannot be ticked.
    QVERIFY(boxB.data(DuplicateListModel::ReferenceRole).toBool());
    QCOMPARE(boxB.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    QVERIFY(!(list.flags(boxB) & Qt::ItemIsEnabled));
    QVERIFY(!list.setData(boxB, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(list.checkedCount(), 0);
    // Nothing is moved: no question is asked.
    FakePlatform &platform = window.platform;
    platform.yesNoAnswers = {true};
    window.form.trashButton->click();
    QVERIFY(platform.questions.isEmpty());
    QVERIFY(platform.trashedFiles.isEmpty());
    // The keep rules keep the reference file.
    window.form.keepFirstAction->trigger();
    QVERIFY(list.isChecked(rowA));
    QVERIFY(!list.isChecked(rowB));

    // A search folder again: an ordinary row, unchecked until ticked.
    Q_EMIT window.form.folderMenu->aboutToShow();
    window.form.folderRoleAction->trigger();
    QCOMPARE(window.form.folderList().row(1).role, FolderRole::Search);
    QVERIFY(!boxB.data(DuplicateListModel::ReferenceRole).toBool());
    QVERIFY(!list.isChecked(rowB));
    QVERIFY(list.flags(boxB) & Qt::ItemIsEnabled);
    QVERIFY(list.setData(boxB, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(list.checkedCount(), 2);
}

void TestSearchWindow::exportDuringSearch()
{
    // The File menu's export works while a run goes on; what the snapshot
    // holds at such a moment is the export tests' affair.
    Window window;
    TestTree tree;
    for (int i = 0; i < 200; ++i)
        tree.addFile("f" + QByteArray::number(i), QByteArray::number(i % 5));
    window.form.addFolder(tree.root());
    window.form.contentButton->setChecked(true);
    TestTree out;
    window.platform.csvFileAnswers = {out.path("during.csv")};
    QSignalSpy finished(&window.form, &MainWindow::searchFinished);
    QSignalSpy exported(&window.form.csvExport(), &CsvExportCommand::finished);
    window.form.startOrStopSearch();
    QVERIFY(window.form.isSearching());
    window.form.exportFileListAction->trigger();
    QVERIFY(exported.wait(20000) || !exported.isEmpty());
    QVERIFY(exported.first().first().value<CsvWriteResult>().ok());
    QVERIFY(QFile::exists(out.path("during.csv")));
    QVERIFY(finished.wait(60000) || !finished.isEmpty());
}

namespace {

// What the window shows of its results, to compare two windows.
struct Shown
{
    QList<FolderRow> folders;
    bool content = false;
    QString filesTab;
    QString duplicatesTab;
    QString figures;
    int files = 0;
    // Each row of the Duplicates list: its group, path, check and role.
    QStringList rows;

    friend bool operator==(const Shown &, const Shown &) = default;
};

Shown shownBy(MainWindow &form)
{
    Shown shown;
    shown.folders = form.folderList().rows();
    shown.content = form.contentButton->isChecked();
    shown.filesTab = form.resultTabs->tabText(0);
    shown.duplicatesTab = form.resultTabs->tabText(1);
    shown.figures = form.statusFigures->text();
    shown.files = form.session().fileList().rowCount();
    DuplicateListModel &list = form.session().duplicateList();
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isSection(row)) {
            shown.rows.append(QStringLiteral("section"));
            continue;
        }
        shown.rows.append(QStringLiteral("%1 %2 %3 %4")
                              .arg(list.index(row, DuplicateListModel::IdColumn).data().toString(),
                                   QString::fromUtf8(list.pathAt(row)))
                              .arg(list.isChecked(row))
                              .arg(list.isReference(row)));
    }
    return shown;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a command of the window on a results file and waits for its end.
bool resultsCommand(Window &window, QAction *action, const QString &path)
{
    QSignalSpy finished(&window.form.resultsFile(), &ResultsFileCommand::finished);
    window.platform.fileAnswers = {path};
    action->trigger();
    return !finished.isEmpty() || finished.wait(30000);
}

} // namespace

void TestSearchWindow::resultsSavedAndOpenedAgain()
{
    // A search with a reference folder and a folder made a reference folder
    // after it, some rows checked, saved; opened in another window, and
    // again after pairsift-cli has read it and written it anew: the same
    // folder list, criterion, captions, figures, groups, checks and roles.
    TestTree tree;
    tree.addFile("a/x", "same x");
    tree.addFile("b/x", "same x");
    tree.addFile("a/sub/y", "same y");
    tree.addFile("ref/y", "same y");
    tree.addFile("a/z", "same z");
    tree.addFile("b/z", "same z");
    tree.addFile("c/z", "same z");
    tree.addFile("a/alone", "alone");
    TestTree out;
    Window first;
    first.form.addFolder(tree.path("a"));
    first.form.addFolder(tree.path("b"));
    first.form.addFolder(tree.path("ref"));
    first.form.addFolder(tree.path("c"));
    first.form.folderList().setRole({2}, FolderRole::Reference);
    first.form.contentButton->setChecked(true);
    // Nothing to save yet.
    QVERIFY(!first.form.saveResultsAction->isEnabled());
    QVERIFY(first.search());
    first.form.folderList().setRole({3}, FolderRole::Reference);
    DuplicateListModel &list = first.form.session().duplicateList();
    for (int row = 0; row < list.rowCount(); ++row) {
        if (!list.isSection(row) && list.pathAt(row).contains("/b/"))
            list.setChecked(row, true);
    }
    QCOMPARE(list.checkedCount(), 2);
    const Shown searched = shownBy(first.form);

    const QString saved = out.path("results");
    QVERIFY(resultsCommand(first, first.form.saveResultsAction, saved));
    QCOMPARE(first.platform.fileDialogs.size(), 1);
    QCOMPARE(first.platform.fileDialogs[0].purpose, FileDialogPurpose::Save);
    QCOMPARE(first.platform.fileDialogs[0].nameFilter, QStringLiteral("Pairsift results (*.json)"));
    QCOMPARE(first.platform.fileDialogs[0].defaultSuffix, QStringLiteral("json"));
    QVERIFY(first.platform.messages.isEmpty());
    QCOMPARE(first.form.statusText->text(),
             QStringLiteral("Saved the results to \"%1\"").arg(saved));

    Window second;
    second.form.addFolder(tree.path("elsewhere"));
    QVERIFY(resultsCommand(second, second.form.openResultsAction, saved));
    QCOMPARE(second.platform.fileDialogs[0].purpose, FileDialogPurpose::Open);
    QVERIFY(second.platform.messages.isEmpty());
    QCOMPARE(shownBy(second.form), searched);
    QVERIFY(second.form.statusText->text().startsWith(
        QStringLiteral("Opened the results of the search of ")));
    QVERIFY(second.form.trashButton->isEnabled());
    QVERIFY(second.form.saveResultsAction->isEnabled());
    // A role changed now applies to the opened results as to a search's.
    second.form.folderList().setRole({3}, FolderRole::Search);
    QVERIFY(!shownBy(second.form).rows.filter(tree.path("c/z") + QStringLiteral(" 0 0")).isEmpty());
    second.form.folderList().setRole({3}, FolderRole::Reference);

    // pairsift-cli takes the groups from the window's file and writes its
    // own; the window opens that to the same state.
    const QString rewritten = out.path("rewritten.json");
    QProcess cli;
    cli.start(QStringLiteral(PAIRSIFT_CLI),
              {QStringLiteral("--from"), saved, QStringLiteral("--json"), rewritten});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    Window third;
    QVERIFY(resultsCommand(third, third.form.openResultsAction, rewritten));
    QCOMPARE(shownBy(third.form), searched);

    // A damaged file: one message that says so, and the window as it was.
    out.addFile("damaged.json", readFile(saved).left(300));
    QVERIFY(resultsCommand(third, third.form.openResultsAction, out.path("damaged.json")));
    QCOMPARE(third.platform.messages.size(), 1);
    QCOMPARE(third.platform.messages[0].icon, MessageIcon::Error);
    QVERIFY(third.platform.messages[0].text.contains(QStringLiteral("it is cut off at byte 300")));
    QCOMPARE(shownBy(third.form), searched);

    // Neither command while a search runs.
    QSignalSpy ended(&third.form, &MainWindow::searchFinished);
    third.form.startOrStopSearch();
    QVERIFY(third.form.isSearching());
    QVERIFY(!third.form.openResultsAction->isEnabled());
    QVERIFY(!third.form.saveResultsAction->isEnabled());
    QVERIFY(ended.wait(60000) || !ended.isEmpty());
    QVERIFY(third.form.openResultsAction->isEnabled());
}

PAIRSIFT_WIDGET_TEST_MAIN(TestSearchWindow)
#include "tst_searchwindow.moc"
