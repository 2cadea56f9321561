// pairsift-cli: one search run of the Pairsift engine from the command line,
// with the window's CSV files, a plain listing or JSON as its output, and, if
// asked, the clean-up of what it found (--trash, --link, --clone).
//
// It never reads as a success what was not one: a folder that could not be
// listed, an output that could not be written and a stopped run each have
// their own exit status, and an output is only put in place once it is whole.
#include "cli/cleanupcommand.h"
#include "cli/clioptions.h"
#include "cli/groupoutput.h"
#include "cli/progressline.h"
#include "cli/reportinput.h"
#include "core/filename.h"
#include "core/letgothread.h"
#include "core/localeseparators.h"
#include "csv/csvwriter.h"
#include "fingerprintcache/fingerprintcache.h"
#include "reading/hashfile.h"
#include "reading/searchcontrol.h"
#include "results/outputfile.h"
#include "results/resultswriter.h"
#include "search/duplicatefigures.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/grouporder.h"
#include "search/searchrun.h"
#include "walk/filemask.h"

#include <QDateTime>
#include <QLocale>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace pairsift;

namespace {

enum ExitStatus
{
    Complete = 0,
    Incomplete = 1,
    UsageError = 2,
};

SearchControl control;
std::atomic<int> stoppedBySignal{0};

void onStopSignal(int signal)
{
    int none = 0;
    if (stoppedBySignal.compare_exchange_strong(none, signal)) {
        // Like "STOP", and the file being hashed is given up at once too:
        // what the run holds is written, then the program ends.
        control.abandon.store(true);
        control.stop.store(true);
        return;
    }
    // A second signal: end at once, leaving no temporary file behind.
    OutputFile::removeUnfinishedFromSignalHandler();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void printError(const QString &text)
{
    std::fprintf(stderr, "pairsift-cli: %s\n", FileName::toBytes(text).constData());
}

QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Notes when the grouping has begun, for the progress line.
class GroupingWatch final : public SearchObserver
{
public:
    void groupingStarted() override { grouping.store(true); }
    std::atomic<bool> grouping{false};
};

std::unique_ptr<OutputFile> openOutput(const QString &path, bool *failed)
{
    if (path.isEmpty() || *failed)
        return nullptr;
    QString reason;
    std::unique_ptr<OutputFile> output = OutputFile::open(path, &reason);
    if (!output) {
        printError(QStringLiteral("cannot write %1: %2").arg(quoted(path), reason));
        *failed = true;
    }
    return output;
}

QString outputName(const OutputFile &output)
{
    return output.isStandardOutput() ? QStringLiteral("standard output") : quoted(output.path());
}

// Writes with `write` and puts the output in place; false (and a message) when
// any of it failed.
template<class Write> bool finishOutput(OutputFile *output, Write write)
{
    if (!output)
        return true;
    const CsvWriteResult written = write(output->device());
    QString reason = written.reason;
    if (written.ok() && output->commit(&reason))
        return true;
    printError(QStringLiteral("cannot write %1: %2").arg(outputName(*output), reason));
    return false;
}

CsvWriteResult writeFailure(const QIODevice &device)
{
    return {CsvWriteResult::Failure::Write, QString(), device.errorString()};
}

// The folders the run could not list, on standard error; true when there were
// any. A missing or unlistable FOLDER is named with its reason; those inside
// are named up to what the run kept, then counted.
bool reportUnlisted(const SearchOutcome &outcome)
{
    bool any = false;
    for (const ScannedFolderRow &scanned : outcome.scannedRows) {
        if (scanned.scan.error == 0)
            continue;
        printError(QStringLiteral("cannot list %1: %2")
                       .arg(quoted(scanned.row.folder), reasonOf(scanned.scan.error)));
        any = true;
    }
    if (outcome.unlistedFolders == 0)
        return any;
    for (const UnlistedFolder &folder : outcome.unlistedExamples)
        printError(
            QStringLiteral("cannot list %1: %2").arg(quoted(folder.path), reasonOf(folder.error)));
    QString count = outcome.unlistedFolders == 1
                        ? QStringLiteral("1 folder inside the given folders could not be listed")
                        : QStringLiteral("%1 folders inside the given folders could not be listed")
                              .arg(outcome.unlistedFolders);
    if (outcome.unlistedExamples.size() < outcome.unlistedFolders)
        count +=
            QStringLiteral(" (the first %1 are named above)").arg(outcome.unlistedExamples.size());
    printError(count);
    return true;
}

// The files whose content could not be read, on standard error; true when
// there were any. Named up to what the run kept, then counted.
bool reportUnread(const SearchOutcome &outcome)
{
    if (outcome.unreadFiles == 0)
        return false;
    for (const UnreadFile &file : outcome.unreadExamples)
        printError(QStringLiteral("cannot read %1: %2")
                       .arg(quoted(file.path), ReadingErrorText(file.error)));
    QString count = outcome.unreadFiles == 1
                        ? QStringLiteral("1 file could not be read")
                        : QStringLiteral("%1 files could not be read").arg(outcome.unreadFiles);
    if (outcome.unreadExamples.size() < outcome.unreadFiles)
        count +=
            QStringLiteral(" (the first %1 are named above)").arg(outcome.unreadExamples.size());
    printError(count);
    return true;
}

// A FOLDER that gave no file at all reads like one without duplicates: say so,
// and say that the filters had a part in it when they did.
void warnAboutEmptyFolders(const SearchOutcome &outcome, const SearchFilters &filters)
{
    const QString filtered = filters.isEmpty() ? QString() : QStringLiteral(" passes the filters");
    for (const ScannedFolderRow &scanned : outcome.scannedRows) {
        if (scanned.scan.error != 0 || scanned.scan.filesMet > 0)
            continue;
        const QString &mask = scanned.row.mask;
        if (FileMask(mask).matchesEverything())
            printError(QStringLiteral("warning: no file in %1%2")
                           .arg(quoted(scanned.row.folder), filtered));
        else if (filtered.isEmpty())
            printError(QStringLiteral("warning: no file in %1 matches %2")
                           .arg(quoted(scanned.row.folder), quoted(mask)));
        else
            printError(QStringLiteral("warning: no file in %1 matches %2 and%3")
                           .arg(quoted(scanned.row.folder), quoted(mask), filtered));
    }
}

void catchStopSignals()
{
    struct sigaction stopAction
    {
    };
    stopAction.sa_handler = onStopSignal;
    sigemptyset(&stopAction.sa_mask);
    ::sigaction(SIGINT, &stopAction, nullptr);
    ::sigaction(SIGTERM, &stopAction, nullptr);
    // A closed pipe on standard output is reported as a write error.
    std::signal(SIGPIPE, SIG_IGN);
}

// A reference folder holds the copies an action keeps: one that cannot be
// listed stops the run before anything is searched or changed. False (and a
// message) then.
bool referenceFoldersListable(const cli::CliOptions &options)
{
    if (!options.action)
        return true;
    for (const FolderRow &row : options.folders) {
        if (row.role != FolderRole::Reference)
            continue;
        const int fd =
            ::open(FileName::toBytes(row.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            printError(QStringLiteral("no action taken: the reference folder %1 cannot be "
                                      "listed: %2")
                           .arg(quoted(row.folder), reasonOf(errno)));
            return false;
        }
        ::close(fd);
    }
    return true;
}

// Every output asked for, opened before the search: a path that cannot be
// written fails now, not after an hour of hashing.
struct Outputs
{
    std::unique_ptr<OutputFile> files;
    std::unique_ptr<OutputFile> duplicates;
    std::unique_ptr<OutputFile> json;
    std::unique_ptr<OutputFile> listing;
    bool openFailed = false;
};

Outputs openOutputs(const cli::CliOptions &options)
{
    Outputs outputs;
    outputs.files = openOutput(options.filesCsv, &outputs.openFailed);
    outputs.duplicates = openOutput(options.duplicatesCsv, &outputs.openFailed);
    outputs.json = openOutput(options.json, &outputs.openFailed);
    if (options.listsGroupsOnStandardOutput())
        outputs.listing = openOutput(QStringLiteral("-"), &outputs.openFailed);
    return outputs;
}

// The run the options ask for; its stopwatch starts here.
SearchOptions searchOptionsFor(const cli::CliOptions &options, QChar thousandsSeparator,
                               const QLocale &locale, const Outputs &outputs)
{
    SearchOptions searchOptions;
    searchOptions.criterion = options.criterion;
    searchOptions.thousandsSeparator = thousandsSeparator;
    searchOptions.locale = locale;
    searchOptions.hashThreads = options.hashThreads;
    searchOptions.readDepth = options.readDepth;
    searchOptions.filters = options.filters;
    searchOptions.candidatesOnly = options.readsCandidatesOnly();
    for (const auto *output : {outputs.files.get(), outputs.duplicates.get(), outputs.json.get()}) {
        if (const std::optional<FileIdentity> temporary =
                output ? output->temporaryFile() : std::nullopt)
            searchOptions.ownFiles.push_back(*temporary);
    }
    if (options.criterion == Criterion::Content && options.useFingerprintCache &&
        options.from.isEmpty())
        searchOptions.fingerprintCache = UserFingerprintCache();
    searchOptions.stopwatch.start();
    return searchOptions;
}

// Runs the search on a thread of its own and waits for its end, with its
// progress on standard error when that is a terminal.
SearchOutcome runSearch(const SearchOptions &searchOptions, const FixedFolderList &folders,
                        FileTable &files, DuplicateTable &duplicates, bool quiet)
{
    GroupingWatch observer;
    SearchOutcome outcome;
    std::mutex mutex;
    std::condition_variable ended;
    bool runEnded = false;
    std::thread worker([&] {
        outcome = RunSearch(searchOptions, folders, files, duplicates, control, observer);
        std::lock_guard lock(mutex);
        runEnded = true;
        ended.notify_one();
    });

    // Scripts and CI logs stay clean: progress only on a terminal.
    const bool showProgress = !quiet && ::isatty(STDERR_FILENO) == 1;
    {
        cli::ProgressLine progress(control.progress, searchOptions.locale);
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return runEnded; })) {
            if (!showProgress)
                continue;
            const QString line =
                progress.text(searchOptions.stopwatch.elapsed(), observer.grouping.load());
            std::fprintf(stderr, "\r\033[K%s", line.toUtf8().constData());
            std::fflush(stderr);
        }
    }
    worker.join();
    if (showProgress)
        std::fputs("\r\033[K", stderr);
    return outcome;
}

