// pairsift-cli: one search run of the Pairsift engine from the command line,
// with the window's CSV files as its output.
#include "cli/clioptions.h"
#include "core/filename.h"
#include "core/localeseparators.h"
#include "csv/csvwriter.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/searchcontrol.h"
#include "search/searchrun.h"

#include <QFile>
#include <QLocale>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace pairsift;

namespace {

SearchControl control;

void onInterrupt(int)
{
    // Like pressing "STOP"; a second Ctrl-C ends the program at once (the
    // handler is reset after the first).
    control.stop.store(true);
}

void printError(const QString &text)
{
    std::fprintf(stderr, "pairsift-cli: %s\n", FileName::toBytes(text).constData());
}

// Notes when the grouping has begun, for the progress line.
class GroupingWatch final : public SearchObserver
{
public:
    void groupingStarted() override { grouping.store(true); }
    std::atomic<bool> grouping{false};
};

bool writeOutput(const QString &path, bool files, const FileTable &fileTable,
                 const DuplicateTable &duplicates, QChar separator)
{
    CsvWriteResult result;
    if (path == QLatin1String("-")) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            printError(QStringLiteral("cannot write to standard output: ") + out.errorString());
            return false;
        }
        result = files ? WriteFileListCsv(fileTable, separator, out)
                       : WriteDuplicateListCsv(duplicates, separator, out);
        if (!result.ok())
            printError(QStringLiteral("cannot write to standard output: ") + result.reason);
        return result.ok();
    }
    result = files ? ExportFileListCsv(fileTable, separator, path)
                   : ExportDuplicateListCsv(duplicates, separator, path);
    switch (result.failure) {
    case CsvWriteResult::Failure::None:
        break;
    case CsvWriteResult::Failure::Create:
        printError(result.message);
        break;
    case CsvWriteResult::Failure::Write:
        printError(QStringLiteral("cannot write \"%1\": %2")
                       .arg(FileName::forDisplay(path), result.reason));
        break;
    }
    return result.ok();
}

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, ""); // the system's texts for errors

    const cli::ParsedCommandLine parsed = cli::parseCommandLine(argc, argv);
    if (!parsed.error.isEmpty()) {
        printError(parsed.error);
        std::fprintf(stderr, "Try 'pairsift-cli --help' for more information.\n");
        return 2;
    }
    const cli::CliOptions &options = parsed.options;
    if (options.help) {
        std::fputs(cli::helpText().toUtf8().constData(), stdout);
        return 0;
    }

    const QLocale locale = QLocale::system();
    const LocaleSeparators fromLocale = LocaleSeparators::of(locale);
    const QChar listSeparator = options.listSeparator.value_or(fromLocale.list);
    const QChar thousandsSeparator = options.thousandsSeparator.value_or(fromLocale.thousands);

    struct sigaction interrupt
    {
    };
    interrupt.sa_handler = onInterrupt;
    interrupt.sa_flags = SA_RESETHAND;
    sigemptyset(&interrupt.sa_mask);
    ::sigaction(SIGINT, &interrupt, nullptr);
    // A closed pipe on standard output is reported as a write error.
    std::signal(SIGPIPE, SIG_IGN);

    FileTable files(thousandsSeparator);
    DuplicateTable duplicates;
    const FixedFolderList folders(options.folders);
    GroupingWatch observer;
    SearchOptions searchOptions;
    searchOptions.criterion = options.criterion;
    searchOptions.thousandsSeparator = thousandsSeparator;
    searchOptions.locale = locale;
    searchOptions.hashThreads = options.hashThreads;
    searchOptions.stopwatch.start();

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

    const bool showProgress = ::isatty(STDERR_FILENO) == 1;
    {
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return runEnded; })) {
            if (!showProgress)
                continue;
            QString line;
            const SearchProgress &progress = control.progress;
            if (observer.grouping.load()) {
                const qsizetype total = progress.rowsToGroup.load();
                line = total > 0 ? GroupingProgressText(progress.rowsGrouped.load(), total, locale)
                                 : QString::fromLatin1(CalculatingDuplicatesText);
            } else {
                line = QStringLiteral("Searching files... ") +
                       locale.toString(progress.filesFound.load());
            }
            std::fprintf(stderr, "\r\033[K%s", line.toUtf8().constData());
            std::fflush(stderr);
        }
    }
    worker.join();
    if (showProgress)
        std::fputs("\r\033[K", stderr);

    // The run's last status, as the window shows it.
    const qint64 elapsed = searchOptions.stopwatch.nsecsElapsed();
    const QString status =
        control.stopRequested() ? InterruptedText(elapsed, locale) : FinishedText(elapsed, locale);

    bool written = true;
    if (!options.filesCsv.isEmpty())
        written &= writeOutput(options.filesCsv, true, files, duplicates, listSeparator);
    if (!options.duplicatesCsv.isEmpty())
        written &= writeOutput(options.duplicatesCsv, false, files, duplicates, listSeparator);

    const QString summary = QStringLiteral("Files (%1)  Duplicates (%2)  %3")
                                .arg(files.count())
                                .arg(outcome.grouped ? outcome.groupCount : 0)
                                .arg(status);
    std::fprintf(stderr, "%s\n", summary.toUtf8().constData());
    return written ? 0 : 1;
}
