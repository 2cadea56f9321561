// The fingerprint cache: see fingerprintcache.h.
//
// The file holds one table, one row per file, keyed by device and inode and
// stored WITHOUT ROWID so the key is not kept twice. Every value is an integer
// SQLite packs into as few bytes as it needs; the status-change time is kept
// as its distance from the modification time, which is 0 (no bytes at all) for
// most files. Each row carries a 32-bit tag computed from its values: SQLite
// checks its own structures but not the bytes of a row, and a damaged digest
// must never reach a result.
#include "search/fingerprintcache.h"

#include "core/deploymentsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

namespace {

// user_version of the file; the statements that make a new file write it.
constexpr int SchemaVersion = 1;
constexpr qint64 NsPerDay = 86'400'000'000'000;
// Another copy of the program may hold the write lock for its own commit.
constexpr int BusyTimeoutMs = 10'000;

qint64 realTimeNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 nsOf(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Folds one value into a running hash; the order of the calls matters as well as the values. The
// resulting tags are stored in the cache file, so changing a constant or a shift here makes the
// existing rows look damaged.
quint64 mix(quint64 h, quint64 value)
{
    h ^= value;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 31);
}

// An open statement, finalised on every way out.
class Statement
{
public:
    // A failed prepare leaves m_stmt null and its code in m_rc, so callers ask isValid() before
    // they bind or step.
    Statement(sqlite3 *db, const char *sql)
    {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Q_DISABLE_COPY_MOVE(Statement)

    [[nodiscard]] bool isValid() const { return m_rc == SQLITE_OK; }
    [[nodiscard]] int prepareCode() const { return m_rc; }
    [[nodiscard]] sqlite3_stmt *get() const { return m_stmt; }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, const Sha1Digest &digest)
    {
        // SQLITE_STATIC makes SQLite keep the pointer instead of a copy: the digest must stay in
        // place until the statement has run.
        sqlite3_bind_blob(m_stmt, index, digest.data(), int(digest.size()), SQLITE_STATIC);
    }
    // Runs a statement that returns no rows; ready to run again afterwards.
    [[nodiscard]] int run()
    {
        const int rc = sqlite3_step(m_stmt);
        // SQLite refuses to bind to a statement that has been stepped and not reset, so the next
        // round of a loop depends on this.
        sqlite3_reset(m_stmt);
        // A returned row counts as done, so callers have one success code to test for.
        return rc == SQLITE_ROW ? SQLITE_DONE : rc;
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

bool isDamage(int rc)
{
    // Extended codes keep the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267
    // & 0xff is 11, SQLITE_CORRUPT.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

bool FingerprintCacheEnabled(QSettings &store)
{
    const QString value = store.value(QLatin1String(UseFingerprintCacheKey)).toString().trimmed();
    // The cache is on unless the setting says "false", in upper or lower case, or "0"; a missing
    // setting leaves it on.
    return value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0 &&
           value != QLatin1String("0");
}

bool FingerprintCacheEnabled()
{
    QSettings store(QString::fromLatin1(SettingsOrganization),
                    QString::fromLatin1(SettingsApplication));
    return FingerprintCacheEnabled(store);
}

QString FingerprintCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/pairsift");
}

QString FingerprintCacheFile()
{
    return FingerprintCacheFolder() + QStringLiteral("/fingerprints.sqlite");
}

FileStamp StampOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), nsOf(info.st_mtim),
            nsOf(info.st_ctim)};
}

struct FingerprintCache::Database
{
    sqlite3 *handle = nullptr;
    // Accepts a null handle. The _v2 form also allows for statements that are still open: commit()
    // and load() can drop the database while a Statement of theirs lives, and the connection then
    // ends when the last one is finalised.
    ~Database() { sqlite3_close_v2(handle); }
};

