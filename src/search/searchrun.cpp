// One search run: see searchrun.h.
#include "search/searchrun.h"

#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/findduplicates.h"
#include "search/folderscan.h"

namespace pairsift {

SearchObserver::~SearchObserver() = default;

namespace {

QLocale withoutGrouping(QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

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

SearchOutcome RunSearch(const SearchOptions &options, FileTable &files, DuplicateTable &duplicates,
                        std::atomic<bool> &stopFlag, SearchObserver &observer)
{
    SearchOutcome outcome;
    auto reportInterruption = [&] {
        outcome.interruptionReported = true;
        observer.statusChanged(InterruptedText(options.stopwatch.nsecsElapsed(), options.locale));
    };
    auto stopped = [&] {
        return stopFlag.load(std::memory_order_relaxed);
    };

    files.clear(options.thousandsSeparator);
    observer.statusChanged(QString::fromLatin1(SearchingFilesText));
    {
        FolderScan scan(files, options.criterion, stopFlag, reportInterruption,
                        options.hashThreads, options.abandonFlag);
        for (int index = 0; index < observer.folderCount(); ++index) {
            // Once the flag is set, the remaining rows are passed over.
            if (stopped())
                break;
            const FolderRow row = observer.folderAt(index);
            scan.ScanFolder(row.folder, row.mask);
        }
        scan.finish();
    }
    observer.filesCounted(files.count());

    if (!stopped()) {
        observer.statusChanged(QString::fromLatin1(CalculatingDuplicatesText));
        observer.groupingStarted();
        GroupingHooks hooks;
        hooks.rowDone = [&observer](qsizetype done, qsizetype total) {
            observer.groupingProgress(done, total);
        };
        hooks.interrupted = reportInterruption;
        const GroupingResult grouping =
            FindDuplicates(files.snapshot(), options.criterion, duplicates, stopFlag, hooks);
        outcome.grouped = true;
        outcome.groupCount = grouping.groupCount;
        observer.groupingFinished(grouping.groupCount);
        if (!stopped())
            observer.statusChanged(QString::fromLatin1(GeneratingListText));
        observer.fillDuplicateList();
    }
    outcome.stopped = stopped();
    return outcome;
}

} // namespace pairsift