// The groups of a results file instead of a search, in `report`, and the
// outcome a search that found them would have; an exit status when the file
// cannot be used.
std::optional<int> readGroupsFrom(const cli::CliOptions &options, QChar thousandsSeparator,
                                  std::optional<cli::Report> &report, SearchOutcome &outcome)
{
    QString error;
    report = cli::ReadReport(options, thousandsSeparator, control.stop, &error);
    if (!report) {
        if (const int signal = stoppedBySignal.load())
            return 128 + signal;
        printError(error);
        return UsageError;
    }
    // As after a search: never an action on part of one.
    if (options.action && report->header.interrupted) {
        printError(QStringLiteral("no action taken: the report is of a search that was "
                                  "stopped before its end"));
        return UsageError;
    }
    outcome.grouped = true;
    outcome.groupCount = report->duplicates.groupCount();
    // With an action, the clean-up names each of them with its reason.
    if (!options.action)
        cli::ReportChangedFiles(*report);
    return std::nullopt;
}

// What --json writes besides the groups: what the report said, with the
// tables as complete as it had them, or what this search was.
ResultsToWrite resultsFor(const cli::CliOptions &options, const SearchOutcome &outcome,
                          const cli::Report *report, bool stopped, const QDateTime &started)
{
    ResultsToWrite results;
    if (report) {
        results.header = report->header;
        results.checked = report->checked;
        results.wholeTable = report->tableComplete;
    } else {
        results.header.criterion = options.criterion;
        results.header.interrupted = stopped;
        results.header.searched = started;
        results.header.hasFolderList = true;
        for (const ScannedFolderRow &scanned : std::as_const(outcome.scannedRows))
            results.header.folders.append(scanned.row);
        results.header.filters = options.filters;
        // The files of the groups, with the way to each: enough for a later
        // --from to act as this run would.
        results.wholeTable = false;
    }
    results.header.program = cli::versionText();
    return results;
}

