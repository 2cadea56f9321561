// The main window's start state and its folder list, through the fake desktop.
#include "app/appform.h"
#include "app/formedit.h"
#include "core/filename.h"
#include "fakeplatform.h"
#include "localdeployment.h"
#include "testtree.h"
#include "widgettest.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace pairsift;
using pairsift::test::FakePlatform;
using pairsift::test::localDeployment;
using pairsift::test::TestTree;

namespace {

// Builds the expected value for folderList().rows(). Order and repeats are kept, so {"/data",
// "/data"} gives two rows. The default "*.*" is the mask a folder gets when it is added and not
// edited.
QList<FolderRow> rowsOf(const QStringList &folders, const QString &mask = QStringLiteral("*.*"))
{
    QList<FolderRow> rows;
    for (const QString &folder : folders)
        rows.append({folder, mask});
    return rows;
}

// Replaces the selection through the view's selection model, so the window need not be shown. Rows
// are selected in the order given, which lets a test pass {2, 1} and see whether that order
// matters.
void selectRows(TAppForm &form, std::initializer_list<int> rows)
{
    QItemSelectionModel *selection = form.ListView1->selectionModel();
    // Select only adds to what is already selected. Without this, a second call with {1} after {0}
    // would leave both rows selected.
    selection->clearSelection();
    for (int row : rows)
        selection->select(form.folderList().index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Flattens a menu so that one list comparison covers texts, order and the place of separators,
// which appear as "-". Mnemonic marks stay in the text, as in "&About...".
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

// Each slot builds its own FakePlatform and form, so no state passes between tests. The platform
// is declared first because the form uses it, and locals are destroyed in reverse order. Tests act
// through the handlers or menu actions, then read the folder list and what the fake recorded.
// Several never call FormCreate(): the menus, the folder list and its commands work straight after
// construction.
class TestAppForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startState();
    void menusAndShortcuts();
    void pickerAddsFoldersInOrder();
    void pickerCancelledAddsNothing();
    void sameFolderTwice();
    void dropAddsOnlyExistingFolders();
    void removeSelectedRows();
    void editFirstSelectedRow();
    void editSavesIntoRowSelectedAtSave();
    void editSavesEmptyMaskAndNothingWithoutSelection();
    void severalEditWindows();
    void onlineHelpAddress();
    void helpMenuOpensModalWindows();
};

void TestAppForm::startState()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.FormCreate();
    QCOMPARE(form.windowTitle(), QStringLiteral("QUORBEL - Pairsift"));
    QCOMPARE(form.size(), QSize(574, 548));
    QVERIFY(form.acceptDrops());
    QVERIFY(form.CheckBox1->isChecked());
    QCOMPARE(form.CheckBox1->text(), QStringLiteral("Name"));
    QCOMPARE(form.CheckBox2->text(), QStringLiteral("Size"));
    QCOMPARE(form.CheckBox3->text(), QStringLiteral("Content (SHA-1)"));
    QCOMPARE(form.GroupBox1->title(), QStringLiteral("Match by"));
    QCOMPARE(form.GroupBox2->title(), QStringLiteral("Folders"));
    QCOMPARE(form.ButtonSearch->text(), QStringLiteral("START SEARCH"));
    QCOMPARE(form.ButtonDelete->text(), QStringLiteral("Move Checked Files to Recycle Bin"));
    QVERIFY(!form.ButtonDelete->isEnabled());
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("Files"));
    QCOMPARE(form.PageControl1->tabText(1), QStringLiteral("Duplicates"));
    QCOMPARE(form.StatusText->text(), QString());
    QCOMPARE(form.folderList().rowCount(), 0);
    QCOMPARE(form.folderList().headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Folder Name"));
    QCOMPARE(form.folderList().headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("File Mask"));
    QCOMPARE(form.ListView1->columnWidth(0), 300);
    QCOMPARE(form.ListView1->columnWidth(1), 108);
    QVERIFY(form.ListView1->showGrid());
    QCOMPARE(form.ListView1->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Masks cannot be edited in the table itself; they change through the TFormEdit window, which
    // the edit tests below cover.
    QCOMPARE(form.ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form.ButtonAdd->text(), QStringLiteral("Add..."));
    QCOMPARE(form.ButtonRemove->text(), QStringLiteral("Remove"));
    QCOMPARE(form.ButtonEdit->text(), QStringLiteral("Edit File Mask..."));
    QVERIFY(!form.ButtonAdd->icon().isNull());
    QVERIFY(!form.ButtonSearch->icon().isNull());
    QCOMPARE(form.TimerChecker->interval(), 1000);
}

void TestAppForm::menusAndShortcuts()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    const QList<QAction *> menus = form.menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Help"));
    QCOMPARE(menuTexts(menus[0]->menu()),
             QStringList({QStringLiteral("Add Folders..."), QStringLiteral("-"),
                          QStringLiteral("Export File List..."),
                          QStringLiteral("Export Duplicate List..."), QStringLiteral("-"),
                          QStringLiteral("Exit")}));
    QCOMPARE(menuTexts(menus[1]->menu()),
             QStringList({QStringLiteral("Online Help"), QStringLiteral("-"),
                          QStringLiteral("Send &Feedback..."), QStringLiteral("&About...")}));
    QCOMPARE(form.OnlineHelp1->shortcut(), QKeySequence(Qt::Key_F1));
    // The loop reports the action's text on failure, since the line number alone would not tell
    // which of them lacks an icon.
    for (QAction *action : {form.AddFolders1, form.ExportFileList1, form.ExportDuplicateList1,
                            form.Exit1, form.OnlineHelp1, form.SendFeedback1, form.About1})
        QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));

    QCOMPARE(menuTexts(form.PopupMenu1),
             QStringList({QStringLiteral("Open"), QStringLiteral("Explore")}));
    QCOMPARE(
        menuTexts(form.PopupMenu2),
        QStringList({QStringLiteral("Open"), QStringLiteral("Explore"), QStringLiteral("-"),
                     QStringLiteral("Check All but the First of Each Group"),
                     QStringLiteral("Check All in This Folder"), QStringLiteral("Uncheck All")}));
    // The two result menus hold separate Open actions, so each must name its own as the default.
    QCOMPARE(form.PopupMenu1->defaultAction(), form.Open1);
    QCOMPARE(form.PopupMenu2->defaultAction(), form.Open2);
    QCOMPARE(menuTexts(form.PopupMenu3),
             QStringList({QStringLiteral("Add..."), QStringLiteral("Remove"),
                          QStringLiteral("Edit File Mask...")}));
}

