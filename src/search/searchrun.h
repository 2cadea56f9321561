// One search run, independent of any window: scan, count, group, list.
//
// RunSearch is the body of the search worker. It reaches the window only
// through a SearchObserver, whose calls all come from the worker's thread and
// whose effects the window carries out on its own thread, in the order made.
#pragma once

#include "search/folderrow.h"
#include "search/records.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QString>

#include <atomic>

namespace pairsift {

class DuplicateTable;
class FileTable;

class SearchObserver
{
public:
    virtual ~SearchObserver();
    // Read before each folder-list row, so rows added during a run are reached.
    virtual int folderCount() = 0;
    // The row the walk moves to.
    virtual FolderRow folderAt(int index) = 0;
    // Every status text, in order ("Searching files...", interruption reports,
    // "Calculating duplicates...", "Generating list...").
    virtual void statusChanged(const QString &text) = 0;
    // The scan is over: the Files tab reads "Files (" n ")".
    virtual void filesCounted(qsizetype fileCount) = 0;
    // Grouping begins: the Duplicates list is emptied.
    virtual void groupingStarted() = 0;
    // After every file-table row of the grouping: called up to millions of
    // times, so it must be cheap (store the figures; show them on a timer).
    // Its text is GroupingProgressText(); any status text that follows it
    // supersedes it.
    virtual void groupingProgress(qsizetype rowsDone, qsizetype rowCount) = 0;
    // Grouping is over (also after a stop): "Duplicates (" n ")" and the
    // recycle button follow from the number of groups.
    virtual void groupingFinished(qint64 groupCount) = 0;
    // The Duplicates list is built from the duplicate table.
    virtual void fillDuplicateList() = 0;
};

struct SearchOptions
{
    Criterion criterion = Criterion::Name;
    // Groups the digits of the size texts (the one captured at start-up).
    QChar thousandsSeparator = QLatin1Char(',');
    // Decimal separator of the elapsed time and the grouping per cent.
    QLocale locale;
    // Started by the caller when the run starts.
    QElapsedTimer stopwatch;
    // Threads that hash under Content; 0: one per core.
    int hashThreads = 0;
    // Set (with the stop flag) when the program is closing: files being
    // hashed are given up at once instead of being finished.
    const std::atomic<bool> *abandonFlag = nullptr;
};

struct SearchOutcome
{
    bool stopped = false;              // the stop flag when the run ended
    bool interruptionReported = false; // some polling point made the report
    bool grouped = false;              // grouping ran (the scan was not stopped)
    qint64 groupCount = 0;             // groups formed, when grouped
};

// Steps 1 to 5 of the worker: empty the file table, scan every folder-list row
// (stop flag polled before every entry), count the files, then, unless stopped,
// group and have the Duplicates list filled. Ending the run (buttons, the
// "Finished" text or a late interruption report, cursor, beep) is the caller's.
SearchOutcome RunSearch(const SearchOptions &options, FileTable &files, DuplicateTable &duplicates,
                        std::atomic<bool> &stopFlag, SearchObserver &observer);

// Status texts.
inline constexpr char SearchingFilesText[] = "Searching files...";
inline constexpr char CalculatingDuplicatesText[] = "Calculating duplicates...";
inline constexpr char GeneratingListText[] = "Generating list...";

// Seconds with exactly three decimals, the locale's decimal separator, no
// digit grouping: 83.5 s reads "83.500" where the separator is a point.
[[nodiscard]] QString ElapsedText(qint64 nanoseconds, const QLocale &locale);
// "Finished (Elapsed Time: " x " seconds)"
[[nodiscard]] QString FinishedText(qint64 nanoseconds, const QLocale &locale);
// "Interrupted by user (Elapsed Time: " x " seconds)"
[[nodiscard]] QString InterruptedText(qint64 nanoseconds, const QLocale &locale);
// "Calculating duplicates... (" p "%)", p the per cent of rows done with one
// decimal and the locale's decimal separator.
[[nodiscard]] QString GroupingProgressText(qsizetype rowsDone, qsizetype rowCount,
                                           const QLocale &locale);

} // namespace pairsift