// Writes what the run holds to every output and puts each in place; false
// when one of them failed. `results`: what --json writes besides the groups.
bool writeOutputs(const Outputs &outputs, const cli::CliOptions &options, QChar listSeparator,
                  const FileTableSnapshot &fileRows, const DuplicateTableSnapshot &duplicateRows,
                  ResultsToWrite results)
{
    // Empty: the table's own order. By space, the groups' extra bytes are
    // counted by distinct files, as the window counts them: a file and its
    // hard link free nothing.
    std::vector<qsizetype> rowOrder;
    if (options.order != GroupOrder::Found)
        rowOrder =
            OrderedDuplicateRows(duplicateRows, options.order, CountGroupFigures(duplicateRows));
    bool complete = finishOutput(outputs.files.get(), [&](QIODevice &device) {
        return WriteFileListCsv(fileRows, listSeparator, device);
    });
    complete &= finishOutput(outputs.duplicates.get(), [&](QIODevice &device) {
        return WriteDuplicateListCsv(duplicateRows, listSeparator, device, rowOrder);
    });
    results.duplicates = duplicateRows;
    if (!rowOrder.empty())
        results.rows = rowOrder;
    complete &= finishOutput(outputs.json.get(),
                             [&](QIODevice &device) { return WriteResults(results, device); });
    complete &= finishOutput(outputs.listing.get(), [&](QIODevice &device) -> CsvWriteResult {
        const char end = options.nullSeparated ? '\0' : '\n';
        return cli::WriteGroupListing(duplicateRows, device, rowOrder, end) ? CsvWriteResult()
                                                                            : writeFailure(device);
    });
    return complete;
}

