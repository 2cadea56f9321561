// Ordered hashing on every core: see orderedhashpipeline.h.
#include "search/orderedhashpipeline.h"

#include "search/fingerprintstore.h"
#include "search/hashfile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

namespace {
std::atomic<int> openFolderHandles{0};
// Folders queued files may hold open: a quarter of the process's limit on
// open files, at most MaxFolderHandles, so the walk and the hashing threads
// always have descriptors left (a file they cannot open would read as an
// unreadable one). Taken when a pipeline is made.
constexpr int MaxFolderHandles = 256;
std::atomic<int> folderHandleBudget{MaxFolderHandles};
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
                                         FileHashFunction hash, FingerprintStore *cache)
    : m_jobs(std::make_unique<HashJob[]>(Capacity))
    , m_publish(std::move(publish))
    , m_control(control)
    , m_hash(std::move(hash))
    , m_cache(cache)
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    rlimit limit = {};
    int budget = MaxFolderHandles;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        budget = int(std::clamp<rlim_t>(limit.rlim_cur / 4, 8, MaxFolderHandles));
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

bool OrderedHashPipeline::hashNext(Sha1FileHasher &hasher)
{
    quint64 claimed = m_claimed.load();
    do {
        if (claimed >= m_produced.load())
            return false;
    } while (!m_claimed.compare_exchange_weak(claimed, claimed + 1));
    HashJob &job = m_jobs[claimed % Capacity];
    fingerprint(hasher, job);
    job.done.store(true);
    // The walk sleeps on one job at most; every other finished job is
    // noticed when the walk next looks.
    if (m_awaited.load() == claimed) {
        std::lock_guard lock(m_mutex);
        m_jobDone.notify_one();
    }
    return true;
}

