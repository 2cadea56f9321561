// The main window's start state and its folder list, through the fake desktop.
#include "app/folderrowwindow.h"
#include "app/mainwindow.h"
#include "app/reportview.h"
#include "app/statusfigures.h"
#include "app/statusline.h"
#include "core/filename.h"
#include "core/settingsstore.h"
#include "fakeplatform.h"
#include "i18n/language.h"
#include "localdeployment.h"
#include "onlinewindows/updatenotification.h"
#include "platform/qtplatform.h"
#include "platform/windowplacement.h"
#include "search/searchrun.h"
#include "searchwindow.h"
#include "session/searchfiltersettings.h"
#include "testtree.h"
#include "widgettest.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <QWindow>

using namespace pairsift;
using pairsift::test::FakePlatform;
using pairsift::test::localDeployment;
using pairsift::test::TestTree;

namespace {

// The role is left at its default, so a comparison with these rows also checks that the list's
// rows have the default role.
QList<FolderRow> rowsOf(const QStringList &folders, const QString &mask = QStringLiteral("*.*"))
{
    QList<FolderRow> rows;
    for (const QString &folder : folders)
        rows.append({folder, mask});
    return rows;
}

// Replaces the whole selection by the given rows, across all their columns. The order given is the
// order of selecting, not of the rows: {2, 1} still has row 1 as its topmost row.
void selectRows(MainWindow &form, std::initializer_list<int> rows)
{
    QItemSelectionModel *selection = form.folderView->selectionModel();
    selection->clearSelection();
    for (int row : rows)
        selection->select(form.folderList().index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Separators become "-", so one list comparison covers texts, order and grouping. The "&" of a
// keyboard mnemonic stays in the text.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Sends the click to the native window rather than to the widget, so Qt applies the blocking by
// modal windows that a click sent straight to a widget would bypass. The window must have been
// shown, or it has no window handle yet.
void clickThroughWindow(QWidget *widget)
{
    QWidget *window = widget->window();
    const QPoint point = widget->mapTo(window, widget->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
}

} // namespace

// Where a test builds its own MainWindow, the FakePlatform is declared first and so outlives it:
// the window keeps using the platform for its dialogs and messages. Each test sets up its own
// window, so rows and selections do not carry over from one to the next.
class TestMainWindow : public QObject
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
    void editSavesIntoItsOwnRow();
    void editSavesEmptyMaskAndWithoutSelection();
    void oneEditWindowWithFocus();
    void referenceRows();
    void onlineHelpAddress();
    void helpMenuOpensModalWindows();
    void columnsFitTheirText();
    void shortWindowShrinksTheFolderBoxFirst();
    void editWindowBelongsToTheMainWindow();
    void notificationUsableBesideModalWindows();
    void windowsOpenWholeOnTheScreen();
    void qtDialogsInGerman();
    void statusFigures_data();
    void statusFigures();
    void fitsItsScreenWhateverItsTexts_data();
    void fitsItsScreenWhateverItsTexts();
};

void TestMainWindow::startState()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.initialize();
    QCOMPARE(form.windowTitle(), QStringLiteral("QUORBEL - Pairsift"));
    // The client area as laid out lies below the menu bar.
    QCOMPARE(form.width(), 574);
    // The window's height includes the menu bar, whose height depends on font and style; without
    // it the fixed 548 pixels remain.
    QCOMPARE(form.height() - form.menuBar()->sizeHint().height(), 548);
    QVERIFY(form.acceptDrops());
    QVERIFY(form.nameButton->isChecked());
    QCOMPARE(form.nameButton->text(), QStringLiteral("Name"));
    QCOMPARE(form.sizeButton->text(), QStringLiteral("Size"));
    QCOMPARE(form.contentButton->text(), QStringLiteral("Content (SHA-1)"));
    QCOMPARE(form.criterionBox->title(), QStringLiteral("Match by"));
    QCOMPARE(form.folderBox->title(), QStringLiteral("Folders"));
    QCOMPARE(form.searchButton->text(), QStringLiteral("START SEARCH"));
    QCOMPARE(form.trashButton->text(), QStringLiteral("Move Checked Files to Recycle Bin"));
    // Nothing has been searched yet, so there is no checked file the button could act on.
    QVERIFY(!form.trashButton->isEnabled());
    QCOMPARE(form.resultTabs->currentWidget(), form.filesPage);
    QCOMPARE(form.resultTabs->tabText(0), QStringLiteral("Files"));
    QCOMPARE(form.resultTabs->tabText(1), QStringLiteral("Duplicates"));
    QCOMPARE(form.statusText->text(), QString());
    QCOMPARE(form.folderList().rowCount(), 0);
    QCOMPARE(form.folderList().headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Folder Name"));
    QCOMPARE(form.folderList().headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("File Mask"));
    QCOMPARE(form.folderList().headerData(2, Qt::Horizontal).toString(), QStringLiteral("Role"));
    // The layout's pixel widths are multiplied by the font's scale and rounded: at a scale of
    // 1.25, 108 becomes 135 and 84 becomes 105.
    QCOMPARE(form.folderView->columnWidth(1), qRound(108 * LayoutWidthScale(form.folderView)));
    QCOMPARE(form.folderView->columnWidth(2), qRound(84 * LayoutWidthScale(form.folderView)));
    QVERIFY(form.folderView->showGrid());
    QCOMPARE(form.folderView->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(form.folderView->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form.addButton->text(), QStringLiteral("Add..."));
    QCOMPARE(form.removeButton->text(), QStringLiteral("Remove"));
    QCOMPARE(form.editButton->text(), QStringLiteral("Edit File Mask..."));
    QVERIFY(!form.addButton->icon().isNull());
    QVERIFY(!form.searchButton->icon().isNull());
    // Only the interval is looked at here; that the timer is running is checked in
    // helpMenuOpensModalWindows.
    QCOMPARE(form.updateCheckTimer->interval(), 1000);
}

void TestMainWindow::menusAndShortcuts()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    const QList<QAction *> menus = form.menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Help"));
    // The whole menu is compared, so a new, moved or renamed item has to be entered here as well.
    QCOMPARE(menuTexts(menus[0]->menu()),
             QStringList({QStringLiteral("&Add Folders..."), QStringLiteral("-"),
                          QStringLiteral("Open Results..."), QStringLiteral("Save Results..."),
                          QStringLiteral("-"), QStringLiteral("Search &Options..."),
                          QStringLiteral("-"), QStringLiteral("&Export File List..."),
                          QStringLiteral("Export &Duplicate List..."), QStringLiteral("-"),
                          QStringLiteral("E&xit")}));
    QCOMPARE(menuTexts(menus[1]->menu()),
             QStringList({QStringLiteral("Online Help"), QStringLiteral("-"),
                          QStringLiteral("Send &Feedback..."), QStringLiteral("&About...")}));
    QCOMPARE(form.onlineHelpAction->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(form.exitAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QCOMPARE(form.searchOptionsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QCOMPARE(form.openResultsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(form.saveResultsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    // Only the actions in this list must have an icon; the others in the menus are not checked.
    for (QAction *action :
         {form.addFoldersAction, form.exportFileListAction, form.exportDuplicateListAction,
          form.exitAction, form.onlineHelpAction, form.sendFeedbackAction, form.aboutAction})
        QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));

    QCOMPARE(menuTexts(form.filesMenu),
             QStringList({QStringLiteral("Open"), QStringLiteral("Explore")}));
    QCOMPARE(menuTexts(form.duplicatesMenu),
             QStringList({QStringLiteral("Open"), QStringLiteral("Explore"), QStringLiteral("-"),
                          QStringLiteral("Check All but One of Each Group"),
                          QStringLiteral("Check All in This Folder"), QStringLiteral("Uncheck All"),
                          QStringLiteral("-"), QStringLiteral("Replace Checked Files with Clones"),
                          QStringLiteral("Replace Checked Files with Hard Links")}));
    QCOMPARE(menuTexts(form.checkAllButOneMenu),
             QStringList({QStringLiteral("First in the List"), QStringLiteral("Newest"),
                          QStringLiteral("Oldest"), QStringLiteral("Shortest Path")}));
    // The default action is the one a menu sets apart from the rest; in both result lists it is
    // their own Open command.
    QCOMPARE(form.filesMenu->defaultAction(), form.openFileAction);
    QCOMPARE(form.duplicatesMenu->defaultAction(), form.openDuplicateAction);
    // "Use as Reference" is the role item's text before the menu has ever been opened;
    // referenceRows shows how it changes with the selection.
    QCOMPARE(
        menuTexts(form.folderMenu),
        QStringList({QStringLiteral("Add..."), QStringLiteral("Remove"),
                     QStringLiteral("Edit File Mask..."), QStringLiteral("Use as Reference")}));
}

void TestMainWindow::pickerAddsFoldersInOrder()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    // One inner list for each picker, used in turn. Two are prepared while three pickers open
    // below, and the third adds nothing.
    platform.folderAnswers = {
        {QStringLiteral("/data/c"), QStringLiteral("/data/a"), QStringLiteral("/data/b")},
        {QStringLiteral("/other")}};
    form.addFolders();
    // Nothing has been chosen yet, so the first picker gets an empty start folder.
    QCOMPARE(platform.folderDialogStarts, QStringList({QString()}));
    // The rows stand in the order the picker returned them, c, a, b, and are not sorted.
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/data/c"), QStringLiteral("/data/a"),
                                               QStringLiteral("/data/b")}));
    // Of several folders chosen at once, the first is remembered, not the last one added.
    QCOMPARE(form.lastFolder(), QStringLiteral("/data/c"));

    // The next picker opens at the first folder chosen last time; the menu item
    // and the context menu run the same command.
    form.addFoldersAction->trigger();
    QCOMPARE(platform.folderDialogStarts.last(), QStringLiteral("/data/c"));
    // Three rows from the first picker and one from the second.
    QCOMPARE(form.folderList().rowCount(), 4);
    form.folderMenuAddAction->trigger();
    QCOMPARE(platform.folderDialogStarts.size(), 3);
    // The second picker's answer has replaced the remembered folder, so the third one starts
    // there.
    QCOMPARE(platform.folderDialogStarts.last(), QStringLiteral("/other"));
}

void TestMainWindow::pickerCancelledAddsNothing()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    // With no answer prepared, the fake picker returns no folder, which is what Cancel does.
    form.addFolders();
    QCOMPARE(platform.folderDialogStarts.size(), 1);
    QCOMPARE(form.folderList().rowCount(), 0);
    // A cancelled picker must not overwrite the folder the next one starts in.
    QCOMPARE(form.lastFolder(), QString());
}

