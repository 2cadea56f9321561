// Hashing on every core while the files keep the walk's order.
//
// The folder walk hands each file it meets to the pipeline; worker threads take
// the files in that order and hash them side by side; the walk's thread
// publishes the finished files strictly in the order they were met. A
// bounded ring of jobs keeps memory flat and lets a large file at the head hold
// up publishing without stopping the other threads.
//
// The threads wake each other as little as they can: with small files a wake
// costs more than the file. When the ring is full the walk's thread sleeps
// until the file at the head is done, and a hashing thread wakes it only for
// that file. Sleeping hashing threads are woken for a batch of files.
//
// The walk's thread never reads a file itself: a read can block in the kernel
// for as long as the file system likes (a network or FUSE file system that
// does not answer), and a stop must reach the walk at once. After a stop that
// abandons the files in hand, the walk waits for none of them: the threads
// reading them are let go of and end on their own when their reads return,
// touching nothing but what they own (WorkerGate), and what they read is
// neither published nor remembered.
//
// Reading a file that is not in the page cache costs mostly the device's
// latency, which a few hashing threads cannot hide: whatever their number, the
// files next in the queue are opened ahead and their reads started
// (posix_fadvise WILLNEED starts a read without waiting for it), as many as
// the device's read depth (ReadDepth). A file read from its device is dropped
// from the page cache again once hashed; the files the cache held before the
// search stay in it.
#pragma once

#include "core/uniquefd.h"
#include "reading/filestamp.h"
#include "reading/fingerprintstore.h"
#include "reading/hashfile.h"
#include "reading/pagecache.h"
#include "reading/readdepth.h"
#include "reading/readpermission.h"
#include "reading/searchcontrol.h"
#include "reading/sha1digest.h"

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

    // The folder's file system as the fingerprint store keys it (none: its
    // files are read every time); asked once, when its first file is queued.
    // Walk thread only.
    bool fileSystemAsked = false;
    std::optional<FileSystemKey> fileSystem;

private:
    UniqueFd m_fd;
};

// How a hashing thread reads a file the fingerprint cache does not know:
// Sha1FileHasher::readAt unless a test puts something slower or stranger in
// its place.
using FileHashFunction =
    std::function<FileReading(Sha1FileHasher &hasher, int folderFd, const char *name)>;

// How the pipeline opens a file to read it: OpenForReading (no link
// followed) unless a test puts something slower or stranger in its place.
using FileOpenFunction = std::function<UniqueFd(int folderFd, const char *name)>;

// How a hashing thread reads a file that is open, whether it opened the file
// itself or found it opened ahead: Sha1FileHasher::readPart unless a test
// puts something slower or stranger in its place.
using FileReadFunction =
    std::function<FileReading(Sha1FileHasher &hasher, int fd, const struct stat &info,
                              FilePart part, Residency residency, std::mutex *coldReads)>;

// How files are read under Content.
struct ReadOptions
{
    // Files whose reads are started ahead of the hashing threads: 0, measured
    // per device (ReadDepth); 1, one file read from a device at a time, none
    // ahead.
    int depth = 0;
    // How the pipeline tells whether the page cache held a file before it was
    // read.
    ResidencyMethod residency = ResidencyMethod::Best;
    FileOpenFunction open;
    FileReadFunction read;
};

struct HashJob
{
    // Held and let go by the walk thread only (when the job is published), so
    // the hashing threads never touch the folder's reference count.
    std::shared_ptr<FolderHandle> folder;
    int folderFd = -1;
    quint32 folderIndex = 0;
    int nameLength = 0;
    char name[256]; // a Linux name is at most 255 bytes; terminated
    // The walk's own mark for the file, given back as it was.
    quint64 tag = 0;
    // Asked: the part of the file read, a quick look before the whole (or
    // the whole file). Done: what the digest covers (FileReading::part; the
    // whole file for the cache's digest).
    FilePart partAsked;
    FilePart part;
    // What fingerprinting found (FileReading): the size the file had when it
    // was opened (or when its stamp matched the cache), whether it is still a
    // regular file, and its digest if it was read to its end or cached.
    qint64 size = -1;
    bool regularFile = true;
    bool hashed = false;
    bool fromCache = false;
    Sha1Digest digest{};
    // Without a digest: why the content could not be read (FileReading).
    int error = 0;
    // How often it went back to the threads after a transient failure.
    int retries = 0;
    // The file system of its folder, when the fingerprint store keeps its
    // files: looked up and remembered only then, and only while the file is
    // on that file system itself.
    std::optional<FileSystemKey> fileSystem;
    // A file read (not cached): the state it was read from, and the cache's
    // clock before it was opened.
    FileStamp stamp;
    qint64 readAtNs = 0;
    // The file's stamp as the walk stat'ed it (a size filter needs the size
    // before the read), so the cache needs no stat of its own.
    bool listedStampKnown = false;
    FileStamp listedStamp;
    // And who may read it, from the same stat.
    mode_t listedMode = 0;
    uid_t listedOwner = 0;
    gid_t listedGroup = 0;
    // What is known of the file's identity for its row: the listing's
    // inode number, and the device and inode of a stat of it (the walk's,
    // the cache's or the opened file's) once one was taken.
    quint64 listingInode = 0;
    bool seenByStat = false;
    FileIdentity seen;
    std::atomic<bool> done{false};

