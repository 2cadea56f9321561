// One search run: see searchrun.h.
#include "search/searchrun.h"

#include "core/filename.h"
#include "core/letgothread.h"
#include "reading/fingerprintstore.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/findduplicates.h"
#include "walk/folderscan.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace pairsift {

SearchObserver::~SearchObserver() = default;
void SearchObserver::statusChanged(const QString &)
{
}
void SearchObserver::filesCounted(qsizetype)
{
}
void SearchObserver::groupingStarted()
{
}
void SearchObserver::groupingFinished(qint64)
{
}
void SearchObserver::fillDuplicateList()
{
}

qsizetype SearchOutcome::unlistedCount() const
{
    qsizetype count = unlistedFolders;
    for (const ScannedFolderRow &scanned : scannedRows) {
        const int error = scanned.scan.error;
        if (error != 0 && error != ENOENT && error != ENOTDIR)
            ++count;
    }
    return count;
}

namespace {

// The folders of the rows as the run starts, whose fingerprints are worth
// loading. Files elsewhere (rows added later, mounts made during the run) are
// read.
QList<QByteArray> foldersOf(const FolderSource &folders)
{
    QList<QByteArray> paths;
    for (int index = 0; index < folders.folderCount(); ++index) {
        if (const std::optional<FolderRow> row = folders.folderAt(index))
            paths.append(FileName::toBytes(row->folder));
    }
    return paths;
}

std::atomic<int> fingerprintWrites{0};

// The store keeping what a run read, on a thread of its own that holds the
// store (so a thread let go of keeps it alive), and the run's wait for it.
class FingerprintWrite
{
public:
    explicit FingerprintWrite(std::shared_ptr<FingerprintStore> store)
        : m_state(std::make_shared<State>())
    {
        fingerprintWrites.fetch_add(1);
        m_thread = std::thread([store = std::move(store), state = m_state]() mutable {
            // Let go of by a run that was given up, it may outlive the
            // program's main until the store is saved and let go of.
            const LetGoThread running;
            store->save();
            // The last hold on a store the run let go of may be this one.
            store.reset();
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
            }
            state->ended.notify_all();
            fingerprintWrites.fetch_sub(1);
        });
    }
    Q_DISABLE_COPY_MOVE(FingerprintWrite)
    ~FingerprintWrite()
    {
        waitUnless([] { return false; });
    }

