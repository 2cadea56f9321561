// The main window's controls: see mainwindowcontrols.h.
#include "app/mainwindowcontrols.h"

#include "app/duplicaterowdelegate.h"
#include "app/reportview.h"
#include "app/resultlistview.h"
#include "app/statusline.h"
#include "i18n/language.h"
#include "platform/programicons.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pairsift {

namespace {

// Column widths in layout pixels: the Files list's, and the Duplicates list's
// after its group number.
constexpr std::initializer_list<int> FilesColumnWidths = {200, 150, 100, 80};
// A lower bound rather than the final width: buildResultTabs() widens the column when seven digits
// need more, so fitListColumns() reads the real width from the view instead of this constant.
constexpr int GroupColumnWidth = 50;
// These belong to columns 1 to 4, so each use passes 1 as the first column. They add up to 500, or
// 550 with a group number of 50.
constexpr std::initializer_list<int> DuplicatesColumnWidths = {150, 150, 100, 100};
// The trash button's width below the Duplicates list; beside the tabs it
// takes what its caption needs.
constexpr int TrashButtonWidth = 321;

} // namespace

// The layout has to come first: buildMenus() hangs context menus on filesView, duplicateView and
// folderView, which are null or stale until buildLayout() has created them. The models are handed
// to the views with setModel(), which takes no ownership, so they stay the caller's to keep alive.
void MainWindowControls::setupControls(QMainWindow *window, const Models &models)
{
    buildLayout(window, models);
    buildMenus(window);
    // Owned by the window and set to one tick a second, but not started here.
    updateCheckTimer = new QTimer(window);
    updateCheckTimer->setInterval(1000);
}

// Stacks the four parts from top to bottom. At the laid-out height of 548 the criterion box (57),
// the folder box (144), the search panel (35), two margins and three gaps of 3 take 251, which
// leaves 297 for the result tabs and the status bar.
void MainWindowControls::buildLayout(QMainWindow *window, const Models &models)
{
    auto *central = new QWidget(window);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(3);
    column->addWidget(buildCriterionBox(central));
    column->addWidget(buildFolderBox(central, models.folders));
    column->addWidget(buildSearchPanel(central));
    // The one part with a stretch factor, so height gained by enlarging the window goes to the
    // result lists.
    column->addWidget(buildResultTabs(central, models), 1);
    window->setCentralWidget(central);
    buildStatusBar(window);
}

QWidget *MainWindowControls::buildCriterionBox(QWidget *central)
{
    criterionBox = new QGroupBox(QStringLiteral("Match by"), central);
    criterionBox->setFixedHeight(57);
    // Radio buttons that share a parent exclude each other, so all three must be children of
    // criterionBox for a click on one to clear the others.
    nameButton = new QRadioButton(QStringLiteral("Name"), criterionBox);
    sizeButton = new QRadioButton(QStringLiteral("Size"), criterionBox);
    contentButton = new QRadioButton(QStringLiteral("Content (SHA-1)"), criterionBox);
    // Exclusive buttons do not check one by themselves; without this line no criterion would be
    // chosen at the start.
    nameButton->setChecked(true);
    auto *criteria = new QHBoxLayout(criterionBox);
    for (QRadioButton *button : {nameButton, sizeButton, contentButton})
        criteria->addWidget(button);
    // Keeps the buttons at the left. It also places the search button in compact mode:
    // setCompact() appends it after this stretch, so it ends up at the right edge of the row.
    criteria->addStretch();
    m_criteriaRow = criteria;
    return criterionBox;
}

QWidget *MainWindowControls::buildFolderBox(QWidget *central, QAbstractItemModel *folders)
{
    folderBox = new QGroupBox(QStringLiteral("Folders"), central);
    // 144 high, or less in a window shorter than laid out (MainWindow).
    folderBox->setMaximumHeight(144);
    folderView = new QTableView(folderBox);
    SetUpReportView(folderView);
    // Several rows can be selected at once, since removing folders and switching their role work
    // on a selection of rows.
    folderView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    folderView->setModel(folders);
    // The 300 gives way to the stretch mode set next. At a window width of 574 the margins (twice
    // 6) and the button column (142) leave at most 420 for the list; less 108 and 84, the folder
    // column gets at most 228.
    SetColumnWidths(folderView, {300, 108, 84});
    // The folder column takes the room the mask and role columns leave, so
    // all fit without a horizontal scroll bar.
    folderView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto *folderButtons = new QWidget(folderBox);
    folderButtons->setFixedWidth(142);
    addButton = new QPushButton(programIcon(QStringLiteral("add-folder")), QStringLiteral("Add..."),
                                folderButtons);
    removeButton = new QPushButton(QStringLiteral("Remove"), folderButtons);
    editButton = new QPushButton(QStringLiteral("Edit File Mask..."), folderButtons);
    auto *buttonColumn = new QVBoxLayout(folderButtons);
    // The left margin is the gap between list and buttons, so the buttons are 139 wide in the 142
    // of their column.
    buttonColumn->setContentsMargins(3, 0, 0, 0);
    buttonColumn->setSpacing(3);
    for (QPushButton *button : {addButton, removeButton, editButton}) {
        button->setFixedHeight(25);
        buttonColumn->addWidget(button);
    }
    // Takes the height left over, so the buttons stay together at the top instead of spreading
    // along the list.
    buttonColumn->addStretch();
    auto *folderRow = new QHBoxLayout(folderBox);
    folderRow->setContentsMargins(3, 3, 3, 3);
    folderRow->addWidget(folderView, 1);
    folderRow->addWidget(folderButtons);
    return folderBox;
}