// The run's last status, as the window shows it, on standard error.
void printSummary(const SearchOutcome &outcome, qsizetype fileCount, bool stopped, qint64 elapsed,
                  const QLocale &locale)
{
    const QString status =
        stopped ? InterruptedText(elapsed, locale) : FinishedText(elapsed, locale);
    const QString summary = QStringLiteral("Files (%1)  Duplicates (%2)  %3")
                                .arg(fileCount)
                                .arg(outcome.grouped ? outcome.groupCount : 0)
                                .arg(status);
    std::fprintf(stderr, "%s\n", summary.toUtf8().constData());
}

// The clean-up of a search that ran to its end, never of part of one, and
// never without the reference folders it was told to keep: a copy there is
// what would let the others go. Returns the program's exit status;
// `complete`: whether the search and its outputs were.
int cleanUp(const cli::CliOptions &options, const SearchOutcome &outcome,
            const DuplicateTableSnapshot &duplicateRows, const QLocale &locale, bool complete)
{
    for (const ScannedFolderRow &scanned : outcome.scannedRows) {
        if (scanned.row.role == FolderRole::Reference && scanned.scan.error != 0) {
            printError(QStringLiteral("no action taken: the reference folder %1 could not be "
                                      "listed")
                           .arg(quoted(scanned.row.folder)));
            return UsageError;
        }
    }
    cli::CleanupOptions cleanup;
    cleanup.action = *options.action;
    cleanup.keep = options.keep;
    cleanup.dryRun = options.dryRun;
    cleanup.allowOtherOwner = options.linkAnyOwner;
    const cli::CleanupReport report =
        cli::RunCleanup(duplicateRows, cleanup, stdout, stderr, control.stop);
    if (report.outputError != 0) {
        printError(QStringLiteral("cannot write the changes to standard output: %1")
                       .arg(reasonOf(report.outputError)));
        complete = false;
    }
    if (!options.quiet) {
        std::fprintf(stderr, "%s\n",
                     cli::CleanupSummary(report, *options.action, options.dryRun, locale)
                         .toUtf8()
                         .constData());
    }
    // A change refused by a rule that keeps a copy is what was asked for;
    // one that failed for an outside reason is not.
    complete &= report.failed == 0;
    // A signal stops the clean-up where it is: not all that was asked
    // happened, and the exit status says so.
    if (const int signal = stoppedBySignal.load())
        return 128 + signal;
    return FinishMain(complete ? Complete : Incomplete);
}

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, ""); // the system's texts for errors

    const cli::ParsedCommandLine parsed = cli::parseCommandLine(argc, argv);
    const cli::CliOptions &options = parsed.options;
    if (!parsed.error.isEmpty()) {
        printError(parsed.error);
        std::fprintf(stderr, "Try 'pairsift-cli --help' for more information.\n");
        return UsageError;
    }
    if (options.help) {
        std::fputs(cli::helpText().toUtf8().constData(), stdout);
        return Complete;
    }
    if (options.version) {
        std::printf("%s\n", cli::versionText().toUtf8().constData());
        return Complete;
    }

    const QLocale locale = QLocale::system();
    const LocaleSeparators fromLocale = LocaleSeparators::of(locale);
    const QChar listSeparator = options.listSeparator.value_or(fromLocale.list);
    const QChar thousandsSeparator = options.thousandsSeparator.value_or(fromLocale.thousands);

    catchStopSignals();
    if (!referenceFoldersListable(options))
        return UsageError;
    const Outputs outputs = openOutputs(options);
    if (outputs.openFailed)
        return Incomplete;

    FileTable files(thousandsSeparator);
    DuplicateTable duplicates;
    const FixedFolderList folders(options.folders);
    const SearchOptions searchOptions =
        searchOptionsFor(options, thousandsSeparator, locale, outputs);
    const QDateTime started = QDateTime::currentDateTimeUtc();
    SearchOutcome outcome;
    std::optional<cli::Report> fromReport;
    if (!options.from.isEmpty()) {
        if (const std::optional<int> refused =
                readGroupsFrom(options, thousandsSeparator, fromReport, outcome))
            return *refused;
    } else {
        outcome = runSearch(searchOptions, folders, files, duplicates, options.quiet);
    }
    const qint64 elapsed = searchOptions.stopwatch.nsecsElapsed();

    // A signal that came once the search had ended stops nothing: the outputs
    // are completed, read as complete, and the exit status agrees with them.
    const bool stopped = outcome.cutShort();
    bool complete = !reportUnlisted(outcome);
    complete &= !reportUnread(outcome);
    if (!stopped)
        warnAboutEmptyFolders(outcome, options.filters);

    // What the run holds, whole lines only, also after a stop.
    const FileTableSnapshot fileRows = fromReport ? fromReport->files : files.snapshot();
    const DuplicateTableSnapshot duplicateRows =
        fromReport ? fromReport->duplicates : duplicates.snapshot();
    const ResultsToWrite results =
        resultsFor(options, outcome, fromReport ? &*fromReport : nullptr, stopped, started);
    complete &= writeOutputs(outputs, options, listSeparator, fileRows, duplicateRows, results);
    if (!options.quiet)
        printSummary(outcome, fileRows.count(), stopped, elapsed, locale);
    // A hashing thread may still be in a read the stop gave up on (a file
    // system that does not answer): the outputs are whole and closed, and the
    // process ends without waiting for it (FinishMain).
    if (const int signal = stoppedBySignal.load(); signal != 0 && stopped)
        return FinishMain(128 + signal);

    if (options.action && !stopped && outcome.grouped)
        return cleanUp(options, outcome, duplicateRows, locale, complete);
    return FinishMain(complete ? Complete : Incomplete);
}
