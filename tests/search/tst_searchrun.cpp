// A whole search run through a recording observer: the order of its effects,
// the stop in each phase, folder rows added during a run, and the status texts.
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/searchrun.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QtTest>

#include <functional>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

// Records every call as a line of text; hooks let a test act at one moment.
class RecordingObserver final : public SearchObserver
{
public:
    QList<FolderRow> folders;
    QStringList events;
    std::function<void(int)> onFolderAt;
    std::function<void(qsizetype)> onGroupingProgress;
    std::function<void()> onFill;

    int folderCount() override { return int(folders.size()); }
    FolderRow folderAt(int index) override
    {
        events.append(QStringLiteral("folder %1").arg(index));
        if (onFolderAt)
            onFolderAt(index);
        return folders.at(index);
    }
    void statusChanged(const QString &text) override
    {
        // Elapsed times vary; keep only the kind of report.
        events.append(text.startsWith(u"Interrupted by user (Elapsed Time: ")
                          ? QStringLiteral("Interrupted")
                          : text);
    }
    void filesCounted(qsizetype n) override { events.append(QStringLiteral("files %1").arg(n)); }
    void groupingStarted() override { events.append(QStringLiteral("grouping started")); }
    void groupingProgress(qsizetype done, qsizetype total) override
    {
        events.append(QStringLiteral("progress %1/%2").arg(done).arg(total));
        if (onGroupingProgress)
            onGroupingProgress(done);
    }
    void groupingFinished(qint64 groups) override
    {
        events.append(QStringLiteral("groups %1").arg(groups));
    }
    void fillDuplicateList() override
    {
        events.append(QStringLiteral("fill"));
        if (onFill)
            onFill();
    }
};

SearchOptions optionsFor(Criterion criterion)
{
    SearchOptions options;
    options.criterion = criterion;
    options.locale = QLocale::c();
    options.stopwatch.start();
    return options;
}

// Three files in one folder: a.txt and b.txt alike, c.txt different.
void fillTree(TestTree &tree)
{
    tree.addFile("one/a.txt", "same");
    tree.addFile("one/b.txt", "same");
    tree.addFile("one/c.txt", "other content");
}

} // namespace

class TestSearchRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullRunInOrder();
    void missingFoldersFinishWithNothing();
    void stopDuringScan();
    void stopDuringGrouping();
    void stopWhileListIsBuilt();
    void rowsAddedDuringRunAreReached();
    void elapsedText_data();
    void elapsedText();
    void groupingProgressText_data();
    void groupingProgressText();
};

void TestSearchRun::fullRunInOrder()
{
    TestTree tree;
    fillTree(tree);
    FileTable files;
    DuplicateTable duplicates;
    std::atomic<bool> stop{false};
    RecordingObserver observer;
    observer.folders = {{tree.path("one"), QStringLiteral("*.*")}};
    SearchOptions options = optionsFor(Criterion::Content);
    options.thousandsSeparator = QLatin1Char('.');

    const SearchOutcome outcome = RunSearch(options, files, duplicates, stop, observer);
    QCOMPARE(observer.events,
             QStringList({"Searching files...", "folder 0", "files 3", "Calculating duplicates...",
                          "grouping started", "progress 1/3", "progress 2/3", "progress 3/3",
                          "groups 1", "Generating list...", "fill"}));
    QVERIFY(!outcome.stopped);
    QVERIFY(!outcome.interruptionReported);
    QVERIFY(outcome.grouped);
    QCOMPARE(outcome.groupCount, 1);
    QCOMPARE(files.count(), 3);
    QCOMPARE(duplicates.count(), 2);
    QCOMPARE(duplicates.field(0, 3), duplicates.field(1, 3));
    QCOMPARE(duplicates.field(0, 3).size(), 40);
}

void TestSearchRun::missingFoldersFinishWithNothing()
{
    TestTree tree;
    FileTable files;
    files.append(QStringLiteral("/old"), "left from before", 1);
    DuplicateTable duplicates;
    std::atomic<bool> stop{false};
    RecordingObserver observer;
    observer.folders = {{tree.path("missing"), QStringLiteral("*.*")},
                        {tree.path("also missing"), QStringLiteral("*.*")}};
    const SearchOutcome outcome =
        RunSearch(optionsFor(Criterion::Name), files, duplicates, stop, observer);
    QCOMPARE(observer.events, QStringList({"Searching files...", "folder 0", "folder 1", "files 0",
                                           "Calculating duplicates...", "grouping started",
                                           "groups 0", "Generating list...", "fill"}));
    QCOMPARE(files.count(), 0);
    QCOMPARE(outcome.groupCount, 0);
    QVERIFY(!outcome.stopped);
}

