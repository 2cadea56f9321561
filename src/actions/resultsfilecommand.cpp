// Opening and saving results files: see resultsfilecommand.h.
#include "actions/resultsfilecommand.h"

#include "core/appidentity.h"
#include "core/backgroundjob.h"
#include "core/filename.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "results/outputfile.h"

#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <atomic>

namespace pairsift {

// What the thread shares with the window: set before it starts, followed
// while it runs, read once it has ended.
struct ResultsFileCommand::Work
{
    // Fixed before the thread starts and not changed afterwards, so both threads read it without a
    // lock.
    QString path;
    // Set by the destructor and polled through the pointer given to the reader or writer.
    // jobFinished also reads it, to tell a stopped save, which stays silent, from a failed one.
    std::atomic<bool> stop{false};
    // Saving.
    ResultsToWrite results;
    // Counted before the job starts, because the worker empties `results` at its end while the
    // window still needs a total for its percentage.
    qsizetype rowsToWrite = 0;
    std::atomic<qsizetype> rowsWritten{0};
    CsvWriteResult written;
    // Opening.
    QChar thousandsSeparator;
    // Counters the reader moves on while showProgress loads them; `load` and `figures` below are
    // plain data and may be read only after the thread has ended.
    ResultsOpenProgress reading;
    ResultsLoad load;
    std::vector<GroupFigures> figures;
};

namespace {

// Whole per cent, rounded down: 2 of 3 rows give 200 / 3 = 66. A total of zero or less, as before
// the size is known, gives 0 instead of a division by zero.
int perCent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    // Multiplying first keeps the fraction that done / total would lose in whole numbers; the
    // clamp holds the figure at 100 if `done` runs past the total.
    return int(std::clamp<qint64>(done * 100 / total, 0, 100));
}

QString quotedPath(const QString &path)
{
    return QLatin1Char('"') + FileName::forDisplay(path) + QLatin1Char('"');
}

} // namespace

ResultsFileCommand::ResultsFileCommand(Platform &platform, QWidget *window)
    : QObject(window)
    , m_platform(platform)
    , m_window(window)
    , m_progress(new QTimer(this))
{
    m_progress->setInterval(100);
    connect(m_progress, &QTimer::timeout, this, &ResultsFileCommand::showProgress);
}

// The stop flag has to be set before the job is deleted: deletion waits for the thread, which
// would otherwise read or write its file to the end first.
ResultsFileCommand::~ResultsFileCommand()
{
    if (m_work)
        m_work->stop.store(true);
    // The job waits for its thread as it goes.
    delete m_job;
}

void ResultsFileCommand::setProgressInterval(int milliseconds)
{
    m_progress->setInterval(milliseconds);
}

QString ResultsFileCommand::chooseFile(bool saving)
{
    FileDialogRequest request;
    request.purpose = saving ? FileDialogPurpose::Save : FileDialogPurpose::Open;
    request.nameFilter = TranslateText(QStringLiteral("Pairsift results (*.json)"));
    request.defaultSuffix = QStringLiteral("json");
    request.lastFileName = m_lastFileName;
    const QString path = m_platform.chooseFile(m_window, request);
    // An empty path means the dialog was cancelled; the name chosen earlier is then kept for the
    // next dialog.
    if (!path.isEmpty())
        m_lastFileName = path;
    return path;
}

void ResultsFileCommand::save(ResultsToWrite results)
{
    if (isBusy())
        return;
    const QString path = chooseFile(true);
    if (path.isEmpty())
        return;
    auto work = std::make_shared<Work>();
    work->path = path;
    // Must come before the move on the next line, which leaves `results` with nothing dependable
    // to count.
    work->rowsToWrite = ResultsRowCount(results);
    work->results = std::move(results);
    start(work, false);
}

void ResultsFileCommand::open(QChar thousandsSeparator)
{
    if (isBusy())
        return;
    const QString path = chooseFile(false);
    if (path.isEmpty())
        return;
    auto work = std::make_shared<Work>();
    work->path = path;
    work->thousandsSeparator = thousandsSeparator;
    start(work, true);
}