void TestAppForm::pickerAddsFoldersInOrder()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    // One inner list answers one picker. The first is out of alphabetical order, so a folder list
    // that sorted its rows would fail the comparison below.
    platform.folderAnswers = {
        {QStringLiteral("/data/c"), QStringLiteral("/data/a"), QStringLiteral("/data/b")},
        {QStringLiteral("/other")}};
    form.ButtonAddClick();
    // One picker was opened, with an empty start folder because nothing had been chosen before.
    QCOMPARE(platform.folderDialogStarts, QStringList({QString()}));
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/data/c"), QStringLiteral("/data/a"),
                                               QStringLiteral("/data/b")}));
    QCOMPARE(form.lastFolder(), QStringLiteral("/data/c"));

    // The next picker opens at the first folder chosen last time; the menu item
    // and the context menu run the same command.
    form.AddFolders1->trigger();
    QCOMPARE(platform.folderDialogStarts.last(), QStringLiteral("/data/c"));
    // Three rows from the first answer plus one from the second: a later pick appends and does not
    // replace.
    QCOMPARE(form.folderList().rowCount(), 4);
    // Both scripted answers are used up by now, so only the start folder of this third picker is
    // checked. It is "/other", the first folder of the second answer.
    form.Add1->trigger();
    QCOMPARE(platform.folderDialogStarts.size(), 3);
    QCOMPARE(platform.folderDialogStarts.last(), QStringLiteral("/other"));
}

// With no scripted answer the fake picker returns no folders. The count of one start proves that
// the picker was really asked, so the empty list is not due to a command that did nothing.
void TestAppForm::pickerCancelledAddsNothing()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.ButtonAddClick();
    QCOMPARE(platform.folderDialogStarts.size(), 1);
    QCOMPARE(form.folderList().rowCount(), 0);
    QCOMPARE(form.lastFolder(), QString());
}

// The list does not merge duplicates: choosing the same folder twice gives two equal rows.
void TestAppForm::sameFolderTwice()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    platform.folderAnswers = {{QStringLiteral("/data")}, {QStringLiteral("/data")}};
    form.ButtonAddClick();
    form.ButtonAddClick();
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/data"), QStringLiteral("/data")}));
}