void TestSearchRun::stopDuringScan()
{
    // The stop comes as the walk moves to the second row: that row's first
    // entry meets it. The file table keeps the first row's files; the
    // duplicate table keeps the previous run's groups.
    TestTree tree;
    fillTree(tree);
    tree.addFile("two/d.txt", "same");
    FileTable files;
    DuplicateTable duplicates;
    std::atomic<bool> stop{false};
    for (Criterion criterion : {Criterion::Name, Criterion::Content}) {
        RecordingObserver first;
        first.folders = {{tree.path("one"), QStringLiteral("*.*")}};
        RunSearch(optionsFor(Criterion::Content), files, duplicates, stop, first);
        QCOMPARE(duplicates.count(), 2);
        const TMyRecord2 previous = duplicates.row(0);
        QStringList firstNames;
        for (qsizetype k = 0; k < files.count(); ++k)
            firstNames.append(files.field(k, 1));

        RecordingObserver observer;
        observer.folders = {{tree.path("one"), QStringLiteral("*.*")},
                            {tree.path("two"), QStringLiteral("*.*")},
                            {tree.path("one"), QStringLiteral("*.*")}};
        observer.onFolderAt = [&stop](int index) {
            if (index == 1)
                stop.store(true);
        };
        stop.store(false);
        const SearchOutcome outcome =
            RunSearch(optionsFor(criterion), files, duplicates, stop, observer);
        QVERIFY(outcome.stopped);
        QVERIFY(outcome.interruptionReported);
        QVERIFY(!outcome.grouped);
        const QString counted = QStringLiteral("files %1").arg(files.count());
        if (criterion == Criterion::Name) {
            QCOMPARE(observer.events, QStringList({"Searching files...", "folder 0", "folder 1",
                                                   "Interrupted", counted}));
            QCOMPARE(files.count(), 3);
        } else {
            // Files of the first row still queued for hashing when the stop
            // came are dropped (and reported); the table keeps a prefix of
            // the walk, in order.
            QCOMPARE(observer.events.mid(0, 4),
                     QStringList({"Searching files...", "folder 0", "folder 1", "Interrupted"}));
            QCOMPARE(observer.events.last(), counted);
            QVERIFY(files.count() <= 3);
            for (qsizetype k = 0; k < files.count(); ++k)
                QCOMPARE(files.field(k, 1), first.events.isEmpty() ? QString() : firstNames[k]);
        }
        QCOMPARE(duplicates.count(), 2);
        QCOMPARE(duplicates.row(0), previous);
        stop.store(false);
    }
}

void TestSearchRun::stopDuringGrouping()
{
    // Rows: b.txt, b.txt, e.txt, e.txt. The stop set after row 0 is met
    // before row 1: the group of b.txt (first met at row 0) is complete, the
    // group of e.txt (first met at row 2) is never made.
    TestTree tree;
    tree.addFile("x/b.txt");
    tree.addFile("y/b.txt");
    tree.addFile("z/e.txt");
    tree.addFile("zz/e.txt");
    FileTable files;
    DuplicateTable duplicates;
    std::atomic<bool> stop{false};
    RecordingObserver observer;
    for (const char *folder : {"x", "y", "z", "zz"})
        observer.folders.append({tree.path(folder), QStringLiteral("*.*")});
    observer.onGroupingProgress = [&stop](qsizetype done) {
        if (done == 1)
            stop.store(true);
    };
    const SearchOutcome outcome =
        RunSearch(optionsFor(Criterion::Name), files, duplicates, stop, observer);
    QCOMPARE(files.count(), 4);
    QCOMPARE(observer.events.mid(observer.events.indexOf("grouping started")),
             QStringList({"grouping started", "progress 1/4", "Interrupted", "groups 1", "fill"}));
    QVERIFY(outcome.stopped);
    QVERIFY(outcome.interruptionReported);
    QVERIFY(outcome.grouped);
    QCOMPARE(outcome.groupCount, 1);
    QCOMPARE(duplicates.count(), 2);
    QCOMPARE(duplicates.field(0, 1), QStringLiteral("b.txt"));
}

