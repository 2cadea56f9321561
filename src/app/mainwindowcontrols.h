// The main window's controls and their layout, the way a form file would
// describe them: built once by setupControls(), wired to their commands by the
// window (MainWindow), which keeps them under these names.
#pragma once

#include "app/elidedlabel.h"

class QAbstractItemModel;
class QAction;
class QBoxLayout;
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

class StatusLine;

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
    // In a window too short for the layout (a small screen at a large scale
    // factor), the result lists keep their rows: START SEARCH moves into the
    // "Match by" row and the trash button beside the result tabs, while the
    // Duplicates tab is shown. Back in place when there is room again.
    void setCompact(bool compact);
    [[nodiscard]] bool isCompact() const { return m_compact; }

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
    // The status bar's texts, shortened to the window's width (StatusLine).
    StatusLine *statusLine = nullptr;
    ElidedLabel *statusText = nullptr;
    // Which search filters are set ("Filters: at least 8 KiB"), hidden while
    // none is.
    ElidedLabel *statusFilters = nullptr;
    // Right of the status text: the run's progress, then its totals.
    ElidedLabel *statusFigures = nullptr;
    // Ticks once a second for the check for a new version.
    QTimer *updateCheckTimer = nullptr;

    QAction *addFoldersAction = nullptr;
    QAction *openResultsAction = nullptr;
    QAction *saveResultsAction = nullptr;
    QAction *searchOptionsAction = nullptr;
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
    // The folder list's "Add...": the same as the File menu's addFoldersAction.
    QAction *folderMenuAddAction = nullptr;
    QAction *removeFolderAction = nullptr;
    QAction *editFileMaskAction = nullptr;
    // "Use as Reference" or "Use for Search", after the first selected row's
    // role, when the menu opens.
    QAction *folderRoleAction = nullptr;

private:
    void buildLayout(QMainWindow *window, const Models &models);
    // The parts of the layout from the top down; each returns what it built.
    QWidget *buildCriterionBox(QWidget *central);
    QWidget *buildFolderBox(QWidget *central, QAbstractItemModel *folders);
    QWidget *buildSearchPanel(QWidget *central);
    QWidget *buildResultTabs(QWidget *central, const Models &models);
    void buildStatusBar(QMainWindow *window);
    void showTrashButtonBesideTabs();
    void buildMenus(QMainWindow *window);

    // Where START SEARCH and the trash button stand in the full layout and
    // in the compact one.
    QBoxLayout *m_criteriaRow = nullptr;
    QBoxLayout *m_searchRow = nullptr;
    QWidget *m_trashPanel = nullptr;
    QBoxLayout *m_trashRow = nullptr;
    bool m_compact = false;
};

} // namespace pairsift