void TestMainWindow::sameFolderTwice()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    // Two pickers return the same folder. Both rows stay: the list does not merge equal folders,
    // and each row can have its own mask and role.
    platform.folderAnswers = {{QStringLiteral("/data")}, {QStringLiteral("/data")}};
    form.addFolders();
    form.addFolders();
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/data"), QStringLiteral("/data")}));
}

void TestMainWindow::dropAddsOnlyExistingFolders()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.initialize();
    TestTree tree;
    // The names are chosen to be awkward: a space, a byte that is not valid UTF-8, and "#" and
    // "%", which have a meaning of their own in a URL.
    const QString first = tree.addFolder("first folder");
    const QString file = tree.addFile("note.txt", "x");
    const QString odd = tree.addFolder("caf\xe9 #%");
    tree.addSymlink("link to first", tree.bytes("first folder"));

    // The odd name goes in as percent-encoded bytes: the byte E9 becomes %E9, "#" becomes %23 and
    // "%" becomes %25, while the slashes stay. That way the exact bytes travel inside the URL.
    const QList<QUrl> dropped = {
        QUrl::fromLocalFile(first),
        QUrl::fromLocalFile(file),
        QUrl::fromEncoded("file://" + tree.bytes("caf\xe9 #%").toPercentEncoding("/")),
        QUrl::fromLocalFile(tree.path("missing")),
        QUrl(QStringLiteral("https://example.test/x")),
        QUrl::fromLocalFile(tree.path("link to first"))};
    form.addDroppedFolders(dropped);

    // Six URLs give three rows: the file, the missing path and the web address drop out, and the
    // link stays under its own path.
    QCOMPARE(form.folderList().rows(), rowsOf({first, odd, tree.path("link to first")}));
    // The folder whose name is not valid UTF-8 keeps its exact bytes.
    QCOMPARE(FileName::toBytes(form.folderList().row(1).folder), tree.bytes("caf\xe9 #%"));
    // Dropping something that is no folder is passed over in silence, unlike a command line path,
    // which gets a warning.
    QVERIFY(platform.messages.isEmpty());
}

void TestMainWindow::removeSelectedRows()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    for (const char *folder : {"/a", "/b", "/c", "/d", "/e"})
        form.addFolder(QString::fromLatin1(folder));

    // Sets the empty selection explicitly, so the check does not depend on what adding rows leaves
    // selected.
    form.folderView->selectionModel()->clearSelection();
    form.removeSelectedFolders();
    QCOMPARE(form.folderList().rowCount(), 5);

    // The rows are deliberately not adjacent. Removing row 0 moves "/c" from 2 to 1, so a removal
    // that went on with the old numbers would take the wrong folders; "/b" and "/d" must remain.
    selectRows(form, {0, 2, 4});
    form.removeSelectedFolders();
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/b"), QStringLiteral("/d")}));

    // Row 1 is "/d" by now, as the list has two rows left.
    selectRows(form, {1});
    form.removeFolderAction->trigger();
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/b")}));
    // Rows go without a confirmation; removing them from the list does not touch the folders
    // themselves.
    QVERIFY(platform.questions.isEmpty());
}