namespace {

// The key of a file as SQLite keeps it: device and inode as signed integers
// (their bits unchanged), the order of the table's rows.
std::pair<qint64, qint64> keyOf(const FileStamp &stamp)
{
    // An inode of 2^64 - 1 becomes -1 and sorts before 0, just as SQLite sorts it. Comparing the
    // unsigned values would give a different order from the table's.
    return {qint64(stamp.device), qint64(stamp.inode)};
}

// Orders entries as the table orders its rows.
constexpr auto byKey = [](const auto &a, const auto &b) {
    return keyOf(a.stamp) < keyOf(b.stamp);
};

// The tag stored with a row: damage to any of its bytes changes it.
qint32 rowTag(const FileStamp &stamp, const Sha1Digest &digest)
{
    quint64 h = 0x9e3779b97f4a7c15ULL;
    for (quint64 value : {stamp.device, stamp.inode, quint64(stamp.size), quint64(stamp.mtimeNs),
                          quint64(stamp.ctimeNs)})
        h = mix(h, value);
    // The 20 bytes of a SHA-1 digest fill two words and half of the third; the rest stays zero, so
    // equal digests give equal tags.
    quint64 words[3] = {};
    std::memcpy(words, digest.data(), digest.size());
    for (quint64 word : words)
        h = mix(h, word);
    // Wrapped into the signed range, so that the number compares equal to what
    // sqlite3_column_int() gives back in load().
    return qint32(quint32(h >> 32));
}

} // namespace

// Touches no file yet; load() or commit() opens it. An empty `clock` stands for the system's real
// time.
FingerprintCache::FingerprintCache(QString filePath, Clock clock)
    : m_filePath(std::move(filePath))
    , m_clock(clock ? std::move(clock) : Clock(realTimeNs))
{
}

FingerprintCache::~FingerprintCache()
{
    // Raised before the join, so that a long load stops at its next check instead of running to
    // its end. The loader uses this object's members and must have ended before they go.
    m_cancelLoad.store(true);
    if (m_loader.joinable())
        m_loader.join();
}

qint64 FingerprintCache::now() const
{
    return m_clock();
}

qint32 FingerprintCache::today() const
{
    // For -1 ns the result is -((1 + NsPerDay - 1) / NsPerDay) = -1, the day before the epoch;
    // plain division would give 0 and merge that day with the one after it.
    const qint64 ns = m_clock();
    // Rounded down, also before 1970.
    return qint32(ns >= 0 ? ns / NsPerDay : -((-ns + NsPerDay - 1) / NsPerDay));
}

qsizetype FingerprintCache::loadedCount() const
{
    // Until the load is finished m_entries belongs to the loader thread, and even its size must
    // not be read.
    return isLoaded() ? qsizetype(m_entries.size()) : 0;
}

void FingerprintCache::startLoading(std::vector<quint64> devices)
{
    // One load per object: a second call does nothing, whether the loader is still running or has
    // finished.
    if (m_loader.joinable() || isLoaded())
        return;
    // Set before the thread starts and not changed by a passing midnight, so lookup() compares
    // against one day for the whole run.
    m_loadDay = today();
    m_loader =
        std::thread([this, devices = std::move(devices)]() mutable { load(std::move(devices)); });
}

void FingerprintCache::waitLoaded()
{
    if (isLoaded())
        return;
    // load() sets m_loaded under this same mutex, so its notification cannot slip in between the
    // check of the condition and the start of the wait.
    std::unique_lock lock(m_loadMutex);
    if (!m_loader.joinable())
        return; // never started
    m_loadDone.wait(lock, [this] { return isLoaded(); });
}

void FingerprintCache::giveUp(int sqliteCode, const QString &what)
{
    // The connection's own message tells more, but it is used only while its last error is still
    // the given one; a later call, such as a ROLLBACK, may have replaced it. The text has to be
    // made before stopUsing() lets the handle go.
    const QString detail =
        what + QStringLiteral(": ") +
        QString::fromUtf8(m_db && m_db->handle && sqlite3_errcode(m_db->handle) == sqliteCode
                              ? sqlite3_errmsg(m_db->handle)
                              : sqlite3_errstr(sqliteCode));
    stopUsing(isDamage(sqliteCode), detail);
}

