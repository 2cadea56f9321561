// The fingerprint cache: see fingerprintcache.h.
//
// Entries are not kept one row each: SQLite spends a few microseconds on every
// row it writes or reads, which for 200,000 files came to a fifth of the
// search itself (0.45 to 0.8 s to store them, up to 0.4 s to load them). They
// are kept in blocks instead, one row per 4,096 neighbouring inode numbers of
// a device (files made together, as in one folder, get neighbouring numbers):
// a blob of fixed 56-byte records, sorted by inode. Loading reads a few
// hundred rows; a run rewrites only the blocks it changed, merged inside the
// write transaction with what is in the file at that moment, so two copies
// committing one after the other lose nothing of each other's work. Each row
// carries a 32-bit tag computed from its bytes: SQLite checks its own
// structures but not the bytes of a blob, and a damaged digest must never
// reach a result.
#include "fingerprintcache/fingerprintcache.h"

#include "core/settingsstore.h"
#include "fingerprintcache/mountpoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace pairsift {

namespace {

// user_version of the file; the statements that make a new file write it.
constexpr int SchemaVersion = 1;
constexpr int BlockBits = 12;
// inode, size, mtime, ctime (8 bytes each, little-endian), SHA-1, seen day.
constexpr qsizetype RecordSize = 8 * 4 + 20 + 4;
constexpr size_t RememberChunk = 16384;
constexpr qint64 MaxReserved = qint64(1) << 22;
constexpr qint64 NsPerDay = 86'400'000'000'000;
// Another copy of the program may hold the write lock for its own commit.
constexpr int BusyTimeoutMs = 10'000;

qint64 realTimeNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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
    // The bytes must outlive the next run().
    void bind(int index, const QByteArray &bytes)
    {
        sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    }
    // Runs a statement that returns no rows; ready to run again afterwards.
    [[nodiscard]] int run()
    {
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        return rc == SQLITE_ROW ? SQLITE_DONE : rc;
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

bool isDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

bool FingerprintCacheEnabled(QSettings &store)
{
    return ReadSettingsSwitch(store, QLatin1String(UseFingerprintCacheKey), true);
}

bool FingerprintCacheEnabled()
{
    QSettings store = OpenSettingsStore();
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

struct FingerprintCache::Database
{
    sqlite3 *handle = nullptr;
    ~Database() { sqlite3_close_v2(handle); }
};

namespace {

using Entry = FingerprintCacheEntry;

// A block of a device: the row its file's entry is kept in. Device numbers are
// kept as signed integers with their bits unchanged.
struct BlockKey
{
    qint64 device = 0;
    qint64 number = 0;
    friend auto operator<=>(const BlockKey &, const BlockKey &) = default;
};

BlockKey blockOf(const FileStamp &stamp)
{
    return {qint64(stamp.device), qint64(stamp.inode >> BlockBits)};
}

bool entryBefore(const Entry &a, const Entry &b)
{
    return std::tie(a.stamp.device, a.stamp.inode) < std::tie(b.stamp.device, b.stamp.inode);
}

// The tag stored with a block: damage to any of its bytes, or a blob moved to
// another key, changes it.
qint32 blockTag(const BlockKey &key, QByteArrayView bytes)
{
    quint64 h = mix(mix(0x2545f4914f6cdd1dULL, quint64(key.device)), quint64(key.number));
    qsizetype i = 0;
    for (; i + 8 <= bytes.size(); i += 8)
        h = mix(h, qFromLittleEndian<quint64>(bytes.data() + i));
    for (; i < bytes.size(); ++i)
        h = mix(h, quint8(bytes[i]));
    return qint32(quint32(h >> 32));
}

QByteArray encodeBlock(const BlockKey &key, const std::vector<Entry> &entries, qint32 &tag)
{
    QByteArray bytes(qsizetype(entries.size()) * RecordSize, Qt::Uninitialized);
    char *out = bytes.data();
    for (const Entry &entry : entries) {
        qToLittleEndian<quint64>(entry.stamp.inode, out);
        qToLittleEndian<qint64>(entry.stamp.size, out + 8);
        qToLittleEndian<qint64>(entry.stamp.mtimeNs, out + 16);
        qToLittleEndian<qint64>(entry.stamp.ctimeNs, out + 24);
        std::memcpy(out + 32, entry.digest.data(), entry.digest.size());
        qToLittleEndian<qint32>(entry.seenDay, out + 52);
        out += RecordSize;
    }
    tag = blockTag(key, bytes);
    return bytes;
}

// Appends the entries of a stored block; false when its bytes are damaged.
template<typename Entries>
bool decodeBlock(const BlockKey &key, QByteArrayView bytes, qint32 tag, Entries &out)
{
    if (bytes.size() % RecordSize != 0 || blockTag(key, bytes) != tag)
        return false;
    for (const char *in = bytes.data(); in < bytes.data() + bytes.size(); in += RecordSize) {
        Entry entry;
        entry.stamp.device = quint64(key.device);
        entry.stamp.inode = qFromLittleEndian<quint64>(in);
        entry.stamp.size = qFromLittleEndian<qint64>(in + 8);
        entry.stamp.mtimeNs = qFromLittleEndian<qint64>(in + 16);
        entry.stamp.ctimeNs = qFromLittleEndian<qint64>(in + 24);
        std::memcpy(entry.digest.data(), in + 32, entry.digest.size());
        entry.seenDay = qFromLittleEndian<qint32>(in + 52);
        out.push_back(entry);
    }
    return true;
}

} // namespace

std::shared_ptr<FingerprintCache> UserFingerprintCache()
{
    if (!FingerprintCacheEnabled())
        return nullptr;
    return std::make_shared<FingerprintCache>(FingerprintCacheFile());
}

FingerprintCache::FingerprintCache(QString filePath, Clock clock)
    : m_filePath(std::move(filePath))
    , m_clock(clock ? std::move(clock) : Clock(realTimeNs))
{
}

FingerprintCache::~FingerprintCache()
{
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
    const qint64 ns = m_clock();
    // Rounded down, also before 1970.
    return qint32(ns >= 0 ? ns / NsPerDay : -((-ns + NsPerDay - 1) / NsPerDay));
}

qsizetype FingerprintCache::loadedCount() const
{
    return isLoaded() ? qsizetype(m_entries.size()) : 0;
}

void FingerprintCache::startLoading(std::vector<quint64> devices)
{
    if (m_loader.joinable() || isLoaded())
        return;
    m_loadDay = today();
    m_loader =
        std::thread([this, devices = std::move(devices)]() mutable { load(std::move(devices)); });
}

void FingerprintCache::prepare(const QList<QByteArray> &folders)
{
    std::vector<quint64> devices;
    std::optional<QList<MountPoint>> mountPoints; // read once, when a folder needs it
    for (const QByteArray &folder : folders) {
        struct stat info = {};
        if (::stat(folder.constData(), &info) == 0)
            devices.push_back(quint64(info.st_dev));
        char *resolved = ::realpath(folder.constData(), nullptr);
        if (!resolved)
            continue;
        const QByteArray real(resolved);
        std::free(resolved);
        if (!mountPoints)
            mountPoints = CurrentMountPoints();
        for (const MountPoint &point : MountPointsBelow(real, *mountPoints))
            devices.push_back(point.device);
    }
    startLoading(std::move(devices));
}

void FingerprintCache::save()
{
    (void)commit();
}

void FingerprintCache::waitLoaded()
{
    if (isLoaded())
        return;
    std::unique_lock lock(m_loadMutex);
    if (!m_loader.joinable())
        return; // never started
    m_loadDone.wait(lock, [this] { return isLoaded(); });
}

void FingerprintCache::giveUp(int sqliteCode, const QString &what)
{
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
    m_usable.store(false, std::memory_order_release);
    if (!moveAside) {
        qWarning("The fingerprint cache %s cannot be used (%s); the search reads every file.",
                 qUtf8Printable(m_filePath), qUtf8Printable(detail));
        return;
    }
    const QByteArray path = QFile::encodeName(m_filePath);
    const QByteArray aside = path + ".broken";
    // The write-ahead log goes with its file: left behind, it would be
    // replayed into the fresh cache made in its place.
    const bool moved = ::rename(path.constData(), aside.constData()) == 0;
    if (moved) {
        const QByteArray log = path + "-wal";
        const QByteArray logAside = aside + "-wal";
        const QByteArray index = path + "-shm";
        ::rename(log.constData(), logAside.constData());
        ::unlink(index.constData());
    }
    qWarning("The fingerprint cache %s is damaged (%s); %s, and the search reads every file.",
             qUtf8Printable(m_filePath), qUtf8Printable(detail),
             moved ? qPrintable(QStringLiteral("it was moved to ") + QFile::decodeName(aside))
                   : "it could not be moved aside");
}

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
    if (::stat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        stopUsing(true, QStringLiteral("not a file"));
        return false;
    }

    m_db = std::make_unique<Database>();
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
    if (sqlite3_db_readonly(db, "main") == 1) {
        stopUsing(true, QStringLiteral("the file is read-only"));
        return false;
    }
    // WAL: readers never wait for a writer and a copy that dies mid-write
    // leaves the file whole. NORMAL: a crash may lose the last run's
    // entries, never the file. Large pages: a run writes whole blocks, and
    // every page is one system call.
    // Switching a new file to WAL does not wait for the lock of another copy
    // doing the same, so it is tried again for as long as a write would wait.
    for (int waited = 0;; waited += 10) {
        rc = sqlite3_exec(db, "PRAGMA page_size=65536; PRAGMA journal_mode=WAL;", nullptr, nullptr,
                          nullptr);
        if ((rc & 0xff) != SQLITE_BUSY || waited >= BusyTimeoutMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        giveUp(rc, QStringLiteral("journal"));
        return false;
    }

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
    if (version == 0) {
        // A new file; another copy may be making it at this very moment.
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && (rc = schemaVersion(version)) == SQLITE_OK && version == 0) {
            Statement tables(db, "SELECT count(*) FROM sqlite_schema");
            if (!tables.isValid() || sqlite3_step(tables.get()) != SQLITE_ROW) {
                rc = tables.isValid() ? sqlite3_errcode(db) : tables.prepareCode();
            } else if (sqlite3_column_int(tables.get(), 0) != 0) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                stopUsing(true, QStringLiteral("a database of another program"));
                return false;
            } else {
                // The small columns before the blob: reading them does not
                // fetch the blob's overflow pages.
                const QByteArray create =
                    QByteArrayLiteral("CREATE TABLE block("
                                      " device INTEGER NOT NULL,"
                                      " number INTEGER NOT NULL,"
                                      " oldest INTEGER NOT NULL,"
                                      " tag INTEGER NOT NULL,"
                                      " entries BLOB NOT NULL);"
                                      "CREATE UNIQUE INDEX block_key ON block(device, number);"
                                      "CREATE TABLE state(name TEXT PRIMARY KEY,"
                                      " value INTEGER NOT NULL) WITHOUT ROWID;"
                                      "PRAGMA user_version=") +
                    QByteArray::number(SchemaVersion) + ';';
                rc = sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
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
    if (version != SchemaVersion) {
        stopUsing(true, QStringLiteral("unknown format %1").arg(version));
        return false;
    }
    return true;
}

void FingerprintCache::load(std::vector<quint64> devices)
{
    if (openDatabase()) {
        std::sort(devices.begin(), devices.end());
        devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
        // Room for every entry first: growing the array step by step costs
        // more than reading it.
        Statement count(m_db->handle, "SELECT sum(length(entries)) FROM block WHERE device = ?1");
        int rc = count.isValid() ? SQLITE_DONE : count.prepareCode();
        qint64 bytes = 0;
        for (quint64 device : devices) {
            if (rc != SQLITE_DONE)
                break;
            count.bind(1, qint64(device));
            if ((rc = sqlite3_step(count.get())) == SQLITE_ROW) {
                bytes += sqlite3_column_int64(count.get(), 0);
                rc = SQLITE_DONE;
            }
            sqlite3_reset(count.get());
        }
        // The sum comes from the file: trusted only so far.
        if (rc == SQLITE_DONE)
            m_entries.reserve(size_t(std::clamp<qint64>(bytes / RecordSize, 0, MaxReserved)));
        Statement select(
            m_db->handle,
            "SELECT number, tag, entries FROM block WHERE device = ?1 ORDER BY number");
        if (rc == SQLITE_DONE && !select.isValid())
            rc = select.prepareCode();
        bool damaged = false;
        for (quint64 device : devices) {
            if (rc != SQLITE_DONE || damaged || m_cancelLoad.load(std::memory_order_relaxed))
                break;
            select.bind(1, qint64(device));
            sqlite3_stmt *stmt = select.get();
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW &&
                   !m_cancelLoad.load(std::memory_order_relaxed)) {
                const BlockKey key{qint64(device), sqlite3_column_int64(stmt, 0)};
                const auto *blob = static_cast<const char *>(sqlite3_column_blob(stmt, 2));
                const QByteArrayView blockBytes(blob, sqlite3_column_bytes(stmt, 2));
                if (!decodeBlock(key, blockBytes, sqlite3_column_int(stmt, 1), m_entries)) {
                    damaged = true;
                    break;
                }
            }
            sqlite3_reset(stmt);
        }
        if (m_cancelLoad.load(std::memory_order_relaxed))
            m_entries.clear(); // the object is going away
        else if (damaged)
            stopUsing(true, QStringLiteral("a block does not match its tag"));
        else if (rc != SQLITE_DONE)
            giveUp(rc, QStringLiteral("read"));
    }
    if (!isUsable())
        m_entries.clear();

    // Blocks come in key order, each with its entries in inode order, so this
    // is normally a check only.
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), entryBefore))
        std::sort(m_entries.begin(), m_entries.end(), entryBefore);
    m_hits = std::make_unique<std::atomic<bool>[]>(m_entries.size());
    {
        std::lock_guard lock(m_loadMutex);
        m_loaded.store(true, std::memory_order_release);
    }
    m_loadDone.notify_all();
}