void TestMainWindow::editFirstSelectedRow()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.addFolder(QStringLiteral("/a"));
    form.addFolder(QStringLiteral("/b"));
    form.addFolder(QStringLiteral("/c"));

    form.folderView->selectionModel()->clearSelection();
    form.editSelectedFolder();
    // With nothing selected the command does nothing: no window is made, not even a hidden one.
    QVERIFY(form.findChildren<FolderRowWindow *>().isEmpty());

    // Row 2 is selected before row 1, yet the window opens on "/b": the topmost selected row
    // counts, not the one selected first.
    selectRows(form, {2, 1});
    form.editSelectedFolder();
    const QList<FolderRowWindow *> editors = form.findChildren<FolderRowWindow *>();
    QCOMPARE(editors.size(), 1);
    FolderRowWindow *editor = editors.constFirst();
    QVERIFY(editor->isVisible());
    // Not modal, so the folder list stays usable while it is open. The next tests rely on that
    // when they change rows beneath it.
    QVERIFY(!editor->isModal());
    QCOMPARE(editor->windowTitle(), QStringLiteral("Edit"));
    QCOMPARE(editor->size(), QSize(406, 128));
    QCOMPARE(editor->folderEdit->text(), QStringLiteral("/b"));
    QCOMPARE(editor->maskEdit->text(), QStringLiteral("*.*"));
    QCOMPARE(editor->roleBox->currentText(), QStringLiteral("Search"));
    QCOMPARE(editor->roleBox->count(), 2);
    QCOMPARE(editor->roleBox->itemText(1), QStringLiteral("Reference"));
    QCOMPARE(editor->saveButton->text(), QStringLiteral("Save"));
    QCOMPARE(editor->cancelButton->text(), QStringLiteral("Cancel"));

    // Enter and Esc do nothing; Cancel closes without a change.
    QTest::keyClick(editor->maskEdit, Qt::Key_Return);
    QTest::keyClick(editor->maskEdit, Qt::Key_Escape);
    QVERIFY(editor->isVisible());
    // The closed window is deleted a little later, through the event loop. The QPointer turns null
    // at that moment, so the test can wait for it without touching a dead object.
    QPointer<FolderRowWindow> watched(editor);
    editor->maskEdit->setText(QStringLiteral("*.txt"));
    editor->cancelButton->click();
    QTRY_VERIFY(watched.isNull());
    // The mask typed before Cancel must not have reached the list.
    QCOMPARE(form.folderList().row(1).mask, QStringLiteral("*.*"));
}

void TestMainWindow::editSavesIntoItsOwnRow()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    for (const char *folder : {"/a", "/b", "/c"})
        form.addFolder(QString::fromLatin1(folder));
    selectRows(form, {1});
    form.editFileMaskAction->trigger();
    // Watched by a QPointer, since Save deletes the window.
    QPointer<FolderRowWindow> editor = form.findChild<FolderRowWindow *>();
    QVERIFY(editor);
    // Another row selected, a row removed before it and one added: Save still
    // writes into the row the window was opened for.
    selectRows(form, {2});
    // The edited "/b" moves from row 1 to row 0. After "/d" is added the list reads b, c, d while
    // "/c" is selected, so neither the old row number nor the selection leads to the right row any
    // more.
    form.folderList().removeRowList({0});
    form.addFolder(QStringLiteral("/d"));
    // Leading spaces, a backslash and a trailing colon and space: the text goes into the row
    // exactly as typed, neither trimmed nor converted.
    editor->folderEdit->setText(QStringLiteral("  /typed\\folder: "));
    editor->maskEdit->setText(QStringLiteral("*.JPG"));
    editor->roleBox->setCurrentIndex(1);
    editor->saveButton->click();
    QTRY_VERIFY(editor.isNull());
    // The edited row has taken folder, mask and role from the window; the two rows below it are
    // unchanged.
    QCOMPARE(form.folderList().rows(),
             QList<FolderRow>({{QStringLiteral("  /typed\\folder: "), QStringLiteral("*.JPG"),
                                FolderRole::Reference},
                               {QStringLiteral("/c"), QStringLiteral("*.*")},
                               {QStringLiteral("/d"), QStringLiteral("*.*")}}));
    // The model also has to show the new role as a word in its own column, not just store it.
    QCOMPARE(form.folderList().index(0, FolderListModel::RoleColumn).data().toString(),
             QStringLiteral("Reference"));

    // Its row removed, the window closes: nothing is left to write into.
    selectRows(form, {1});
    form.editSelectedFolder();
    QTRY_COMPARE(form.findChildren<FolderRowWindow *>().size(), 1);
    editor = form.findChild<FolderRowWindow *>();
    QCOMPARE(editor->folderEdit->text(), QStringLiteral("/c"));
    // Removes "/c", the row being edited. The window has to be hidden as soon as the call returns,
    // while its deletion may follow later.
    form.folderList().removeRowList({1});
    QVERIFY(!editor->isVisible());
    QTRY_VERIFY(editor.isNull());
    // Closing with its row gone writes nothing: "/d" has moved up into row 1 and keeps its own
    // values.
    QCOMPARE(form.folderList().rows(),
             QList<FolderRow>({{QStringLiteral("  /typed\\folder: "), QStringLiteral("*.JPG"),
                                FolderRole::Reference},
                               {QStringLiteral("/d"), QStringLiteral("*.*")}}));
}

void TestMainWindow::editSavesEmptyMaskAndWithoutSelection()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.addFolder(QStringLiteral("/a"));
    selectRows(form, {0});
    form.editSelectedFolder();
    FolderRowWindow *editor = form.findChild<FolderRowWindow *>();
    QVERIFY(editor);
    // An empty mask is a valid entry: it is stored empty and not turned back into "*.*".
    editor->maskEdit->clear();
    editor->saveButton->click();
    // Checked right after the click, without waiting: Save writes the row before the click
    // returns.
    QCOMPARE(form.folderList().row(0), (FolderRow{QStringLiteral("/a"), QString()}));
    QCOMPARE(form.folderList().data(form.folderList().index(0, 1)).toString(), QString());

    // No row selected by the time of Save: the window's own row takes it.
    form.editSelectedFolder();
    // The pointer still refers to the first window, which is about to be deleted, so it is dropped
    // before events run.
    editor = nullptr;
    // Until the first window is deleted, both are children of the form and findChild could return
    // the wrong one. Waiting for a single child leaves the new window.
    QTRY_COMPARE(form.findChildren<FolderRowWindow *>().size(), 1);
    editor = form.findChild<FolderRowWindow *>();
    form.folderView->selectionModel()->clearSelection();
    editor->maskEdit->setText(QStringLiteral("*.png"));
    editor->saveButton->click();
    QCOMPARE(form.folderList().row(0), (FolderRow{QStringLiteral("/a"), QStringLiteral("*.png")}));
}