// Expects isBusy() to be false, which save and open check before they show their dialog: m_work
// and m_job are overwritten here without a look at what they held.
void ResultsFileCommand::start(std::shared_ptr<Work> work, bool opening)
{
    m_work = work;
    m_opening = opening;
    if (opening) {
        // The job captures the shared work and not `this`, so the thread touches no member of the
        // command, and the work lives as long as either side holds it.
        m_job = new BackgroundJob([work] {
            ResultsLoadOptions options;
            options.thousandsSeparator = work->thousandsSeparator;
            // The figures of the status bar, counted from what the disk
            // holds, as at the end of a search.
            options.countFigures = true;
            work->load = OpenResultsFile(FileName::toBytes(work->path), false, options,
                                         &work->reading, &work->stop);
            // Figures are copied only from a load that succeeded and counted them; otherwise the
            // vector stays empty.
            if (work->load.problem.ok() && work->load.results && work->load.results->figures)
                work->figures = *work->load.results->figures;
        });
    } else {
        m_job = new BackgroundJob([work] {
            QString reason;
            std::unique_ptr<OutputFile> output = OutputFile::open(work->path, &reason);
            if (!output) {
                work->written = {CsvWriteResult::Failure::Create, QString(), reason};
                return;
            }
            // The device belongs to `output`, which therefore has to live until the commit below.
            // A failed or stopped write skips the commit, and a commit that fails turns the result
            // into a write failure with its reason.
            work->written =
                WriteResults(work->results, output->device(), &work->rowsWritten, &work->stop);
            if (work->written.ok() && !output->commit(&reason))
                work->written = {CsvWriteResult::Failure::Write, QString(), reason};
            // The tables are let go of on this thread, not the window's.
            work->results = {};
        });
    }
    connect(m_job, &BackgroundJob::finished, this, &ResultsFileCommand::jobFinished);
    // Shown once at once, so the status text does not wait for the first tick of the timer. It
    // needs m_work and m_opening, set at the top.
    showProgress();
    m_progress->start();
}

void ResultsFileCommand::showProgress()
{
    if (!m_work)
        return;
    const QLocale locale;
    const Work &work = *m_work;
    if (!m_opening) {
        Q_EMIT progressChanged(
            TranslateText(QStringLiteral("Saving results... (%1%)"))
                .arg(locale.toString(perCent(work.rowsWritten.load(), work.rowsToWrite))));
        return;
    }
    // Opening has two phases, each counting from 0 to 100: bytes read first, then, once `checking`
    // is set, the files looked up on disk.
    if (!work.reading.checking.load()) {
        Q_EMIT progressChanged(TranslateText(QStringLiteral("Opening results... (%1%)"))
                                   .arg(locale.toString(perCent(work.reading.bytesRead.load(),
                                                                work.reading.totalBytes.load()))));
        return;
    }
    Q_EMIT progressChanged(
        TranslateText(QStringLiteral("Checking the files of the results... (%1%)"))
            .arg(locale.toString(perCent(work.reading.load.filesChecked.load(),
                                         work.reading.load.filesToCheck.load()))));
}

// Runs when the job reports its end. The wait comes before any result is read, since `load`,
// `written` and `figures` are plain data that the thread filled.
void ResultsFileCommand::jobFinished()
{
    m_progress->stop();
    m_job->wait();
    // Deleted later because the job is the sender of the signal being handled. Clearing m_job
    // makes isBusy() false before the signals below go out.
    m_job->deleteLater();
    m_job = nullptr;
    // The local pointer keeps the work alive while its path and results are passed to the slots,
    // whatever they do with this command.
    const std::shared_ptr<Work> work = std::exchange(m_work, nullptr);
    if (m_opening) {
        const ResultsProblem &problem = work->load.problem;
        if (problem.ok() && work->load.results) {
            // A stopped load matches neither this branch nor the next, so it ends with finished()
            // alone and no message.
            Q_EMIT opened(work->path, work->load.results, work->figures);
        } else if (problem.kind != ResultsProblem::Kind::Stopped) {
            const QString reason = ResultsProblemText(
                problem, [](const QString &text) { return TranslateText(text); });
            m_platform.showMessage(m_window, ApplicationTitle(),
                                   TranslateText(QStringLiteral("%1 cannot be opened: %2"))
                                       .arg(quotedPath(work->path), reason),
                                   MessageIcon::Error);
        }
    } else if (work->written.ok()) {
        Q_EMIT saved(work->path);
    } else if (!work->stop.load()) {
        m_platform.showMessage(
            m_window, ApplicationTitle(),
            TranslateText(QStringLiteral("The results could not be saved to %1: %2"))
                .arg(quotedPath(work->path), work->written.reason),
            MessageIcon::Error);
    }
    Q_EMIT finished();
}

} // namespace pairsift