const FingerprintCache::Entry *FingerprintCache::find(const FileStamp &stamp) const
{
    // The files of one folder mostly have neighbouring inodes: the search
    // ends in the part of the array the last lookups brought into the cache.
    const auto entry = std::lower_bound(
        m_entries.begin(), m_entries.end(), stamp, [](const Entry &stored, const FileStamp &key) {
            return std::tie(stored.stamp.device, stored.stamp.inode) <
                   std::tie(key.device, key.inode);
        });
    if (entry == m_entries.end() || entry->stamp.device != stamp.device ||
        entry->stamp.inode != stamp.inode)
        return nullptr;
    return &*entry;
}

std::optional<Sha1Digest> FingerprintCache::lookup(const FileStamp &stamp) const
{
    if (!isLoaded())
        return std::nullopt;
    const Entry *entry = find(stamp);
    if (!entry || entry->stamp != stamp)
        return std::nullopt;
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
    if (stamp.mtimeNs > settled || stamp.ctimeNs > settled)
        return;
    std::lock_guard lock(m_rememberMutex);
    // In chunks that never move: a growing array would copy what it holds.
    if (m_remembered.empty() || m_remembered.back().size() == RememberChunk) {
        m_remembered.emplace_back();
        m_remembered.back().reserve(RememberChunk);
    }
    m_remembered.back().push_back({stamp, digest, 0});
}