    // Reading ahead: the job's state (ReadAheadState) tagged with its place
    // in the queue, so that a thread coming back to a place the queue has
    // since reused leaves the new job alone.
    std::atomic<quint32> readAhead{0};
    // Opened ahead: the descriptor, its fstat and what the page cache held of
    // the file then.
    UniqueFd opened;
    struct stat openedInfo = {};
    Residency residency = Residency::Unknown;

    [[nodiscard]] QByteArrayView nameBytes() const { return {name, nameLength}; }
};

class OrderedHashPipeline
{
public:
    using Publish = std::function<void(const HashJob &)>;

    // threads <= 0: one per core. With a control, the walk thread watches its
    // stop flag while it waits for hashing: once set, the files no thread has
    // started are dropped and no longer waited for; its abandon flag gives up
    // the files in hand as well, at once (their threads stop at their next
    // block, or are let go of); the bytes read are counted in its progress
    // record as the walk goes. With a cache, a file whose stamp it knows is
    // not read, and the digests of files read are remembered in it as they
    // are published.
    //
    // Unless `hash` reads the files, `reads.depth` files after each one a
    // thread takes are opened and their reads started, in the queue's order
    // (on a first search: a file the cache may know is not opened ahead).
    OrderedHashPipeline(int threads, Publish publish, SearchControl *control = nullptr,
                        FileHashFunction hash = {}, FingerprintStore *cache = nullptr,
                        ReadOptions reads = {});
    ~OrderedHashPipeline();
    Q_DISABLE_COPY_MOVE(OrderedHashPipeline)

    // Walk thread only. Queues one file (`sizeHint`: its size if the walk
    // knows it, else -1; `listed`: its stat, if the walk took one;
    // `listingInode`: the inode number its folder's listing gave; `part`
    // and `tag`: HashJob's partAsked and tag); publishes every finished file
    // at the head of the queue. While the queue is full it waits; a stop met
    // then drops the pending files, this one included.
    //
    // A file asked to be read in part that the fingerprint cache knows is
    // given its whole digest instead (HashJob::part is then the whole file):
    // it costs no read.
    void submit(std::shared_ptr<FolderHandle> folder, quint32 folderIndex, QByteArrayView name,
                qint64 sizeHint = -1, const struct stat *listed = nullptr, quint64 listingInode = 0,
                FilePart part = {}, quint64 tag = 0);
    // Walk thread only. Drops the files no thread has started; returns how many.
    qsizetype cancelPending();
    // Walk thread only. Waits for the threads until every file queued is
    // done, and publishes them in order (after a stop: only those already
    // started; after a stop that abandons them, only those done before it).
    void finish();
    // Walk thread only. The walk is about to do something that may take a while
    // (open a folder, or leave one): the files queued so far go to sleeping
    // threads now instead of waiting for a batch to fill.
    void handOver();
    // Walk thread only. What the walk can close at once (its folders above the
    // one it reads) when a file could not be opened for want of descriptors,
    // before that file goes back to the threads.
    void setDescriptorRelease(std::function<void()> release)
    {
        m_releaseDescriptors = std::move(release);
    }
    // Walk thread only. Files dropped since the last call.
    qsizetype takeDroppedCount() { return std::exchange(m_dropped, 0); }
    // Hashing threads asleep until files are handed to them (counted just
    // before they wait, under the pipeline's lock), so a test can wait for it.
    [[nodiscard]] int sleepingThreadCount() const { return m_sleepingWorkers.load(); }

private:
    struct WorkerGate;
    enum class Took
    {
        Nothing,
        Done,
        LetGo, // the pipeline let go of the thread while it read
    };

