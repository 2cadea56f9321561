// Hashing on every core while the file table keeps the walk's order.
//
// The folder walk hands each file it meets to the pipeline; worker threads take
// the files in that order and hash them side by side; the walk's thread appends
// the finished rows to the table strictly in the order the files were met. A
// bounded ring of jobs keeps memory flat and lets a large file at the head hold
// up publishing without stopping the other threads.
//
// The threads wake each other as little as they can: with small files a wake
// costs more than the file. When the ring is full the walk's thread hashes a
// queued file itself rather than sleep, and sleeps only when every queued file
// is taken, until the one at the head is done; a hashing thread wakes it only
// for that file. Sleeping hashing threads are woken for a batch of files.
#pragma once

#include "core/uniquefd.h"
#include "search/filestamp.h"
#include "search/hashfile.h"
#include "search/searchcontrol.h"
#include "search/sha1digest.h"

#include <QByteArrayView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pairsift {

// An open folder that queued jobs still need for openat(); closed when the last
// job and the walk have let go of it.
class FolderHandle
{
public:
    explicit FolderHandle(int fd);
    ~FolderHandle();
    Q_DISABLE_COPY_MOVE(FolderHandle)
    [[nodiscard]] int fd() const { return m_fd.get(); }
    // How many handles are open in the process, so the walk can stay well
    // below the limit on open files.
    [[nodiscard]] static int openCount();

private:
    UniqueFd m_fd;
};

class FingerprintStore;

// How a hashing thread reads a file the fingerprint cache does not know:
// Sha1FileHasher::readAt unless a test puts something slower or stranger in
// its place.
using FileHashFunction =
    std::function<FileReading(Sha1FileHasher &hasher, int folderFd, const char *name)>;

struct HashJob
{
    // Held and let go by the walk thread only (when the job is published), so
    // the hashing threads never touch the folder's reference count.
    std::shared_ptr<FolderHandle> folder;
    int folderFd = -1;
    quint32 folderIndex = 0;
    int nameLength = 0;
    char name[256]; // a Linux name is at most 255 bytes; terminated
    // What fingerprinting found (FileReading): the size the file had when it
    // was opened (or when its stamp matched the cache), whether it is still a
    // regular file, and its digest if it was read to its end or cached.
    qint64 size = -1;
    bool regularFile = true;
    bool hashed = false;
    bool fromCache = false;
    Sha1Digest digest{};
    // A file read (not cached): the state it was read from, and the cache's
    // clock before it was opened.
    FileStamp stamp;
    qint64 readAtNs = 0;
    // The file's stamp as the walk stat'ed it (a size filter needs the size
    // before the read), so the cache needs no stat of its own.
    bool listedStampKnown = false;
    FileStamp listedStamp;
    std::atomic<bool> done{false};

    [[nodiscard]] QByteArrayView nameBytes() const { return {name, nameLength}; }
};

class OrderedHashPipeline
{
public:
    using Publish = std::function<void(const HashJob &)>;

    // threads <= 0: one per core. With a control, the walk thread watches its
    // stop flag while it waits for hashing: once set, the files no thread has
    // started are dropped and no longer waited for; its abandon flag makes the
    // threads give up the files they are reading as well; the bytes read are
    // counted in its progress record. With a cache, a file whose stamp it
    // knows is not read, and the digests of files read are remembered in it
    // as they are published.
    OrderedHashPipeline(int threads, Publish publish, SearchControl *control = nullptr,
                        FileHashFunction hash = {}, FingerprintStore *cache = nullptr);
    ~OrderedHashPipeline();
    Q_DISABLE_COPY_MOVE(OrderedHashPipeline)

    // Walk thread only. Queues one file (`sizeHint`: its size if the walk
    // knows it, else -1; `listed`: its stat, if the walk took one);
    // publishes every finished file at the head of the queue. While the queue is full it hashes
    // queued files itself or waits; a stop met then drops the pending files, this one included.
    void submit(std::shared_ptr<FolderHandle> folder, quint32 folderIndex, QByteArrayView name,
                qint64 sizeHint = -1, const struct stat *listed = nullptr);
    // Walk thread only. Drops the files no thread has started; returns how many.
    qsizetype cancelPending();
    // Walk thread only. Hashes alongside the threads, or waits for them, until
    // every file queued is done, and publishes them in order (after a stop:
    // only those already started).
    void finish();
    // Walk thread only. The walk is about to do something that may take a while
    // (open a folder, or leave one): the files queued so far go to sleeping
    // threads now instead of waiting for a batch to fill.
    void handOver();
    // Walk thread only. Files dropped since the last call.
    qsizetype takeDroppedCount() { return std::exchange(m_dropped, 0); }
    // Hashing threads asleep until files are handed to them (counted just
    // before they wait, under the pipeline's lock), so a test can wait for it.
    [[nodiscard]] int sleepingThreadCount() const { return m_sleepingWorkers.load(); }

private:
    void workerLoop();
    // Claims the oldest file no thread has taken and hashes it; false when
    // there is none.
    bool hashNext(Sha1FileHasher &hasher);
    void fingerprint(Sha1FileHasher &hasher, HashJob &job);
    void publishReady();
    // Walk thread: brings the file at the head of the queue closer to done,
    // by hashing a queued file itself or, when every queued file is taken,
    // by sleeping until the head is done. False when the stop flag was seen
    // first (and not dealt with yet).
    bool advance();
    bool waitForDone(quint64 index);
    void wakeWorker(qint64 size);
    [[nodiscard]] bool stopSeen() const;

    // Room for a few milliseconds of small files: when the thread holding the
    // head is put aside by the scheduler (three threads hash on two cores),
    // the others carry on instead of running out of queue and sleeping.
    static constexpr quint64 Capacity = 4096;
    // A sleeping thread is woken once this many files wait for it, or one big
    // file, or any file that has waited WakeDelay: waking it for every small
    // file costs more than the file.
    static constexpr quint64 WakeBatch = 32;
    static constexpr qint64 WakeSize = 1024 * 1024;
    static constexpr std::chrono::microseconds WakeDelay{1000};
    static constexpr quint64 NoJob = ~quint64(0);

    std::unique_ptr<HashJob[]> m_jobs;
    Publish m_publish;
    std::vector<std::thread> m_threads;

    // Each counter the threads share on a cache line of its own: the walk
    // writes m_produced for every file while the hashing threads take files
    // through m_claimed.
    alignas(64) std::atomic<quint64> m_produced{0};
    alignas(64) std::atomic<quint64> m_claimed{0};
    alignas(64) quint64 m_consumed = 0;                     // walk thread only
    quint64 m_cancelFrom = ~quint64(0);                     // walk thread only
    bool m_stopHandled = false;                             // walk thread only
    qsizetype m_dropped = 0;                                // walk thread only
    std::chrono::steady_clock::time_point m_unclaimedSince; // walk thread only
    std::unique_ptr<Sha1FileHasher> m_walkHasher;           // walk thread only
    SearchControl *m_control;
    FileHashFunction m_hash;
    FingerprintStore *m_cache;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_jobDone;
    alignas(64) std::atomic<int> m_sleepingWorkers{0};
    // The job the walk thread sleeps on; only its end wakes the walk.
    alignas(64) std::atomic<quint64> m_awaited{NoJob};
    std::atomic<bool> m_closing{false};
};

} // namespace pairsift