void TestAppForm::dropAddsOnlyExistingFolders()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.FormCreate();
    TestTree tree;
    const QString first = tree.addFolder("first folder");
    const QString file = tree.addFile("note.txt", "x");
    // A lone byte 0xE9 is not valid UTF-8, and "#" and "%" have a meaning of their own in URLs, so
    // this name tests both the decoding of the URL and the conversion of the path.
    const QString odd = tree.addFolder("caf\xe9 #%");
    tree.addSymlink("link to first", tree.bytes("first folder"));

    // The odd folder's URL is built from percent-encoded bytes, its name becoming caf%E9%20%23%25,
    // because fromLocalFile() starts from a QString and would not show that raw bytes in a URL
    // survive. The slash is excluded from encoding to keep the path separators.
    const QList<QUrl> dropped = {
        QUrl::fromLocalFile(first),
        QUrl::fromLocalFile(file),
        QUrl::fromEncoded("file://" + tree.bytes("caf\xe9 #%").toPercentEncoding("/")),
        QUrl::fromLocalFile(tree.path("missing")),
        QUrl(QStringLiteral("https://example.test/x")),
        QUrl::fromLocalFile(tree.path("link to first"))};
    form.WMDropFiles(dropped);

    // Three of the six URLs remain, in drop order. The regular file, the missing path and the
    // https address are skipped, and the link is listed under its own path, not its target's.
    QCOMPARE(form.folderList().rows(), rowsOf({first, odd, tree.path("link to first")}));
    // The folder whose name is not valid UTF-8 keeps its exact bytes.
    QCOMPARE(FileName::toBytes(form.folderList().row(1).folder), tree.bytes("caf\xe9 #%"));
    // Skipped entries are passed over silently, with no message to the user.
    QVERIFY(platform.messages.isEmpty());
}

void TestAppForm::removeSelectedRows()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    for (const char *folder : {"/a", "/b", "/c", "/d", "/e"})
        form.AddMyFolder(QString::fromLatin1(folder));

    // Clearing first makes sure that nothing is selected, so the count of 5 shows that Remove then
    // leaves the list alone.
    form.ListView1->selectionModel()->clearSelection();
    form.ButtonRemoveClick();
    QCOMPARE(form.folderList().rowCount(), 5);

    // Rows with gaps between them catch index shifts. Removing row 0 first would move "/d" to
    // index 2, and a plain ascending loop would then delete it instead of "/c".
    selectRows(form, {0, 2, 4});
    form.ButtonRemoveClick();
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/b"), QStringLiteral("/d")}));

    selectRows(form, {1});
    form.Remove1->trigger();
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/b")}));
    // Removal from the list asks for no confirmation.
    QVERIFY(platform.questions.isEmpty());
}

void TestAppForm::editFirstSelectedRow()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.AddMyFolder(QStringLiteral("/a"));
    form.AddMyFolder(QStringLiteral("/b"));
    form.AddMyFolder(QStringLiteral("/c"));

    form.ListView1->selectionModel()->clearSelection();
    form.ButtonEditClick();
    QVERIFY(form.findChildren<TFormEdit *>().isEmpty());

    // Row 2 is selected before row 1, yet the editor must open on "/b": the topmost selected row
    // counts, not the one selected first.
    selectRows(form, {2, 1});
    form.ButtonEditClick();
    const QList<TFormEdit *> editors = form.findChildren<TFormEdit *>();
    QCOMPARE(editors.size(), 1);
    TFormEdit *editor = editors.constFirst();
    QVERIFY(editor->isVisible());
    // A modeless editor lets the selection change while it is open, which the next test relies on.
    QVERIFY(!editor->isModal());
    QCOMPARE(editor->windowTitle(), QStringLiteral("Edit"));
    QCOMPARE(editor->size(), QSize(406, 101));
    QCOMPARE(editor->Edit1->text(), QStringLiteral("/b"));
    QCOMPARE(editor->Edit2->text(), QStringLiteral("*.*"));
    QCOMPARE(editor->Button1->text(), QStringLiteral("Save"));
    QCOMPARE(editor->Button2->text(), QStringLiteral("Cancel"));

    // Enter and Esc do nothing; Cancel closes without a change.
    QTest::keyClick(editor->Edit2, Qt::Key_Return);
    QTest::keyClick(editor->Edit2, Qt::Key_Escape);
    QVERIFY(editor->isVisible());
    // QPointer turns null when the object is destroyed, so the wait below proves that Cancel
    // deletes the window and does not merely hide it.
    QPointer<TFormEdit> watched(editor);
    editor->Edit2->setText(QStringLiteral("*.txt"));
    editor->Button2->click();
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(form.folderList().row(1).mask, QStringLiteral("*.*"));
}