void TestMainWindow::oneEditWindowWithFocus()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.show();
    // Focus and activation are checked below, and those mean something only once the main window
    // is really active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.addFolder(QStringLiteral("/a"));
    form.addFolder(QStringLiteral("/b"));
    selectRows(form, {0});
    form.editSelectedFolder();
    QPointer<FolderRowWindow> editor = form.findChild<FolderRowWindow *>();
    QVERIFY(editor);
    // It opens active, with the mask selected: typing replaces it.
    QTRY_COMPARE(QApplication::activeWindow(), editor.data());
    QCOMPARE(QApplication::focusWidget(), editor->maskEdit);
    // The keys go to whatever widget has the focus. Had the old mask not been selected, the typed
    // text would have been added to "*.*" instead of replacing it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("*.txt"));
    QCOMPARE(editor->maskEdit->text(), QStringLiteral("*.txt"));

    // Another Edit File Mask, even on another row, brings the open window
    // forward as it stands instead of making a second one.
    form.activateWindow();
    // Waits until the main window is active, so that the editor becoming active again must be the
    // work of the command.
    QTRY_COMPARE(QApplication::activeWindow(), &form);
    selectRows(form, {1});
    form.editFileMaskAction->trigger();
    QCOMPARE(form.findChildren<FolderRowWindow *>().size(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), editor.data());
    // The open window stays on "/a" although "/b" is selected now, and the typed mask is not lost.
    QCOMPARE(editor->folderEdit->text(), QStringLiteral("/a"));
    QCOMPARE(editor->maskEdit->text(), QStringLiteral("*.txt"));

    // Once it is closed, the next one opens on the row then selected.
    editor->cancelButton->click();
    // Called right after Cancel, while the old window may still await its deletion. A closed
    // window must not count as open, or the command would bring it forward instead of making a new
    // one.
    form.editSelectedFolder();
    // Only when the old window is gone do the child count and findChild speak for the new one
    // alone.
    QTRY_VERIFY(editor.isNull());
    QCOMPARE(form.findChildren<FolderRowWindow *>().size(), 1);
    QCOMPARE(form.findChild<FolderRowWindow *>()->folderEdit->text(), QStringLiteral("/b"));
    // Neither window was saved, so both rows still have their first mask.
    QCOMPARE(form.folderList().rows(), rowsOf({QStringLiteral("/a"), QStringLiteral("/b")}));
}

void TestMainWindow::referenceRows()
{
    // Every new row searches; the context menu's role item names what it
    // would make of the first selected row and gives all selected rows that
    // role; the search worker reads the role with the row.
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    for (const char *folder : {"/a", "/b", "/c"})
        form.addFolder(QString::fromLatin1(folder));
    FolderListModel &folders = form.folderList();
    // Reads the roles as the list displays them, through the model's data, and looks them up
    // afresh at each call.
    auto roles = [&] {
        QStringList texts;
        for (int row = 0; row < folders.rowCount(); ++row)
            texts.append(folders.index(row, FolderListModel::RoleColumn).data().toString());
        return texts;
    };
    QCOMPARE(roles(), QStringList({"Search", "Search", "Search"}));

    form.folderView->selectionModel()->clearSelection();
    // The role item is brought up to date when the menu is about to show. Emitting the signal does
    // that without opening a menu, which would wait for input; it has to be repeated after each
    // change of selection.
    Q_EMIT form.folderMenu->aboutToShow();
    QVERIFY(!form.folderRoleAction->isEnabled());
    selectRows(form, {0, 2});
    Q_EMIT form.folderMenu->aboutToShow();
    QVERIFY(form.folderRoleAction->isEnabled());
    QCOMPARE(form.folderRoleAction->text(), QStringLiteral("Use as Reference"));
    form.folderRoleAction->trigger();
    // Rows 0 and 2 were selected and changed; row 1 between them stays as it was.
    QCOMPARE(roles(), QStringList({"Reference", "Search", "Reference"}));
    QCOMPARE(folders.folderAt(2)->role, FolderRole::Reference);

    // The first selected row decides: a reference row makes them all search.
    selectRows(form, {2, 1});
    // Rows 0 and 2 are references now and row 1 is not. Of rows 1 and 2 the topmost is row 1, a
    // search row, so the item offers Reference although row 2 was selected first.
    Q_EMIT form.folderMenu->aboutToShow();
    QCOMPARE(form.folderRoleAction->text(), QStringLiteral("Use as Reference"));
    selectRows(form, {0, 1});
    Q_EMIT form.folderMenu->aboutToShow();
    QCOMPARE(form.folderRoleAction->text(), QStringLiteral("Use for Search"));
    form.folderRoleAction->trigger();
    // Row 0, a reference, decided for itself and row 1. Row 1 was a search row already, and row 2,
    // not selected, keeps its role.
    QCOMPARE(roles(), QStringList({"Search", "Search", "Reference"}));

    // The edit window opens on the row's role.
    selectRows(form, {2});
    form.editSelectedFolder();
    auto *editor = form.findChild<FolderRowWindow *>();
    QVERIFY(editor);
    QCOMPARE(editor->roleBox->currentText(), QStringLiteral("Reference"));
    // Index 0 is Search, index 1 is Reference; Save carries the change back into the row.
    editor->roleBox->setCurrentIndex(0);
    editor->saveButton->click();
    QCOMPARE(folders.row(2).role, FolderRole::Search);
}

void TestMainWindow::onlineHelpAddress()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.initialize();
    form.show();
    // A key reaches the action's shortcut only in an active window, so F1 has to wait for that.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F1);
    form.onlineHelpAction->trigger();
    // One address for the key and one for the menu command: F1 must open the help once, not twice.
    QCOMPARE(platform.openedUrls.size(), 2);
    QCOMPARE(platform.openedUrls.constFirst(),
             QUrl(QStringLiteral("http://127.0.0.1:9/help/pairsift/")));
}

void TestMainWindow::helpMenuOpensModalWindows()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.initialize();
    // The update check's timer runs from the window's creation.
    QVERIFY(form.updateCheckTimer->isActive());
    QCOMPARE(form.updateCheckTimer->interval(), 1000);

    // Each command makes a new modal window; closing it releases it.
    for (QAction *action : {form.aboutAction, form.sendFeedbackAction, form.aboutAction}) {
        // About stands at both ends of the list, so it is also opened a second time, after its
        // first window has been released.
        QString title;
        QPointer<QWidget> shown;
        // Has to be queued before the trigger: the command returns only once its modal window is
        // closed, and this timer fires in the event loop that runs meanwhile.
        QTimer::singleShot(0, &form, [&] {
            shown = QApplication::activeModalWidget();
            if (shown) {
                // The title is copied before close(), as the window may be gone by the time the
                // command returns.
                title = shown->windowTitle();
                shown->close();
            }
        });
        action->trigger();
        // An empty title means the timer found no modal window at all.
        QVERIFY2(!title.isEmpty(), qPrintable(action->text()));
        QCOMPARE(title, action == form.aboutAction ? QStringLiteral("About Pairsift")
                                                   : QStringLiteral("Pairsift feedback"));
        // Waits for the deletion, so a window that is merely hidden and kept fails the test.
        QTRY_VERIFY(shown.isNull());
    }
}