    void workerLoop(const std::shared_ptr<WorkerGate> &gate);
    // A thread: takes a file sent back after a transient failure, else the
    // oldest file no thread has taken, and fingerprints it.
    Took hashNext(Sha1FileHasher &hasher, const FileHashFunction &hash,
                  const ReadPermission &readPermission, WorkerGate &gate);
    [[nodiscard]] bool takeRetry(quint64 &index);
    // False when the pipeline let go of the thread while it read (the gate is
    // then no longer held).
    bool fingerprint(Sha1FileHasher &hasher, const FileHashFunction &hash,
                     const ReadPermission &readPermission, WorkerGate &gate, HashJob &job,
                     quint64 index);
    // Opens the files after the one taken, `index`, up to the device's depth,
    // and starts their reads. False when the pipeline let go of the thread
    // meanwhile (the gate is then no longer held).
    bool readAhead(quint64 index, WorkerGate &gate);
    enum class CacheAnswer
    {
        Unknown, // the cache holds no digest this file may be given
        Given,   // the job holds the cache's digest
        LetGo,   // the pipeline let go of the thread (the gate is no longer held)
    };
    // The digest an earlier search stored for the job's file, looked up by a
    // stat (the walk's, or one made outside the gate) when the file could be
    // read by this process and lies on its folder's file system.
    CacheAnswer lookUpCache(const FileSystemKey &fileSystem, const ReadPermission &readPermission,
                            WorkerGate &gate, HashJob &job, int folderFd, const char *name);
    enum class OpenedAhead
    {
        No,
        Yes,
        LetGo, // the pipeline let go of the thread (the gate is no longer held)
    };
    // The job's file opened ahead, taken from reading ahead (waiting while
    // another thread opens it); marks it so that none will.
    OpenedAhead takeOpened(HashJob &job, quint64 index, WorkerGate &gate, UniqueFd &fd);
    // Walk thread: a job dropped by a stop; closes the file opened ahead for
    // it, if any, without waiting for a thread that opens it.
    void dropOpenedAhead(HashJob &job, quint64 index);
    // The reading of a file opened ahead or by the thread itself (outside the
    // gate): the job's fields are not touched.
    static FileReading readFile(Sha1FileHasher &hasher, WorkerGate &gate, int folderFd,
                                const char *name, UniqueFd fd, const struct stat &info,
                                Residency residency, FilePart part);
    void publishReady();
    // Walk thread: sends the job at the head back to the threads after a
    // transient failure, once the walk has let go of what it can; false when
    // it has had its tries (or the run is stopping) and is published as it is.
    bool retryTransient(HashJob &job);
    // Walk thread: sleeps until the file at the head of the queue is done.
    // False when the stop flag was seen first (and not dealt with yet), or
    // the files in hand are abandoned.
    bool advance();
    bool waitForDone(quint64 index);
    void wakeWorker(qint64 size);
    [[nodiscard]] bool stopSeen() const;
    [[nodiscard]] bool abandoned() const;
    // Walk thread: passes the control's abandon flag to the threads and
    // their bytes read to the progress record.
    void followControl();
    // Walk thread, after a stop that abandons the files in hand: drops them
    // unpublished and lets go of the threads, which end on their own.
    void abandonFilesInHand();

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
    // A file that could not be opened for want of descriptors or memory goes
    // back to the threads this many times, each after a longer pause.
    static constexpr int MaxRetries = 5;
    static constexpr std::chrono::milliseconds RetryPause{10};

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
    bool m_threadsLetGo = false;                            // walk thread only
    std::function<void()> m_releaseDescriptors;             // walk thread only
    // Tries a file may still have: none once one has had all its tries in
    // vain, until a file is read again (so a process that has no descriptor
    // left to give pays the pauses once, not for every file).
    int m_retriesAllowed = MaxRetries; // walk thread only
    SearchControl *m_control;
    FileHashFunction m_hash;
    FingerprintStore *m_cache;
    // The next job to open ahead.
    alignas(64) std::atomic<quint64> m_readAheadNext{0};
    // A stored digest goes only to a file this process could have read.
    ReadPermission m_readPermission;
    std::shared_ptr<WorkerGate> m_gate;

    std::mutex m_mutex;
    // Jobs sent back to the threads, taken before new ones (under m_mutex).
    std::vector<quint64> m_retries;
    std::atomic<int> m_retriesQueued{0};
    std::condition_variable m_workAvailable;
    std::condition_variable m_jobDone;
    alignas(64) std::atomic<int> m_sleepingWorkers{0};
    // The job the walk thread sleeps on; only its end wakes the walk.
    alignas(64) std::atomic<quint64> m_awaited{NoJob};
    std::atomic<bool> m_closing{false};
};

} // namespace pairsift
