// Ordered hashing on every core: see orderedhashpipeline.h.
#include "reading/orderedhashpipeline.h"

#include "core/filesystem.h"
#include "core/letgothread.h"
#include "reading/fingerprintstore.h"
#include "reading/hashfile.h"

#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pairsift {

namespace {

// What reading ahead has done with a job; kept with the job's place in the
// queue (ReadAheadTag).
enum ReadAheadState : quint32
{
    Untouched = 0,
    Opening = 1, // by a thread reading ahead, outside the gate
    Storing = 2, // that thread is storing what it opened, inside the gate
    Opened = 3,
    Taken = 4, // by the thread that hashes it, or given back to it
};

quint32 ReadAheadTag(quint64 index, ReadAheadState state)
{
    return quint32(index << 3) | state;
}

// The read started ahead of a large file: the rest follows the kernel's own
// read-ahead as the file is hashed from its start.
constexpr qint64 ReadAheadBytes = 2 * 1024 * 1024;

std::atomic<int> openFolderHandles{0};
// Folders queued files may hold open: half the descriptors the process has
// left when a pipeline is made, after those the hashing threads and the
// walk's own folders need, at most MaxFolderHandles; so the walk and the
// threads always have descriptors to work with. Lowered when a file could
// not be opened for want of them all the same.
constexpr int MaxFolderHandles = 256;
constexpr int WalkReserve = 16;
std::atomic<int> folderHandleBudget{MaxFolderHandles};

// Descriptors open in the process now; `fallback` when they cannot be counted.
int openDescriptorCount(int fallback)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fallback;
    int count = -1; // the listing's own
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return std::max(count, 0);
}

int folderBudget(int threads)
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > rlim_t(1) << 20)
        return MaxFolderHandles;
    const int total = int(limit.rlim_cur);
    const int spare = total - openDescriptorCount(total / 2) - threads - WalkReserve;
    return std::clamp(spare / 2, 1, MaxFolderHandles);
}
} // namespace

// What a hashing thread shares with the pipeline beyond the pipeline's own
// life. A thread holds the gate (`inside`) whenever it touches anything but
// its own: the pipeline, the run's control, the fingerprint store. It leaves
// the gate for every call that may block in the kernel (a stat, an open, a
// read). Once the pipeline has let go of its threads the gate stays shut: a
// thread coming back from such a call finds it shut and ends at once, so the
// pipeline, the control and the store may be gone by then.
struct OrderedHashPipeline::WorkerGate
{
    std::atomic<int> inside{0};
    std::atomic<bool> shut{false};
    // What the threads' hashers read and count while a file is read: the
    // walk mirrors the control's abandon flag here and the bytes there.
    std::atomic<bool> abandon{false};
    std::atomic<qint64> bytesRead{0};
    // The folders of the files the let-go threads may still be opening,
    // closed when the last of them has ended. Written by the walk before the
    // gate shuts; no thread touches it.
    std::vector<std::shared_ptr<FolderHandle>> heldFolders;
    // How files are opened and how deep they are read, which the threads use
    // outside the gate as well.
    const ReadOptions reads;
    ReadDepth depth;
    // The device of the last file opened: the depth of the files opened ahead.
    std::atomic<quint64> lastDevice{0};
    // With a depth of one, the files not in the page cache are read one at a
    // time, whatever the hashing threads.
    std::mutex oneReader;

    explicit WorkerGate(ReadOptions options)
        : reads(std::move(options))
        , depth(reads.depth)
    {
    }

    [[nodiscard]] bool enter()
    {
        inside.fetch_add(1);
        if (!shut.load())
            return true;
        inside.fetch_sub(1);
        return false;
    }
    void leave() { inside.fetch_sub(1); }
};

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
                                         FileHashFunction hash, FingerprintStore *cache,
                                         ReadOptions reads)
    : m_jobs(std::make_unique<HashJob[]>(Capacity))
    , m_publish(std::move(publish))
    , m_control(control)
    , m_hash(std::move(hash))
    , m_cache(cache)
    , m_gate(std::make_shared<WorkerGate>(std::move(reads)))
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    folderHandleBudget.store(folderBudget(threads), std::memory_order_relaxed);
    m_threads.reserve(threads);
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, gate = m_gate]() mutable {
            // Let go of after a stop that abandons the files in hand, the
            // thread may outlive the pipeline and the program's main: it
            // counts as running until it has let go of the gate too.
            const LetGoThread running;
            const std::shared_ptr<WorkerGate> ownGate = std::move(gate);
            workerLoop(ownGate);
        });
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