void TestMainWindow::columnsFitTheirText()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.initialize();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Widths follow the font (the layout's pixels times the ratio of letter
    // widths), shrunk alike where the list would need a horizontal scroll bar,
    // also once rows make the vertical one show.
    const double scale = LayoutWidthScale(form.filesView);
    // The vertical scroll bar's width is set aside although the empty list shows none: the columns
    // must still fit once rows bring it up.
    const int room =
        form.filesView->viewport()->width() - form.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int files[] = {200, 150, 100, 80};
    // The four widths add up to 530 layout pixels. With room for 477 and a scale of 1.2, the
    // factor is 477 / 530 = 0.9 and the columns become 180, 135, 90 and 72; with more room the
    // font's scale applies.
    const double shrunk = std::min(scale, room / 530.0);
    int total = 0;
    for (int column = 0; column < 4; ++column) {
        // One pixel either way allows for rounding. The sum below has no such allowance: rounding
        // must not push the columns past the room.
        QVERIFY(qAbs(form.filesView->columnWidth(column) - files[column] * shrunk) <= 1);
        total += form.filesView->columnWidth(column);
    }
    QVERIFY2(total <= room, qPrintable(QStringLiteral("%1 > %2").arg(total).arg(room)));
    QTRY_VERIFY(!form.filesView->horizontalScrollBar()->isVisible());
    // The Duplicates list gets its real size only when its tab is shown, so its columns are
    // measured after that. Both lists fill the same tab area, so the same room applies.
    form.resultTabs->setCurrentWidget(form.duplicatesPage);
    QTRY_VERIFY(form.duplicateView->isVisible());
    total = 0;
    for (int column = 0; column < 5; ++column)
        total += form.duplicateView->columnWidth(column);
    QVERIFY2(total <= room, qPrintable(QStringLiteral("%1 > %2").arg(total).arg(room)));
    QVERIFY(!form.duplicateView->horizontalScrollBar()->isVisible());

    // The folder list shows both its columns whole, without a scroll bar.
    QTableView *folders = form.folderView;
    QVERIFY(!folders->horizontalScrollBar()->isVisible());
    QVERIFY(folders->columnWidth(0) > 100);
    // Exactly equal: the folder column takes what the other two leave, with neither a gap nor a
    // part out of sight.
    QCOMPARE(folders->columnWidth(0) + folders->columnWidth(1) + folders->columnWidth(2),
             folders->viewport()->width());

    // The group number beside a check box shows seven digits uncut.
    QTableView *duplicates = form.duplicateView;
    // Describes a cell with both text and a check box, as a delegate would, so the style can say
    // how much width the box leaves for the text.
    QStyleOptionViewItem option;
    option.initFrom(duplicates);
    option.font = duplicates->font();
    option.fontMetrics = duplicates->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    option.text = QStringLiteral("1234567");
    option.rect =
        QRect(0, 0, duplicates->columnWidth(0), duplicates->verticalHeader()->defaultSectionSize());
    // The style's own answer already includes its margins and the check box, which differ from
    // style to style.
    const QRect textRect =
        duplicates->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, duplicates);
    QVERIFY2(duplicates->fontMetrics().horizontalAdvance(option.text) <= textRect.width(),
             qPrintable(QString::number(textRect.width())));
    // The column is measured against the font's scale, not the shrunk factor: it keeps at least
    // its 50 scaled pixels even where the other columns give way.
    QVERIFY(duplicates->columnWidth(0) >= qRound(50 * scale));
}

void TestMainWindow::shortWindowShrinksTheFolderBoxFirst()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.folderBox->height(), 144);
    // Remembered to show that the first 20 pixels come out of the folder box alone.
    const int tabs = form.resultTabs->height();

    // Shorter than laid out (a large scale factor on a small screen): the
    // folder box gives way first, down to what its buttons need.
    form.resize(form.width(), form.height() - 20);
    // 144 less the 20 pixels taken from the window is 124: the box bears the whole loss, and the
    // result tabs keep their height.
    QTRY_COMPARE(form.folderBox->height(), 124);
    QTRY_COMPARE(form.resultTabs->height(), tabs);
    QVERIFY(!form.isCompact());
    form.resize(form.width(), form.minimumHeight() + 30);
    // Now far more is missing than the box can give, so it stops at what its contents need at
    // least.
    QTRY_COMPARE(form.folderBox->height(), form.folderBox->minimumSizeHint().height());
    QVERIFY(form.folderBox->height() < 144);
    // Shrinking must not cut off the Edit button; its lower edge stays within the box.
    QVERIFY(form.editButton->geometry().bottom() < form.folderBox->contentsRect().bottom());
    // The result lists take the rest, and more once the buttons have left
    // their rows (below).
    QTRY_VERIFY(form.resultTabs->height() >= form.resultTabs->minimumSizeHint().height() + 30);

    // As tall as a 1280x900 screen at scale factor 2 leaves it (450 pixels
    // less the title bar): START SEARCH joins the "Match by" row and the
    // trash button the tabs, and the Duplicates list shows 8 rows or more.
    form.resize(form.width(), 436);
    // The switch to the compact arrangement follows from the window's height alone; the test just
    // resizes and waits.
    QTRY_VERIFY(form.isCompact());
    form.resultTabs->setCurrentWidget(form.duplicatesPage);
    QTRY_VERIFY(form.duplicateView->isVisible());
    // The needed height is derived from the list's own row height, so the check holds for any
    // font: with rows of 20 pixels the viewport must have 160.
    const int rowHeight = form.duplicateView->verticalHeader()->defaultSectionSize();
    QTRY_VERIFY2(form.duplicateView->viewport()->height() >= 8 * rowHeight,
                 qPrintable(QStringLiteral("%1 < 8 x %2")
                                .arg(form.duplicateView->viewport()->height())
                                .arg(rowHeight)));
    QVERIFY(form.searchButton->isVisible());
    // The button is really moved to another parent, not just drawn elsewhere. Its geometry is
    // relative to that parent, which makes the containment check after this one valid.
    QCOMPARE(form.searchButton->parentWidget(), form.criterionBox);
    QVERIFY(form.criterionBox->contentsRect().contains(form.searchButton->geometry()));
    QVERIFY(form.trashButton->isVisible());
    // With the button gone the panel has nothing to show; hiding it gives its height to the result
    // lists.
    QVERIFY(!form.searchPanel->isVisible());
    // Beside the tabs, the trash button shows with the Duplicates list only.
    form.resultTabs->setCurrentWidget(form.filesPage);
    // The button sits outside the page while compact, so changing tabs does not hide it by itself;
    // the window has to do that.
    QTRY_VERIFY(!form.trashButton->isVisible());
    form.resultTabs->setCurrentWidget(form.duplicatesPage);
    QTRY_VERIFY(form.trashButton->isVisible());

    // With room again, each button is back in its own row.
    form.resize(form.width(), form.height() + 300);
    // Growing undoes every step: the box has its full 144 pixels back and the buttons return to
    // their old parents.
    QTRY_COMPARE(form.folderBox->height(), 144);
    QVERIFY(!form.isCompact());
    QCOMPARE(form.searchButton->parentWidget(), form.searchPanel);
    QVERIFY(form.searchPanel->isVisible());
    QTRY_VERIFY(form.trashButton->isVisible());
    // Inside the Duplicates page again, the button shows and hides with that page.
    QVERIFY(form.duplicatesPage->isAncestorOf(form.trashButton));
}

