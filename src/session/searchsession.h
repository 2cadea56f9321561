// A search session: the two tables, the run that fills them, and the two
// result lists over them.
//
// The window binds its widgets to a session and the actions work on it; the
// session itself needs no display, so everything a run does to the lists can
// be tested and measured without a window.
#pragma once

#include "reading/searchcontrol.h"
#include "results/resultsloader.h"
#include "results/resultswriter.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/searchrun.h"
#include "session/duplicatelistmodel.h"
#include "session/filelistmodel.h"
#include "session/searchevents.h"
#include "session/searchworker.h"
#include "walk/folderrow.h"

#include <QDateTime>
#include <QLocale>

#include <memory>

class QTimer;

namespace pairsift {

// Its run's moments (statusChanged, filesCounted, groupingStarted,
// groupingFinished) are the worker's signals, emitted again here once the
// lists have followed (SearchEvents).
class SearchSession final : public SearchEvents
{
    Q_OBJECT
public:
    explicit SearchSession(QObject *parent = nullptr);
    // A run still going is abandoned (see abandon()).
    ~SearchSession() override;
    Q_DISABLE_COPY_MOVE(SearchSession)

    [[nodiscard]] FileTable &files() { return m_files; }
    [[nodiscard]] const FileTable &files() const { return m_files; }
    [[nodiscard]] DuplicateTable &duplicates() { return m_duplicates; }
    [[nodiscard]] const DuplicateTable &duplicates() const { return m_duplicates; }
    [[nodiscard]] FileListModel &fileList() { return m_fileList; }
    [[nodiscard]] DuplicateListModel &duplicateList() { return m_duplicateList; }
    // The figures of the run under way (or of the last one).
    [[nodiscard]] const SearchProgress &progress() const { return m_control.progress; }

    // True from the start of a run until its end has been reported.
    [[nodiscard]] bool isRunning() const { return m_worker != nullptr; }
    [[nodiscard]] bool stopRequested() const { return m_control.stopRequested(); }

    // Starts a run: clears the stop flag and both lists, starts the stopwatch
    // and the worker. The worker reads `folders` row by row as it goes; it
    // must outlive the run. Nothing happens while a run is under way.
    void start(SearchOptions options, const FolderSource &folders);
    // What "STOP" does; safe from any thread. The run ends at its next polling
    // point; the files being hashed are given up at their next block, so the
    // rows kept are the files the walk had published before them.
    void requestStop()
    {
        m_control.abandon.store(true);
        m_control.stop.store(true);
    }
    // Ends a run for good (the program is closing): it stops as after
    // requestStop(), the run's remaining reports are dropped, and this returns
    // once the worker has ended. The worker waits neither for the fingerprint
    // cache's loading nor for its writing (FingerprintWritesUnderWay()).
    void abandon();

    // Builds the Duplicates list from the duplicate table as it stands: in
    // sections when there are at most 99 groups, every row unchecked.
    void fillDuplicateList();

    // The roles of the folder list as they stand now apply to the Duplicates
    // list at once (DuplicateListModel::setWalkRoles()): each row the last run
    // walked counts with the role its row in `folders` has now, found by its
    // key (KeyedFolderRow); a row removed since, or naming another folder
    // now, keeps the role it last had (removing a row from the list changes
    // no result). The session does this itself when a run ends, with the
    // run's list; the window whenever a role in its list changes. Nothing
    // while a run is under way.
    void applyFolderRoles(const FolderSource &folders);

    // Whether there are results to save: a run has ended, or results were
    // opened.
    [[nodiscard]] bool hasResults() const { return m_hasResults; }
    // The criterion of the results shown.
    [[nodiscard]] Criterion resultsCriterion() const { return m_runCriterion; }

    // The results as they stand, for a results file: the rows the last run
    // walked with the roles they have now, the Duplicates list's file rows
    // (those a clean-up took out of it are left out) with their check marks,
    // and the file table. The tables are shared, not copied.
    [[nodiscard]] ResultsToWrite resultsToWrite() const;

    // Puts opened results in place of those shown: both tables and both
    // lists, the Duplicates list with the file's check marks and the group
    // figures counted from the disk, the criterion, and the walked rows,
    // whose rows in the folder list now have the keys `listKeys` (one per row
    // of the results' folder list; 0 for none). Nothing while a run is under
    // way.
    void adoptResults(const LoadedResults &results, const std::vector<quint64> &listKeys,
                      std::vector<GroupFigures> figures);

    // How often the lists and the progress catch up with a run (100 ms).
    void setCatchUpInterval(int milliseconds);

Q_SIGNALS:
    // A run's worker is made and about to start.
    void runStarting(pairsift::SearchWorker *worker);
    // The Duplicates list was built anew.
    void duplicateListFilled();
    // The catch-up timer ticked during a run: the progress figures moved on.
    void progressTick();
    // The run has ended and its end is shown; no run is under way any more.
    void runFinished(const pairsift::SearchOutcome &outcome);

private:
    void catchUp();
    void workerStatusChanged(const QString &text);
    void workerFilesCounted(qsizetype fileCount);
    void workerGroupingStarted();
    void workerGroupingFinished(qint64 groupCount);
    void workerRunFinished(const SearchOutcome &outcome, qint64 elapsedNanoseconds);

    // The tables outlive the worker, which is stopped and joined before any of
    // them is released.
    FileTable m_files;
    DuplicateTable m_duplicates;
    SearchControl m_control;
    FileListModel m_fileList{m_files};
    DuplicateListModel m_duplicateList;
    QLocale m_runLocale;
    // The criterion that groups the duplicate table; the trash command checks
    // contents byte for byte when it was Content.
    Criterion m_runCriterion = Criterion::Name;
    QTimer *m_catchUp;
    // The Files list follows the table only once the worker has emptied it
    // for this run.
    bool m_fileListLive = false;
    // Between the grouping's start and end as reported on this thread: the
    // per cent may be shown.
    bool m_grouping = false;
    qsizetype m_shownRowsGrouped = -1;
    // The folder list of the run under way.
    const FolderSource *m_runFolders = nullptr;
    // The rows the last run that ended walked, and the role each has now.
    QList<ScannedFolderRow> m_walkedRows;
    std::vector<FolderRole> m_walkRoles;
    // What a results file says of the results shown besides the tables.
    QDateTime m_runStarted;
    std::optional<SearchFilters> m_runFilters;
    bool m_runInterrupted = false;
    bool m_hasFolderList = false;
    bool m_tableComplete = true;
    bool m_hasResults = false;
    std::unique_ptr<SearchWorker> m_worker;
};

} // namespace pairsift
