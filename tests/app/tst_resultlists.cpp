// The main window's result lists under the person's hands: the Duplicates
// list's check helpers in its context menu and the lists' keys, on a list in
// sections and on a flat one.
#include "app/duplicaterowdelegate.h"
#include "app/mainwindow.h"
#include "fakeplatform.h"
#include "i18n/language.h"
#include "localdeployment.h"
#include "testtree.h"
#include "widgettest.h"

#include <QAbstractItemModelTester>
#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolTip>
#include <QtTest>

using namespace pairsift;
using pairsift::test::FakePlatform;
using pairsift::test::localDeployment;
using pairsift::test::TestTree;

namespace {

const QStringList Folders = {QStringLiteral("/ref"), QStringLiteral("/backup"),
                             QStringLiteral("/other")};

// A window whose Duplicates list holds `groups` groups of three rows, one in
// each of Folders, in that order.
struct ListWindow
{
    FakePlatform platform;
    MainWindow form{platform, localDeployment()};
    QAbstractItemModelTester tester{&form.session().duplicateList(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest};

    explicit ListWindow(int groups)
    {
        FileTable &files = form.session().files();
        for (int group = 1; group <= groups; ++group) {
            const QByteArray name = "f" + QByteArray::number(group);
            for (const QString &folder : Folders)
                files.append(folder, name, group);
        }
        DuplicateTable &duplicates = form.session().duplicates();
        duplicates.start(files.snapshot());
        for (qsizetype group = 1; group <= groups; ++group) {
            const qsizetype rows[] = {3 * group - 3, 3 * group - 2, 3 * group - 1};
            duplicates.appendGroup(rows, group);
        }
        form.fillDuplicateList();
    }

    DuplicateListModel &list() { return form.session().duplicateList(); }
    QString folderOf(int row) { return list().index(row, 1).data().toString(); }
    // The file rows, in list order.
    QList<int> fileRows()
    {
        QList<int> rows;
        for (int row = 0; row < list().rowCount(); ++row) {
            if (!list().isSection(row))
                rows.append(row);
        }
        return rows;
    }
    QList<int> checkedRows()
    {
        QList<int> rows;
        for (int row : fileRows()) {
            if (list().isChecked(row))
                rows.append(row);
        }
        return rows;
    }
    QList<int> rowsIn(const QString &folder)
    {
        QList<int> rows;
        for (int row : fileRows()) {
            if (folderOf(row) == folder)
                rows.append(row);
        }
        return rows;
    }
};

// The contrast of two colours as WCAG 2 measures it, from 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of the image has with `background`: that
// of the text drawn on it.
double textContrast(const QImage &image, const QColor &background)
{
    double strongest = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, contrast(image.pixelColor(x, y), background));
    }
    return strongest;
}

} // namespace

class TestResultLists : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { ResetLanguage(); }
    void checkHelpers_data();
    void checkHelpers();
    void translatedMenu();
    void keys_data();
    void keys();
    void tipsOfKeptAndReplacedFiles();
    void keptRowsStayReadable();
};

void TestResultLists::checkHelpers_data()
{
    QTest::addColumn<int>("groups");
    QTest::newRow("sections") << 3;
    QTest::newRow("flat") << 120;
}

void TestResultLists::checkHelpers()
{
    QFETCH(int, groups);
    ListWindow window(groups);
    DuplicateListModel &list = window.list();
    QCOMPARE(list.hasSections(), groups <= 99);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);

    // The first row of each group (the folder listed first) stays unchecked.
    window.form.keepFirstAction->trigger();
    QList<int> expected = window.fileRows();
    for (int row : window.rowsIn(QStringLiteral("/ref")))
        expected.removeOne(row);
    QCOMPARE(window.checkedRows(), expected);
    QCOMPARE(list.checkedCount(), 2 * groups);
    QCOMPARE(changed.size(), 1);

    window.form.uncheckAllAction->trigger();
    QVERIFY(window.checkedRows().isEmpty());
    QCOMPARE(list.checkedCount(), 0);
    QCOMPARE(changed.size(), 2);

    // Every row of the selected row's folder, the others as they were.
    const int other = window.rowsIn(QStringLiteral("/other")).constFirst();
    list.setChecked(other, true);
    window.form.duplicateView->selectRow(window.rowsIn(QStringLiteral("/backup")).constLast());
    changed.clear();
    window.form.checkAllInFolderAction->trigger();
    QCOMPARE(window.checkedRows().size(), groups + 1);
    QVERIFY(list.isChecked(other));
    for (int row : window.rowsIn(QStringLiteral("/backup")))
        QVERIFY(list.isChecked(row));
    QCOMPARE(changed.size(), 1);
    const QModelIndex first = changed[0][0].value<QModelIndex>();
    const QModelIndex last = changed[0][1].value<QModelIndex>();
    QCOMPARE(first.row(), window.rowsIn(QStringLiteral("/backup")).constFirst());
    QCOMPARE(last.row(), window.rowsIn(QStringLiteral("/backup")).constLast());

    // With no row selected it has no folder to go by.
    window.form.uncheckAllAction->trigger();
    window.form.duplicateView->clearSelection();
    window.form.checkAllInFolderAction->trigger();
    QCOMPARE(list.checkedCount(), 0);
}

