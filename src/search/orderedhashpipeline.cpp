// Ordered hashing on every core: see orderedhashpipeline.h.
#include "search/orderedhashpipeline.h"

#include "search/hashfile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace pairsift {

namespace {
std::atomic<int> openFolderHandles{0};
// Folders queued files may hold open: a quarter of the process's limit on
// open files, at most FolderHandleBudget, so the walk and the hashing threads
// always have descriptors left (a file they cannot open would read as an
// unreadable one). Taken when a pipeline is made.
std::atomic<int> folderHandleBudget{256};
} // namespace

FolderHandle::FolderHandle(int fd)
    : m_fd(fd)
{
    openFolderHandles.fetch_add(1, std::memory_order_relaxed);
}

FolderHandle::~FolderHandle()
{
    openFolderHandles.fetch_sub(1, std::memory_order_relaxed);
}

int FolderHandle::openCount()
{
    return openFolderHandles.load(std::memory_order_relaxed);
}

OrderedHashPipeline::OrderedHashPipeline(int threads, Publish publish, SearchControl *control,
                                         FileHashFunction hash)
    : m_jobs(std::make_unique<HashJob[]>(Capacity))
    , m_publish(std::move(publish))
    , m_control(control)
    , m_hash(std::move(hash))
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    rlimit limit = {};
    int budget = FolderHandleBudget;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        budget = int(std::clamp<rlim_t>(limit.rlim_cur / 4, 8, FolderHandleBudget));
    folderHandleBudget.store(budget, std::memory_order_relaxed);
    m_threads.reserve(threads);
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { workerLoop(); });
}

OrderedHashPipeline::~OrderedHashPipeline()
{
    cancelPending();
    finish();
    {
        std::lock_guard lock(m_mutex);
        m_closing.store(true);
    }
    m_workAvailable.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void OrderedHashPipeline::workerLoop()
{
    Sha1FileHasher hasher;
    if (m_control) {
        hasher.setAbandonFlag(&m_control->abandon);
        hasher.setBytesReadCounter(&m_control->progress.bytesRead);
    }
    for (;;) {
        quint64 claimed = m_claimed.load();
        if (claimed < m_produced.load()) {
            if (!m_claimed.compare_exchange_weak(claimed, claimed + 1))
                continue;
            HashJob &job = m_jobs[claimed % Capacity];
            const std::optional<Sha1Digest> digest =
                m_hash ? m_hash(hasher, job.folder->fd(), job.name)
                       : hasher.hashAt(job.folder->fd(), job.name);
            job.hashed = digest.has_value();
            if (digest)
                job.digest = *digest;
            job.folder.reset(); // the folder may close as soon as its files are read
            job.done.store(true);
            if (m_walkerWaiting.load()) {
                std::lock_guard lock(m_mutex);
                m_jobDone.notify_one();
            }
            continue;
        }
        std::unique_lock lock(m_mutex);
        if (m_closing.load())
            return;
        // Announce the sleep before looking again: a walker that queues a job
        // after this sees the sleeper and wakes it.
        m_sleepingWorkers.fetch_add(1);
        m_workAvailable.wait(
            lock, [this] { return m_claimed.load() < m_produced.load() || m_closing.load(); });
        m_sleepingWorkers.fetch_sub(1);
        if (m_closing.load() && m_claimed.load() >= m_produced.load())
            return;
    }
}

bool OrderedHashPipeline::waitForDone(quint64 index)
{
    HashJob &job = m_jobs[index % Capacity];
    if (job.done.load())
        return true;
    auto stopSeen = [this] {
        return m_control && !m_stopHandled && m_control->stopRequested();
    };
    std::unique_lock lock(m_mutex);
    m_walkerWaiting.store(true);
    // The stop flag has no way to wake this thread: look at it every few
    // milliseconds, so a stop takes effect after the files in hand, not after
    // the whole queue.
    while (!job.done.load()) {
        if (stopSeen()) {
            m_walkerWaiting.store(false);
            return false;
        }
        m_jobDone.wait_for(lock, std::chrono::milliseconds(10));
    }
    m_walkerWaiting.store(false);
    return true;
}

void OrderedHashPipeline::publishReady()
{
    const quint64 produced = m_produced.load(std::memory_order_relaxed);
    while (m_consumed < produced && m_consumed < m_cancelFrom) {
        HashJob &job = m_jobs[m_consumed % Capacity];
        if (!job.done.load(std::memory_order_acquire))
            return;
        m_publish(job);
        job.done.store(false, std::memory_order_relaxed);
        ++m_consumed;
    }
}

void OrderedHashPipeline::submit(std::shared_ptr<FolderHandle> folder, quint32 folderIndex,
                                 QByteArrayView name, qint64 size)
{
    publishReady();
    if (m_stopHandled) {
        ++m_dropped; // after a stop, nothing new is started
        return;
    }
    const quint64 produced = m_produced.load(std::memory_order_relaxed);
    // A full ring, or too many folders held open by queued files: wait until a
    // good part of the queue is through rather than waking for every file.
    if (produced - m_consumed >= Capacity ||
        (FolderHandle::openCount() > folderHandleBudget.load(std::memory_order_relaxed) &&
         produced > m_consumed)) {
        const quint64 inFlight = produced - m_consumed;
        bool done = waitForDone(m_consumed + std::max<quint64>(1, inFlight / 8) - 1);
        for (;;) {
            if (!done) {
                cancelPending();
                ++m_dropped;
                return;
            }
            publishReady();
            if (produced - m_consumed < Capacity)
                break;
            done = waitForDone(m_consumed);
        }
    }
    HashJob &job = m_jobs[produced % Capacity];
    job.folder = std::move(folder);
    job.folderIndex = folderIndex;
    job.size = size;
    job.nameLength = int(std::min<qsizetype>(name.size(), qsizetype(sizeof job.name) - 1));
    std::memcpy(job.name, name.data(), size_t(job.nameLength));
    job.name[job.nameLength] = '\0';
    job.hashed = false;
    m_produced.store(produced + 1);
    if (m_sleepingWorkers.load() > 0) {
        std::lock_guard lock(m_mutex);
        m_workAvailable.notify_one();
    }
}

qsizetype OrderedHashPipeline::cancelPending()
{
    m_stopHandled = true;
    const quint64 produced = m_produced.load();
    quint64 claimed = m_claimed.load();
    // Claim every job no thread has taken yet; the threads then find nothing.
    while (claimed < produced && !m_claimed.compare_exchange_weak(claimed, produced)) {
    }
    if (claimed >= produced)
        return 0;
    m_cancelFrom = std::min(m_cancelFrom, claimed);
    const auto dropped = qsizetype(produced - claimed);
    m_dropped += dropped;
    return dropped;
}

void OrderedHashPipeline::finish()
{
    const quint64 produced = m_produced.load(std::memory_order_relaxed);
    while (m_consumed < produced && m_consumed < m_cancelFrom) {
        if (!waitForDone(m_consumed))
            cancelPending();
        publishReady();
    }
    // Jobs dropped by a stop: let go of their folders and start afresh.
    for (quint64 i = m_consumed; i < produced; ++i) {
        HashJob &job = m_jobs[i % Capacity];
        job.folder.reset();
        job.done.store(false, std::memory_order_relaxed);
    }
    m_consumed = produced;
    m_cancelFrom = ~quint64(0);
    m_stopHandled = false;
}

} // namespace pairsift
