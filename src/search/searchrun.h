// One search run, independent of any window: scan, count, group, list.
//
// RunSearch is the body of the search worker. It reads the folder list through
// a FolderSource, writes the tables, keeps its figures in the SearchControl's
// progress record, and reports the moments that must reach the window in order
// through a SearchObserver, all from the worker's thread.
#pragma once

#include "reading/orderedhashpipeline.h"
#include "reading/searchcontrol.h"
#include "search/duplicatefigures.h"
#include "search/records.h"
#include "walk/folderrow.h"
#include "walk/folderscan.h"
#include "walk/searchfilters.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QString>

#include <memory>
#include <vector>

namespace pairsift {

class DuplicateTable;
class FileTable;
class FingerprintStore;

// The ordered moments of a run. Whoever watches a run overrides what it needs;
// the figures that change all the time (files found, bytes read, rows grouped)
// are not reported here but kept in the progress record.
class SearchObserver
{
public:
    virtual ~SearchObserver();
    // Every status text, in order ("Searching files...", interruption reports,
    // "Calculating duplicates...", "Generating list...").
    virtual void statusChanged(const QString &text);
    // The scan is over: the Files tab reads "Files (" n ")".
    virtual void filesCounted(qsizetype fileCount);
    // Grouping begins: the Duplicates list is emptied.
    virtual void groupingStarted();
    // Grouping is over (also after a stop): "Duplicates (" n ")" and the
    // trash button follow from the number of groups.
    virtual void groupingFinished(qint64 groupCount);
    // The Duplicates list is built from the duplicate table.
    virtual void fillDuplicateList();
};

struct SearchOptions
{
    Criterion criterion = Criterion::Name;
    // Groups the digits of the size texts (the one captured at start-up).
    QChar thousandsSeparator = QLatin1Char(',');
    // Decimal separator of the elapsed time and the grouping per cent.
    QLocale locale;
    // Started when the run starts.
    QElapsedTimer stopwatch;
    // Threads that hash under Content; 0: one per core.
    int hashThreads = 0;
    // Files read ahead of the hashing threads under Content; 0: measured per
    // device, as the window always has it.
    int readDepth = 0;
    // How a file is read under Content; empty: Sha1FileHasher::readAt. The
    // tests hold a file "in hand" here to stop a run at an exact moment.
    FileHashFunction hash;
    // How an open file is read under Content; empty: Sha1FileHasher::readPart.
    // The tests see each reading here, of a part or of the whole file.
    FileReadFunction read;
    // Files the run itself is writing (pairsift-cli's unfinished outputs): the
    // walk passes over them, as they are not there once the run has ended.
    std::vector<FileIdentity> ownFiles;
    // The fingerprints of earlier runs, used under Content: a new object for
    // every run (UserFingerprintCache(), or one of a test's making). None:
    // every file is read.
    std::shared_ptr<FingerprintStore> fingerprintCache;
    // After a stop that gives up the files in hand (SearchControl::abandon),
    // whether the run still waits for the store to keep what was read.
    // pairsift-cli waits: its process ends right after the run. The window
    // does not: STOP and closing never wait on the disk, and the store goes
    // on writing on a thread of its own (FingerprintWritesUnderWay()) while
    // the window goes on, or is cut off with the process.
    bool waitForCacheOnAbandon = true;
    // Under Content, whether only the files that may have a copy are read:
    // a file whose size no other file listed shares is listed unread, with
    // no SHA-1 (FolderScan::setCandidatesOnly). The groups are the same.
    bool candidatesOnly = false;
    // What the walk leaves out; none: every file it meets is listed.
    SearchFilters filters;
    // After grouping, each group's figures by distinct files, read from the
    // disk (the window's status bar shows them; the command line does
    // without).
    bool countFigures = false;
};

// A folder-list row the walk reached and what its walk met. The folders of
// the file table remember which of these walks met them (StoredFolder::walk),
// by their place in SearchOutcome::scannedRows.
struct ScannedFolderRow
{
    FolderRow row;
    FolderRowScan scan;
    // The folder list's key for the row (KeyedFolderRow).
    quint64 listKey = 0;
};

struct SearchOutcome
{
    bool stopped = false;              // the stop flag when the run ended
    bool interruptionReported = false; // some polling point made the report
    bool grouped = false;              // grouping ran (the scan was not stopped)
    qint64 groupCount = 0;             // groups formed, when grouped
    // Each group's figures when grouped with countFigures (CountGroupFigures).
    std::shared_ptr<const std::vector<GroupFigures>> groupFigures;
    // Rows whose digest the fingerprint cache gave (Content).
    qsizetype fingerprintsFromCache = 0;

    // The folder-list rows the walk reached, in order.
    QList<ScannedFolderRow> scannedRows;
    // Folders below the rows' folders that exist but could not be listed,
    // wholly or in part, and the first of them by name.
    qsizetype unlistedFolders = 0;
    QList<UnlistedFolder> unlistedExamples;
    // Files whose content could not be read (Content): they have a row
    // without a digest. The first of them by name.
    qsizetype unreadFiles = 0;
    QList<UnreadFile> unreadExamples;
    // Files left unread because no other file listed shares their size
    // (SearchOptions::candidatesOnly); not among the unread files.
    qsizetype filesLeftUnread = 0;

    // Whether a stop left the results incomplete: the walk or the grouping
    // gave up part of its work. A stop that came once both had ended (while
    // the Duplicates list was built, or later) leaves them whole.
    [[nodiscard]] bool cutShort() const { return stopped && (interruptionReported || !grouped); }

    // Every folder that exists but could not be listed: those below the rows
    // and the rows' own folders. A row whose folder is missing or is not a
    // folder is not counted: it adds no row and no word, like an empty one.
    [[nodiscard]] qsizetype unlistedCount() const;
};

// The worker's whole run: empty the file table, walk every folder-list row
// (the list is read again before each row, so rows added during the run are
// reached; the stop flag is polled before every entry), count the files, then,
// unless stopped, group and have the Duplicates list filled. Under Content
// with a fingerprint cache, the cache's entries for the devices of the rows
// are loaded while the walk begins, and what the run read is written to it
// while it groups (after a stop, before it returns). Ending the run
// (buttons, the "Finished" text or a late interruption report, cursor, beep) is
// the caller's.
SearchOutcome RunSearch(const SearchOptions &options, const FolderSource &folders, FileTable &files,
                        DuplicateTable &duplicates, SearchControl &control,
                        SearchObserver &observer);

// Whether a fingerprint store is still keeping what a run read (or still
// waiting for its loading to end first), on a thread of its own. Once no run
// is under way, such a thread is one a run let go of (LetGoThread): a process
// that ends meanwhile ends without its exit handlers (FinishMain), which
// would tear down what that thread still uses.
[[nodiscard]] bool FingerprintWritesUnderWay();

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