void TestMainWindow::editWindowBelongsToTheMainWindow()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Moves the main window away from where it opened, so the editor has to be centred on the
    // window's present place and not on the screen.
    form.move(form.pos() + QPoint(37, 21));
    form.addFolder(QStringLiteral("/a"));
    selectRows(form, {0});
    form.editSelectedFolder();
    auto *editor = form.findChild<FolderRowWindow *>();
    QVERIFY(editor);
    // The window handle and the frame's size are reliable only after the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    // A tool window of the main window: above it, no taskbar entry, not modal.
    QCOMPARE(editor->windowType(), Qt::Tool);
    // The transient parent tells the window system which window this one belongs to and stays
    // above.
    QCOMPARE(editor->windowHandle()->transientParent(), form.windowHandle());
    QCOMPARE(editor->windowModality(), Qt::NonModal);
    // Centred over it.
    const QPoint offset = editor->frameGeometry().center() - form.frameGeometry().center();
    // Halving odd widths and heights loses a pixel here and there, so the two centres may differ
    // by 2 pixels, both directions added together.
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    editor->close();
}

void TestMainWindow::notificationUsableBesideModalWindows()
{
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    form.initialize();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // With About or feedback open, the update notification takes no focus from
    // them, and its close button still works: those windows block the main
    // window alone.
    for (QAction *action : {form.aboutAction, form.sendFeedbackAction}) {
        // A failed QVERIFY inside the timer's lambda leaves just the lambda. These flags start as
        // false and are turned on past the checks, so the test itself also sees that the lambda
        // got to its end.
        bool notificationClosed = false;
        bool mainWindowBlocked = false;
        // Queued before the command runs, as the command does not return until its modal window
        // closes.
        QTimer::singleShot(0, &form, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            // Whatever happens below, the modal window closes again.
            const auto closeModal = qScopeGuard([modal] { modal->close(); });
            // With no delay and no animation the notification is there at once, and the test need
            // not wait for its usual timings.
            UpdateNotificationTimings timings;
            timings.startMs = 0;
            timings.animationMs = 0;
            // The notification deletes itself when it is closed; the QPointer shows when that has
            // happened.
            QPointer<UpdateNotification> notification =
                new UpdateNotification(platform, QStringLiteral("Pairsift"), QStringLiteral("1.3"),
                                       QStringLiteral("https://127.0.0.1:9/d"),
                                       QStringLiteral("https://127.0.0.1:9/"), &form, timings);
            QTRY_VERIFY(notification->isVisible());
            // The modal window keeps the keyboard focus: Escape still closes
            // it.
            QTest::qWait(20);
            // After a short wait for a late change of focus, the modal window must still be the
            // active one.
            QCOMPARE(QApplication::activeWindow(), modal);
            // Clicks through the window system, which drops those a modal
            // window blocks.
            clickThroughWindow(notification->closeButton);
            QTRY_VERIFY(notification.isNull());
            notificationClosed = true;
            // A click on the main window's button does nothing meanwhile.
            clickThroughWindow(form.addButton);
            // The Add button would have opened the folder picker, and the fake records each
            // picker. An empty record shows that the click never arrived.
            mainWindowBlocked = platform.folderDialogStarts.isEmpty();
        });
        // Comes back only after the timer's guard has closed the modal window, so both flags are
        // final below.
        action->trigger();
        QVERIFY2(notificationClosed, qPrintable(action->text()));
        QVERIFY(mainWindowBlocked);
    }
}

void TestMainWindow::windowsOpenWholeOnTheScreen()
{
    const QRect screen(0, 0, 640, 450);
    // A window larger than the screen shrinks and keeps its title bar on it;
    // one that sticks out is moved in.
    QCOMPARE(FitOnScreen(QRect(-33, -273, 600, 1176), screen), QRect(0, 0, 600, 450));
    // 600 + 100 is 60 past the right edge at 640, and 400 + 100 is 50 past the lower edge at 450,
    // so the window moves to 540, 350 and keeps its size.
    QCOMPARE(FitOnScreen(QRect(600, 400, 100, 100), screen), QRect(540, 350, 100, 100));
    QCOMPARE(FitOnScreen(QRect(10, 20, 100, 100), screen), QRect(10, 20, 100, 100));
    // A second screen to the right: the result is shrunk to 640 by 450 and stays at that screen's
    // own origin of 1280, not at 0.
    QCOMPARE(FitOnScreen(QRect(0, 0, 700, 500), screen.translated(1280, 0)),
             QRect(1280, 0, 640, 450));

    // The main window on a screen too small for it (a large scale factor).
    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    const QRect available = form.screen()->availableGeometry();
    // Twice the usable area, so it cannot fit on any screen the test runs on.
    form.resize(available.size() * 2);
    // Placed before it is shown, so the window never appears at the size that does not fit.
    PlaceWindowOnScreen(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The frame is checked, with title bar and borders, since a window whose contents alone fit
    // could still stick out.
    QVERIFY2(available.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("%1 %2")
                            .arg(form.frameGeometry().width())
                            .arg(form.frameGeometry().height())));
}

void TestMainWindow::qtDialogsInGerman()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's translations are not installed (Debian package qt6-translations-l10n)");
    // Goes back to English at the end, so the German texts do not stay for later tests. Set up
    // before loading, it also covers a failed check.
    const auto reset = qScopeGuard([&] { LoadQtTranslations(QStringLiteral("en-US"), folder); });
    QVERIFY(LoadQtTranslations(QStringLiteral("de-DE"), folder));

    // The folder picker and the save dialog are Qt's own dialogs.
    FolderPicker picker(nullptr, QString());
    // The label is found by the object name Qt gives it in its own file dialog. The picker is
    // built after the translation is loaded, so its texts are German from the start.
    auto *lookIn = picker.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QCOMPARE(lookIn->text(), QStringLiteral("Suchen in:"));
    auto *buttons = picker.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
}

void TestMainWindow::fitsItsScreenWhateverItsTexts_data()
{
    // Kept as bytes because it goes into an environment variable. The row names matter too: each
    // is handed to the child program to pick its row.
    QTest::addColumn<QByteArray>("scale");
    QTest::addColumn<bool>("german");
    QTest::newRow("96 dpi, English") << QByteArray("1") << false;
    QTest::newRow("96 dpi, German") << QByteArray("1") << true;
    QTest::newRow("scale 2, English") << QByteArray("2") << false;
    QTest::newRow("scale 2, German") << QByteArray("2") << true;
}

