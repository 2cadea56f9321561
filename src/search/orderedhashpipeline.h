// Hashing on every core while the file table keeps the walk's order.
//
// The folder walk hands each file it meets to the pipeline; worker threads take
// the files in that order and hash them side by side; the walk's thread appends
// the finished rows to the table strictly in the order the files were met. A
// bounded ring of jobs keeps memory flat and lets a large file at the head hold
// up publishing without stopping the other threads.
#pragma once

#include "core/uniquefd.h"
#include "search/searchcontrol.h"
#include "search/sha1digest.h"

#include <QByteArrayView>

#include <atomic>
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

class Sha1FileHasher;

// How a hashing thread reads one file: Sha1FileHasher::hashAt unless a test
// puts something slower or stranger in its place.
using FileHashFunction = std::function<std::optional<Sha1Digest>(Sha1FileHasher &hasher,
                                                                 int folderFd, const char *name)>;

struct HashJob
{
    std::shared_ptr<FolderHandle> folder;
    quint32 folderIndex = 0;
    qint64 size = -1;
    int nameLength = 0;
    char name[256]; // a Linux name is at most 255 bytes; terminated
    bool hashed = false;
    Sha1Digest digest{};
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
    // counted in its progress record.
    OrderedHashPipeline(int threads, Publish publish, SearchControl *control = nullptr,
                        FileHashFunction hash = {});
    ~OrderedHashPipeline();
    Q_DISABLE_COPY_MOVE(OrderedHashPipeline)

    // Walk thread only. Queues one file; publishes every finished file at the
    // head of the queue, waiting while the queue is full. A stop met while
    // waiting drops the pending files, this one included.
    void submit(std::shared_ptr<FolderHandle> folder, quint32 folderIndex, QByteArrayView name,
                qint64 size);
    // Walk thread only. Drops the files no thread has started; returns how many.
    qsizetype cancelPending();
    // Walk thread only. Waits for every file still queued or being hashed and
    // publishes them in order (after a stop: those already started).
    void finish();
    // Walk thread only. Files dropped since the last call.
    qsizetype takeDroppedCount() { return std::exchange(m_dropped, 0); }

private:
    void workerLoop();
    void publishReady();
    // False when the stop flag was seen first (and not dealt with yet).
    bool waitForDone(quint64 index);

    static constexpr quint64 Capacity = 1024;
    static constexpr int FolderHandleBudget = 256;

    std::unique_ptr<HashJob[]> m_jobs;
    Publish m_publish;
    std::vector<std::thread> m_threads;

    std::atomic<quint64> m_produced{0};
    std::atomic<quint64> m_claimed{0};
    quint64 m_consumed = 0;             // walk thread only
    quint64 m_cancelFrom = ~quint64(0); // walk thread only
    bool m_stopHandled = false;         // walk thread only
    qsizetype m_dropped = 0;            // walk thread only
    SearchControl *m_control;
    FileHashFunction m_hash;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_jobDone;
    std::atomic<int> m_sleepingWorkers{0};
    std::atomic<bool> m_walkerWaiting{false};
    std::atomic<bool> m_closing{false};
};

} // namespace pairsift