    // Waits for the write, unless `letGo` turns true first (looked at every
    // few milliseconds): the thread then ends on its own.
    template<typename LetGo> void waitUnless(LetGo letGo)
    {
        if (!m_thread.joinable())
            return;
        bool done = false;
        {
            std::unique_lock lock(m_state->mutex);
            while (!(done = m_state->done) && !letGo())
                m_state->ended.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (done)
            m_thread.join();
        else
            m_thread.detach();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

QLocale withoutGrouping(QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

bool FingerprintWritesUnderWay()
{
    return fingerprintWrites.load() != 0;
}

QString ElapsedText(qint64 nanoseconds, const QLocale &locale)
{
    return withoutGrouping(locale).toString(double(nanoseconds) / 1e9, 'f', 3);
}

QString FinishedText(qint64 nanoseconds, const QLocale &locale)
{
    return QStringLiteral("Finished (Elapsed Time: ") % ElapsedText(nanoseconds, locale) %
           QStringLiteral(" seconds)");
}

QString InterruptedText(qint64 nanoseconds, const QLocale &locale)
{
    return QStringLiteral("Interrupted by user (Elapsed Time: ") %
           ElapsedText(nanoseconds, locale) % QStringLiteral(" seconds)");
}

QString GroupingProgressText(qsizetype rowsDone, qsizetype rowCount, const QLocale &locale)
{
    const double percent = double(rowsDone) / double(rowCount) * 100.0;
    return QStringLiteral("Calculating duplicates... (") %
           withoutGrouping(locale).toString(percent, 'f', 1) % QStringLiteral("%)");
}

SearchOutcome RunSearch(const SearchOptions &options, const FolderSource &folders, FileTable &files,
                        DuplicateTable &duplicates, SearchControl &control,
                        SearchObserver &observer)
{
    SearchOutcome outcome;
    auto reportInterruption = [&] {
        outcome.interruptionReported = true;
        observer.statusChanged(InterruptedText(options.stopwatch.nsecsElapsed(), options.locale));
    };

    files.clear(options.thousandsSeparator);
    control.progress.reset();
    observer.statusChanged(QString::fromLatin1(SearchingFilesText));
    FingerprintStore *const cache =
        options.criterion == Criterion::Content ? options.fingerprintCache.get() : nullptr;
    if (cache)
        cache->prepare(foldersOf(folders));
    {
        ReadOptions reads;
        reads.depth = options.readDepth;
        reads.read = options.read;
        FolderScan scan(files, options.criterion, control, reportInterruption, options.hashThreads,
                        options.hash, cache, reads);
        scan.setFilters(options.filters);
        scan.setCandidatesOnly(options.candidatesOnly);
        scan.setOwnFiles(options.ownFiles);
        for (int index = 0; index < folders.folderCount(); ++index) {
            // Once the flag is set, the remaining rows are passed over, and
            // the search is interrupted: also when the flag came after the
            // last entry of the rows walked so far, where no level met it.
            if (control.stopRequested()) {
                if (!outcome.interruptionReported)
                    reportInterruption();
                break;
            }
            // A row removed between the count and this read walks nothing.
            // The scan counts its walks as they are appended here.
            if (const std::optional<KeyedFolderRow> keyed = folders.keyedFolderAt(index)) {
                const FolderRow &row = keyed->row;
                outcome.scannedRows.append(
                    {row, scan.ScanFolder(row.folder, row.mask, row.role), keyed->key});
            }
        }
        scan.finish();
        outcome.unlistedFolders = scan.unlistedFolderCount();
        outcome.unlistedExamples = scan.unlistedFolders();
        outcome.unreadFiles = scan.unreadFileCount();
        outcome.unreadExamples = scan.unreadFiles();
        outcome.fingerprintsFromCache = scan.fingerprintsFromCache();
        outcome.filesLeftUnread = scan.filesLeftUnread();
    }
    // Every file is hashed (or given up): the cache takes what was read, on a
    // thread of its own while the grouping runs, in one transaction. A run
    // given up has no use for entries still loading.
    std::optional<FingerprintWrite> cacheWrite;
    if (cache) {
        if (control.abandon.load())
            cache->cancelLoading();
        cacheWrite.emplace(options.fingerprintCache);
    }
    observer.filesCounted(files.count());

    if (!control.stopRequested()) {
        observer.statusChanged(QString::fromLatin1(CalculatingDuplicatesText));
        observer.groupingStarted();
        GroupingHooks hooks;
        hooks.progress = &control.progress;
        hooks.interrupted = reportInterruption;
        const GroupingResult grouping =
            FindDuplicates(files.snapshot(), options.criterion, duplicates, control.stop, hooks);
        outcome.grouped = true;
        outcome.groupCount = grouping.groupCount;
        if (options.countFigures && !control.abandon.load()) {
            outcome.groupFigures = std::make_shared<const std::vector<GroupFigures>>(
                CountGroupFigures(duplicates.snapshot(), &control.abandon));
        }
        observer.groupingFinished(grouping.groupCount);
        if (!control.stopRequested())
            observer.statusChanged(QString::fromLatin1(GeneratingListText));
        observer.fillDuplicateList();
    }
    if (cacheWrite) {
        cacheWrite->waitUnless(
            [&] { return !options.waitForCacheOnAbandon && control.abandon.load(); });
    }
    outcome.stopped = control.stopRequested();
    return outcome;
}

} // namespace pairsift
