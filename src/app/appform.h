// The main window: criterion, folder list, search button, result lists.
#pragma once

#include "app/appidentity.h"
#include "app/folderlistmodel.h"
#include "app/localeseparators.h"
#include "platform/deploymentsettings.h"

#include <QMainWindow>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;
class QUrl;

namespace pairsift {

class Platform;

class TAppForm final : public QMainWindow
{
    Q_OBJECT
public:
    TAppForm(Platform &platform, const DeploymentSettings &deployment, QWidget *parent = nullptr);
    ~TAppForm() override;

    // The creation steps that follow the window's construction: identity and
    // caption, folder drops, locale separators, and language start-up last.
    // An error here reaches the general error handler; the window opens anyway.
    void FormCreate();

    [[nodiscard]] const AppIdentity &identity() const { return m_identity; }
    [[nodiscard]] const LocaleSeparators &separators() const { return m_separators; }
    [[nodiscard]] FolderListModel &folderList() { return m_folders; }
    [[nodiscard]] const QString &lastFolder() const { return m_lastFolder; }

    // Commands of the folder list.
    void ButtonAddClick();
    void ButtonRemoveClick();
    void ButtonEditClick();
    void AddMyFolder(const QString &folderName);
    // Folders dropped from the file manager.
    void WMDropFiles(const QList<QUrl> &urls);
    // Commands of the Help and File menus.
    void OnlineHelpClick();
    void ExitClick();
    void About1Click();

    // Controls, named as the window's layout names them.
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
    QMenu *PopupMenu3 = nullptr;
    QAction *Add1 = nullptr;
    QAction *Remove1 = nullptr;
    QAction *EditFileMask1 = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildLayout();
    void buildMenus();
    [[nodiscard]] QList<int> selectedFolderRows() const;

    Platform &m_platform;
    DeploymentSettings m_deployment;
    AppIdentity m_identity;
    LocaleSeparators m_separators;
    FolderListModel m_folders;
    QString m_lastFolder;
};

} // namespace pairsift