QWidget *MainWindowControls::buildSearchPanel(QWidget *central)
{
    searchPanel = new QWidget(central);
    searchPanel->setFixedHeight(35);
    searchButton = new QPushButton(programIcon(QStringLiteral("sign-right")),
                                   QStringLiteral("START SEARCH"), searchPanel);
    searchButton->setFixedWidth(182);
    // The margins leave the button 31 of the panel's 35 pixels. The stretch after it keeps it at
    // the left, which is why setCompact() puts it back at index 0.
    auto *searchRow = new QHBoxLayout(searchPanel);
    searchRow->setContentsMargins(0, 2, 0, 2);
    searchRow->addWidget(searchButton);
    searchRow->addStretch();
    m_searchRow = searchRow;
    return searchPanel;
}

QWidget *MainWindowControls::buildResultTabs(QWidget *central, const Models &models)
{
    resultTabs = new QTabWidget(central);
    // Created without a parent: addTab() below hands the page to the tab widget, which then owns
    // it. The same goes for duplicatesPage.
    filesPage = new QWidget;
    filesView = new ResultListView(filesPage);
    SetUpReportView(filesView);
    filesView->setSelectionMode(QAbstractItemView::SingleSelection);
    filesView->setModel(models.files);
    SetColumnWidths(filesView, FilesColumnWidths);
    // A long folder or name keeps its beginning and its end: two folders
    // that differ only deep down still read apart.
    filesView->setTextElideMode(Qt::ElideMiddle);
    auto *filesLayout = new QVBoxLayout(filesPage);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->addWidget(filesView);
    resultTabs->addTab(filesPage, QStringLiteral("Files"));

    duplicatesPage = new QWidget;
    duplicateView = new ResultListView(duplicatesPage);
    SetUpReportView(duplicateView);
    duplicateView->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegate, so the view is made its parent as well and
    // deletes it as a child.
    duplicateView->setItemDelegate(new DuplicateRowDelegate(duplicateView));
    duplicateView->setTextElideMode(Qt::ElideMiddle);
    duplicateView->setModel(models.duplicates);
    // Must precede the next statement, which reads this width back and keeps the larger of it and
    // the room for seven digits. In the other order the column would fall back to its plain width.
    SetColumnWidths(duplicateView, {GroupColumnWidth});
    // With 100 groups or more only the group number tells groups apart: it
    // shows in full up to seven digits.
    duplicateView->setColumnWidth(
        0, std::max(duplicateView->columnWidth(0), CheckBoxColumnWidth(duplicateView, 7)));
    SetColumnWidths(duplicateView, DuplicatesColumnWidths, 1);
    m_trashPanel = new QWidget(duplicatesPage);
    m_trashPanel->setFixedHeight(41);
    trashButton =
        new QPushButton(QStringLiteral("Move Checked Files to Recycle Bin"), m_trashPanel);
    trashButton->setFixedWidth(TrashButtonWidth);
    // Moving the button between the panel and the tab corner leaves this state alone; setCompact()
    // changes its place, width and visibility.
    trashButton->setEnabled(false);
    m_trashRow = new QHBoxLayout(m_trashPanel);
    m_trashRow->setContentsMargins(3, 3, 3, 3);
    m_trashRow->addWidget(trashButton);
    m_trashRow->addStretch();
    auto *duplicatesLayout = new QVBoxLayout(duplicatesPage);
    duplicatesLayout->setContentsMargins(0, 0, 0, 0);
    duplicatesLayout->setSpacing(0);
    duplicatesLayout->addWidget(duplicateView);
    duplicatesLayout->addWidget(m_trashPanel);
    resultTabs->addTab(duplicatesPage, QStringLiteral("Duplicates"));
    resultTabs->setCurrentWidget(filesPage);
    // Switching tabs matters in compact mode, where the button sits in the tab bar's corner and
    // would otherwise stay visible over the Files list. With resultTabs as context the connection
    // ends together with the tab widget.
    QObject::connect(resultTabs, &QTabWidget::currentChanged, resultTabs,
                     [this] { showTrashButtonBesideTabs(); });
    return resultTabs;
}

