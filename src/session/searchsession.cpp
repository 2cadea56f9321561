// A search session: see searchsession.h.
#include "session/searchsession.h"

#include "session/searchworker.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <algorithm>

#include <utility>

namespace pairsift {

SearchSession::SearchSession(QObject *parent)
    : SearchEvents(parent)
    , m_catchUp(new QTimer(this))
{
    // While a run goes on, the Files list and the progress catch up a few
    // times a second instead of once per file or row.
    m_catchUp->setInterval(100);
    connect(m_catchUp, &QTimer::timeout, this, &SearchSession::catchUp);
}

SearchSession::~SearchSession()
{
    abandon();
}

void SearchSession::setCatchUpInterval(int milliseconds)
{
    m_catchUp->setInterval(milliseconds);
}

void SearchSession::start(SearchOptions options, const FolderSource &folders)
{
    if (m_worker)
        return;
    m_control.stop.store(false);
    m_control.abandon.store(false);
    m_control.progress.reset();
    m_fileListLive = false;
    m_grouping = false;
    m_shownRowsGrouped = -1;
    m_fileList.clear();
    m_duplicateList.clear();
    m_walkedRows.clear();
    m_walkRoles.clear();
    m_runFolders = &folders;
    m_runLocale = options.locale;
    m_runCriterion = options.criterion;
    m_runStarted = QDateTime::currentDateTimeUtc();
    m_runFilters = options.filters;
    m_runInterrupted = false;
    m_hasFolderList = true;
    m_tableComplete = true;
    m_hasResults = false;
    options.countFigures = true;
    // STOP and closing never wait on the fingerprint cache's disk.
    options.waitForCacheOnAbandon = false;
    options.stopwatch.start();

    SearchWorker::Setup setup;
    setup.options = options;
    setup.folders = &folders;
    setup.files = &m_files;
    setup.duplicates = &m_duplicates;
    setup.control = &m_control;
    m_worker = std::make_unique<SearchWorker>(setup);
    SearchWorker *worker = m_worker.get();
    connect(worker, &SearchWorker::statusChanged, this, &SearchSession::workerStatusChanged);
    connect(worker, &SearchWorker::filesCounted, this, &SearchSession::workerFilesCounted);
    connect(worker, &SearchWorker::groupingStarted, this, &SearchSession::workerGroupingStarted);
    connect(worker, &SearchWorker::groupingFinished, this, &SearchSession::workerGroupingFinished);
    connect(worker, &SearchWorker::fillDuplicateList, this, &SearchSession::fillDuplicateList);
    connect(worker, &SearchWorker::runFinished, this, &SearchSession::workerRunFinished);
    Q_EMIT runStarting(worker);
    m_catchUp->start();
    worker->start();
}

void SearchSession::abandon()
{
    if (!m_worker)
        return;
    requestStop();
    // Its last reports are dropped: nothing queued reaches a list or a window
    // that is going away, nor the next run. Disconnecting stops new reports,
    // but Qt still delivers those the worker queued before; once it has ended,
    // they are all in this thread's queue, and every queued call the session
    // receives is a report of its worker.
    m_worker->disconnect(this);
    m_worker->wait();
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_worker.reset();
    m_runFolders = nullptr;
    m_catchUp->stop();
    m_control.abandon.store(false);
}

void SearchSession::catchUp()
{
    if (m_fileListLive)
        m_fileList.refresh();
    // After a stop the per cent is no news: whoever asked for the stop shows
    // that it was taken, and the run's end follows.
    if (m_grouping && !m_control.stopRequested()) {
        const qsizetype total = m_control.progress.rowsToGroup.load(std::memory_order_relaxed);
        const qsizetype done = m_control.progress.rowsGrouped.load(std::memory_order_relaxed);
        if (total > 0 && done != m_shownRowsGrouped) {
            m_shownRowsGrouped = done;
            Q_EMIT statusChanged(GroupingProgressText(done, total, m_runLocale));
        }
    }
    Q_EMIT progressTick();
}

void SearchSession::workerStatusChanged(const QString &text)
{
    // The first report of a run comes after the worker has emptied the file
    // table: from here on the Files list may follow the table.
    m_fileListLive = true;
    Q_EMIT statusChanged(text);
}

void SearchSession::workerFilesCounted(qsizetype fileCount)
{
    m_fileListLive = true;
    m_fileList.refresh();
    Q_EMIT filesCounted(fileCount);
}

void SearchSession::workerGroupingStarted()
{
    m_duplicateList.clear();
    m_grouping = true;
    Q_EMIT groupingStarted();
}

void SearchSession::workerGroupingFinished(qint64 groupCount)
{
    // Any status that follows supersedes the per cent.
    m_grouping = false;
    Q_EMIT groupingFinished(groupCount);
}

void SearchSession::fillDuplicateList()
{
    m_duplicateList.fill(m_duplicates.snapshot(), m_runCriterion);
    Q_EMIT duplicateListFilled();
}

void SearchSession::applyFolderRoles(const FolderSource &folders)
{
    if (isRunning() || m_walkedRows.isEmpty())
        return;
    QHash<quint64, FolderRow> listed;
    for (int index = 0; index < folders.folderCount(); ++index) {
        std::optional<KeyedFolderRow> keyed = folders.keyedFolderAt(index);
        if (keyed && keyed->key != 0)
            listed.insert(keyed->key, std::move(keyed->row));
    }
    for (qsizetype walk = 0; walk < m_walkedRows.size(); ++walk) {
        const ScannedFolderRow &walked = m_walkedRows.at(walk);
        const auto now = walked.listKey != 0 ? listed.constFind(walked.listKey) : listed.cend();
        if (now != listed.cend() && now->folder == walked.row.folder)
            m_walkRoles[size_t(walk)] = now->role;
    }
    m_duplicateList.setWalkRoles(m_walkRoles);
}

void SearchSession::workerRunFinished(const SearchOutcome &outcome, qint64 elapsedNanoseconds)
{
    m_catchUp->stop();
    m_grouping = false;
    if (m_fileListLive)
        m_fileList.refresh();
    if (outcome.groupFigures)
        m_duplicateList.setGroupFigures(*outcome.groupFigures);
    // A STOP pressed after the worker's last polling point still counts.
    if (!m_control.stopRequested())
        Q_EMIT statusChanged(FinishedText(elapsedNanoseconds, m_runLocale));
    else if (!outcome.interruptionReported)
        Q_EMIT statusChanged(InterruptedText(elapsedNanoseconds, m_runLocale));
    if (m_worker) {
        m_worker->wait();
        m_worker.reset();
    }
    m_runInterrupted = outcome.cutShort();
    m_hasResults = true;
    // A role changed in the list while the run went on applies now.
    m_walkedRows = outcome.scannedRows;
    m_walkRoles.clear();
    for (const ScannedFolderRow &walked : std::as_const(m_walkedRows))
        m_walkRoles.push_back(walked.row.role);
    if (const FolderSource *folders = std::exchange(m_runFolders, nullptr))
        applyFolderRoles(*folders);
    Q_EMIT runFinished(outcome);
}

ResultsToWrite SearchSession::resultsToWrite() const
{
    ResultsToWrite results;
    ResultsHeader &header = results.header;
    header.searched = m_runStarted;
    header.criterion = m_runCriterion;
    header.interrupted = m_runInterrupted;
    header.hasFolderList = m_hasFolderList;
    for (qsizetype walk = 0; walk < m_walkedRows.size(); ++walk) {
        FolderRow row = m_walkedRows.at(walk).row;
        if (size_t(walk) < m_walkRoles.size())
            row.role = m_walkRoles[size_t(walk)];
        header.folders.append(row);
    }
    header.filters = m_runFilters;
    results.duplicates = m_duplicateList.table();
    results.checked.assign(size_t(results.duplicates.count()), 0);
    std::vector<qsizetype> rows;
    for (const DuplicateListModel::FileRowState &state : m_duplicateList.fileRowStates()) {
        rows.push_back(state.tableRow);
        if (state.checked)
            results.checked[size_t(state.tableRow)] = 1;
    }
    // In the order found, each group's rows together, whatever order the
    // list shows them in.
    std::sort(rows.begin(), rows.end());
    results.rows = std::move(rows);
    results.wholeTable = m_tableComplete;
    results.files = m_files.snapshot();
    return results;
}

void SearchSession::adoptResults(const LoadedResults &results, const std::vector<quint64> &listKeys,
                                 std::vector<GroupFigures> figures)
{
    if (isRunning() || !results.fileStore || !results.duplicateStore)
        return;
    // The lists let go of the rows they show before the tables change.
    m_fileList.clear();
    m_duplicateList.clear();
    m_files.adopt(results.fileStore);
    m_duplicates.adopt(results.duplicateStore);
    m_control.progress.reset();
    m_fileListLive = false;
    m_fileList.refresh();

    const ResultsHeader &header = results.header;
    m_runCriterion = header.criterion;
    m_runStarted = header.searched;
    m_runFilters = header.filters;
    m_runInterrupted = header.interrupted;
    m_hasFolderList = header.hasFolderList;
    m_tableComplete = results.tableComplete;
    m_hasResults = true;
    m_walkedRows.clear();
    m_walkRoles.clear();
    for (qsizetype walk = 0; walk < header.folders.size(); ++walk) {
        ScannedFolderRow walked;
        walked.row = header.folders.at(walk);
        walked.listKey = size_t(walk) < listKeys.size() ? listKeys[size_t(walk)] : 0;
        m_walkedRows.append(walked);
        m_walkRoles.push_back(walked.row.role);
    }
    m_duplicateList.setWalkRoles(m_walkRoles);
    m_duplicateList.fill(m_duplicates.snapshot(), m_runCriterion);
    m_duplicateList.setCheckedRows(results.checked);
    m_duplicateList.setGroupFigures(std::move(figures));
    Q_EMIT duplicateListFilled();
}

} // namespace pairsift
