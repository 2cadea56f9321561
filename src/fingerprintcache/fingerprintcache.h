// The SHA-1 fingerprints of earlier searches, kept between runs so a search of
// unchanged folders need not read every byte again.
//
// One SQLite file in the user's cache folder, shared by the window and
// pairsift-cli (and by two copies running at once: WAL mode, one short write
// transaction per run). A file is keyed by its file system (device number and
// the file system's own identity) and its inode; its entry also holds the
// size, modification time and status-change time the file had when it was
// read, and is used only while all three still match the walk's stat. The
// status-change time cannot be set back by an ordinary program, so a file
// rewritten and then given its old modification time is read again. That
// holds only on the file systems whose kernel driver keeps it
// (cachedfilesystem.h): the files of any other are neither looked up nor
// stored.
//
// A run uses it in three steps: startLoading() reads the entries of the
// devices to be walked on a thread of its own while the walk begins; lookup()
// answers from memory without a lock; commit() writes what the run read, in
// one transaction, when the run ends. A cache that cannot be used never stops
// a search: the run goes on without it, and a run given up never waits for
// it: cancelLoading() ends the loading's hold on the run at once, and the
// commit may be left to finish on its own thread.
//
// The file stays whole whatever moment a process ends at, also in the
// middle of a commit (a window closed, a signal): SQLite's write-ahead log
// counts a transaction only once its commit frame is in the log, and a
// checkpoint (the log folded into the file) that is cut off is done again
// from the log, which stays until one has completed. A cut-off commit loses
// that run's entries and nothing else.
#pragma once

#include "core/hugepageallocator.h"
#include "reading/fingerprintstore.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QSettings;

namespace pairsift {

class SqliteDatabase;

// The switch in the group "Settings" of the program's settings store: "false",
// "0", "no" or "off" (ReadSettingsSwitch) turns the cache off for the window and
// pairsift-cli alike; it is on otherwise.
inline constexpr auto UseFingerprintCacheKey = "Settings/UseFingerprintCache";
[[nodiscard]] bool FingerprintCacheEnabled(QSettings &store);
// The same from the program's own settings store.
[[nodiscard]] bool FingerprintCacheEnabled();

// $XDG_CACHE_HOME/pairsift (~/.cache/pairsift by default): deleting it clears
// the cache.
[[nodiscard]] QString FingerprintCacheFolder();
// The cache file in that folder.
[[nodiscard]] QString FingerprintCacheFile();

// One file as the cache keeps it: the state it was read in, the identity of
// its file system (FileSystemKey::identity; the device is the stamp's), its
// digest, and the day (since the epoch) a search last met it.
struct FingerprintCacheEntry
{
    FileStamp stamp;
    quint64 fileSystemIdentity = 0;
    Sha1Digest digest{};
    qint32 seenDay = 0;
};

class FingerprintCache final : public FingerprintStore
{
public:
    // Nanoseconds since the epoch, on the clock file times are taken from.
    using Clock = std::function<qint64()>;

    // A file changed less than this long before it was read is not stored: a
    // change within the file system's clock granularity might leave all three
    // values as they were.
    static constexpr qint64 SettleNs = 2'000'000'000;
    // Entries no search has met for this many days are dropped.
    static constexpr int KeepDays = 60;

    // Opens nothing yet. `clock` replaces the system's real-time clock (tests).
    explicit FingerprintCache(QString filePath, Clock clock = {});
    // Waits for the loading thread (it gives up early). Writes nothing:
    // commit() does.
    ~FingerprintCache() override;
    Q_DISABLE_COPY_MOVE(FingerprintCache)

    // Loads the entries of the devices of these folders and of the file
    // systems mounted below them (startLoading()). Files on other devices
    // (mounts made during the run) are misses.
    void prepare(const QList<QByteArray> &folders) override;
    // commit(), whose failure has already been said on stderr.
    void save() override;

    // Opens the cache file (made when missing) and reads the entries of these
    // devices (of every file system they held) into memory, on a thread of
    // its own. Once per object; files on other devices are misses.
    void startLoading(std::vector<quint64> devices);
    // Blocks until loading has ended (at once when it never started, or once
    // cancelled). Any thread.
    void waitLoaded() override;
    // Loading gives up between two rows, or within a read at SQLite's next
    // progress check, and any wait of it for another copy's lock ends;
    // waitLoaded() returns at once from now on, even while the loading thread
    // is still held (in the kernel, or by a test). commit() still writes what
    // was remembered, once that thread has ended. Any thread; never blocks.
    void cancelLoading() override;
    // Called on the loading thread once the file is open, before the entries
    // are read (tests hold the loading there). Set before startLoading().
    void setBeforeReadingHook(std::function<void()> hook) { m_beforeReading = std::move(hook); }
    // Whether loading has ended; lookups before it are misses.
    [[nodiscard]] bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    // CachedFileSystemOf(): the files of other file systems are read every
    // time.
    [[nodiscard]] std::optional<FileSystemKey> fileSystemOf(int folderFd) override;