void TestMainWindow::fitsItsScreenWhateverItsTexts()
{
    QFETCH(QByteArray, scale);
    QFETCH(bool, german);
    // The scale factor and the screen (1280x900, as the window meets under
    // Xvfb) are the platform's, fixed when a program starts: each row runs in
    // a run of this program of its own.
    const QByteArray row = QTest::currentDataTag();
    // Tells the two roles of this function apart. The outer run does not find its row's name in
    // the variable and starts a child with it; the child finds it there and goes on to the real
    // test, so no further child is started.
    if (qgetenv("PAIRSIFT_FIT_ROW") != row) {
        // Holds the screen's description, which the child reads at its start, so it has to exist
        // until the child has finished.
        TestTree folder;
        const QString config = folder.addFile(
            "screen.json", R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1280,
                              "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96}]})");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PAIRSIFT_FIT_ROW"), QString::fromUtf8(row));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           QStringLiteral("offscreen:configfile=") + config);
        child.setProcessEnvironment(environment);
        // Both output channels in one, so the child's whole report can be shown when it fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Qt Test runs a single row when given the function's name, a colon and the row's name.
        // The name goes as one argument without a shell, so its spaces and comma do no harm.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("fitsItsScreenWhateverItsTexts:") + QString::fromUtf8(row)});
        QVERIFY(child.waitForFinished(120000));
        // A crash can leave an exit code of 0, so a normal exit is asked for as well.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
        // The outer run ends here; the checks below are the child's.
        return;
    }

    const int factor = scale.toInt();
    QScreen *screen = QGuiApplication::primaryScreen();
    // At factor 2 the program sees 640 by 450. Comparing it first shows that both the screen's
    // description and the scale factor took effect.
    QCOMPARE(screen->geometry(), QRect(0, 0, 1280 / factor, 900 / factor));
    // A QLocale built without arguments copies the default one, so this has to come before
    // setDefault.
    const QLocale before;
    const auto restore = qScopeGuard([&] {
        QLocale::setDefault(before);
        ResetLanguage();
    });
    if (german) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        LoadLanguage(QStringLiteral(PAIRSIFT_SHIPPED_LANGUAGES), 1031);
        // Without a language file loaded the German rows would just repeat the English ones and
        // still pass.
        QVERIFY(!CurrentLanguageFile().isEmpty());
    }
    // Every filter set, and a pattern that is none: the longest filter line.
    {
        // The settings object lives in a block of its own: its destructor writes the values out,
        // which must be done before the search window is built below.
        QSettings store = OpenSettingsStore();
        store.setValue(QStringLiteral("Search/MinimumSize"), QStringLiteral("1.5K"));
        store.setValue(QStringLiteral("Search/MaximumSize"), QStringLiteral("1.5G"));
        // One pattern to a line. The last one, "//", is the pattern that is none and brings up the
        // warning about a bad pattern.
        store.setValue(QStringLiteral("Search/Exclude"),
                       QStringLiteral(".git\nnode_modules\n*.tmp\nphotos/2019/raw\n//"));
        store.setValue(QStringLiteral("Search/SkipHidden"), QStringLiteral("true"));
        store.setValue(QStringLiteral("Search/OneFileSystem"), QStringLiteral("true"));
    }
    // Five pairs of files of 2000 to 6000 bytes.
    TestTree tree;
    for (int pair = 1; pair <= 5; ++pair) {
        // Pair 1 is 2000 times "b", pair 5 is 10000 times "f". The files of a pair are equal and
        // no two pairs are, so a search by content gives five groups of two.
        const QByteArray content(2000 * pair, char('a' + pair));
        tree.addFile("one/f" + QByteArray::number(pair), content);
        tree.addFile("two/f" + QByteArray::number(pair), content);
    }
    // Built after the language and the settings, so it opens with the texts and filters prepared
    // above.
    pairsift::test::SearchWindow window;
    MainWindow &form = window.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect available = screen->availableGeometry();
    QVERIFY2(available.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2").arg(form.width()).arg(form.height())));
    QVERIFY(form.statusFilters->isVisible());
    // Compares just the first two words, "Search options:" in English, and passes the text through
    // the same translation, so the check works in both languages.
    QVERIFY(form.statusFilters->text().startsWith(
        TranslateText(QStringLiteral("Search options: bad exclude pattern \"%1\": filter not "
                                     "applied"))
            .section(u' ', 0, 1)));
    // The size the window chose for itself; neither the search nor the long texts below may change
    // it.
    const QSize placed = form.size();

    // A search changes no size, and the Duplicates list shows the eight file
    // rows of the first four groups, bands and all.
    form.addFolder(tree.path("one"));
    form.addFolder(tree.path("two"));
    form.contentButton->setChecked(true);
    QVERIFY(window.search());
    // Five group bands and ten files. The list counts a band as a row, hence the isSection test in
    // the loop below.
    QCOMPARE(form.session().duplicateList().rowCount(), 5 + 10);
    QCOMPARE(form.size(), placed);
    form.resultTabs->setCurrentWidget(form.duplicatesPage);
    QTRY_VERIFY(form.duplicateView->isVisible());
    int wholeFileRows = 0;
    const DuplicateListModel &list = form.session().duplicateList();
    for (int listRow = 0; listRow < list.rowCount(); ++listRow) {
        const QRect rect = form.duplicateView->visualRect(list.index(listRow, 1));
        // The row must lie entirely within the viewport: a half visible one does not count, and
        // neither does a band.
        if (!list.isSection(listRow) && form.duplicateView->viewport()->rect().contains(rect))
            ++wholeFileRows;
    }
    // Eight files are four groups of two, so with their bands twelve rows have to be in view at
    // once.
    QVERIFY2(wholeFileRows >= 8, qPrintable(QString::number(wholeFileRows)));

    // The longest texts of every kind: an interrupted run, folders and files
    // that could not be read.
    SearchOutcome outcome;
    // The outcome is filled by hand; set as grouped, it makes the text give the group totals,
    // which are longer with these figures, plus both kinds of unread items.
    outcome.grouped = true;
    outcome.unlistedFolders = 123456;
    outcome.unreadFiles = 234567;
    const QString figures =
        EndFiguresText(outcome, DuplicateFigures{1234567, 123456789012}, form.session().progress(),
                       Criterion::Content, QLocale());
    form.statusFigures->setText(figures);
    form.statusText->setText(InterruptedText(12345678901234, QLocale()));
    // New texts ask for a new layout through a posted event. Letting it run first means that the
    // sizes taken next are those after the change.
    QCoreApplication::processEvents();
    // The least width with the longest texts in place. Below it serves as the narrowest width to
    // try and is compared with the least width without any text.
    const int withTexts = form.minimumSizeHint().width();
    QCOMPARE(form.size(), placed);

    // Whatever the width, from the window's least to the screen's: the texts
    // stay within the status bar, the figures whole while they fit, and what
    // is shortened is whole in its tool tip.
    const int frame = form.frameGeometry().width() - form.width();
    for (const int width : {withTexts, 574, available.width() - frame}) {
        form.resize(width, form.height());
        QTRY_COMPARE(form.width(), width);
        QTRY_COMPARE(form.statusLine->width(), form.statusLine->geometry().width());
        // Lets waiting layout requests run, so the labels have their final places before they are
        // measured.
        QCoreApplication::sendPostedEvents();
        const StatusLine &line = *form.statusLine;
        for (const ElidedLabel *label : {line.status, line.filters, line.figures}) {
            QVERIFY(label->geometry().left() >= 0);
            // right() is the last pixel inside the label, so it has to be less than the bar's
            // width; equal would be one pixel outside.
            QVERIFY2(label->geometry().right() < line.width(),
                     qPrintable(QStringLiteral("%1: %2 > %3")
                                    .arg(label->text())
                                    .arg(label->geometry().right())
                                    .arg(line.width())));
            // A shortened label must give its full text in the tool tip. The filter line is let
            // off this comparison.
            if (label->isElided())
                QVERIFY(label->toolTipText().contains(label->text()) || label == line.filters);
        }
        const bool figuresFit = line.figures->sizeHint().width() <= line.width();
        // Checked both ways: the figures are shortened when they do not fit, and must not be while
        // they do.
        QCOMPARE(!line.figures->isElided(), figuresFit);
        // The least width must not follow the current one, or the window could not be made narrow
        // again after being wide.
        QCOMPARE(form.minimumSizeHint().width(), withTexts);
    }

    // The window's least width is the layout's own: the same with no status
    // text at all, and within the screen.
    form.statusText->clear();
    form.statusFigures->clear();
    form.statusFilters->hide();
    // Equal to the value with the longest texts, so no status text can ever hold the window wide.
    QCOMPARE(form.minimumSizeHint().width(), withTexts);
    QVERIFY(withTexts + frame <= available.width());
}