void FingerprintCache::stopUsing(bool moveAside, const QString &detail)
{
    m_db.reset();
    // From here on remember() keeps nothing and commit() writes nothing.
    m_usable.store(false, std::memory_order_release);
    // Trouble that may pass, such as a lock held too long or a full disk, leaves the file where it
    // is for a later run.
    if (!moveAside) {
        qWarning("The fingerprint cache %s cannot be used (%s); the search reads every file.",
                 qUtf8Printable(m_filePath), qUtf8Printable(detail));
        return;
    }
    const QByteArray path = QFile::encodeName(m_filePath);
    // rename() replaces an existing file of this name, so an earlier damaged copy gives way to the
    // newer one.
    const QByteArray aside = path + ".broken";
    // The write-ahead log goes with its file: left behind, it would be
    // replayed into the fresh cache made in its place.
    const bool moved = ::rename(path.constData(), aside.constData()) == 0;
    if (moved) {
        const QByteArray log = path + "-wal";
        const QByteArray logAside = aside + "-wal";
        // This index is only derived from the log, and SQLite builds it again when needed, so it
        // is deleted rather than kept.
        const QByteArray index = path + "-shm";
        ::rename(log.constData(), logAside.constData());
        ::unlink(index.constData());
    }
    qWarning("The fingerprint cache %s is damaged (%s); %s, and the search reads every file.",
             qUtf8Printable(m_filePath), qUtf8Printable(detail),
             moved ? qPrintable(QStringLiteral("it was moved to ") + QFile::decodeName(aside))
                   : "it could not be moved aside");
}

// Opens the file, creates the tables in a new one and returns true only with m_db open at
// SchemaVersion. Each false return has turned m_usable off, directly or through giveUp() or
// stopUsing(). It runs on the loader thread, or in commit() once that thread has been joined, so
// m_db has one user at a time.
bool FingerprintCache::openDatabase()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    // A cache folder that cannot be made or written just means no cache.
    if (!QDir().mkpath(folder) || ::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        m_usable.store(false, std::memory_order_release);
        return false;
    }
    const QByteArray path = QFile::encodeName(m_filePath);
    struct stat info = {};
    // A missing file fails the stat and goes on, since SQLite will create it; a folder, pipe or
    // device under this name is moved out of the way.
    if (::stat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        stopUsing(true, QStringLiteral("not a file"));
        return false;
    }

    m_db = std::make_unique<Database>();
    // NOMUTEX leaves out SQLite's own locking of the connection. That holds only while one thread
    // at a time uses it: first the loader, then commit() after the join.
    int rc =
        sqlite3_open_v2(path.constData(), &m_db->handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The folder can be written, so the file itself is unreadable.
        const bool unreadable = (rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_PERM;
        stopUsing(unreadable || isDamage(rc),
                  QStringLiteral("open: ") + QString::fromUtf8(sqlite3_errstr(rc)));
        return false;
    }
    sqlite3 *db = m_db->handle;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    // SQLite opens a file it may not write as read-only and still reports success, so this has to
    // be asked separately.
    if (sqlite3_db_readonly(db, "main") == 1) {
        stopUsing(true, QStringLiteral("the file is read-only"));
        return false;
    }
    // WAL: readers never wait for a writer and a copy that dies mid-write
    // leaves the file whole. NORMAL: a crash may lose the last run's
    // entries, never the file.
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                      nullptr);
    if (rc != SQLITE_OK) {
        giveUp(rc, QStringLiteral("journal"));
        return false;
    }

    // Used twice, before and after taking the write lock. The statement is finalised at each
    // return, so no read is still open when BEGIN IMMEDIATE follows.
    auto schemaVersion = [db](int &version) {
        Statement query(db, "PRAGMA user_version");
        if (!query.isValid())
            return query.prepareCode();
        const int step = sqlite3_step(query.get());
        if (step != SQLITE_ROW)
            return step;
        version = sqlite3_column_int(query.get(), 0);
        return SQLITE_OK;
    };
    int version = 0;
    if ((rc = schemaVersion(version)) != SQLITE_OK) {
        giveUp(rc, QStringLiteral("schema"));
        return false;
    }
    // SQLite reports 0 for any database whose version was never set, so this may be an empty file
    // or one with foreign tables.
    if (version == 0) {
        // A new file; another copy may be making it at this very moment.
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Two processes can both have read 0 above. The one that gets the lock second reads 1
        // here, skips the creation and just commits.
        if (rc == SQLITE_OK && (rc = schemaVersion(version)) == SQLITE_OK && version == 0) {
            Statement tables(db, "SELECT count(*) FROM sqlite_schema");
            if (!tables.isValid() || sqlite3_step(tables.get()) != SQLITE_ROW) {
                rc = tables.isValid() ? sqlite3_errcode(db) : tables.prepareCode();
            } else if (sqlite3_column_int(tables.get(), 0) != 0) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                stopUsing(true, QStringLiteral("a database of another program"));
                return false;
            } else {
                // The version is written in the same transaction as the tables, so another process
                // sees either nothing or the finished format. The number in the last statement
                // must change together with SchemaVersion.
                rc = sqlite3_exec(db,
                                  "CREATE TABLE fingerprint("
                                  " device INTEGER NOT NULL,"
                                  " inode INTEGER NOT NULL,"
                                  " size INTEGER NOT NULL,"
                                  " mtime INTEGER NOT NULL,"
                                  " ctime_delta INTEGER NOT NULL,"
                                  " sha1 BLOB NOT NULL,"
                                  " seen INTEGER NOT NULL,"
                                  " tag INTEGER NOT NULL,"
                                  " PRIMARY KEY(device, inode)) WITHOUT ROWID;"
                                  "CREATE TABLE state(name TEXT PRIMARY KEY,"
                                  " value INTEGER NOT NULL) WITHOUT ROWID;"
                                  "PRAGMA user_version=1;",
                                  nullptr, nullptr, nullptr);
                version = SchemaVersion;
            }
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        else
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            giveUp(rc, QStringLiteral("schema"));
            return false;
        }
    }
    // Older and newer formats are treated alike: nothing is converted, the file is moved aside.
    if (version != SchemaVersion) {
        stopUsing(true, QStringLiteral("unknown format %1").arg(version));
        return false;
    }
    return true;
}