namespace {

// What one commit does to one block, sorted by inode: the files read this run
// (of two entries for one inode the later one wins) and those found in the
// cache.
struct BlockChanges
{
    std::span<const Entry> stored;
    std::span<const Entry *const> seen;
};

// Reads, changes and writes the blocks of one commit, inside its transaction.
class BlockWriter
{
public:
    BlockWriter(sqlite3 *db, qint32 day)
        : m_day(day)
        , m_select(db, "SELECT tag, entries FROM block WHERE device = ?1 AND number = ?2")
        , m_write(db, "INSERT OR REPLACE INTO block (device, number, oldest, tag, entries)"
                      " VALUES (?1, ?2, ?3, ?4, ?5)")
        , m_delete(db, "DELETE FROM block WHERE device = ?1 AND number = ?2")
    {
    }

    // SQLITE_DONE, an SQLite error, or SQLITE_CORRUPT for a damaged block.
    [[nodiscard]] int prepareCode() const
    {
        for (const Statement *statement : {&m_select, &m_write, &m_delete}) {
            if (!statement->isValid())
                return statement->prepareCode();
        }
        return SQLITE_DONE;
    }

    // Merges the changes into the block as the file holds it now (another
    // copy may have written it since this run loaded it), drops what was not
    // seen for KeepDays days, and writes the block back.
    int update(const BlockKey &key, const BlockChanges &changes,
               FingerprintCache::CommitResult &result)
    {
        std::vector<Entry> entries;
        m_select.bind(1, key.device);
        m_select.bind(2, key.number);
        int rc = sqlite3_step(m_select.get());
        if (rc == SQLITE_ROW) {
            const auto *blob = static_cast<const char *>(sqlite3_column_blob(m_select.get(), 1));
            const QByteArrayView bytes(blob, sqlite3_column_bytes(m_select.get(), 1));
            if (!decodeBlock(key, bytes, sqlite3_column_int(m_select.get(), 0), entries))
                rc = SQLITE_CORRUPT;
            else
                rc = SQLITE_DONE;
        }
        sqlite3_reset(m_select.get());
        if (rc != SQLITE_DONE)
            return rc;

        const auto byInode = [](const Entry &a, const Entry &b) {
            return a.stamp.inode < b.stamp.inode;
        };
        std::vector<Entry> merged;
        merged.reserve(entries.size() + changes.stored.size());
        auto stored = changes.stored.begin();
        for (const Entry &entry : entries) {
            for (; stored != changes.stored.end() && stored->stamp.inode <= entry.stamp.inode;
                 ++stored)
                addStored(merged, *stored, result);
            if (merged.empty() || merged.back().stamp.inode != entry.stamp.inode)
                merged.push_back(entry);
        }
        for (; stored != changes.stored.end(); ++stored)
            addStored(merged, *stored, result);

        for (const Entry *hit : changes.seen) {
            const auto it = std::lower_bound(merged.begin(), merged.end(), *hit, byInode);
            // Only the entry this run found: another copy may have replaced it.
            if (it != merged.end() && it->stamp == hit->stamp && it->digest == hit->digest &&
                it->seenDay < m_day) {
                it->seenDay = m_day;
                ++result.refreshed;
            }
        }
        const auto expired = [this](const Entry &entry) {
            return entry.seenDay <= m_day - FingerprintCache::KeepDays;
        };
        const auto kept = std::remove_if(merged.begin(), merged.end(), expired);
        result.dropped += merged.end() - kept;
        merged.erase(kept, merged.end());
        return write(key, merged);
    }

private:
    void addStored(std::vector<Entry> &merged, Entry entry,
                   FingerprintCache::CommitResult &result) const
    {
        entry.seenDay = m_day;
        if (!merged.empty() && merged.back().stamp.inode == entry.stamp.inode)
            merged.back() = entry;
        else
            merged.push_back(entry);
        ++result.stored;
    }

