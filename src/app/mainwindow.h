// The main window: criterion, folder list, search button, result lists.
#pragma once

#include "app/folderlistmodel.h"
#include "app/mainwindowcontrols.h"
#include "core/appidentity.h"
#include "core/deploymentsettings.h"
#include "core/localeseparators.h"
#include "session/searchfiltersettings.h"
#include "session/searchsession.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

class QUrl;

namespace pairsift {

class CsvExportCommand;
class ResultsFileCommand;
class FolderRowWindow;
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
    // desktop's double-click interval after the button last turned: a run
    // started, a click stopped it, or it ended.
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
    // The checked files replaced by clones or hard links of a copy that stays.
    void replaceChecked(CleanupAction action);
    void exportFileList();
    void exportDuplicateList();
    [[nodiscard]] CsvExportCommand &csvExport() { return *m_csvExport; }
    // "Save Results..." and "Open Results...": not while a search runs, nor
    // while a results file is read or written. Opening puts the file's
    // folder list, criterion, lists, check marks and figures in place of
    // those shown; a file that cannot be opened changes nothing.
    void saveResults();
    void openResults();
    [[nodiscard]] ResultsFileCommand &resultsFile() { return *m_resultsFile; }
    // Opens the Search Options window (not while a search runs).
    void showSearchOptions();
    // The filters the next search applies, as the settings store holds them.
    [[nodiscard]] const SearchFilters &searchFilters() const { return m_storedFilters.filters; }
    // The order of the Duplicates list's groups, shown by the "Size" header's
    // arrow; a click on that header switches between the two.
    void setDuplicateGroupOrder(GroupOrder order);

Q_SIGNALS:
    // A run has ended and the window shows its end.
    void searchFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The client area as laid out, below the menu bar, in layout pixels.
    static constexpr int ClientWidth = 574;
    static constexpr int ClientHeight = 548;
    static constexpr int FolderBoxHeight = 144;

    void connectControls();
    [[nodiscard]] QList<int> selectedFolderRows() const;
    [[nodiscard]] Criterion criterion() const;
    // The three criterion buttons: off while a run goes on, so the run's
    // criterion stays the one shown.
    void setCriterionEnabled(bool enabled);
    void bindSession();
    // The run's progress figures in the status bar (at most every catch-up
    // tick, from the atomics the worker keeps).
    void showScanFigures();
    // A stop was asked for with the button: shown at once, before the run
    // ends.
    void showStopTaken();
    void runFinished(const SearchOutcome &outcome);
    void showOpenedResults(const QString &path, const std::shared_ptr<const LoadedResults> &results,
                           const std::vector<GroupFigures> &figures);
    // Save and Open, and START SEARCH while a file is opened.
    void updateResultsCommands();
    // The figures of the last run that ended, with the list's figures as
    // they stand now.
    void showEndFigures();
    // Takes the filters and says in the status bar which are set, and which
    // value of the settings file was left out.
    void setStoredFilters(const StoredSearchFilters &stored);
    [[nodiscard]] static StoredSearchFilters readStoredFilters();

    Platform &m_platform;
    DeploymentSettings m_deployment;
    AppIdentity m_identity;
    LocaleSeparators m_separators;
    FolderListModel m_folders;
    QString m_lastFolder;
    // Since the search button last turned: a run started, a click asked it
    // to stop, or it ended.
    QElapsedTimer m_searchButtonTurned;
    // The search button had the keyboard focus when a stop disabled it, and
    // where the focus went then.
    bool m_stopMovedFocus = false;
    QPointer<QWidget> m_focusAfterStop;

    // The result lists' columns have been fitted to the lists.
    bool m_columnsFitted = false;
    // The folder row's edit window while it is open.
    QPointer<FolderRowWindow> m_rowEditor;

    SearchSession m_session;
    Criterion m_runCriterion = Criterion::Name;
    SearchOutcome m_lastOutcome;
    // The files of the last run, as the Files tab counts them.
    qsizetype m_filesCounted = 0;
    StoredSearchFilters m_storedFilters;
    UpdateCheckTimer *m_updateCheck = nullptr;
    CsvExportCommand *m_csvExport = nullptr;
    ResultsFileCommand *m_resultsFile = nullptr;
    // Of results opened from a file: their files found gone or changed.
    qsizetype m_changedSinceSearch = 0;
};

} // namespace pairsift