void MainWindowControls::buildStatusBar(QMainWindow *window)
{
    mainStatusBar = new QStatusBar(window);
    mainStatusBar->setSizeGripEnabled(true);
    // The three label pointers below are shortcuts to members of this object, so they are valid
    // just as long as it lives.
    statusLine = new StatusLine(mainStatusBar);
    statusText = statusLine->status;
    // Right of the status text, while a filter is set.
    statusFilters = statusLine->filters;
    statusFilters->setDetailsHoldText(true);
    statusFilters->hide();
    statusFigures = statusLine->figures;
    mainStatusBar->addWidget(statusLine, 1);
    window->setStatusBar(mainStatusBar);
}

// Saves height in a small window by moving two buttons out of their own rows: the search button
// joins the criterion row and the trash button goes into the corner of the tabs. Hiding the two
// panels frees 79 pixels: 35 and a gap of 3 for the search panel, 41 for the trash panel.
// Repeating the current mode does nothing.
void MainWindowControls::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    // Set before the buttons move, because showTrashButtonBesideTabs() at the end decides by the
    // new mode.
    m_compact = compact;
    // Each button keeps its focus, its state and its connections: only its
    // place changes.
    if (compact) {
        // Adding the button to this row also makes it a child of the criterion box, so hiding the
        // search panel next does not hide the button with it.
        m_criteriaRow->addWidget(searchButton);
        searchPanel->hide();
        // setFixedWidth() had set minimum and maximum alike to 321; both have to be released
        // before the button can take the width of its caption.
        trashButton->setMinimumWidth(0);
        trashButton->setMaximumWidth(QWIDGETSIZE_MAX);
        resultTabs->setCornerWidget(trashButton, Qt::TopRightCorner);
        m_trashPanel->hide();
    } else {
        m_searchRow->insertWidget(0, searchButton);
        searchPanel->show();
        // The corner is emptied before the button returns to its row, so the tab widget no longer
        // places it. Emptying it also hides the button, which showTrashButtonBesideTabs() makes up
        // for.
        resultTabs->setCornerWidget(nullptr, Qt::TopRightCorner);
        m_trashRow->insertWidget(0, trashButton);
        trashButton->setFixedWidth(TrashButtonWidth);
        m_trashPanel->show();
    }
    // Qt hides a widget when its parent changes, so it has to be shown again after either move.
    searchButton->show();
    showTrashButtonBesideTabs();
}

// Called after a change of mode and after a change of tab. Outside compact mode the button can
// simply be shown: as a child of the Duplicates page it is seen together with that page, and
// show() undoes an earlier hiding on the Files tab.
void MainWindowControls::showTrashButtonBesideTabs()
{
    // Beside the tabs the button belongs to the Duplicates list alone.
    if (m_compact)
        trashButton->setVisible(resultTabs->currentWidget() == duplicatesPage);
    else
        trashButton->show();
}

void MainWindowControls::fitListColumns()
{
    // A font wider than the layout's makes the columns wider than the lists:
    // they shrink alike to what the list holds, so no horizontal scroll bar
    // shows. The group number keeps its width.
    // The Duplicates page is laid out only once it is first shown; its list
    // is as wide as the Files list.
    const int room = ColumnRoom(filesView);
    FitColumnWidths(filesView, FilesColumnWidths, room);
    // The actual width of column 0 is taken off first. With room for 480 and a group number of 50,
    // the other four columns have 430 to share instead of their laid-out 500.
    FitColumnWidths(duplicateView, DuplicatesColumnWidths, room - duplicateView->columnWidth(0), 1);
}