    int write(const BlockKey &key, const std::vector<Entry> &entries)
    {
        if (entries.empty()) {
            m_delete.bind(1, key.device);
            m_delete.bind(2, key.number);
            return m_delete.run();
        }
        qint32 tag = 0;
        const QByteArray bytes = encodeBlock(key, entries, tag);
        const qint32 oldest =
            std::min_element(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
                return a.seenDay < b.seenDay;
            })->seenDay;
        m_write.bind(1, key.device);
        m_write.bind(2, key.number);
        m_write.bind(3, oldest);
        m_write.bind(4, tag);
        m_write.bind(5, bytes);
        return m_write.run();
    }

    const qint32 m_day;
    Statement m_select;
    Statement m_write;
    Statement m_delete;
};

} // namespace

FingerprintCache::CommitResult FingerprintCache::commit()
{
    CommitResult result;
    waitLoaded();
    if (m_loader.joinable())
        m_loader.join();
    std::vector<Entry> remembered;
    {
        std::lock_guard lock(m_rememberMutex);
        size_t total = 0;
        for (const std::vector<Entry> &chunk : m_remembered)
            total += chunk.size();
        remembered.reserve(total);
        for (std::vector<Entry> &chunk : m_remembered) {
            remembered.insert(remembered.end(), chunk.begin(), chunk.end());
            std::vector<Entry>().swap(chunk);
        }
        m_remembered.clear();
    }
    if (!isUsable())
        return result;
    if (!m_db && !openDatabase())
        return result;
    sqlite3 *db = m_db->handle;
    const qint32 day = today();

    // The changes in block and inode order, so each block is read and
    // written once. A file read twice in one run (changed in between) is
    // stored as last changed.
    const auto byBlockAndInode = [](const Entry &a, const Entry &b) {
        return std::pair(blockOf(a.stamp), a.stamp.inode) <
               std::pair(blockOf(b.stamp), b.stamp.inode);
    };
    std::sort(remembered.begin(), remembered.end(), [&](const Entry &a, const Entry &b) {
        return byBlockAndInode(a, b) ||
               (!byBlockAndInode(b, a) && a.stamp.ctimeNs < b.stamp.ctimeNs);
    });
    // The lookups have ended: of the loaded entries only those found this run
    // are still needed (to be marked as seen), and the rest is let go now,
    // while the grouping may be at its largest.
    std::vector<Entry> found;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_hits[i].load(std::memory_order_relaxed))
            found.push_back(m_entries[i]);
    }
    decltype(m_entries)().swap(m_entries);
    m_hits.reset();
    std::vector<const Entry *> seen;
    seen.reserve(found.size());
    for (const Entry &entry : found)
        seen.push_back(&entry);
    std::sort(seen.begin(), seen.end(),
              [&](const Entry *a, const Entry *b) { return byBlockAndInode(*a, *b); });
    std::vector<std::pair<BlockKey, BlockChanges>> changes;
    for (auto stored = remembered.cbegin(), storedEnd = stored; stored != remembered.cend();
         stored = storedEnd) {
        const BlockKey key = blockOf(stored->stamp);
        storedEnd = std::find_if(stored, remembered.cend(),
                                 [&](const Entry &e) { return blockOf(e.stamp) != key; });
        changes.push_back({key, {std::span(stored, storedEnd), {}}});
    }
    for (auto hit = seen.cbegin(), hitEnd = hit; hit != seen.cend(); hit = hitEnd) {
        const BlockKey key = blockOf((*hit)->stamp);
        hitEnd = std::find_if(hit, seen.cend(),
                              [&](const Entry *e) { return blockOf(e->stamp) != key; });
        const auto at = std::lower_bound(
            changes.begin(), changes.end(), key,
            [](const auto &change, const BlockKey &k) { return change.first < k; });
        if (at != changes.end() && at->first == key)
            at->second.seen = std::span(hit, hitEnd);
        else
            changes.insert(at, {key, {{}, std::span(hit, hitEnd)}});
    }

    Statement lastPruned(db, "SELECT value FROM state WHERE name = 'pruned'");
    if (!lastPruned.isValid()) {
        giveUp(lastPruned.prepareCode(), QStringLiteral("read"));
        return result;
    }
    const bool pruneDue = sqlite3_step(lastPruned.get()) != SQLITE_ROW ||
                          sqlite3_column_int(lastPruned.get(), 0) < day;
    sqlite3_reset(lastPruned.get());
    if (changes.empty() && !pruneDue) {
        result.written = true; // nothing to write: no write lock taken
        return result;
    }

    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        BlockWriter writer(db, day);
        rc = writer.prepareCode();
        for (auto &[key, blockChanges] : changes) {
            if (rc != SQLITE_DONE)
                break;
            rc = writer.update(key, blockChanges, result);
        }
        if (rc == SQLITE_DONE && pruneDue) {
            // Once a day, the blocks no run has touched lately: each row
            // knows the oldest day among its entries.
            std::vector<BlockKey> due;
            Statement old(db, "SELECT device, number FROM block WHERE oldest <= ?1");
            rc = old.isValid() ? SQLITE_DONE : old.prepareCode();
            if (rc == SQLITE_DONE) {
                old.bind(1, day - KeepDays);
                while ((rc = sqlite3_step(old.get())) == SQLITE_ROW)
                    due.push_back(
                        {sqlite3_column_int64(old.get(), 0), sqlite3_column_int64(old.get(), 1)});
            }
            for (const BlockKey &key : due) {
                if (rc != SQLITE_DONE)
                    break;
                rc = writer.update(key, {}, result);
            }
            Statement mark(db, "INSERT OR REPLACE INTO state (name, value) VALUES ('pruned', ?1)");
            if (rc == SQLITE_DONE)
                rc = mark.isValid() ? SQLITE_DONE : mark.prepareCode();
            if (rc == SQLITE_DONE) {
                mark.bind(1, day);
                rc = mark.run();
            }
        }
        if (rc == SQLITE_DONE)
            rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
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