// Runs on the loader thread and fills m_entries and m_hits without a lock, because readers stay
// away until m_loaded is set. That happens on the failing paths too; otherwise waitLoaded() would
// wait for ever.
void FingerprintCache::load(std::vector<quint64> devices)
{
    if (openDatabase()) {
        // Rows come in key order; the devices are read in the same order.
        std::vector<qint64> keys(devices.begin(), devices.end());
        std::sort(keys.begin(), keys.end());
        // A device given twice would load its rows twice, and find() expects one entry per key.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        Statement select(m_db->handle, "SELECT inode, size, mtime, ctime_delta, sha1, seen, tag"
                                       " FROM fingerprint WHERE device = ?1");
        // SQLITE_DONE means "go on" here: it is also the code with which each device's query ends,
        // so one test at the top of the loop covers both.
        int rc = select.isValid() ? SQLITE_DONE : select.prepareCode();
        bool damaged = false;
        for (qint64 device : keys) {
            if (rc != SQLITE_DONE || damaged)
                break;
            select.bind(1, device);
            sqlite3_stmt *stmt = select.get();
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                // Looked at when the entry count is a multiple of 4096: at 0, 4096, 8192 and so
                // on. Leaving here keeps rc at SQLITE_ROW, by which the code below knows a
                // cancelled load.
                if ((m_entries.size() & 4095) == 0 && m_cancelLoad.load(std::memory_order_relaxed))
                    break;
                Entry entry;
                FileStamp &stamp = entry.stamp;
                stamp.device = quint64(device);
                stamp.inode = quint64(sqlite3_column_int64(stmt, 0));
                stamp.size = sqlite3_column_int64(stmt, 1);
                stamp.mtimeNs = sqlite3_column_int64(stmt, 2);
                // Undoes the subtraction in commit(): a modification time of 1000 and a distance
                // of 250 give 1250.
                stamp.ctimeNs = stamp.mtimeNs + sqlite3_column_int64(stmt, 3);
                const void *blob = sqlite3_column_blob(stmt, 4);
                // The copy below takes a fixed number of bytes, so a shorter blob would be read
                // past its end.
                if (!blob || sqlite3_column_bytes(stmt, 4) != int(entry.digest.size())) {
                    damaged = true;
                    break;
                }
                std::memcpy(entry.digest.data(), blob, entry.digest.size());
                entry.seenDay = sqlite3_column_int(stmt, 5);
                // One mismatch condemns the whole file. The `seen` day is not part of the tag,
                // which lets commit() update it without writing a new tag.
                if (sqlite3_column_int(stmt, 6) != rowTag(stamp, entry.digest)) {
                    damaged = true;
                    break;
                }
                m_entries.push_back(entry);
            }
            // Needed before the next device can be bound, and also after leaving in the middle of
            // the rows.
            sqlite3_reset(stmt);
            if (rc == SQLITE_ROW) // cancelled
                break;
        }
        // Asked first because a damaged row leaves rc at SQLITE_ROW as well. Without damage that
        // code means a cancelled load, which is no failure: the file stays in use.
        if (damaged)
            stopUsing(true, QStringLiteral("a row does not match its tag"));
        else if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            giveUp(rc, QStringLiteral("read"));
    }
    // Rows read before the failure are given up too, so lookup() finds nothing from a file that
    // was rejected.
    if (!isUsable())
        m_entries.clear();
    // The table's key order normally makes this a mere check, but the query has no ORDER BY and so
    // no promised order, while the binary search in find() depends on it.
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), byKey))
        std::sort(m_entries.begin(), m_entries.end(), byKey);
    // One flag per entry at the same index, all false at first; made only now that the number of
    // entries is final.
    m_hits = std::make_unique<std::atomic<bool>[]>(m_entries.size());
    {
        std::lock_guard lock(m_loadMutex);
        m_loaded.store(true, std::memory_order_release);
    }
    m_loadDone.notify_all();
}

