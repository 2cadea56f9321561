// The ordered hashing pipeline on its own: files published in the order they
// were queued however the threads finish, with its queue full (more files than
// it holds, a file at the head that takes long), a stop in the middle or while
// the walk waits for hashes, the hand-over to sleeping threads, transient
// failures, reading ahead, and abandoning the files in hand while they are
// read and opened ahead. Behind a Content walk: tst_folderscan.
#include "core/filesystem.h"
#include "core/letgothread.h"
#include "reading/hashfile.h"
#include "reading/orderedhashpipeline.h"
#include "reading/sha1digest.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QCryptographicHash>
#include <QSemaphore>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <thread>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

constexpr int Names = 8;
// Well past the queue's capacity, so the walk meets a full queue many times.
constexpr int Jobs = 20'000;

QByteArray contentOf(int name)
{
    return QByteArray(100 + name * 37, char('a' + name));
}

QByteArray nameOf(int job)
{
    return "f" + QByteArray::number(job % Names);
}

QString sha1Of(const QByteArray &content)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().toUpper());
}

// Files f0..f7 in a tree, and the folder they are opened through.
struct Fixture
{
    TestTree tree;
    std::shared_ptr<FolderHandle> folder;
    QByteArray digests[Names];

    Fixture()
    {
        for (int i = 0; i < Names; ++i) {
            tree.addFile(nameOf(i), contentOf(i));
            digests[i] = QCryptographicHash::hash(contentOf(i), QCryptographicHash::Sha1);
        }
        folder = std::make_shared<FolderHandle>(
            ::open(tree.rootBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
};

// Hashes as the engine does; the first file is held up for a while, and the
// threads that hashed are noted.
struct SlowHeadHash
{
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::set<std::thread::id>> threads =
        std::make_shared<std::set<std::thread::id>>();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::function<void(int)> afterCall;
    FileHashFunction function() const
    {
        return [*this](Sha1FileHasher &hasher, int folderFd, const char *name) {
            const int call = calls->fetch_add(1);
            if (call == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            {
                std::lock_guard lock(*mutex);
                threads->insert(std::this_thread::get_id());
            }
            if (afterCall)
                afterCall(call);
            return hasher.readAt(folderFd, name);
        };
    }
};

} // namespace

class TestOrderedHashPipeline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullQueueKeepsWalkOrder_data();
    void fullQueueKeepsWalkOrder();
    void stopWithFullQueueLeavesAPrefix();
    void handOverWakesSleepingThreads();
    void stopDuringHashingLeavesAPrefix();
    void stopNoticedWhileWaitingForHashes();
    void transientFailuresAreTriedAgain();
    void readingAheadKeepsWalkOrder_data();
    void readingAheadKeepsWalkOrder();
    void abandonWhileReadingAhead();
};

void TestOrderedHashPipeline::fullQueueKeepsWalkOrder_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("two threads") << 2;
    QTest::newRow("four threads") << 4;
}

void TestOrderedHashPipeline::fullQueueKeepsWalkOrder()
{
    // While the first file is held up, every other thread runs out of queue
    // and the walk finds the queue full. The table still gets every file in
    // the order it was queued, each with its own digest, and the walk's own
    // thread never reads a file (a read may block in the kernel, where no
    // stop could reach the walk).
    QFETCH(int, threads);
    Fixture fixture;
    SlowHeadHash hash;
    QList<int> published;
    bool digestsRight = true;
    {
        OrderedHashPipeline pipeline(
            threads,
            [&](const HashJob &job) {
                const int name = job.nameBytes().sliced(1).toByteArray().toInt();
                published.append(int(job.folderIndex));
                digestsRight = digestsRight && job.hashed &&
                               QByteArrayView(job.digest.data(), 20) == fixture.digests[name] &&
                               job.size == contentOf(name).size();
            },
            nullptr, hash.function());
        for (int job = 0; job < Jobs; ++job)
            pipeline.submit(fixture.folder, quint32(job), nameOf(job),
                            contentOf(job % Names).size());
        pipeline.finish();
        QCOMPARE(pipeline.takeDroppedCount(), 0);
    }
    QVERIFY(digestsRight);
    QCOMPARE(published.size(), Jobs);
    for (int k = 0; k < Jobs; ++k)
        QCOMPARE(published[k], k);
    QVERIFY(hash.threads->count(std::this_thread::get_id()) == 0);
}

void TestOrderedHashPipeline::stopWithFullQueueLeavesAPrefix()
{
    // The stop comes while the queue is full: the walk stops taking files at
    // once, the files in hand are finished, and the table ends with a prefix
    // of the walk; published and dropped files add up to all submitted.
    Fixture fixture;
    SearchControl control;
    SlowHeadHash hash;
    hash.afterCall = [&control](int call) {
        if (call == 2000)
            control.stop.store(true);
    };
    QList<int> published;
    qsizetype dropped = 0;
    {
        OrderedHashPipeline pipeline(
            2, [&](const HashJob &job) { published.append(int(job.folderIndex)); }, &control,
            hash.function());
        for (int job = 0; job < Jobs; ++job)
            pipeline.submit(fixture.folder, quint32(job), nameOf(job),
                            contentOf(job % Names).size());
        pipeline.finish();
        dropped = pipeline.takeDroppedCount();
    }
    // Every file started before the stop is in; the walk notices the stop
    // when it next finds the queue full, long before the last file.
    QVERIFY(published.size() >= 2000);
    QVERIFY2(published.size() < Jobs * 3 / 4, QByteArray::number(published.size()).constData());
    QCOMPARE(published.size() + dropped, Jobs);
    for (int k = 0; k < published.size(); ++k)
        QCOMPARE(published[k], k);
}

void TestOrderedHashPipeline::handOverWakesSleepingThreads()
{
    // A few files queued, far fewer than a batch, and then the walk goes off
    // to read a folder: the sleeping thread must start on them without
    // waiting for more files or for the end of the walk.
    Fixture fixture;
    QSemaphore started;
    OrderedHashPipeline pipeline(
        1, [](const HashJob &) {}, nullptr,
        [&started](Sha1FileHasher &hasher, int folderFd, const char *name) {
            started.release();
            return hasher.readAt(folderFd, name);
        });
    // The thread has found the queue empty and gone to sleep.
    QTRY_COMPARE(pipeline.sleepingThreadCount(), 1);
    for (int job = 0; job < 3; ++job)
        pipeline.submit(fixture.folder, 0, nameOf(job), contentOf(job).size());
    pipeline.handOver();
    QVERIFY(started.tryAcquire(3, 10000));
    pipeline.finish();
}

void TestOrderedHashPipeline::stopDuringHashingLeavesAPrefix()
{
    // Files queued but not started when the stop comes are dropped; those in
    // hand are finished and published in order, each with its own digest.
    TestTree tree;
    const int fileCount = 600;
    for (int i = 0; i < fileCount; ++i)
        tree.addFile("f" + QByteArray::number(i), QByteArray(20000 + i, char(i)));
    const int root = ::open(tree.rootBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(root >= 0);
    auto folder = std::make_shared<FolderHandle>(root);

    QList<int> published;
    bool digestsRight = true;
    OrderedHashPipeline pipeline(2, [&](const HashJob &job) {
        const int i = job.nameBytes().sliced(1).toByteArray().toInt();
        published.append(i);
        digestsRight = digestsRight && job.hashed &&
                       Sha1Hex(job.digest) == sha1Of(QByteArray(20000 + i, char(i)));
    });
    for (int i = 0; i < fileCount; ++i)
        pipeline.submit(folder, 0, QByteArray("f" + QByteArray::number(i)), 20000 + i);
    const qsizetype dropped = pipeline.cancelPending();
    pipeline.finish();
    QVERIFY(digestsRight);
    QCOMPARE(published.size() + dropped, fileCount);
    for (int k = 0; k < published.size(); ++k)
        QCOMPARE(published[k], k);

    // The pipeline takes new work after a stop.
    published.clear();
    pipeline.submit(folder, 0, "f7", 20007);
    pipeline.finish();
    QCOMPARE(published, QList<int>({7}));
}

void TestOrderedHashPipeline::stopNoticedWhileWaitingForHashes()
{
    // The walk has queued every file and waits for the hashing: a stop set
    // now is noticed there, without hashing the whole queue first. Each file
    // takes 20 ms to "read", so hashing all sixty would take over a second.
    TestTree tree;
    const int fileCount = 60;
    const QByteArray content("sixteen bytes...");
    for (int i = 0; i < fileCount; ++i)
        tree.addFile("slow" + QByteArray::number(i), content);
    const FileHashFunction slowHash = [](Sha1FileHasher &hasher, int folderFd, const char *name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return hasher.readAt(folderFd, name);
    };
    const int root = ::open(tree.rootBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(root >= 0);
    auto folder = std::make_shared<FolderHandle>(root);
    SearchControl control;
    qsizetype published = 0;
    OrderedHashPipeline pipeline(
        1, [&published](const HashJob &) { ++published; }, &control, slowHash);
    for (int i = 0; i < fileCount; ++i)
        pipeline.submit(folder, 0, QByteArray("slow" + QByteArray::number(i)), content.size());
    control.stop.store(true);
    pipeline.finish();
    const qsizetype dropped = pipeline.takeDroppedCount();
    QVERIFY2(published < fileCount / 2, QByteArray::number(published).constData());
    QCOMPARE(published + dropped, fileCount);
}

void TestOrderedHashPipeline::transientFailuresAreTriedAgain()
{
    // Opens that fail for want of descriptors or memory, or are interrupted:
    // the file goes back to the threads once the walk has let go of what it
    // can, and is read when the shortage is over. One that never opens is
    // published without a digest and with its reason after a bounded number
    // of tries; the files after it are not held up.
    Fixture fixture;
    const QHash<QByteArray, QPair<int, int>> failures = {
        {"f1", {2, EMFILE}}, {"f3", {1, EINTR}}, {"f2", {1000, ENFILE}}, {"f5", {1, ENOMEM}}};
    auto mutex = std::make_shared<std::mutex>();
    auto tries = std::make_shared<QHash<QByteArray, int>>();
    const FileHashFunction flaky = [=](Sha1FileHasher &hasher, int folderFd, const char *name) {
        int tried = 0;
        {
            std::lock_guard lock(*mutex);
            tried = (*tries)[name]++;
        }
        if (tried < failures.value(name).first) {
            FileReading failed;
            failed.error = failures.value(name).second;
            return failed;
        }
        return hasher.readAt(folderFd, name);
    };
    const QList<QByteArray> order = {"f1", "f3", "f2", "f0", "f5", "f4"};
    QList<QPair<QByteArray, int>> published; // name, error
    bool digestsRight = true;
    int releases = 0;
    {
        OrderedHashPipeline pipeline(
            1,
            [&](const HashJob &job) {
                const int name = job.nameBytes().sliced(1).toByteArray().toInt();
                published.append({job.nameBytes().toByteArray(), job.error});
                if (job.hashed)
                    digestsRight = digestsRight &&
                                   QByteArrayView(job.digest.data(), 20) == fixture.digests[name];
            },
            nullptr, flaky);
        pipeline.setDescriptorRelease([&releases] { ++releases; });
        for (const QByteArray &name : order)
            pipeline.submit(fixture.folder, 0, name);
        pipeline.finish();
    }
    QVERIFY(digestsRight);
    const QList<QPair<QByteArray, int>> expected = {{"f1", 0}, {"f3", 0}, {"f2", ENFILE},
                                                    {"f0", 0}, {"f5", 0}, {"f4", 0}};
    QCOMPARE(published, expected);
    QCOMPARE(tries->value("f1"), 3);
    QCOMPARE(tries->value("f2"), 6); // the first try and five more
    QCOMPARE(releases, 2 + 1 + 5 + 1);
}

PAIRSIFT_CORE_TEST_MAIN(TestOrderedHashPipeline)
void TestOrderedHashPipeline::readingAheadKeepsWalkOrder_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("threads");
    for (const int depth : {1, 2, 4, 32}) {
        for (const int threads : {1, 3})
            QTest::addRow("depth %d, %d threads", depth, threads) << depth << threads;
    }
}

void TestOrderedHashPipeline::readingAheadKeepsWalkOrder()
{
    // Files are opened ahead of the hashing threads, the opens held up for a
    // while at random, so that a file's own thread often comes to it while
    // another thread is still opening it. Every file is still published in
    // the order it was queued, with its own digest, and every descriptor
    // opened ahead is closed again, also those of the files a stop drops.
    QFETCH(int, depth);
    QFETCH(int, threads);
    Fixture fixture;
    constexpr int Files = 3000;
    const auto descriptorsOpen = [] {
        return QDir(QStringLiteral("/proc/self/fd")).count();
    };
    const auto descriptorsBefore = descriptorsOpen();
    std::atomic<int> opens{0};
    ReadOptions reads;
    reads.depth = depth;
    reads.open = [&opens](int folderFd, const char *name) {
        const int open = opens.fetch_add(1);
        if (open % 7 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(open % 13 * 50));
        return OpenForReading(folderFd, name, FinalLink::Refuse);
    };
    for (const bool stopped : {false, true}) {
        SearchControl control;
        QList<int> published;
        bool digestsRight = true;
        {
            OrderedHashPipeline pipeline(
                threads,
                [&](const HashJob &job) {
                    const int name = job.nameBytes().sliced(1).toByteArray().toInt();
                    published.append(int(job.folderIndex));
                    digestsRight = digestsRight && job.hashed &&
                                   QByteArrayView(job.digest.data(), 20) == fixture.digests[name] &&
                                   job.size == contentOf(name).size();
                },
                &control, {}, nullptr, reads);
            for (int job = 0; job < Files; ++job) {
                if (stopped && job == Files / 2)
                    control.stop.store(true);
                pipeline.submit(fixture.folder, quint32(job), nameOf(job),
                                contentOf(job % Names).size());
            }
            pipeline.finish();
            QCOMPARE(published.size() + pipeline.takeDroppedCount(), Files);
        }
        QVERIFY(digestsRight);
        if (!stopped)
            QCOMPARE(published.size(), Files);
        for (int k = 0; k < published.size(); ++k)
            QCOMPARE(published[k], k);
        QCOMPARE(descriptorsOpen(), descriptorsBefore);
    }
    QVERIFY(opens.load() >= Files);
}

void TestOrderedHashPipeline::abandonWhileReadingAhead()
{
    // The first reads go through; then every hashing thread is held in its
    // read, with files opened ahead of it, when the walk abandons the files
    // in hand. The walk ends without waiting for the held reads, the files
    // published stay an ordered prefix with their own digests, and once the
    // reads come back the threads let go of end and no descriptor stays open.
    constexpr int Threads = 3;
    constexpr int Files = 64;
    constexpr int FreeReads = 8;
    Fixture fixture;
    const auto descriptorsOpen = [] {
        return QDir(QStringLiteral("/proc/self/fd")).count();
    };
    const auto descriptorsBefore = descriptorsOpen();
    QVERIFY(!LetGoThreadsRunning());

    std::mutex mutex;
    std::condition_variable releasedChanged;
    bool released = false;
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        releasedChanged.notify_all();
    };
    std::atomic<int> opens{0};
    std::atomic<int> reads{0};
    ReadOptions options;
    options.depth = 4;
    options.open = [&opens](int folderFd, const char *name) {
        opens.fetch_add(1);
        return OpenForReading(folderFd, name, FinalLink::Refuse);
    };
    options.read = [&](Sha1FileHasher &hasher, int fd, const struct stat &info, FilePart part,
                       Residency residency, std::mutex *coldReads) {
        if (reads.fetch_add(1) >= FreeReads) {
            std::unique_lock lock(mutex);
            releasedChanged.wait(lock, [&] { return released; });
        }
        return hasher.readPart(fd, info, part, residency, coldReads);
    };
    // Whatever happens below, the held threads come back and end before what
    // they use goes; a walk that waits for them is let go on after a while.
    const auto endThreads = qScopeGuard([&] {
        release();
        QTRY_VERIFY_WITH_TIMEOUT(!LetGoThreadsRunning(), 20000);
    });
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!releasedChanged.wait_for(lock, std::chrono::seconds(20), [&] { return released; })) {
            released = true;
            releasedChanged.notify_all();
        }
    });
    const auto joinWatchdog = qScopeGuard([&] {
        release();
        watchdog.join();
    });

    SearchControl control;
    QList<int> published;
    bool digestsRight = true;
    bool walkWaited = true;
    qsizetype dropped = 0;
    {
        OrderedHashPipeline pipeline(
            Threads,
            [&](const HashJob &job) {
                const int name = job.nameBytes().sliced(1).toByteArray().toInt();
                published.append(int(job.folderIndex));
                digestsRight = digestsRight && job.hashed &&
                               QByteArrayView(job.digest.data(), 20) == fixture.digests[name];
            },
            &control, {}, nullptr, options);
        for (int job = 0; job < Files; ++job)
            pipeline.submit(fixture.folder, quint32(job), nameOf(job),
                            contentOf(job % Names).size());
        pipeline.handOver();
        QTRY_COMPARE(reads.load(), FreeReads + Threads);
        // Each thread opened ahead before it read: more files are open than
        // are read.
        QVERIFY2(
            opens.load() > reads.load(),
            qPrintable(QStringLiteral("%1 opened, %2 read").arg(opens.load()).arg(reads.load())));

        control.abandon.store(true);
        control.stop.store(true);
        pipeline.finish();
        {
            std::lock_guard lock(mutex);
            walkWaited = released;
        }
        dropped = pipeline.takeDroppedCount();
    }
    QVERIFY2(!walkWaited, "the walk waited for the reads it abandoned");
    QVERIFY(digestsRight);
    QVERIFY(published.size() <= FreeReads);
    QCOMPARE(published.size() + dropped, Files);
    for (int k = 0; k < published.size(); ++k)
        QCOMPARE(published[k], k);

    release();
    QTRY_VERIFY_WITH_TIMEOUT(!LetGoThreadsRunning(), 20000);
    QCOMPARE(reads.load(), FreeReads + Threads);
    QCOMPARE(descriptorsOpen(), descriptorsBefore);
}

#include "tst_orderedhashpipeline.moc"