void TestSearchRun::stopWhileListIsBuilt()
{
    // No polling point is left: the run reports no interruption and leaves
    // that report to its caller.
    TestTree tree;
    fillTree(tree);
    FileTable files;
    DuplicateTable duplicates;
    std::atomic<bool> stop{false};
    RecordingObserver observer;
    observer.folders = {{tree.path("one"), QStringLiteral("*.*")}};
    observer.onFill = [&stop] {
        stop.store(true);
    };
    const SearchOutcome outcome =
        RunSearch(optionsFor(Criterion::Size), files, duplicates, stop, observer);
    QCOMPARE(observer.events.last(), QStringLiteral("fill"));
    QCOMPARE(observer.events.at(observer.events.size() - 2), QStringLiteral("Generating list..."));
    QVERIFY(outcome.stopped);
    QVERIFY(!outcome.interruptionReported);
    QCOMPARE(duplicates.count(), 2);
}

void TestSearchRun::rowsAddedDuringRunAreReached()
{
    TestTree tree;
    fillTree(tree);
    tree.addFile("two/d.txt", "same");
    FileTable files;
    DuplicateTable duplicates;
    std::atomic<bool> stop{false};
    RecordingObserver observer;
    observer.folders = {{tree.path("one"), QStringLiteral("*.*")}};
    observer.onFolderAt = [&](int index) {
        if (index == 0)
            observer.folders.append({tree.path("two"), QStringLiteral("*.*")});
    };
    RunSearch(optionsFor(Criterion::Content), files, duplicates, stop, observer);
    QCOMPARE(files.count(), 4);
    QCOMPARE(files.field(3, 1), QStringLiteral("d.txt"));
    QCOMPARE(duplicates.count(), 3);
}

void TestSearchRun::elapsedText_data()
{
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("text");
    QTest::newRow("83.5 s") << qint64(83'500'000'000) << "en_US"
                            << "83.500";
    QTest::newRow("0.0004 s") << qint64(400'000) << "en_US"
                              << "0.000";
    QTest::newRow("rounded") << qint64(1'234'567'890) << "en_US"
                             << "1.235";
    QTest::newRow("no grouping") << qint64(12'345'678'000'000) << "en_US"
                                 << "12345.678";
    QTest::newRow("decimal comma") << qint64(83'500'000'000) << "de_DE"
                                   << "83,500";
    QTest::newRow("decimal comma, no grouping") << qint64(4'321'000'000'000) << "de_DE"
                                                << "4321,000";
}

void TestSearchRun::elapsedText()
{
    QFETCH(qint64, nanoseconds);
    QFETCH(QString, localeName);
    QFETCH(QString, text);
    const QLocale locale(localeName);
    QCOMPARE(ElapsedText(nanoseconds, locale), text);
    QCOMPARE(FinishedText(nanoseconds, locale),
             QStringLiteral("Finished (Elapsed Time: ") + text + QStringLiteral(" seconds)"));
    QCOMPARE(InterruptedText(nanoseconds, locale),
             QStringLiteral("Interrupted by user (Elapsed Time: ") + text +
                 QStringLiteral(" seconds)"));
}

void TestSearchRun::groupingProgressText_data()
{
    QTest::addColumn<qsizetype>("done");
    QTest::addColumn<qsizetype>("total");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("text");
    QTest::newRow("quarter") << qsizetype(1) << qsizetype(4) << "en_US"
                             << "Calculating duplicates... (25.0%)";
    QTest::newRow("third, comma") << qsizetype(1) << qsizetype(3) << "de_DE"
                                  << "Calculating duplicates... (33,3%)";
    QTest::newRow("two thirds") << qsizetype(2) << qsizetype(3) << "en_US"
                                << "Calculating duplicates... (66.7%)";
    QTest::newRow("one file") << qsizetype(1) << qsizetype(1) << "en_US"
                              << "Calculating duplicates... (100.0%)";
    QTest::newRow("a million rows") << qsizetype(1) << qsizetype(1'000'000) << "en_US"
                                    << "Calculating duplicates... (0.0%)";
}

void TestSearchRun::groupingProgressText()
{
    QFETCH(qsizetype, done);
    QFETCH(qsizetype, total);
    QFETCH(QString, localeName);
    QFETCH(QString, text);
    QCOMPARE(GroupingProgressText(done, total, QLocale(localeName)), text);
}

PAIRSIFT_CORE_TEST_MAIN(TestSearchRun)
#include "tst_searchrun.moc"