const FingerprintCache::Entry *FingerprintCache::find(const FileStamp &stamp) const
{
    const auto key = keyOf(stamp);
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                     [](const Entry &entry, const std::pair<qint64, qint64> &k) {
                                         return keyOf(entry.stamp) < k;
                                     });
    // The search gives the first entry not below the key, which may belong to another file.
    if (it == m_entries.end() || keyOf(it->stamp) != key)
        return nullptr;
    return &*it;
}

// Takes no lock: the entries no longer change after loading, and only the atomic flags are
// written. Digests given to remember() in this run are not found here, as they go to a separate
// list.
std::optional<Sha1Digest> FingerprintCache::lookup(const FileStamp &stamp) const
{
    if (!isLoaded())
        return std::nullopt;
    const Entry *entry = find(stamp);
    // An equal key only means the same device and inode. If the rest of the stamp differs, the
    // file was changed or its inode reused, and the old digest says nothing about it.
    if (!entry || entry->stamp != stamp)
        return std::nullopt;
    // An entry already marked with the day of loading needs no update, so a repeated run on one
    // day leaves commit() less to write.
    if (entry->seenDay < m_loadDay)
        m_hits[entry - m_entries.data()].store(true, std::memory_order_relaxed);
    return entry->digest;
}

void FingerprintCache::remember(const FileStamp &stamp, const Sha1Digest &digest, qint64 readAtNs)
{
    if (!isUsable())
        return;
    // Changed just before it was read (or dated in the future): a second
    // change may follow within the same tick of the file system's clock.
    const qint64 settled = readAtNs - SettleNs;
    // The status-change time counts as well, because a program can set the modification time back
    // but moves this one by doing so.
    if (stamp.mtimeNs > settled || stamp.ctimeNs > settled)
        return;
    std::lock_guard lock(m_rememberMutex);
    // The day stays 0 here because commit() stores its own day and does not read this field.
    m_remembered.push_back({stamp, digest, 0});
}