bool OrderedHashPipeline::takeRetry(quint64 &index)
{
    if (m_retriesQueued.load() == 0)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_retries.empty())
        return false;
    index = m_retries.back();
    m_retries.pop_back();
    m_retriesQueued.fetch_sub(1);
    return true;
}

OrderedHashPipeline::Took OrderedHashPipeline::hashNext(Sha1FileHasher &hasher,
                                                        const FileHashFunction &hash,
                                                        const ReadPermission &readPermission,
                                                        WorkerGate &gate)
{
    quint64 index = 0;
    if (!takeRetry(index)) {
        quint64 claimed = m_claimed.load();
        do {
            if (claimed >= m_produced.load())
                return Took::Nothing;
        } while (!m_claimed.compare_exchange_weak(claimed, claimed + 1));
        index = claimed;
        if (!hash && !readAhead(index, gate))
            return Took::LetGo;
    }
    HashJob &job = m_jobs[index % Capacity];
    if (!fingerprint(hasher, hash, readPermission, gate, job, index))
        return Took::LetGo;
    job.done.store(true);
    // The walk sleeps on one job at most; every other finished job is
    // noticed when the walk next looks.
    if (m_awaited.load() == index) {
        std::lock_guard lock(m_mutex);
        m_jobDone.notify_one();
    }
    return Took::Done;
}

bool OrderedHashPipeline::fingerprint(Sha1FileHasher &hasher, const FileHashFunction &hash,
                                      const ReadPermission &readPermission, WorkerGate &gate,
                                      HashJob &job, quint64 index)
{
    // What the read needs, copied while the gate is held: the job is the
    // pipeline's.
    const int folderFd = job.folderFd;
    char name[sizeof job.name];
    std::memcpy(name, job.name, size_t(job.nameLength) + 1);
    const int retries = job.retries;
    const FilePart part = job.partAsked;
    UniqueFd opened;
    struct stat openedInfo = {};
    Residency residency = Residency::Unknown;
    switch (takeOpened(job, index, gate, opened)) {
    case OpenedAhead::Yes:
        openedInfo = job.openedInfo;
        residency = job.residency;
        break;
    case OpenedAhead::No:
        break;
    case OpenedAhead::LetGo:
        return false;
    }
    job.fromCache = false;
    // Files on a file system the store does not keep are read every time.
    if (const std::optional<FileSystemKey> fileSystem = job.fileSystem) {
        // Every thread waits for the cache's entries before its first file:
        // reading a file the cache knows costs more than the wait, which the
        // walk spends listing folders.
        m_cache->waitLoaded();
        // A stat before the open, so a known file is never opened: the walk's
        // when it took one, else one of its own (made outside the gate: it
        // may wait on the file system). When the cache holds nothing for
        // these devices (a first search), the open's fstat is the only one.
        if (m_cache->holdsEntries()) {
            switch (lookUpCache(*fileSystem, readPermission, gate, job, folderFd, name)) {
            case CacheAnswer::Given:
                return true;
            case CacheAnswer::LetGo:
                return false;
            case CacheAnswer::Unknown:
                break;
            }
        }
        job.readAtNs = m_cache->now();
    }
    gate.leave();
    // Tried again after a transient failure: the other threads get a moment
    // to close their files first.
    if (retries > 0)
        std::this_thread::sleep_for(RetryPause * retries);
    const FileReading reading = hash ? hash(hasher, folderFd, name)
                                     : readFile(hasher, gate, folderFd, name, std::move(opened),
                                                openedInfo, residency, part);
    if (!gate.enter())
        return false;
    if (reading.digest) {
        gate.lastDevice.store(reading.stamp.device, std::memory_order_relaxed);
        if (reading.readFromDevice)
            gate.depth.coldFileRead(reading.stamp.device,
                                    reading.part.isWhole() ? reading.size : reading.part.length,
                                    ReadDepth::Clock::now());
    }
    job.size = reading.size;
    job.part = reading.part;
    job.regularFile = reading.regularFile;
    job.hashed = reading.digest.has_value();
    job.error = reading.error;
    if (reading.digest) {
        job.digest = *reading.digest;
        job.stamp = reading.stamp;
        job.seenByStat = true;
        job.seen = {reading.stamp.device, reading.stamp.inode};
    }
    return true;
}