void TestResultLists::translatedMenu()
{
    TestTree languages;
    languages.addFile("LanguageCodes.csv", "1031,Deutsch.lang.txt\n");
    languages.addFile("Deutsch.lang.txt",
                      "{Check All but One of Each Group}Alle au\xc3\x9f"
                      "er einer markieren\n{Newest}Neueste\n{Uncheck All}Alle abw\xc3\xa4hlen\n");
    ListWindow window(3);
    LoadLanguage(languages.root(), 1031);
    // The language comes after the window is built: the menu takes its texts
    // when it opens.
    Q_EMIT window.form.duplicatesMenu->aboutToShow();
    QCOMPARE(window.form.checkAllButOneMenu->title(),
             QStringLiteral(u"Alle außer einer markieren"));
    QCOMPARE(window.form.keepNewestAction->text(), QStringLiteral("Neueste"));
    QCOMPARE(window.form.keepOldestAction->text(), QStringLiteral("Oldest"));
    QCOMPARE(window.form.checkAllInFolderAction->text(),
             QStringLiteral("Check All in This Folder"));
    QCOMPARE(window.form.uncheckAllAction->text(), QStringLiteral(u"Alle abwählen"));
    ResetLanguage();
}

void TestResultLists::keys_data()
{
    checkHelpers_data();
}

void TestResultLists::keys()
{
    QFETCH(int, groups);
    ListWindow window(groups);
    DuplicateListModel &list = window.list();
    QTableView *view = window.form.duplicateView;
    window.form.resultTabs->setCurrentIndex(1);
    window.form.show();
    window.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.form));
    view->setFocus();
    const QList<int> rows = window.fileRows();

    // Space ticks the current row's box from any column, and clears it again.
    view->setCurrentIndex(list.index(rows[1], DuplicateListModel::NameColumn));
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(list.isChecked(rows[1]));
    QCOMPARE(list.checkedCount(), 1);
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(!list.isChecked(rows[1]));

    // Home and End: the first and last file rows, in the same column.
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->currentIndex().row(), rows.constLast());
    QCOMPARE(view->currentIndex().column(), int(DuplicateListModel::NameColumn));
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->currentIndex().row(), rows.constFirst());
    QCOMPARE(view->currentIndex().column(), int(DuplicateListModel::NameColumn));
    QCOMPARE(view->selectionModel()->selectedRows().constFirst().row(), rows.constFirst());

    // The arrows go from the last row of a group to the first of the next,
    // over the band between them, and stop at the first row.
    view->setCurrentIndex(list.index(rows[2], DuplicateListModel::NameColumn));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), rows[3]);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->currentIndex().row(), rows[2]);
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->currentIndex().row(), rows[0]);

    // Delete is the button: nothing while it is disabled, else its question.
    list.setChecked(rows[1], true);
    QVERIFY(!window.form.trashButton->isEnabled());
    QTest::keyClick(view, Qt::Key_Delete);
    QVERIFY(window.platform.questions.isEmpty());
    window.form.trashButton->setEnabled(true);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(window.platform.questions.size(), 1);
    QVERIFY(window.platform.trashedFiles.isEmpty());

    // The Files list: Home and End are rows there too.
    window.form.resultTabs->setCurrentIndex(0);
    window.form.session().fileList().refresh();
    QTableView *files = window.form.filesView;
    files->setFocus();
    files->setCurrentIndex(window.form.session().fileList().index(1, 1));
    QTest::keyClick(files, Qt::Key_End);
    QCOMPARE(files->currentIndex().row(), 3 * groups - 1);
    QCOMPARE(files->currentIndex().column(), 1);
    QTest::keyClick(files, Qt::Key_Home);
    QCOMPARE(files->currentIndex().row(), 0);
}

