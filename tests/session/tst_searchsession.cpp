// A search session without a window: the reports a run makes on the session's
// thread, the lists it fills, a stop (also in the middle of a large file or
// while the fingerprint cache loads), and a run abandoned half way.
#include "core/uniquefd.h"
#include "fingerprintcache/cachedfilesystem.h"
#include "fingerprintcache/fingerprintcache.h"
#include "session/searchsession.h"
#include "session/searchworker.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <optional>
#include <thread>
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

    void start(Criterion criterion, std::shared_ptr<FingerprintStore> cache = {})
    {
        SearchOptions options;
        options.criterion = criterion;
        options.locale = QLocale::c();
        options.fingerprintCache = std::move(cache);
        session.start(options, folders);
    }
};

// A folder list that keeps a key for each row, as the window's does, and
// whose rows the test changes between runs.
class KeyedFolderList final : public FolderSource
{
public:
    explicit KeyedFolderList(const QList<FolderRow> &rows)
    {
        for (const FolderRow &row : rows)
            m_rows.append({row, quint64(m_rows.size() + 1)});
    }
    int folderCount() const override
    {
        const QMutexLocker locker(&m_lock);
        return int(m_rows.size());
    }
    std::optional<FolderRow> folderAt(int index) const override
    {
        const std::optional<KeyedFolderRow> keyed = keyedFolderAt(index);
        return keyed ? std::optional(keyed->row) : std::nullopt;
    }
    std::optional<KeyedFolderRow> keyedFolderAt(int index) const override
    {
        const QMutexLocker locker(&m_lock);
        if (index < 0 || index >= m_rows.size())
            return std::nullopt;
        return m_rows.at(index);
    }
    void setRow(int index, const FolderRow &row)
    {
        const QMutexLocker locker(&m_lock);
        m_rows[index].row = row;
    }
    [[nodiscard]] FolderRow row(int index) const { return m_rows.at(index).row; }
    void removeRow(int index)
    {
        const QMutexLocker locker(&m_lock);
        m_rows.removeAt(index);
    }

private:
    mutable QMutex m_lock;
    QList<KeyedFolderRow> m_rows;
};

// Forty files in one folder, in four contents of ten copies each.
void fillTree(TestTree &tree)
{
    for (int i = 0; i < 40; ++i)
        tree.addFile("d/f" + QByteArray::number(i), QByteArray::number(i % 4));
}