OrderedHashPipeline::CacheAnswer
OrderedHashPipeline::lookUpCache(const FileSystemKey &fileSystem,
                                 const ReadPermission &readPermission, WorkerGate &gate,
                                 HashJob &job, int folderFd, const char *name)
{
    // The stat, and whether the process could read the file: a digest an
    // earlier search stored goes only to a file this one could have read (the
    // kernel may be asked; outside the gate).
    std::optional<FileStamp> stamp;
    const bool listed = job.listedStampKnown;
    struct stat info = {};
    if (listed) {
        stamp = job.listedStamp;
        info.st_mode = job.listedMode;
        info.st_uid = job.listedOwner;
        info.st_gid = job.listedGroup;
    }
    gate.leave();
    if (!listed && ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
        stamp = StampOf(info);
        job.seenByStat = true;
        job.seen = {stamp->device, stamp->inode};
    }
    if (stamp && !readPermission.allows(info.st_mode, info.st_uid, info.st_gid, folderFd, name))
        stamp.reset();
    if (!gate.enter())
        return CacheAnswer::LetGo;
    // A file of another file system than its folder's (bound over it) is
    // read.
    if (stamp && stamp->device != fileSystem.device)
        stamp.reset();
    const std::optional<Sha1Digest> cached =
        stamp ? m_cache->lookup(fileSystem, *stamp) : std::nullopt;
    if (!cached)
        return CacheAnswer::Unknown;
    job.size = stamp->size;
    job.regularFile = true;
    job.hashed = true;
    job.fromCache = true;
    job.digest = *cached;
    return CacheAnswer::Given;
}

bool OrderedHashPipeline::readAhead(quint64 index, WorkerGate &gate)
{
    const int depth = gate.depth.depthFor(gate.lastDevice.load(std::memory_order_relaxed));
    if (depth <= 1)
        return true;
    const quint64 end = std::min(index + 1 + quint64(depth), m_produced.load());
    quint64 next = m_readAheadNext.load();
    for (;;) {
        // The files up to the one taken are opened by their own threads.
        const quint64 from = std::max({next, index + 1, m_claimed.load()});
        if (from >= end)
            return true;
        if (!m_readAheadNext.compare_exchange_weak(next, from + 1))
            continue;
        next = from + 1;
        HashJob &job = m_jobs[from % Capacity];
        // Once marked, the job stays in its place until this thread is done
        // with it: its own thread waits for it.
        quint32 state = ReadAheadTag(from, Untouched);
        if (!job.readAhead.compare_exchange_strong(state, ReadAheadTag(from, Opening)))
            continue;
        state = ReadAheadTag(from, Opening);
        // A file the cache may know is not opened ahead: only on a first
        // search (or a file system the cache does not keep) is it read anyway.
        if (job.fileSystem) {
            m_cache->waitLoaded();
            if (m_cache->holdsEntries()) {
                job.readAhead.compare_exchange_strong(state, ReadAheadTag(from, Taken));
                continue;
            }
        }
        const int folderFd = job.folderFd;
        char name[sizeof job.name];
        std::memcpy(name, job.name, size_t(job.nameLength) + 1);
        const FilePart part = job.partAsked;
        gate.leave();
        UniqueFd fd = gate.reads.open ? gate.reads.open(folderFd, name)
                                      : OpenForReading(folderFd, name, FinalLink::Refuse);
        struct stat info = {};
        Residency residency = Residency::Unknown;
        // A file that cannot be opened, or is no regular file now, is left to
        // its thread, which tells what became of it.
        if (fd && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)))
            fd.reset();
        if (fd) {
            residency = CacheResidency(fd.get(), gate.reads.residency);
            if (residency != Residency::Cached && info.st_size > 0) {
                // A file read in part: that part, and nothing around it (its
                // reading turns the kernel's read-ahead off).
                if (IsPartOfFile(part, info.st_size)) {
                    ::posix_fadvise(fd.get(), part.start, part.length, POSIX_FADV_WILLNEED);
                } else {
                    ::posix_fadvise(fd.get(), 0, std::min<qint64>(info.st_size, ReadAheadBytes),
                                    POSIX_FADV_WILLNEED);
                }
            }
        }
        // A stop may have dropped the job meanwhile, or the pipeline let go of
        // this thread: the read started here is dropped again with the
        // descriptor.
        const auto giveUp = qScopeGuard([&fd, residency] {
            if (fd && residency == Residency::NotCached)
                DropCachedPages(fd.get());
        });
        if (!gate.enter())
            return false;
        if (!fd) {
            job.readAhead.compare_exchange_strong(state, ReadAheadTag(from, Taken));
            continue;
        }
        gate.lastDevice.store(info.st_dev, std::memory_order_relaxed);
        if (!job.readAhead.compare_exchange_strong(state, ReadAheadTag(from, Storing)))
            continue;
        job.opened = std::move(fd);
        job.openedInfo = info;
        job.residency = residency;
        job.readAhead.store(ReadAheadTag(from, Opened));
    }
}

