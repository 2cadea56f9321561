// The main window's controls and their layout, the way a form file would
// describe them: built once by setupControls(), wired to their commands by the
// window (MainWindow), which keeps them under these names.
#pragma once

class QAbstractItemModel;
class QAction;
class QGroupBox;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;
class QWidget;

namespace pairsift {

struct MainWindowControls
{
    // What the three lists show.
    struct Models
    {
        QAbstractItemModel *folders;
        QAbstractItemModel *files;
        QAbstractItemModel *duplicates;
    };

    // Builds every control, the menus and the context menus into the window.
    void setupControls(QMainWindow *window, const Models &models);
    // Fits the result lists' columns into the lists as they are laid out
    // (done when the window is first shown).
    void fitListColumns();

    QGroupBox *criterionBox = nullptr;
    QRadioButton *nameButton = nullptr;
    QRadioButton *sizeButton = nullptr;
    QRadioButton *contentButton = nullptr;
    QGroupBox *folderBox = nullptr;
    QTableView *folderView = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *editButton = nullptr;
    QWidget *searchPanel = nullptr;
    QPushButton *searchButton = nullptr;
    QTabWidget *resultTabs = nullptr;
    QWidget *filesPage = nullptr;
    QWidget *duplicatesPage = nullptr;
    QTableView *filesView = nullptr;
    QTableView *duplicateView = nullptr;
    QPushButton *trashButton = nullptr;
    QStatusBar *mainStatusBar = nullptr;
    QLabel *statusText = nullptr;
    // Right of the status text: the run's progress, then its totals.
    QLabel *statusFigures = nullptr;
    QTimer *checkTimer = nullptr;

    QAction *addFoldersAction = nullptr;
    QAction *exportFileListAction = nullptr;
    QAction *exportDuplicateListAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *onlineHelpAction = nullptr;
    QAction *sendFeedbackAction = nullptr;
    QAction *aboutAction = nullptr;

    QMenu *filesMenu = nullptr;
    QAction *openFileAction = nullptr;
    QAction *revealFileAction = nullptr;
    QMenu *duplicatesMenu = nullptr;
    QAction *openDuplicateAction = nullptr;
    QAction *revealDuplicateAction = nullptr;
    // "Check All but One of Each Group", a submenu of the keep rules.
    QMenu *checkAllButOneMenu = nullptr;
    QAction *keepFirstAction = nullptr;
    QAction *keepNewestAction = nullptr;
    QAction *keepOldestAction = nullptr;
    QAction *keepShortestPathAction = nullptr;
    QAction *checkAllInFolderAction = nullptr;
    QAction *uncheckAllAction = nullptr;
    QAction *replaceWithClonesAction = nullptr;
    QAction *replaceWithHardLinksAction = nullptr;
    QMenu *folderMenu = nullptr;
    QAction *addFolderAction = nullptr;
    QAction *removeFolderAction = nullptr;
    QAction *editFileMaskAction = nullptr;
    // "Use as Reference" or "Use for Search", after the first selected row's
    // role, when the menu opens.
    QAction *folderRoleAction = nullptr;

private:
    void buildLayout(QMainWindow *window, const Models &models);
    void buildMenus(QMainWindow *window);
};

} // namespace pairsift