void TestResultLists::tipsOfKeptAndReplacedFiles()
{
    // A reference file's tip says why its box cannot be ticked; the Name of a
    // file shared with its copy, or linked to it, says so.
    FakePlatform platform;
    MainWindow form{platform, localDeployment()};
    FileTable &files = form.session().files();
    files.append(QStringLiteral("/ref"), "f", 1, nullptr, FolderRole::Reference);
    files.append(QStringLiteral("/backup"), "f", 1);
    files.append(QStringLiteral("/other"), "f", 1);
    DuplicateTable &duplicates = form.session().duplicates();
    duplicates.start(files.snapshot());
    const qsizetype rows[] = {0, 1, 2};
    duplicates.appendGroup(rows, 1);
    form.fillDuplicateList();
    DuplicateListModel &list = form.session().duplicateList();
    const int shared[] = {2};
    list.markFileRows(shared, RowMark::Shared);
    const int linked[] = {3};
    list.markFileRows(linked, RowMark::Linked);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resultTabs->setCurrentIndex(1);
    QTableView *view = form.duplicateView;
    auto tipAt = [&](int row, int column) {
        QToolTip::hideText();
        QCoreApplication::processEvents();
        const QPoint at = view->visualRect(list.index(row, column)).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &help);
        return QToolTip::text();
    };
    QCOMPARE(tipAt(1, DuplicateListModel::NameColumn),
             QStringLiteral("<qt>In a reference folder: always kept, never checked or moved<br>f"));
    QCOMPARE(tipAt(2, DuplicateListModel::NameColumn), QStringLiteral("<qt>f (shared)"));
    QCOMPARE(tipAt(3, DuplicateListModel::NameColumn), QStringLiteral("<qt>f (linked)"));
    QCOMPARE(tipAt(3, DuplicateListModel::DirectoryColumn), QStringLiteral("/other"));
    QToolTip::hideText();
}

void TestResultLists::keptRowsStayReadable()
{
    // Unselected, a kept file's green reads well on the list's background,
    // light or dark.
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
    dark.setColor(QPalette::Text, QColor(0xef, 0xf0, 0xf1));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc));
    for (const QPalette &palette : {QApplication::palette(), dark}) {
        const QPalette kept = DuplicateRowDelegate::referenceRowPalette(palette);
        QVERIFY2(contrast(kept.color(QPalette::Text), kept.color(QPalette::Base)) >= 4.5,
                 qPrintable(kept.color(QPalette::Text).name()));
    }

    // Selected, it reads as well as any selected row: the row of /ref and
    // the one of /backup, drawn in turn.
    FakePlatform platform;
    MainWindow form{platform, localDeployment()};
    FileTable &files = form.session().files();
    files.append(QStringLiteral("/ref"), "kept-file-name", 1, nullptr, FolderRole::Reference);
    files.append(QStringLiteral("/backup"), "kept-file-name", 1);
    DuplicateTable &duplicates = form.session().duplicates();
    duplicates.start(files.snapshot());
    const qsizetype rows[] = {0, 1};
    duplicates.appendGroup(rows, 1);
    form.fillDuplicateList();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resultTabs->setCurrentIndex(1);
    QTableView *view = form.duplicateView;
    QTRY_VERIFY(view->isVisible());
    const QColor highlight = view->palette().color(QPalette::Highlight);
    auto selectedNameContrast = [&](int row) {
        view->selectRow(row);
        const QModelIndex name = form.session().duplicateList().index(row, 2);
        const QImage cell = view->viewport()->grab(view->visualRect(name)).toImage();
        return textContrast(cell, highlight);
    };
    const double kept = selectedNameContrast(1);
    const double ordinary = selectedNameContrast(2);
    QVERIFY2(kept >= 0.9 * ordinary, qPrintable(QStringLiteral("%1 < %2").arg(kept).arg(ordinary)));
}

PAIRSIFT_WIDGET_TEST_MAIN(TestResultLists)
#include "tst_resultlists.moc"