// Writes the new fingerprints, the new `seen` days of the entries that were hit and, once a day,
// the pruning in a single transaction. If a step of it fails, everything is rolled back and the
// cache is no longer used.
FingerprintCache::CommitResult FingerprintCache::commit()
{
    CommitResult result;
    // Must come first: the entries, the flags and the connection belong to the loader until its
    // thread has ended.
    waitLoaded();
    if (m_loader.joinable())
        m_loader.join();
    std::vector<Entry> remembered;
    {
        std::lock_guard lock(m_rememberMutex);
        // The swap keeps the lock short and leaves the list empty, so a second commit() does not
        // write the same entries again.
        remembered.swap(m_remembered);
    }
    if (!isUsable())
        return result;
    // There is no connection when nothing was loaded or when an earlier commit() closed it.
    if (!m_db && !openDatabase())
        return result;
    sqlite3 *db = m_db->handle;
    const qint32 day = today();

    std::vector<const Entry *> seen;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_hits[i].load(std::memory_order_relaxed))
            seen.push_back(&m_entries[i]);
    }

    Statement lastPruned(db, "SELECT value FROM state WHERE name = 'pruned'");
    if (!lastPruned.isValid()) {
        giveUp(lastPruned.prepareCode(), QStringLiteral("read"));
        return result;
    }
    // No row means the table was never pruned. With 99 stored, pruning is due on day 100 and not
    // again until day 101.
    const bool pruneDue = sqlite3_step(lastPruned.get()) != SQLITE_ROW ||
                          sqlite3_column_int(lastPruned.get(), 0) < day;
    // Ends the read begun by the step. Left open, it would hold an old view of the file, which
    // cannot become a write once another process has committed.
    sqlite3_reset(lastPruned.get());
    if (remembered.empty() && seen.empty() && !pruneDue)
        return result; // nothing to write: no write lock taken

    // Key order: each page is touched once, and new pages fill up.
    std::sort(remembered.begin(), remembered.end(), byKey);

    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        // A changed file keeps its key, so its new row takes the place of the old one.
        Statement insert(db, "INSERT OR REPLACE INTO fingerprint"
                             " (device, inode, size, mtime, ctime_delta, sha1, seen, tag)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        rc = insert.isValid() ? SQLITE_DONE : insert.prepareCode();
        for (const Entry &entry : remembered) {
            if (rc != SQLITE_DONE)
                break;
            const FileStamp &stamp = entry.stamp;
            insert.bind(1, keyOf(stamp).first);
            insert.bind(2, keyOf(stamp).second);
            insert.bind(3, stamp.size);
            insert.bind(4, stamp.mtimeNs);
            insert.bind(5, stamp.ctimeNs - stamp.mtimeNs);
            insert.bind(6, entry.digest);
            insert.bind(7, day);
            insert.bind(8, rowTag(entry.stamp, entry.digest));
            rc = insert.run();
            ++result.stored;
        }

        // The condition on `seen` skips rows just inserted with today's day and never sets back a
        // later day written by another process, so `refreshed` counts real changes.
        Statement touch(db, "UPDATE fingerprint SET seen = ?1"
                            " WHERE device = ?2 AND inode = ?3 AND seen < ?1");
        if (rc == SQLITE_DONE)
            rc = touch.isValid() ? SQLITE_DONE : touch.prepareCode();
        for (const Entry *entry : seen) {
            if (rc != SQLITE_DONE)
                break;
            touch.bind(1, day);
            touch.bind(2, keyOf(entry->stamp).first);
            touch.bind(3, keyOf(entry->stamp).second);
            rc = touch.run();
            result.refreshed += sqlite3_changes(db);
        }

        if (rc == SQLITE_DONE && pruneDue) {
            // Runs after the updates above, so entries used in this run are kept. If KeepDays were
            // 100, day 1000 would drop the rows last seen on day 900 or before.
            Statement prune(db, "DELETE FROM fingerprint WHERE seen <= ?1");
            rc = prune.isValid() ? SQLITE_DONE : prune.prepareCode();
            if (rc == SQLITE_DONE) {
                prune.bind(1, day - KeepDays);
                rc = prune.run();
                result.dropped = sqlite3_changes(db);
            }
            // Part of the same transaction: the day is recorded only if the deletion takes effect
            // too.
            Statement mark(db, "INSERT OR REPLACE INTO state (name, value) VALUES ('pruned', ?1)");
            if (rc == SQLITE_DONE)
                rc = mark.isValid() ? SQLITE_DONE : mark.prepareCode();
            if (rc == SQLITE_DONE) {
                mark.bind(1, day);
                rc = mark.run();
            }
        }
        // COMMIT reports SQLITE_OK where the statements report SQLITE_DONE, so the test below for
        // SQLITE_OK passes only after a successful commit.
        if (rc == SQLITE_DONE)
            rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Also reached when BEGIN itself failed; the ROLLBACK then has nothing to undo, and its own
    // result is ignored in favour of the first error.
    if (rc != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        giveUp(rc, QStringLiteral("write"));
        return CommitResult{};
    }
    result.written = true;
    m_db.reset(); // the last connection to close folds the log into the file
    return result;
}

} // namespace pairsift