void OrderedHashPipeline::fingerprint(Sha1FileHasher &hasher, HashJob &job)
{
    const int folderFd = job.folderFd;
    job.fromCache = false;
    if (m_cache) {
        // Every thread waits for the cache's entries before its first file:
        // reading a file the cache knows costs more than the wait, which the
        // walk spends listing folders.
        m_cache->waitLoaded();
        // A stat before the open, so a known file is never opened: the walk's
        // when it took one, else one of its own. When the cache holds nothing
        // for these devices (a first search), the open's fstat is the only one.
        struct stat info = {};
        const bool stamped = m_cache->holdsEntries() &&
                             (job.listedStampKnown ||
                              (::fstatat(folderFd, job.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISREG(info.st_mode)));
        if (stamped) {
            const FileStamp stamp = job.listedStampKnown ? job.listedStamp : StampOf(info);
            if (const std::optional<Sha1Digest> cached = m_cache->lookup(stamp)) {
                job.size = stamp.size;
                job.regularFile = true;
                job.hashed = true;
                job.fromCache = true;
                job.digest = *cached;
                return;
            }
        }
        job.readAtNs = m_cache->now();
    }
    const FileReading reading =
        m_hash ? m_hash(hasher, folderFd, job.name) : hasher.readAt(folderFd, job.name);
    job.size = reading.size;
    job.regularFile = reading.regularFile;
    job.hashed = reading.digest.has_value();
    if (reading.digest) {
        job.digest = *reading.digest;
        job.stamp = reading.stamp;
    }
}

void OrderedHashPipeline::workerLoop()
{
    Sha1FileHasher hasher;
    if (m_control) {
        hasher.setAbandonFlag(&m_control->abandon);
        hasher.setBytesReadCounter(&m_control->progress.bytesRead);
    }
    for (;;) {
        if (hashNext(hasher))
            continue;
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

bool OrderedHashPipeline::stopSeen() const
{
    return m_control && !m_stopHandled && m_control->stopRequested();
}

bool OrderedHashPipeline::waitForDone(quint64 index)
{
    HashJob &job = m_jobs[index % Capacity];
    std::unique_lock lock(m_mutex);
    m_awaited.store(index);
    // The stop flag has no way to wake this thread: look at it every few
    // milliseconds, so a stop takes effect after the files in hand, not after
    // the whole queue.
    bool done = true;
    while (!job.done.load()) {
        if (stopSeen()) {
            done = false;
            break;
        }
        m_jobDone.wait_for(lock, std::chrono::milliseconds(10));
    }
    m_awaited.store(NoJob);
    return done;
}

bool OrderedHashPipeline::advance()
{
    if (stopSeen())
        return false;
    if (m_jobs[m_consumed % Capacity].done.load())
        return true;
    handOver();
    if (!m_walkHasher) {
        m_walkHasher = std::make_unique<Sha1FileHasher>();
        if (m_control) {
            m_walkHasher->setAbandonFlag(&m_control->abandon);
            m_walkHasher->setBytesReadCounter(&m_control->progress.bytesRead);
        }
    }
    if (hashNext(*m_walkHasher))
        return true;
    return waitForDone(m_consumed);
}

void OrderedHashPipeline::publishReady()
{
    const quint64 produced = m_produced.load(std::memory_order_relaxed);
    while (m_consumed < produced && m_consumed < m_cancelFrom) {
        HashJob &job = m_jobs[m_consumed % Capacity];
        if (!job.done.load(std::memory_order_acquire))
            return;
        // Remembered here, on one thread, so the hashing threads never wait
        // for each other on the cache's lock.
        if (m_cache && job.hashed && !job.fromCache)
            m_cache->remember(job.stamp, job.digest, job.readAtNs);
        m_publish(job);
        job.folder.reset(); // the folder may close once its files are published
        job.done.store(false, std::memory_order_relaxed);
        ++m_consumed;
    }
}

void OrderedHashPipeline::wakeWorker(qint64 size)
{
    if (m_sleepingWorkers.load() == 0)
        return;
    const quint64 unclaimed = m_produced.load() - m_claimed.load();
    if (unclaimed == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (unclaimed == 1)
        m_unclaimedSince = now; // nobody takes files while all sleep
    if (unclaimed < WakeBatch && size < WakeSize && now - m_unclaimedSince < WakeDelay)
        return;
    std::lock_guard lock(m_mutex);
    m_workAvailable.notify_one();
}

void OrderedHashPipeline::handOver()
{
    if (m_sleepingWorkers.load() == 0 || m_produced.load() == m_claimed.load())
        return;
    std::lock_guard lock(m_mutex);
    m_workAvailable.notify_all();
}

void OrderedHashPipeline::submit(std::shared_ptr<FolderHandle> folder, quint32 folderIndex,
                                 QByteArrayView name, qint64 sizeHint, const struct stat *listed)
{
    publishReady();
    if (m_stopHandled) {
        ++m_dropped; // after a stop, nothing new is started
        return;
    }
    const quint64 produced = m_produced.load(std::memory_order_relaxed);
    // A full ring needs one free place; too many folders held open by queued
    // files, a good part of the queue done.
    quint64 publishTo = m_consumed;
    if (produced - m_consumed >= Capacity)
        publishTo = m_consumed + 1;
    if (FolderHandle::openCount() > folderHandleBudget.load(std::memory_order_relaxed) &&
        produced > m_consumed)
        publishTo =
            std::max(publishTo, m_consumed + std::max<quint64>(1, (produced - m_consumed) / 8));
    while (m_consumed < publishTo) {
        if (!advance()) {
            cancelPending();
            ++m_dropped;
            return;
        }
        publishReady();
    }
    HashJob &job = m_jobs[produced % Capacity];
    job.folderFd = folder->fd();
    job.folder = std::move(folder);
    job.folderIndex = folderIndex;
    job.size = sizeHint;
    job.listedStampKnown = listed != nullptr;
    if (listed)
        job.listedStamp = StampOf(*listed);
    job.nameLength = int(std::min<qsizetype>(name.size(), qsizetype(sizeof job.name) - 1));
    std::memcpy(job.name, name.data(), size_t(job.nameLength));
    job.name[job.nameLength] = '\0';
    job.hashed = false;
    m_produced.store(produced + 1);
    wakeWorker(sizeHint);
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
        if (!advance())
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