void TestMainWindow::statusFigures_data()
{
    QTest::addColumn<QLocale>("locale");
    // Carried as a number and turned back into a Criterion in the test.
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QString>("scan");
    QTest::addColumn<QString>("totals");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // 12,345 files with 1.2 GB read; 1,234 groups with 56.7 MB of extra copies.
    QTest::newRow("name") << english << int(Criterion::Name) << "12,345 files"
                          << "1,234 groups";
    QTest::newRow("size") << english << int(Criterion::Size) << "12,345 files"
                          << "1,234 groups";
    // Bytes read and bytes in extra copies show for Content alone; by name or size the two rows
    // above give nothing but counts.
    QTest::newRow("content") << english << int(Criterion::Content)
                             << "12,345 files \u00B7 1.2 GB read"
                             << "1,234 groups \u00B7 56.7 MB in extra copies";
    // The locale changes the separators in the numbers; the words stay English, since they come
    // from the language file and not from the locale.
    QTest::newRow("German numbers")
        << german << int(Criterion::Content) << "12.345 files \u00B7 1,2 GB read"
        << "1.234 groups \u00B7 56,7 MB in extra copies";
}

void TestMainWindow::statusFigures()
{
    QFETCH(QLocale, locale);
    QFETCH(int, criterion);
    QFETCH(QString, scan);
    QFETCH(QString, totals);
    const auto by = Criterion(criterion);
    // Units are powers of ten with one decimal: 1,234,567,890 bytes are 1.2 GB and 56,700,000 are
    // 56.7 MB.
    QCOMPARE(ScanFiguresText(12345, 1234567890, by, locale), scan);
    QCOMPARE(RunTotalsText(1234, 56700000, by, locale), totals);
    // A count of one takes the singular, both here and for groups.
    QCOMPARE(ScanFiguresText(1, 0, Criterion::Name, locale), QStringLiteral("1 file"));
    QCOMPARE(RunTotalsText(1, 0, Criterion::Name, locale), QStringLiteral("1 group"));

    // After a run: the totals, or what the walk found when it never grouped,
    // and how many folders could not be read, with their names in the tip.
    SearchProgress progress;
    progress.filesFound.store(12345);
    progress.bytesRead.store(1234567890);
    SearchOutcome outcome;
    outcome.grouped = true;
    // Differs from the 1,234 in the figures on purpose, so the text shows which of the two numbers
    // was used.
    outcome.groupCount = 2000;
    const DuplicateFigures figures{1234, 56700000};
    QCOMPARE(EndFiguresText(outcome, figures, progress, by, locale), totals);
    // With no unreadable folder the tip is empty.
    QCOMPARE(UnreadFoldersText(outcome, locale), QString());
    // Before the figures are counted, only the groups the run formed.
    QCOMPARE(EndFiguresText(outcome, std::nullopt, progress, by, locale),
             locale.toString(2000) + QStringLiteral(" groups"));
    outcome.grouped = false;
    // Not grouped means the walk was all that happened: the scan's figures show, although
    // duplicate figures are passed in.
    QCOMPARE(EndFiguresText(outcome, figures, progress, by, locale), scan);
    // Two listed folders that could not be opened: one does not exist, the other refuses access.
    // The count below takes in the second and leaves out the missing one.
    outcome.scannedRows = {{{QStringLiteral("/gone"), QStringLiteral("*.*")}, {ENOENT, 0}},
                           {{QStringLiteral("/locked"), QStringLiteral("*.*")}, {EACCES, 0}}};
    outcome.unlistedFolders = 22;
    for (int i = 0; i < 22; ++i)
        outcome.unlistedExamples.append({QStringLiteral("/data/f%1").arg(i), EACCES});
    // 22 folders met during the walk plus the listed "/locked" make 23; "/gone" is not among them.
    const QString unread = locale.toString(23) + QStringLiteral(" folders could not be read");
    QCOMPARE(EndFiguresText(outcome, figures, progress, by, locale), scan + u" \u00B7 " + unread);
    // Unread files follow as a part of their own after the folders, with a singular for one.
    outcome.unreadFiles = 1;
    QCOMPARE(EndFiguresText(outcome, figures, progress, by, locale),
             scan + u" \u00B7 " + unread + u" \u00B7 1 file could not be read");
    outcome.unreadFiles = 4472;
    QCOMPARE(EndFiguresText(outcome, figures, progress, by, locale),
             scan + u" \u00B7 " + unread + u" \u00B7 " + locale.toString(4472) +
                 u" files could not be read");
    const QStringList tip = UnreadFoldersText(outcome, locale).split(u'\n');
    // Twenty names and a closing line. "/locked" comes first, then f0 to f18, which puts f18 at
    // index 19; of the 23 folders that leaves 3 for the last line.
    QCOMPARE(tip.size(), 21);
    QCOMPARE(tip.first(), QStringLiteral("/locked"));
    QCOMPARE(tip.at(19), QStringLiteral("/data/f18"));
    QCOMPARE(tip.last(), QStringLiteral("and 3 more"));
}

// The program made here has to pass its command line on to Qt Test, since
// fitsItsScreenWhateverItsTexts starts it again with the name of a single row.
PAIRSIFT_WIDGET_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