OrderedHashPipeline::OpenedAhead OrderedHashPipeline::takeOpened(HashJob &job, quint64 index,
                                                                 WorkerGate &gate, UniqueFd &fd)
{
    quint32 state = job.readAhead.load();
    for (;;) {
        if (state == ReadAheadTag(index, Taken))
            return OpenedAhead::No;
        if (state == ReadAheadTag(index, Opened)) {
            fd = std::move(job.opened);
            job.readAhead.store(ReadAheadTag(index, Taken));
            return OpenedAhead::Yes;
        }
        if (state == ReadAheadTag(index, Untouched)) {
            if (job.readAhead.compare_exchange_weak(state, ReadAheadTag(index, Taken)))
                return OpenedAhead::No;
            continue;
        }
        // Being opened ahead. Its read has begun, so only the thread that
        // opened it knows whether the page cache held the file before: that
        // open is waited for (it is this file's own), in the gate but looking
        // at it, so that the thread leaves at once when let go of.
        if (gate.shut.load()) {
            gate.leave();
            return OpenedAhead::LetGo;
        }
        if (state == ReadAheadTag(index, Storing))
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        state = job.readAhead.load();
    }
}

void OrderedHashPipeline::dropOpenedAhead(HashJob &job, quint64 index)
{
    quint32 state = job.readAhead.load();
    // A thread still opening it ahead finds the job taken when it comes back,
    // and closes its descriptor itself: the walk waits for no open.
    // One storing what it opened is a few assignments away.
    for (;;) {
        if (state == ReadAheadTag(index, Storing)) {
            std::this_thread::yield();
            state = job.readAhead.load();
        } else if (state == ReadAheadTag(index, Opened) ||
                   job.readAhead.compare_exchange_weak(state, ReadAheadTag(index, Taken))) {
            break;
        }
    }
    if (state == ReadAheadTag(index, Opened)) {
        if (job.residency == Residency::NotCached)
            DropCachedPages(job.opened.get());
        job.opened.reset();
        job.readAhead.store(ReadAheadTag(index, Taken));
    }
}

FileReading OrderedHashPipeline::readFile(Sha1FileHasher &hasher, WorkerGate &gate, int folderFd,
                                          const char *name, UniqueFd fd, const struct stat &info,
                                          Residency residency, FilePart part)
{
    struct stat ownInfo = info;
    if (!fd) {
        fd = gate.reads.open ? gate.reads.open(folderFd, name)
                             : OpenForReading(folderFd, name, FinalLink::Refuse);
        // Not opened, or no regular file: the hasher's own reading tells why.
        if (!fd || ::fstat(fd.get(), &ownInfo) != 0 || !S_ISREG(ownInfo.st_mode)) {
            fd.reset();
            return hasher.readAt(folderFd, name);
        }
        // Unless asked for cachestat alone, the first read tells: a file in
        // the cache then costs no call of its own.
        residency = gate.reads.residency == ResidencyMethod::CacheStat
                        ? CacheResidency(fd.get(), gate.reads.residency)
                        : Residency::NotAsked;
    }
    std::mutex *coldReads = gate.depth.depthFor(ownInfo.st_dev) <= 1 ? &gate.oneReader : nullptr;
    if (gate.reads.read)
        return gate.reads.read(hasher, fd.get(), ownInfo, part, residency, coldReads);
    return hasher.readPart(fd.get(), ownInfo, part, residency, coldReads);
}

