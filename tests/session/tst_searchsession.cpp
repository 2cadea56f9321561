// A search session without a window: the reports a run makes on the session's
// thread, the lists it fills, a stop (also in the middle of a large file), and a
// run abandoned half way.
#include "session/searchsession.h"
#include "session/searchworker.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <unistd.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

struct Session
{
    SearchSession session;
    QAbstractItemModelTester fileTester{&session.fileList(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester duplicateTester{
        &session.duplicateList(), QAbstractItemModelTester::FailureReportingMode::QtTest};
    QStringList statuses;
    FixedFolderList folders;

    explicit Session(const QList<FolderRow> &rows)
        : folders(rows)
    {
        QObject::connect(&session, &SearchSession::statusChanged,
                         [this](const QString &text) { statuses.append(text); });
    }

    void start(Criterion criterion)
    {
        SearchOptions options;
        options.criterion = criterion;
        options.locale = QLocale::c();
        session.start(options, folders);
    }
};

// Forty files in one folder, in four contents of ten copies each.
void fillTree(TestTree &tree)
{
    for (int i = 0; i < 40; ++i)
        tree.addFile("d/f" + QByteArray::number(i), QByteArray::number(i % 4));
}

} // namespace

class TestSearchSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runFillsBothLists();
    void stopEndsWithTheInterruption();
    void stopGivesUpTheFileInHand();
    void abandonDropsTheRest();
    void abandonDropsReportsAlreadyQueued();
};

void TestSearchSession::runFillsBothLists()
{
    TestTree tree;
    fillTree(tree);
    Session s({{tree.path("d"), QStringLiteral("*.*")}});
    QSignalSpy counted(&s.session, &SearchSession::filesCounted);
    QSignalSpy grouped(&s.session, &SearchSession::groupingFinished);
    QSignalSpy filled(&s.session, &SearchSession::duplicateListFilled);
    QSignalSpy finished(&s.session, &SearchSession::runFinished);
    s.start(Criterion::Content);
    QVERIFY(s.session.isRunning());
    // A second start while one runs does nothing.
    s.start(Criterion::Name);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!s.session.isRunning());
    QCOMPARE(counted.first().first().value<qsizetype>(), 40);
    QCOMPARE(grouped.first().first().value<qint64>(), 4);
    QCOMPARE(filled.size(), 1);

    QCOMPARE(s.statuses.first(), QStringLiteral("Searching files..."));
    QVERIFY(s.statuses.contains(QStringLiteral("Calculating duplicates...")));
    QCOMPARE(s.statuses.at(s.statuses.size() - 2), QStringLiteral("Generating list..."));
    QVERIFY2(s.statuses.last().startsWith(QStringLiteral("Finished (Elapsed Time: ")),
             qPrintable(s.statuses.last()));
    // A per cent shown on the way is a grouping text, and comes before the list.
    for (const QString &text : std::as_const(s.statuses)) {
        if (text.startsWith(QStringLiteral("Calculating duplicates... (")))
            QVERIFY(s.statuses.indexOf(text) < s.statuses.indexOf("Generating list..."));
    }

    QCOMPARE(s.session.fileList().rowCount(), 40);
    QCOMPARE(s.session.duplicateList().rowCount(), 4 + 40); // sections and rows
    QCOMPARE(s.session.progress().filesFound.load(), 40);
    QCOMPARE(s.session.progress().rowsGrouped.load(), 40);
    QVERIFY(s.session.progress().bytesRead.load() > 0);
    for (int row = 0; row < 40; ++row)
        QCOMPARE(s.session.fileList().pathAt(row), s.session.files().pathBytes(row));
}

void TestSearchSession::stopEndsWithTheInterruption()
{
    TestTree tree;
    fillTree(tree);
    Session s({{tree.path("d"), QStringLiteral("*.*")}});
    QSignalSpy finished(&s.session, &SearchSession::runFinished);
    // The stop comes with the first report: the walk meets it before its first
    // entry, and the run's own report is the last word.
    QObject::connect(&s.session, &SearchSession::runStarting,
                     [&s](SearchWorker *) { s.session.requestStop(); });
    s.start(Criterion::Name);
    QVERIFY(finished.wait(60000));
    QVERIFY(finished.first().first().value<SearchOutcome>().stopped);
    QCOMPARE(s.statuses.size(), 2);
    QCOMPARE(s.statuses.first(), QStringLiteral("Searching files..."));
    QVERIFY2(s.statuses.last().startsWith(QStringLiteral("Interrupted by user (Elapsed Time: ")),
             qPrintable(s.statuses.last()));
    QCOMPARE(s.session.fileList().rowCount(), 0);
    QCOMPARE(s.session.duplicateList().rowCount(), 0);
}

