// Saving and opening a results file of a million duplicate rows, against the
// search that found them: the time of each, and the peak memory of the
// process that opens the file beside the peak of the process that searched
// (goals: open within 3 s, save within 2 s, open within 1.5 times the
// search's memory).
//
// The tree is real: FILES empty files in pairs of one name (one/dNNNN/ and
// two/dNNNN/, 1000 to a folder), so a search by name finds FILES / 2 groups
// of two. Each measure runs in a process of its own, as the window would be:
// the search (a session, as the window runs it, its lists and figures
// included) and the save, then the opening (read, every file looked up on the
// disk, the figures counted, the lists filled).
//
//   pairsift-bench-results [FILES] [FOLDER]
//
// FOLDER (default /tmp/pairsift-bench-results) keeps the tree between runs;
// it is made when it is missing.
#include "results/outputfile.h"
#include "results/resultsloader.h"
#include "results/resultswriter.h"
#include "search/duplicatefigures.h"
#include "session/searchsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;

namespace {

long peakKilobytes()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    char line[256];
    long peak = 0;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            peak = std::atol(line + 6);
    }
    if (status)
        std::fclose(status);
    return peak;
}

double seconds(QElapsedTimer &timer)
{
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    return elapsed;
}

bool makeTree(const QByteArray &root, qsizetype files)
{
    const QByteArray done = root + "/complete-" + QByteArray::number(files);
    if (::access(done.constData(), F_OK) == 0)
        return true;
    std::printf("making %lld empty files in %s...\n", static_cast<long long>(files),
                root.constData());
    std::fflush(stdout);
    QDir().mkpath(QString::fromLocal8Bit(root));
    for (qsizetype k = 0; k < files / 2; ++k) {
        for (const char *side : {"one", "two"}) {
            const QByteArray folder = root + '/' + side + "/d" + QByteArray::number(k / 1000);
            if (k % 1000 == 0)
                QDir().mkpath(QString::fromLocal8Bit(folder));
            const QByteArray path = folder + "/IMG_" + QByteArray::number(k) + ".jpg";
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
    }
    const int fd = ::open(done.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// The search and the save, in this process.
int searchAndSave(const QByteArray &root, const QString &results)
{
    SearchSession session;
    const FixedFolderList folders({{QString::fromLocal8Bit(root + "/one"), QStringLiteral("*.*")},
                                   {QString::fromLocal8Bit(root + "/two"), QStringLiteral("*.*")}});
    SearchOptions options;
    options.criterion = Criterion::Name;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QObject::connect(&session, &SearchSession::runFinished, &loop, &QEventLoop::quit);
    session.start(options, folders);
    loop.exec();
    const double searched = seconds(timer);
    const long searchPeak = peakKilobytes();

    QString reason;
    std::unique_ptr<OutputFile> output = OutputFile::open(results, &reason);
    const CsvWriteResult written =
        output ? WriteResults(session.resultsToWrite(), output->device()) : CsvWriteResult();
    const bool ok = output && written.ok() && output->commit(&reason);
    const double saved = seconds(timer);
    std::printf("search (by name, lists and figures)   %8.2f s  peak %7ld MB  %lld rows\n",
                searched, searchPeak / 1024, static_cast<long long>(session.duplicates().count()));
    std::printf("save                                   %8.2f s  peak %7ld MB  %s\n", saved,
                peakKilobytes() / 1024, ok ? "" : qPrintable(reason + written.reason));
    std::printf("SEARCH_PEAK_KB %ld\n", searchPeak);
    return ok ? 0 : 1;
}

// The opening, in this process, as the window does it.
int open(const QString &results)
{
    QElapsedTimer timer;
    timer.start();
    ResultsOpenProgress progress;
    ResultsLoadOptions options;
    options.countFigures = true;
    const ResultsLoad load = OpenResultsFile(results.toLocal8Bit(), false, options, &progress);
    if (!load.problem.ok()) {
        std::printf("open failed: %s\n", qPrintable(ResultsProblemText(load.problem)));
        return 1;
    }
    const double read = seconds(timer);
    SearchSession session;
    session.adoptResults(*load.results, {}, *load.results->figures);
    const double shown = seconds(timer);
    std::printf("open: read, every file looked up, figures  %6.2f s\n", read);
    std::printf("open: tables and lists in place            %6.2f s\n", shown);
    std::printf("open in all                            %8.2f s  peak %7ld MB  %lld changed\n",
                read + shown, peakKilobytes() / 1024,
                static_cast<long long>(load.results->changedFiles));
    std::printf("OPEN_PEAK_KB %ld\n", peakKilobytes());
    return 0;
}

long peakOf(const QByteArray &output, const char *key)
{
    const qsizetype at = output.indexOf(key);
    return at < 0 ? 0 : output.mid(at + qsizetype(std::strlen(key))).trimmed().toLong();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--search"))
        return searchAndSave(arguments[2].toLocal8Bit(), arguments[3]);
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--open"))
        return open(arguments[2]);

    const qsizetype files = arguments.size() > 1 ? arguments[1].toLongLong() : 1'000'000;
    const QByteArray root = arguments.size() > 2 ? arguments[2].toLocal8Bit()
                                                 : QByteArray("/tmp/pairsift-bench-results");
    if (!makeTree(root, files)) {
        std::printf("cannot make the tree in %s\n", root.constData());
        return 1;
    }
    const QString results = QString::fromLocal8Bit(root + "/results.json");
    auto run = [&](const QStringList &mode) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), mode);
        child.waitForFinished(-1);
        const QByteArray output = child.readAllStandardOutput();
        for (const QByteArray &line : output.split('\n')) {
            if (!line.isEmpty() && !line.contains("_PEAK_KB"))
                std::printf("%s\n", line.constData());
        }
        return output;
    };
    const QByteArray searched =
        run({QStringLiteral("--search"), QString::fromLocal8Bit(root), results});
    struct stat info
    {
    };
    if (::stat(results.toLocal8Bit().constData(), &info) == 0)
        std::printf("results file                                       %7lld MB\n",
                    static_cast<long long>(info.st_size) / (1024 * 1024));
    const QByteArray opened = run({QStringLiteral("--open"), results});
    const long searchPeak = peakOf(searched, "SEARCH_PEAK_KB");
    const long openPeak = peakOf(opened, "OPEN_PEAK_KB");
    if (searchPeak > 0)
        std::printf("open's peak memory / search's          %8.2f\n",
                    double(openPeak) / double(searchPeak));
    return 0;
}