void OrderedHashPipeline::workerLoop(const std::shared_ptr<WorkerGate> &gate)
{
    Sha1FileHasher hasher;
    hasher.setAbandonFlag(&gate->abandon);
    hasher.setBytesReadCounter(&gate->bytesRead);
    if (!gate->enter())
        return;
    // Copies of their own: a thread let go of may still use them.
    const FileHashFunction hash = m_hash;
    const ReadPermission readPermission = m_readPermission;
    for (;;) {
        const Took took = hashNext(hasher, hash, readPermission, *gate);
        if (took == Took::LetGo)
            return; // the gate is no longer held
        if (took == Took::Done)
            continue;
        // Out of files: the device is not what the search waits for.
        gate->depth.starved();
        std::unique_lock lock(m_mutex);
        if (m_closing.load())
            break;
        // Announce the sleep before looking again: a walker that queues a job
        // after this sees the sleeper and wakes it.
        m_sleepingWorkers.fetch_add(1);
        m_workAvailable.wait(lock, [this] {
            return m_claimed.load() < m_produced.load() || m_retriesQueued.load() > 0 ||
                   m_closing.load();
        });
        m_sleepingWorkers.fetch_sub(1);
        if (m_closing.load() && m_claimed.load() >= m_produced.load())
            break;
    }
    gate->leave();
}

bool OrderedHashPipeline::stopSeen() const
{
    return m_control && !m_stopHandled && m_control->stopRequested();
}

bool OrderedHashPipeline::abandoned() const
{
    return m_control && m_control->abandon.load(std::memory_order_relaxed);
}

void OrderedHashPipeline::followControl()
{
    if (!m_control)
        return;
    if (abandoned())
        m_gate->abandon.store(true, std::memory_order_relaxed);
    m_control->progress.bytesRead.store(m_gate->bytesRead.load(std::memory_order_relaxed),
                                        std::memory_order_relaxed);
}