void TestSearchSession::stopGivesUpTheFileInHand()
{
    // A small file in the first row, a sparse file of 64 GiB in the second:
    // reading it takes far longer than the test may wait.
    TestTree tree;
    tree.addFile("small/a", "small");
    tree.addFile("big/huge");
    QCOMPARE(::truncate(tree.bytes("big/huge").constData(), qint64(64) << 30), 0);
    Session s(
        {{tree.path("small"), QStringLiteral("*.*")}, {tree.path("big"), QStringLiteral("*.*")}});
    QSignalSpy finished(&s.session, &SearchSession::runFinished);
    s.start(Criterion::Content);
    QTRY_VERIFY_WITH_TIMEOUT(s.session.progress().bytesRead.load() > (1 << 20), 60000);
    // The file in hand counts as met, though its row is not published yet.
    // (Whether the small file's row is published by now depends on which
    // thread took the big file: the walk's own thread may be reading it.)
    QTRY_COMPARE(s.session.progress().filesMet.load(), 2);
    QVERIFY(s.session.progress().filesFound.load() <= 1);

    QElapsedTimer sinceStop;
    sinceStop.start();
    s.session.requestStop();
    QVERIFY(finished.wait(60000));
    // A generous bound: the rest of the file would take many seconds.
    QVERIFY2(sinceStop.elapsed() < 500, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(finished.first().first().value<SearchOutcome>().stopped);
    QVERIFY2(s.statuses.last().startsWith(QStringLiteral("Interrupted by user (Elapsed Time: ")),
             qPrintable(s.statuses.last()));
    // The file given up makes no row, not even an unreadable one: the rows kept
    // are those the walk had published before it.
    QCOMPARE(s.session.fileList().rowCount(), 1);
    QCOMPARE(s.session.files().row(0).name, QStringLiteral("a"));
    QCOMPARE(s.session.duplicateList().rowCount(), 0);
}

void TestSearchSession::abandonDropsTheRest()
{
    TestTree tree;
    fillTree(tree);
    Session s({{tree.path("d"), QStringLiteral("*.*")}});
    QSignalSpy finished(&s.session, &SearchSession::runFinished);
    s.start(Criterion::Content);
    s.session.abandon();
    QVERIFY(!s.session.isRunning());
    // Nothing the worker had queued reaches the session afterwards. abandon()
    // waited for the worker to end, so all it queued is posted already.
    const QStringList before = s.statuses;
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s.statuses, before);
    QVERIFY(finished.isEmpty());
    QCOMPARE(s.session.duplicateList().rowCount(), 0);
    // The session can run again.
    s.start(Criterion::Name);
    QVERIFY(finished.wait(60000));
    QCOMPARE(s.session.fileList().rowCount(), 40);
}

void TestSearchSession::abandonDropsReportsAlreadyQueued()
{
    // The worker has queued every report of its run, its end included, when
    // the session is abandoned: none of them arrives afterwards.
    TestTree tree;
    fillTree(tree);
    Session s({{tree.path("d"), QStringLiteral("*.*")}});
    QSignalSpy finished(&s.session, &SearchSession::runFinished);
    QSignalSpy filled(&s.session, &SearchSession::duplicateListFilled);
    SearchWorker *worker = nullptr;
    QObject::connect(&s.session, &SearchSession::runStarting,
                     [&worker](SearchWorker *started) { worker = started; });
    s.start(Criterion::Content);
    QVERIFY(worker);
    QVERIFY(worker->wait(QDeadlineTimer(60000)));
    s.session.abandon();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s.statuses, QStringList());
    QVERIFY(finished.isEmpty());
    QVERIFY(filled.isEmpty());
    QCOMPARE(s.session.duplicateList().rowCount(), 0);
}

PAIRSIFT_CORE_TEST_MAIN(TestSearchSession)
#include "tst_searchsession.moc"
