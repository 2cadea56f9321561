// The main window's controls and their layout, the way a form file would
// describe them: built once by setupControls(), wired to their commands by the
// window (TAppForm), which keeps them under these names.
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

struct AppFormControls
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

    QGroupBox *GroupBox1 = nullptr;
    QRadioButton *CheckBox1 = nullptr;
    QRadioButton *CheckBox2 = nullptr;
    QRadioButton *CheckBox3 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QTableView *ListView1 = nullptr;
    QPushButton *ButtonAdd = nullptr;
    QPushButton *ButtonRemove = nullptr;
    QPushButton *ButtonEdit = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *ButtonSearch = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QTableView *ListView2 = nullptr;
    QTableView *ListView3 = nullptr;
    QPushButton *ButtonDelete = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusText = nullptr;
    // Right of the status text: the run's progress, then its totals.
    QLabel *StatusFigures = nullptr;
    QTimer *TimerChecker = nullptr;

    QAction *AddFolders1 = nullptr;
    QAction *ExportFileList1 = nullptr;
    QAction *ExportDuplicateList1 = nullptr;
    QAction *Exit1 = nullptr;
    QAction *OnlineHelp1 = nullptr;
    QAction *SendFeedback1 = nullptr;
    QAction *About1 = nullptr;

    QMenu *PopupMenu1 = nullptr;
    QAction *Open1 = nullptr;
    QAction *Explore1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *Open2 = nullptr;
    QAction *Explore2 = nullptr;
    QAction *CheckAllButFirst2 = nullptr;
    QAction *CheckAllInFolder2 = nullptr;
    QAction *UncheckAll2 = nullptr;
    QMenu *PopupMenu3 = nullptr;
    QAction *Add1 = nullptr;
    QAction *Remove1 = nullptr;
    QAction *EditFileMask1 = nullptr;

private:
    void buildLayout(QMainWindow *window, const Models &models);
    void buildMenus(QMainWindow *window);
};

} // namespace pairsift