bool OrderedHashPipeline::waitForDone(quint64 index)
{
    HashJob &job = m_jobs[index % Capacity];
    std::unique_lock lock(m_mutex);
    m_awaited.store(index);
    // The stop flag has no way to wake this thread: look at it every few
    // milliseconds, so a stop takes effect after the files in hand, not after
    // the whole queue (after an abandoning stop, at once).
    bool done = true;
    while (!job.done.load()) {
        followControl();
        if (stopSeen() || abandoned()) {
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
    return waitForDone(m_consumed);
}

void OrderedHashPipeline::abandonFilesInHand()
{
    // Every file from the head on is dropped, those done included, so the
    // files published stay a prefix of the walk. A thread may still be
    // opening one of them: its folder stays open until the last thread has
    // ended.
    const quint64 produced = m_produced.load();
    for (quint64 i = m_consumed; i < produced; ++i) {
        HashJob &job = m_jobs[i % Capacity];
        if (job.folder)
            m_gate->heldFolders.push_back(std::move(job.folder));
    }
    m_dropped += qsizetype(std::min(produced, m_cancelFrom) - m_consumed);
    m_cancelFrom = m_consumed;
    m_gate->abandon.store(true);
    m_gate->shut.store(true);
    {
        std::lock_guard lock(m_mutex);
        m_closing.store(true);
    }
    m_workAvailable.notify_all();
    // A thread may wait in the gate for the fingerprint store's loading,
    // which may be held in the kernel: that wait ends now.
    if (m_cache)
        m_cache->cancelLoading();
    // Threads in the gate leave it at once (none waits on a file there);
    // those outside are in a read and will find it shut.
    while (m_gate->inside.load() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    for (std::thread &thread : m_threads)
        thread.detach();
    m_threads.clear();
    m_threadsLetGo = true;
}

void OrderedHashPipeline::publishReady()
{
    const quint64 produced = m_produced.load(std::memory_order_relaxed);
    while (m_consumed < produced && m_consumed < m_cancelFrom) {
        HashJob &job = m_jobs[m_consumed % Capacity];
        if (!job.done.load(std::memory_order_acquire))
            return;
        if (!job.hashed && IsTransientReadingError(job.error) && retryTransient(job))
            return;
        if (job.hashed)
            m_retriesAllowed = MaxRetries;
        // Remembered here, on one thread, so the hashing threads never wait
        // for each other on the cache's lock.
        if (job.fileSystem && job.hashed && !job.fromCache && job.part.isWhole() &&
            job.stamp.device == job.fileSystem->device)
            m_cache->remember(*job.fileSystem, job.stamp, job.digest, job.readAtNs);
        m_publish(job);
        job.folder.reset(); // the folder may close once its files are published
        job.done.store(false, std::memory_order_relaxed);
        ++m_consumed;
    }
}

bool OrderedHashPipeline::retryTransient(HashJob &job)
{
    if (m_stopHandled || (m_control && m_control->stopRequested()))
        return false;
    if (job.retries >= m_retriesAllowed) {
        if (job.retries > 0)
            m_retriesAllowed = 0;
        return false;
    }
    ++job.retries;
    job.done.store(false, std::memory_order_relaxed);
    if (m_releaseDescriptors)
        m_releaseDescriptors();
    // Fewer folders held open by the files queued from now on.
    const int lower = std::max(1, FolderHandle::openCount() / 2);
    if (lower < folderHandleBudget.load(std::memory_order_relaxed))
        folderHandleBudget.store(lower, std::memory_order_relaxed);
    {
        std::lock_guard lock(m_mutex);
        m_retries.push_back(m_consumed);
        m_retriesQueued.fetch_add(1);
    }
    m_workAvailable.notify_one();
    return true;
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
                                 QByteArrayView name, qint64 sizeHint, const struct stat *listed,
                                 quint64 listingInode, FilePart part, quint64 tag)
{
    followControl();
    publishReady();
    if (m_stopHandled || m_threadsLetGo) {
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
    if (m_cache && !folder->fileSystemAsked) {
        folder->fileSystem = m_cache->fileSystemOf(folder->fd());
        folder->fileSystemAsked = true;
    }
    job.fileSystem = m_cache ? folder->fileSystem : std::nullopt;
    job.folderFd = folder->fd();
    job.folder = std::move(folder);
    job.folderIndex = folderIndex;
    job.size = sizeHint;
    job.listedStampKnown = listed != nullptr;
    job.listingInode = listingInode;
    job.seenByStat = listed != nullptr;
    job.seen =
        listed ? FileIdentity{quint64(listed->st_dev), quint64(listed->st_ino)} : FileIdentity{};
    if (listed) {
        job.listedStamp = StampOf(*listed);
        job.listedMode = listed->st_mode;
        job.listedOwner = listed->st_uid;
        job.listedGroup = listed->st_gid;
    }
    job.nameLength = int(std::min<qsizetype>(name.size(), qsizetype(sizeof job.name) - 1));
    std::memcpy(job.name, name.data(), size_t(job.nameLength));
    job.name[job.nameLength] = '\0';
    job.tag = tag;
    job.partAsked = part;
    job.part = {};
    job.hashed = false;
    job.error = 0;
    job.retries = 0;
    job.opened.reset();
    job.readAhead.store(ReadAheadTag(produced, Untouched), std::memory_order_relaxed);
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
    quint64 next = m_readAheadNext.load();
    while (next < produced && !m_readAheadNext.compare_exchange_weak(next, produced)) {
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
    if (m_threadsLetGo)
        return;
    const quint64 produced = m_produced.load(std::memory_order_relaxed);
    while (m_consumed < produced && m_consumed < m_cancelFrom) {
        if (!advance()) {
            cancelPending();
            if (abandoned()) {
                abandonFilesInHand();
                break;
            }
        }
        publishReady();
    }
    // Jobs dropped by a stop: let go of their folders and start afresh.
    for (quint64 i = m_consumed; i < produced; ++i) {
        HashJob &job = m_jobs[i % Capacity];
        dropOpenedAhead(job, i);
        job.folder.reset();
        job.done.store(false, std::memory_order_relaxed);
    }
    m_consumed = produced;
    m_cancelFrom = ~quint64(0);
    m_stopHandled = false;
    followControl();
}

} // namespace pairsift