    // The stored digest of a file on that file system whose stamp matches in
    // every value, from any thread, without a lock. Never blocks: before
    // loading has ended, a miss.
    [[nodiscard]] std::optional<Sha1Digest> lookup(const FileSystemKey &fileSystem,
                                                   const FileStamp &stamp) const override;

    // The cache's clock: take it before a file is stat'ed and opened, and pass
    // it to remember() as the moment the file was read.
    [[nodiscard]] qint64 now() const override;

    // Any thread. The digest of a file on that file system read in full from
    // the state `stamp` describes, read from `readAtNs` (now() taken before
    // the stat) onwards. Kept for commit() unless the file changed within
    // SettleNs of that moment or later (its modification or status-change
    // time says so).
    void remember(const FileSystemKey &fileSystem, const FileStamp &stamp, const Sha1Digest &digest,
                  qint64 readAtNs) override;

    struct CommitResult
    {
        bool written = false;    // the transaction went through
        qsizetype stored = 0;    // entries written for files read this run
        qsizetype refreshed = 0; // hits marked as seen today
        qsizetype dropped = 0;   // entries not seen for KeepDays days
    };
    // What a commit is about to write, over-estimated.
    struct CommitSize
    {
        qint64 bytes = 0;
    };
    // Writes the remembered entries and marks the hits as seen, drops old
    // entries, all in one transaction. When the cache's disk has less free
    // space than twice the commit's size (the log, then the file it is
    // folded into), or less than 1% free, writes nothing and says so on
    // stderr; a write that fails all the same is rolled back and the log cut
    // back, so the cache never takes more room than it had. Call once, when the run's hashing has
    // ended (also after a stop: what was remembered is complete); it lets the
    // loaded entries go, so lookups after it are misses. Waits for loading.
    CommitResult commit();

    // False once the cache file turned out unusable (the run goes on without it).
    [[nodiscard]] bool isUsable() const { return m_usable.load(std::memory_order_acquire); }
    // Entries read by startLoading(), for the benchmark.
    [[nodiscard]] qsizetype loadedCount() const;
    [[nodiscard]] bool holdsEntries() const override { return loadedCount() > 0; }

private:
    using Entry = FingerprintCacheEntry;

    void load(std::vector<quint64> devices);
    void readEntries(std::vector<quint64> devices);
    // Opens the file and reads or makes its schema. With `interrupt`, a raised
    // flag ends the opening early: the file is closed again, with no word and
    // without giving up on the cache (a later openDatabase() may succeed).
    bool openDatabase(const std::atomic<bool> *interrupt = nullptr);
    // What remember() kept, and the loaded entries lookup() found:
    // commit()'s share. letLoadedGo() then frees the loaded entries.
    [[nodiscard]] std::vector<Entry> takeRemembered();
    [[nodiscard]] std::vector<Entry> foundEntries() const;
    void letLoadedGo();
    // Whether the cache's disk has room for a commit of this size; when not,
    // closes the file and says so on stderr.
    [[nodiscard]] bool roomFor(const CommitSize &size);
    // Closes the file and goes on without a cache, saying why on stderr; a
    // damaged file is renamed with ".broken" so the next run starts afresh.
    void giveUp(int sqliteCode, const QString &what);
    void stopUsing(bool moveAside, const QString &detail);
    [[nodiscard]] qint32 today() const;
    [[nodiscard]] const Entry *find(const FileSystemKey &fileSystem, const FileStamp &stamp) const;

    const QString m_filePath;
    const Clock m_clock;

    std::unique_ptr<SqliteDatabase> m_db;
    // Loaded in one go (about 7 MB per 100,000 files), in the order of device,
    // file system identity and inode: looked up by binary search.
    std::vector<Entry, HugePageAllocator<Entry>> m_entries;
    std::unique_ptr<std::atomic<bool>[]> m_hits; // entries found and due to be marked seen
    qint32 m_loadDay = 0;

    std::function<void()> m_beforeReading;
    std::thread m_loader;
    std::atomic<bool> m_loaded{false};
    // Set by cancelLoading() and the destructor, under m_loadMutex so a
    // waitLoaded() about to sleep sees it.
    std::atomic<bool> m_cancelLoad{false};
    std::atomic<bool> m_usable{true};
    std::mutex m_loadMutex;
    std::condition_variable m_loadDone;

    std::mutex m_rememberMutex;
    std::vector<std::vector<Entry>> m_remembered;
};

// The cache of a new run, in the user's cache folder; none when the settings
// store turns it off (read at each call, so a run follows the switch as it
// stands when the run starts).
[[nodiscard]] std::shared_ptr<FingerprintCache> UserFingerprintCache();

} // namespace pairsift