// Texts come in two kinds: some are fixed here, others start empty and are filled by a lambda that
// runs once now and again at each opening of their menu. An action added with an empty text stays
// blank unless it is also entered in the matching lambda.
void MainWindowControls::buildMenus(QMainWindow *window)
{
    QMenu *file = window->menuBar()->addMenu(QStringLiteral("&File"));
    addFoldersAction = file->addAction(programIcon(QStringLiteral("add-folder")),
                                       QStringLiteral("&Add Folders..."));
    file->addSeparator();
    // Their texts are looked up when the menu opens: the language is loaded
    // after the controls are built.
    openResultsAction = file->addAction(QString());
    openResultsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    saveResultsAction = file->addAction(programIcon(QStringLiteral("save")), QString());
    saveResultsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    file->addSeparator();
    searchOptionsAction = file->addAction(QString());
    searchOptionsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    auto translateFileMenu = [this] {
        openResultsAction->setText(TranslateText(QStringLiteral("Open Results...")));
        saveResultsAction->setText(TranslateText(QStringLiteral("Save Results...")));
        searchOptionsAction->setText(TranslateText(QStringLiteral("Search &Options...")));
    };
    translateFileMenu();
    // Looking the texts up at each opening also picks up a language changed while the program
    // runs.
    QObject::connect(file, &QMenu::aboutToShow, file, translateFileMenu);
    file->addSeparator();
    exportFileListAction = file->addAction(programIcon(QStringLiteral("save")),
                                           QStringLiteral("&Export File List..."));
    exportDuplicateListAction = file->addAction(programIcon(QStringLiteral("save")),
                                                QStringLiteral("Export &Duplicate List..."));
    file->addSeparator();
    exitAction = file->addAction(programIcon(QStringLiteral("exit")), QStringLiteral("E&xit"));
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *help = window->menuBar()->addMenu(QStringLiteral("&Help"));
    onlineHelpAction =
        help->addAction(programIcon(QStringLiteral("help")), QStringLiteral("Online Help"));
    onlineHelpAction->setShortcut(QKeySequence(Qt::Key_F1));
    // Lets F1 work from whichever of the program's windows is active; the other shortcuts keep
    // Qt's default and need this window.
    onlineHelpAction->setShortcutContext(Qt::ApplicationShortcut);
    help->addSeparator();
    sendFeedbackAction = help->addAction(programIcon(QStringLiteral("feedback")),
                                         QStringLiteral("Send &Feedback..."));
    aboutAction =
        help->addAction(programIcon(QStringLiteral("about")), QStringLiteral("&About..."));

    filesMenu = ContextMenuFor(filesView, window);
    openFileAction = filesMenu->addAction(QStringLiteral("Open"));
    revealFileAction = filesMenu->addAction(QStringLiteral("Explore"));
    // Marks the entry as the default in the menu; it does not by itself tie a double click on a
    // row to the action.
    filesMenu->setDefaultAction(openFileAction);

    duplicatesMenu = ContextMenuFor(duplicateView, window);
    openDuplicateAction = duplicatesMenu->addAction(QStringLiteral("Open"));
    revealDuplicateAction = duplicatesMenu->addAction(QStringLiteral("Explore"));
    duplicatesMenu->setDefaultAction(openDuplicateAction);
    duplicatesMenu->addSeparator();
    checkAllButOneMenu = duplicatesMenu->addMenu(QString());
    keepFirstAction = checkAllButOneMenu->addAction(QString());
    keepNewestAction = checkAllButOneMenu->addAction(QString());
    keepOldestAction = checkAllButOneMenu->addAction(QString());
    keepShortestPathAction = checkAllButOneMenu->addAction(QString());
    checkAllInFolderAction = duplicatesMenu->addAction(QString());
    uncheckAllAction = duplicatesMenu->addAction(QString());
    duplicatesMenu->addSeparator();
    replaceWithClonesAction =
        duplicatesMenu->addAction(programIcon(QStringLiteral("shared")), QString());
    replaceWithHardLinksAction =
        duplicatesMenu->addAction(programIcon(QStringLiteral("linked")), QString());
    // The language is loaded after the controls are built, so these texts
    // are looked up when the menu opens.
    auto translateChecks = [this] {
        checkAllButOneMenu->setTitle(
            TranslateText(QStringLiteral("Check All but One of Each Group")));
        keepFirstAction->setText(TranslateText(QStringLiteral("First in the List")));
        keepNewestAction->setText(TranslateText(QStringLiteral("Newest")));
        keepOldestAction->setText(TranslateText(QStringLiteral("Oldest")));
        keepShortestPathAction->setText(TranslateText(QStringLiteral("Shortest Path")));
        checkAllInFolderAction->setText(TranslateText(QStringLiteral("Check All in This Folder")));
        uncheckAllAction->setText(TranslateText(QStringLiteral("Uncheck All")));
        replaceWithClonesAction->setText(
            TranslateText(QStringLiteral("Replace Checked Files with Clones")));
        replaceWithHardLinksAction->setText(
            TranslateText(QStringLiteral("Replace Checked Files with Hard Links")));
    };
    translateChecks();
    QObject::connect(duplicatesMenu, &QMenu::aboutToShow, duplicatesMenu, translateChecks);

    folderMenu = ContextMenuFor(folderView, window);
    folderMenuAddAction = folderMenu->addAction(QStringLiteral("Add..."));
    removeFolderAction = folderMenu->addAction(QStringLiteral("Remove"));
    editFileMaskAction = folderMenu->addAction(QStringLiteral("Edit File Mask..."));
    // Neither lambda above sets this text. What the command does depends on the selection: the
    // rows become reference rows, or search rows when the first is a reference row already.
    folderRoleAction = folderMenu->addAction(QString());
}

} // namespace pairsift
