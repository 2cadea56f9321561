// The ordered hashing pipeline with its queue full: more files than the queue
// holds, a file at the head that takes long, a stop in the middle. The walk
// and stop tests of tst_folderscan cover the pipeline inside a real walk.
#include "search/hashfile.h"
#include "search/orderedhashpipeline.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QCryptographicHash>
#include <QSemaphore>
#include <QtTest>

#include <chrono>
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
    // Instead of the first file for a while, every file a hashing thread takes
    // is held up until the walk's thread (the one that made this) has hashed
    // one itself, for half a minute at most. Then the walk meets a full queue of
    // files no thread has taken, however fast the hashing threads are next to
    // it: under ThreadSanitizer they often kept up with the walk, which then
    // found nothing to hash and slept.
    bool holdUntilWalkHashes = false;
    std::thread::id walk = std::this_thread::get_id();
    std::shared_ptr<std::atomic<bool>> walkHashed = std::make_shared<std::atomic<bool>>(false);

    FileHashFunction function() const
    {
        const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        return [*this, holdEnd](Sha1FileHasher &hasher, int folderFd, const char *name) {
            const int call = calls->fetch_add(1);
            if (std::this_thread::get_id() == walk) {
                walkHashed->store(true);
            } else if (holdUntilWalkHashes) {
                while (!walkHashed->load() && std::chrono::steady_clock::now() < holdEnd)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (call == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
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
    // While the files the threads took are held up, the walk, finding the
    // queue full, hashes files itself. The table still gets every file in the
    // order it was queued, each with its own digest.
    QFETCH(int, threads);
    Fixture fixture;
    SlowHeadHash hash;
    hash.holdUntilWalkHashes = true;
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
    QVERIFY(hash.threads->count(std::this_thread::get_id()) == 1);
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
    // Let the thread go to sleep on an empty queue first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int job = 0; job < 3; ++job)
        pipeline.submit(fixture.folder, 0, nameOf(job), contentOf(job).size());
    pipeline.handOver();
    QVERIFY(started.tryAcquire(3, 10000));
    pipeline.finish();
}

PAIRSIFT_CORE_TEST_MAIN(TestOrderedHashPipeline)
#include "tst_orderedhashpipeline.moc"
