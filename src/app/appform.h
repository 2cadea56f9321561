// The main window: criterion, folder list, search button, result lists.
#pragma once

#include "core/appidentity.h"
#include "app/folderlistmodel.h"
#include "core/localeseparators.h"
#include "core/deploymentsettings.h"
#include "search/duplicatelistmodel.h"
#include "search/duplicatetable.h"
#include "search/filelistmodel.h"
#include "search/filetable.h"
#include "search/searchrun.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QMainWindow>

#include <atomic>
#include <memory>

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

class CsvExportCommand;
class Platform;
class TFileSearcher;
class UpdateCheckTimer;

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
    [[nodiscard]] FileTable &fileTable() { return m_files; }
    [[nodiscard]] DuplicateTable &duplicateTable() { return m_duplicates; }
    [[nodiscard]] FileListModel &fileList() { return m_fileList; }
    [[nodiscard]] DuplicateListModel &duplicateList() { return m_duplicateList; }
    // True from the start of a run until its end has been shown.
    [[nodiscard]] bool isSearching() const { return m_searcher != nullptr; }
    [[nodiscard]] UpdateCheckTimer *updateCheck() const { return m_updateCheck; }

    // Commands of the folder list.
    void ButtonAddClick();
    void ButtonRemoveClick();
    void ButtonEditClick();
    void AddMyFolder(const QString &folderName);
    // Folders dropped from the file manager.
    void WMDropFiles(const QList<QUrl> &urls);
    // Starts a search, or asks the running one to stop.
    void ButtonSearchClick();
    // What "STOP" does; safe from any thread.
    void requestStop() { m_stopFlag.store(true); }
    // Builds the Duplicates list from the duplicate table as it stands: in
    // sections when there are at most 99 groups, every row unchecked.
    void FillDuplicateList();
    // Commands of the Help and File menus.
    void OnlineHelpClick();
    void ExitClick();
    void About1Click();
    void SendFeedback1Click();
    // Commands on the results.
    void Open1Click();
    void Explore1Click();
    void Open2Click();
    void Explore2Click();
    void ButtonDeleteClick();
    void ExportFileList1Click();
    void ExportDuplicateList1Click();
    [[nodiscard]] CsvExportCommand &csvExport() { return *m_csvExport; }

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

Q_SIGNALS:
    // A run's worker is made and about to start.
    void searchStarting(pairsift::TFileSearcher *searcher);
    // A run has ended and the window shows its end.
    void searchFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildLayout();
    void buildMenus();
    [[nodiscard]] QList<int> selectedFolderRows() const;
    [[nodiscard]] Criterion criterion() const;
    // The selected row of a result list, or -1.
    [[nodiscard]] static int selectedRow(const QTableView *view);
    void setCriterionEnabled(bool enabled);
    void stopSearch();

    // The worker's reports, on this thread, in the run's order.
    void searcherStatusChanged(const QString &text);
    void searcherFilesCounted(qsizetype fileCount);
    void searcherGroupingStarted();
    void searcherGroupingProgressed();
    void searcherGroupingFinished(qint64 groupCount);
    void searcherRunFinished(const SearchOutcome &outcome, qint64 elapsedNanoseconds);

    Platform &m_platform;
    DeploymentSettings m_deployment;
    AppIdentity m_identity;
    LocaleSeparators m_separators;
    FolderListModel m_folders;
    QString m_lastFolder;

    // The tables outlive the worker, which is stopped and joined before any
    // of them is released.
    FileTable m_files;
    DuplicateTable m_duplicates;
    std::atomic<bool> m_stopFlag{false};
    // Set only when the window closes during a run.
    std::atomic<bool> m_abandonFlag{false};
    FileListModel m_fileList{m_files};
    DuplicateListModel m_duplicateList;
    QElapsedTimer m_stopwatch;
    QLocale m_runLocale;
    QTimer *m_fileListTimer = nullptr;
    bool m_fileListLive = false;
    std::unique_ptr<TFileSearcher> m_searcher;
    UpdateCheckTimer *m_updateCheck = nullptr;
    CsvExportCommand *m_csvExport = nullptr;
};

} // namespace pairsift