void TestAppForm::editSavesIntoRowSelectedAtSave()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.AddMyFolder(QStringLiteral("/a"));
    form.AddMyFolder(QStringLiteral("/b"));
    selectRows(form, {0});
    form.EditFileMask1->trigger();
    TFormEdit *editor = form.findChild<TFormEdit *>();
    QVERIFY(editor);
    // The editor was opened on row 0, but the selection moves before saving. Save looks up the row
    // at that moment, so "/b" is overwritten and "/a" stays as it was.
    selectRows(form, {1});
    // Outer spaces, the backslash and the colon must reach the row unchanged: the typed folder is
    // neither trimmed nor normalised.
    editor->Edit1->setText(QStringLiteral("  /typed\\folder: "));
    editor->Edit2->setText(QStringLiteral("*.JPG"));
    QPointer<TFormEdit> watched(editor);
    editor->Button1->click();
    QTRY_VERIFY(watched.isNull());
    QCOMPARE(form.folderList().rows(),
             QList<FolderRow>({{QStringLiteral("/a"), QStringLiteral("*.*")},
                               {QStringLiteral("  /typed\\folder: "), QStringLiteral("*.JPG")}}));
}

void TestAppForm::editSavesEmptyMaskAndNothingWithoutSelection()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.AddMyFolder(QStringLiteral("/a"));
    selectRows(form, {0});
    form.ButtonEditClick();
    TFormEdit *editor = form.findChild<TFormEdit *>();
    QVERIFY(editor);
    editor->Edit2->clear();
    editor->Button1->click();
    // An empty mask is stored as it is and does not fall back to "*.*".
    QCOMPARE(form.folderList().row(0), (FolderRow{QStringLiteral("/a"), QString()}));
    QCOMPARE(form.folderList().data(form.folderList().index(0, 1)).toString(), QString());

    form.ButtonEditClick();
    editor = nullptr;
    // The editor just saved may still be a child of the form until its deletion has run. Waiting
    // for a single child ensures that the lookup below finds the new window and not the closing
    // one.
    QTRY_COMPARE(form.findChildren<TFormEdit *>().size(), 1);
    editor = form.findChild<TFormEdit *>();
    form.ListView1->selectionModel()->clearSelection();
    editor->Edit2->setText(QStringLiteral("*.png"));
    editor->Button1->click();
    // With no row selected, Save has no target, so "*.png" is dropped and row 0 keeps its empty
    // mask.
    QCOMPARE(form.folderList().row(0), (FolderRow{QStringLiteral("/a"), QString()}));
}

void TestAppForm::severalEditWindows()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.AddMyFolder(QStringLiteral("/a"));
    selectRows(form, {0});
    form.ButtonEditClick();
    // A second click on the same row opens another editor and does not reuse the first.
    form.ButtonEditClick();
    QCOMPARE(form.findChildren<TFormEdit *>().size(), 2);
}

void TestAppForm::onlineHelpAddress()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.FormCreate();
    form.show();
    // Qt matches a window's shortcuts only while that window is active, so F1 must not be sent
    // before this.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F1);
    form.OnlineHelp1->trigger();
    // One address comes from the F1 key and one from the menu action; the first, checked below, is
    // the key's.
    QCOMPARE(platform.openedUrls.size(), 2);
    QCOMPARE(platform.openedUrls.constFirst(),
             QUrl(QStringLiteral("http://127.0.0.1:9/help/pairsift/")));
}

void TestAppForm::helpMenuOpensModalWindows()
{
    FakePlatform platform;
    TAppForm form(platform, localDeployment());
    form.FormCreate();
    // The update check's timer runs from the window's creation.
    QVERIFY(form.TimerChecker->isActive());
    QCOMPARE(form.TimerChecker->interval(), 1000);

    // Each command makes a new modal window; closing it releases it.
    for (QAction *action : {form.About1, form.SendFeedback1, form.About1}) {
        QString title;
        QPointer<QWidget> shown;
        // The timer must be set before trigger(), which blocks while the modal window runs its own
        // event loop. The callback fires inside that loop, notes the title while the window still
        // exists, and closes it so that trigger() can return.
        QTimer::singleShot(0, &form, [&] {
            shown = QApplication::activeModalWidget();
            if (shown) {
                title = shown->windowTitle();
                shown->close();
            }
        });
        action->trigger();
        QVERIFY2(!title.isEmpty(), qPrintable(action->text()));
        // About comes up twice in the sequence, which shows that it can be opened again after its
        // first window is gone.
        QCOMPARE(title, action == form.About1 ? QStringLiteral("About Pairsift")
                                              : QStringLiteral("Pairsift feedback"));
        QTRY_VERIFY(shown.isNull());
    }
}

PAIRSIFT_WIDGET_TEST_MAIN(TestAppForm)
#include "tst_appform.moc"
