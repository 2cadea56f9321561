// The main window: criterion, folder list, search button, result lists.
#pragma once

#include "app/mainwindowcontrols.h"
#include "app/folderlistmodel.h"
#include "core/appidentity.h"
#include "core/deploymentsettings.h"
#include "core/localeseparators.h"
#include "session/searchsession.h"

#include <QElapsedTimer>
#include <QMainWindow>

class QUrl;

namespace pairsift {

class CsvExportCommand;
class Platform;
class UpdateCheckTimer;

// The window binds its widgets to a SearchSession, which owns the tables, the
// run and the result lists.
class MainWindow final : public QMainWindow, public MainWindowControls
{
    Q_OBJECT
public:
    MainWindow(Platform &platform, const DeploymentSettings &deployment, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The creation steps that follow the window's construction: identity and
    // caption, folder drops, locale separators, and language start-up last.
    // An error here reaches the general error handler; the window opens anyway.
    void initialize();

    [[nodiscard]] const AppIdentity &identity() const { return m_identity; }
    [[nodiscard]] const LocaleSeparators &separators() const { return m_separators; }
    [[nodiscard]] FolderListModel &folderList() { return m_folders; }
    [[nodiscard]] const QString &lastFolder() const { return m_lastFolder; }
    [[nodiscard]] SearchSession &session() { return m_session; }
    // True from the start of a run until its end has been shown.
    [[nodiscard]] bool isSearching() const { return m_session.isRunning(); }
    [[nodiscard]] UpdateCheckTimer *updateCheck() const { return m_updateCheck; }

    // Commands of the folder list.
    void addFolders();
    void removeSelectedFolders();
    void editSelectedFolder();
    // The selected rows become reference rows, or search rows when the first
    // of them is a reference row already.
    void toggleSelectedFolderRole();
    void addFolder(const QString &folderName);
    // Folders dropped from the file manager.
    void addDroppedFolders(const QList<QUrl> &urls);
    // Starts a search, or asks the running one to stop.
    void startOrStopSearch();
    // A click on the search button: startOrStopSearch(), except within the
    // desktop's double-click interval after a click that stopped a run.
    void searchButtonClicked();
    // What "STOP" does; safe from any thread.
    void requestStop() { m_session.requestStop(); }
    // Builds the Duplicates list from the duplicate table as it stands: in
    // sections when there are at most 99 groups, every row unchecked.
    void fillDuplicateList();
    // Commands of the Help and File menus.
    void openOnlineHelp();
    void exitProgram();
    void showAbout();
    void showFeedback();
    // Commands on the results.
    void openFile();
    void revealFile();
    void openDuplicate();
    void revealDuplicate();
    void moveCheckedToTrash();
    void exportFileList();
    void exportDuplicateList();
    [[nodiscard]] CsvExportCommand &csvExport() { return *m_csvExport; }

Q_SIGNALS:
    // A run has ended and the window shows its end.
    void searchFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void connectControls();
    [[nodiscard]] QList<int> selectedFolderRows() const;
    [[nodiscard]] Criterion criterion() const;
    // The selected row of a result list, or -1.
    void setCriterionEnabled(bool enabled);
    void bindSession();
    // The run's progress figures in the status bar (at most every catch-up
    // tick, from the atomics the worker keeps).
    void showScanFigures();
    void runFinished(const SearchOutcome &outcome);
    // The figures of the last run that ended, with the list's figures as
    // they stand now.
    void showEndFigures();

    Platform &m_platform;
    DeploymentSettings m_deployment;
    AppIdentity m_identity;
    LocaleSeparators m_separators;
    FolderListModel m_folders;
    QString m_lastFolder;
    // Since the last click that asked a run to stop.
    QElapsedTimer m_stopClicked;

    SearchSession m_session;
    Criterion m_runCriterion = Criterion::Name;
    SearchOutcome m_lastOutcome;
    UpdateCheckTimer *m_updateCheck = nullptr;
    CsvExportCommand *m_csvExport = nullptr;
};

} // namespace pairsift