// "Check All but One of Each Group" as the window does it, the disk read on
// this thread.
void checkAllButOne(DuplicateListModel &list, KeepRule rule)
{
    list.checkAllButOneOfEachGroup(rule,
                                   ReadKeepRuleFacts(list.table(), rule, list.timedRows(rule)));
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
    void heldCacheLoadHoldsUpNeitherStopNorClose();
    void rolesChangedAfterTheSearchApplyAtOnce();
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

void TestSearchSession::heldCacheLoadHoldsUpNeitherStopNorClose()
{
    // The fingerprint cache's loading is held, as by a disk that does not
    // answer, while the hashing threads wait for it: STOP ends the run as
    // interrupted, and closing returns, both with the loading still held.
    // Once it is let go, the threads left behind end on their own, and the
    // cache file still gives what an earlier run stored.
    TestTree tree;
    fillTree(tree);
    {
        const UniqueFd folder(::open(tree.bytes("d").constData(), O_RDONLY | O_DIRECTORY));
        if (!CachedFileSystemOf(folder.get()))
            QSKIP("the temporary folder's file system is not one the cache keeps");
    }
    const QString path = FingerprintCacheFolder() + QStringLiteral("/held/fingerprints.sqlite");
    // A minute ahead: the files just made count as settled and are stored.
    const FingerprintCache::Clock minuteAhead = [] {
        return QDateTime::currentMSecsSinceEpoch() * 1'000'000 + qint64(60'000'000'000);
    };
    const QList<FolderRow> rows = {{tree.path("d"), QStringLiteral("*.*")}};
    const auto searchWithCache = [&](std::shared_ptr<FingerprintStore> cache) {
        Session s(rows);
        QSignalSpy finished(&s.session, &SearchSession::runFinished);
        s.start(Criterion::Content, std::move(cache));
        return finished.wait(60000) ? finished.first().first().value<SearchOutcome>()
                                    : SearchOutcome();
    };
    QCOMPARE(searchWithCache(std::make_shared<FingerprintCache>(path, minuteAhead)).groupCount, 4);

    struct Hold
    {
        QSemaphore entered;
        QSemaphore released;
        std::atomic<int> holding{0};
    };
    const auto hold = std::make_shared<Hold>();
    std::optional<Session> stopped;
    std::optional<Session> closed;
    // Whatever fails below, the loading threads are let go before the
    // sessions are released.
    auto releaseHold = qScopeGuard([hold] { hold->released.release(2); });
    const auto heldCache = [&] {
        auto cache = std::make_shared<FingerprintCache>(path, minuteAhead);
        cache->setBeforeReadingHook([hold] {
            ++hold->holding;
            hold->entered.release();
            hold->released.acquire();
            --hold->holding;
        });
        return cache;
    };

    // STOP, with every file queued behind the held loading.
    std::weak_ptr<FingerprintCache> stoppedCache;
    stopped.emplace(rows);
    QSignalSpy finished(&stopped->session, &SearchSession::runFinished);
    {
        auto cache = heldCache();
        stoppedCache = cache;
        stopped->start(Criterion::Content, cache);
    }
    QVERIFY(hold->entered.tryAcquire(1, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(stopped->session.progress().filesMet.load(), 40, 60000);
    stopped->session.requestStop();
    QVERIFY(finished.wait(60000));
    QCOMPARE(hold->holding.load(), 1);
    QVERIFY(finished.first().first().value<SearchOutcome>().stopped);
    QVERIFY2(stopped->statuses.last().startsWith(QStringLiteral("Interrupted by user (")),
             qPrintable(stopped->statuses.last()));
    // The cache is kept alive by the writing thread let go of, which waits
    // for the loading to end.
    QVERIFY(!stoppedCache.expired());
    QVERIFY(FingerprintWritesUnderWay());
    stopped.reset();

    // Closing: the session goes while the second loading is held too. Should
    // it wait for the loading, the watchdog lets the loading go after a while
    // and the test fails instead of hanging.
    std::weak_ptr<FingerprintCache> closedCache;
    closed.emplace(rows);
    {
        auto cache = heldCache();
        closedCache = cache;
        closed->start(Criterion::Content, cache);
    }
    QVERIFY(hold->entered.tryAcquire(1, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(closed->session.progress().filesMet.load(), 40, 60000);
    QSemaphore closeReturned;
    std::atomic<bool> watchdogReleased{false};
    std::thread watchdog([&] {
        if (!closeReturned.tryAcquire(1, 30000)) {
            watchdogReleased.store(true);
            hold->released.release(2);
        }
    });
    closed.reset();
    closeReturned.release();
    watchdog.join();
    QVERIFY2(!watchdogReleased.load(), "closing waited for the held loading");
    QCOMPARE(hold->holding.load(), 2);

    // Let go: both writing threads finish and release their caches.
    hold->released.release(2);
    releaseHold.dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(stoppedCache.expired() && closedCache.expired(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!FingerprintWritesUnderWay(), 60000);
    QCOMPARE(hold->holding.load(), 0);

    // The file is whole, and the earlier run's entries are all there.
    const SearchOutcome again =
        searchWithCache(std::make_shared<FingerprintCache>(path, minuteAhead));
    QCOMPARE(again.groupCount, 4);
    QCOMPARE(again.fingerprintsFromCache, 40);
}

void TestSearchSession::rolesChangedAfterTheSearchApplyAtOnce()
{
    // Four rows: a, b as a search folder and again as a reference folder, and
    // a/n inside a, whose folder the walks of a and of a/n both meet. Every
    // file has one content: one group of four rows, b/x among them twice.
    TestTree tree;
    tree.addFile("a/x", "same");
    tree.addFile("a/n/y", "same");
    tree.addFile("b/x", "same");
    const auto search = [](const QString &folder) {
        return FolderRow{folder, QStringLiteral("*.*"), FolderRole::Search};
    };
    KeyedFolderList folders({search(tree.path("a")),
                             search(tree.path("b")),
                             {tree.path("b"), QStringLiteral("*.*"), FolderRole::Reference},
                             search(tree.path("a/n"))});
    SearchSession session;
    QAbstractItemModelTester tester(&session.duplicateList(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy finished(&session, &SearchSession::runFinished);
    SearchOptions options;
    options.criterion = Criterion::Content;
    session.start(options, folders);
    QVERIFY(finished.wait(60000));
    DuplicateListModel &list = session.duplicateList();
    QCOMPARE(list.rowCount(), 5);

    // Each file row by its path, the one found in the reference walk marked.
    QHash<QString, int> rowOf;
    for (const CleanupRow &state : list.fileRowStates()) {
        const QString name =
            QString::fromUtf8(list.pathAt(state.listRow)).mid(tree.root().size() + 1) +
            (list.table().isReference(state.tableRow) ? u"(R)" : u"");
        rowOf.insert(name, state.listRow);
    }
    QCOMPARE(rowOf.size(), 4);
    const auto verifyReferences = [&](const QStringList &expected) {
        qsizetype checked = 0;
        for (auto it = rowOf.cbegin(); it != rowOf.cend(); ++it) {
            const int row = it.value();
            const QModelIndex box = list.index(row, DuplicateListModel::IdColumn);
            const bool reference = expected.contains(it.key());
            if (list.isReference(row) != reference ||
                box.data(DuplicateListModel::ReferenceRole).toBool() != reference ||
                bool(list.flags(box) & Qt::ItemIsEnabled) == reference ||
                (reference && list.isChecked(row)))
                return it.key();
            checked += list.isChecked(row) ? 1 : 0;
        }
        return checked == list.checkedCount() ? QString() : QStringLiteral("checked count");
    };
    QCOMPARE(verifyReferences({"b/x(R)"}), QString());
    for (const int row : std::as_const(rowOf))
        list.setChecked(row, true);
    QCOMPARE(list.checkedCount(), 3);

    const auto setRole = [&](int index, FolderRole role) {
        FolderRow row = folders.row(index);
        row.role = role;
        folders.setRow(index, row);
    };
    const struct
    {
        const char *change;
        std::function<void()> make;
        QStringList references;
    } steps[] = {
        {"a/n made a reference row",
         [&] { setRole(3, FolderRole::Reference); },
         {"a/n/y", "b/x(R)"}},
        {"a made a reference row",
         [&] { setRole(0, FolderRole::Reference); },
         {"a/x", "a/n/y", "b/x(R)"}},
        // a's walk met a/n too.
        {"a/n a search row again",
         [&] { setRole(3, FolderRole::Search); },
         {"a/x", "a/n/y", "b/x(R)"}},
        {"a a search row again", [&] { setRole(0, FolderRole::Search); }, {"b/x(R)"}},
        {"b's reference row a search row", [&] { setRole(2, FolderRole::Search); }, {}},
        {"b's search row a reference row", [&] { setRole(1, FolderRole::Reference); }, {"b/x"}},
        // Taking a row out of the list changes no result.
        {"b's first row removed", [&] { folders.removeRow(1); }, {"b/x"}},
        // Row 0 names another folder now: a's files stay as they were.
        {"a's row edited",
         [&] {
             folders.setRow(0, {tree.path("b"), QStringLiteral("*.*"), FolderRole::Reference});
         },
         {"b/x"}},
    };
    for (const auto &step : steps) {
        step.make();
        session.applyFolderRoles(folders);
        QVERIFY2(verifyReferences(step.references).isEmpty(),
                 qPrintable(QString::fromLatin1(step.change) + u": " +
                            verifyReferences(step.references)));
    }
    // The rows made ordinary again are unchecked; those never reference rows
    // kept their check marks.
    QVERIFY(!list.isChecked(rowOf.value("a/x")));
    QVERIFY(!list.isChecked(rowOf.value("a/n/y")));
    QVERIFY(!list.isChecked(rowOf.value("b/x(R)")));

    // The keep rules and the clean-up's view follow the roles as they are now.
    checkAllButOne(list, KeepRule::First);
    for (const CleanupRow &state : list.fileRowStates()) {
        QCOMPARE(state.reference, state.listRow == rowOf.value("b/x"));
        QCOMPARE(state.checked, state.listRow != rowOf.value("b/x"));
    }
    // A new run walks the rows with the roles the list has now, and nothing
    // of the last run's changes carries over: b's reference walk alone
    // makes a reference row. That row's role changes once the list is built,
    // before the run has ended: the change applies as the run ends.
    const auto references = [&list] {
        const std::vector<CleanupRow> states = list.fileRowStates();
        return std::count_if(states.begin(), states.end(),
                             [](const CleanupRow &state) { return state.reference; });
    };
    qsizetype referencesWhenBuilt = -1;
    const QMetaObject::Connection built =
        connect(&session, &SearchSession::duplicateListFilled, this, [&] {
            referencesWhenBuilt = references();
            setRole(0, FolderRole::Search);
            session.applyFolderRoles(folders); // too early: the run has not ended
        });
    session.start(options, folders);
    QVERIFY(finished.wait(60000));
    disconnect(built);
    QCOMPARE(list.rowCount(), 4);
    QCOMPARE(referencesWhenBuilt, 1);
    QCOMPARE(references(), 0);
}

PAIRSIFT_CORE_TEST_MAIN(TestSearchSession)
#include "tst_searchsession.moc"
