// The fingerprint cache: see fingerprintcache.h.
//
// The entries are kept in blocks of neighbouring inodes (fingerprintblock.h).
// Loading reads a few hundred rows; a run rewrites only the blocks it changed,
// merged inside the write transaction with what is in the file at that moment,
// so two copies committing one after the other lose nothing of each other's
// work.
#include "fingerprintcache/fingerprintcache.h"

#include "core/settingsstore.h"
#include "fingerprintcache/cachedfilesystem.h"
#include "fingerprintcache/fingerprintblock.h"
#include "fingerprintcache/mountpoints.h"
#include "fingerprintcache/sqlitedatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>

namespace pairsift {

namespace {

// user_version of the file; the statements that make a new file write it.
// Version 1 keyed entries by the device alone: such a file is emptied and
// made again (OldSchemaVersion).
constexpr int SchemaVersion = 2;
constexpr int OldSchemaVersion = 1;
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

namespace {

using Entry = FingerprintCacheEntry;

bool entryBefore(const Entry &a, const Entry &b)
{
    return std::tie(a.stamp.device, a.fileSystemIdentity, a.stamp.inode) <
           std::tie(b.stamp.device, b.fileSystemIdentity, b.stamp.inode);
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
    if (m_loader.joinable() || isLoaded() || m_cancelLoad.load())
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
    m_loadDone.wait(lock, [this] { return isLoaded() || m_cancelLoad.load(); });
}

void FingerprintCache::cancelLoading()
{
    {
        std::lock_guard lock(m_loadMutex);
        m_cancelLoad.store(true);
    }
    m_loadDone.notify_all();
}

void FingerprintCache::giveUp(int sqliteCode, const QString &what)
{
    const QString reason =
        m_db ? m_db->errorText(sqliteCode) : SqliteDatabase::codeText(sqliteCode);
    stopUsing(IsDamageCode(sqliteCode), what + QStringLiteral(": ") + reason);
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

namespace {

// WAL: readers never wait for a writer and a copy that dies mid-write leaves
// the file whole. NORMAL: a crash may lose the last run's entries, never the
// file. Large pages: a run writes whole blocks, and every page is one system
// call.
int useWriteAheadLog(SqliteDatabase &db, const std::atomic<bool> *interrupt)
{
    // Switching a new file to WAL does not wait for the lock of another copy
    // doing the same, so it is tried again for as long as a write would wait.
    int rc = SQLITE_OK;
    for (int waited = 0;; waited += 10) {
        rc = db.exec("PRAGMA page_size=65536; PRAGMA journal_mode=WAL;");
        if ((rc & 0xff) != SQLITE_BUSY || waited >= BusyTimeoutMs)
            break;
        if (interrupt && interrupt->load()) {
            rc = SQLITE_INTERRUPT;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (rc == SQLITE_OK)
        rc = db.exec("PRAGMA synchronous=NORMAL;");
    return rc;
}

int readSchemaVersion(const SqliteDatabase &db, int &version)
{
    SqliteStatement query(db, "PRAGMA user_version");
    if (!query.isValid())
        return query.prepareCode();
    const int step = query.step();
    if (step != SQLITE_ROW)
        return step;
    version = query.intAt(0);
    return SQLITE_OK;
}

int makeTables(SqliteDatabase &db)
{
    // The small columns before the blob: reading them does not fetch the
    // blob's overflow pages.
    const QByteArray create =
        QByteArrayLiteral("CREATE TABLE block("
                          " device INTEGER NOT NULL,"
                          " identity INTEGER NOT NULL,"
                          " number INTEGER NOT NULL,"
                          " oldest INTEGER NOT NULL,"
                          " tag INTEGER NOT NULL,"
                          " entries BLOB NOT NULL);"
                          "CREATE UNIQUE INDEX block_key ON block(device, identity, number);"
                          "CREATE TABLE state(name TEXT PRIMARY KEY,"
                          " value INTEGER NOT NULL) WITHOUT ROWID;"
                          "PRAGMA user_version=") +
        QByteArray::number(SchemaVersion) + ';';
    return db.exec(create.constData());
}

// What the file turned out to hold.
struct Schema
{
    int rc = SQLITE_OK;   // an SQLite error: it could be neither read nor made
    int version = 0;      // SchemaVersion for a file of this program
    bool foreign = false; // an empty version, but tables: another program's
    bool remade = false;  // a file of the earlier format, emptied
};

// The schema of the file; a new, empty file is given this program's tables
// first, in a transaction of its own, as another copy may be making it at this
// very moment.
Schema readOrMakeSchema(SqliteDatabase &db)
{
    Schema schema;
    schema.rc = readSchemaVersion(db, schema.version);
    if (schema.rc != SQLITE_OK || (schema.version != 0 && schema.version != OldSchemaVersion))
        return schema;
    int rc = db.exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK && (rc = readSchemaVersion(db, schema.version)) == SQLITE_OK &&
        schema.version == OldSchemaVersion) {
        // The entries of the earlier format are not carried over (they lack
        // the file system's identity): the next searches read those files
        // again.
        rc = db.exec("DROP TABLE block; DROP TABLE state;");
        if (rc == SQLITE_OK)
            rc = makeTables(db);
        schema.version = SchemaVersion;
        schema.remade = true;
    } else if (rc == SQLITE_OK && schema.version == 0) {
        SqliteStatement tables(db, "SELECT count(*) FROM sqlite_schema");
        if (!tables.isValid() || tables.step() != SQLITE_ROW) {
            rc = tables.isValid() ? db.lastErrorCode() : tables.prepareCode();
        } else if (tables.intAt(0) != 0) {
            db.exec("ROLLBACK");
            schema.foreign = true;
            return schema;
        } else {
            rc = makeTables(db);
            schema.version = SchemaVersion;
        }
    }
    if (rc == SQLITE_OK)
        rc = db.exec("COMMIT");
    else
        db.exec("ROLLBACK");
    schema.rc = rc;
    return schema;
}

} // namespace

bool FingerprintCache::openDatabase(const std::atomic<bool> *interrupt)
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
    m_db = std::make_unique<SqliteDatabase>();
    if (const int rc = m_db->open(path, BusyTimeoutMs); rc != SQLITE_OK) {
        // The folder can be written, so the file itself is unreadable, unless
        // the process was short of descriptors or memory: the file is then
        // left where it is for the next run.
        const int error = m_db->systemError();
        const bool shortOfResources = error == EMFILE || error == ENFILE || error == ENOMEM;
        stopUsing(!shortOfResources && (IsUnreadableCode(rc) || IsDamageCode(rc)),
                  QStringLiteral("open: ") + SqliteDatabase::codeText(rc));
        return false;
    }
    if (m_db->isReadOnly()) {
        stopUsing(true, QStringLiteral("the file is read-only"));
        return false;
    }
    m_db->setInterruptFlag(interrupt);
    // Cancelled: no fault of the file's.
    const auto interrupted = [this, interrupt](int rc) {
        if (!interrupt || (rc & 0xff) != SQLITE_INTERRUPT || !interrupt->load())
            return false;
        m_db.reset();
        return true;
    };
    if (const int rc = useWriteAheadLog(*m_db, interrupt); rc != SQLITE_OK) {
        if (!interrupted(rc))
            giveUp(rc, QStringLiteral("journal"));
        return false;
    }
    const Schema schema = readOrMakeSchema(*m_db);
    if (schema.rc != SQLITE_OK) {
        if (!interrupted(schema.rc))
            giveUp(schema.rc, QStringLiteral("schema"));
        return false;
    }
    if (schema.foreign || schema.version != SchemaVersion) {
        stopUsing(true, schema.foreign ? QStringLiteral("a database of another program")
                                       : QStringLiteral("unknown format %1").arg(schema.version));
        return false;
    }
    // The pages of the dropped entries go back to the file system (when no
    // other copy is reading the file; else on a later run's commit, never).
    if (schema.remade)
        m_db->exec("VACUUM");
    return true;
}

namespace {

// Room for every entry first: growing the array step by step costs more than
// reading it. SQLITE_DONE, or an SQLite error.
template<typename Entries>
int reserveForDevices(const SqliteDatabase &db, const std::vector<quint64> &devices,
                      Entries &entries)
{
    SqliteStatement count(db, "SELECT sum(length(entries)) FROM block WHERE device = ?1");
    int rc = count.isValid() ? SQLITE_DONE : count.prepareCode();
    qint64 bytes = 0;
    for (quint64 device : devices) {
        if (rc != SQLITE_DONE)
            break;
        count.bind(1, qint64(device));
        if ((rc = count.step()) == SQLITE_ROW) {
            bytes += count.int64At(0);
            rc = SQLITE_DONE;
        }
        count.reset();
    }
    // The sum comes from the file: trusted only so far.
    if (rc == SQLITE_DONE)
        entries.reserve(size_t(std::clamp<qint64>(bytes / BlockRecordSize, 0, MaxReserved)));
    return rc;
}

} // namespace

void FingerprintCache::load(std::vector<quint64> devices)
{
    if (openDatabase(&m_cancelLoad)) {
        if (m_beforeReading)
            m_beforeReading();
        readEntries(std::move(devices));
        // The commit on this connection runs to its end.
        if (m_db)
            m_db->setInterruptFlag(nullptr);
    }
    if (!isUsable() || m_cancelLoad.load())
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

void FingerprintCache::readEntries(std::vector<quint64> devices)
{
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    int rc = reserveForDevices(*m_db, devices, m_entries);
    SqliteStatement select(*m_db, "SELECT identity, number, tag, entries FROM block"
                                  " WHERE device = ?1 ORDER BY identity, number");
    if (rc == SQLITE_DONE && !select.isValid())
        rc = select.prepareCode();
    const auto cancelled = [this] {
        return m_cancelLoad.load(std::memory_order_relaxed);
    };
    bool damaged = false;
    for (quint64 device : devices) {
        if (rc != SQLITE_DONE || damaged || cancelled())
            break;
        select.bind(1, qint64(device));
        while ((rc = select.step()) == SQLITE_ROW && !cancelled()) {
            const BlockKey key{qint64(device), select.int64At(0), select.int64At(1)};
            if (!DecodeBlock(key, select.blobAt(3), select.intAt(2), m_entries)) {
                damaged = true;
                break;
            }
        }
        select.reset();
    }
    if (cancelled())
        m_entries.clear(); // the object is going away
    else if (damaged)
        stopUsing(true, QStringLiteral("a block does not match its tag"));
    else if (rc != SQLITE_DONE)
        giveUp(rc, QStringLiteral("read"));
}

const FingerprintCache::Entry *FingerprintCache::find(const FileSystemKey &fileSystem,
                                                      const FileStamp &stamp) const
{
    // The files of one folder mostly have neighbouring inodes: the search
    // ends in the part of the array the last lookups brought into the cache.
    const auto key = std::tie(stamp.device, fileSystem.identity, stamp.inode);
    const auto entry =
        std::lower_bound(m_entries.begin(), m_entries.end(), key,
                         [](const Entry &stored, const decltype(key) &wanted) {
                             return std::tie(stored.stamp.device, stored.fileSystemIdentity,
                                             stored.stamp.inode) < wanted;
                         });
    if (entry == m_entries.end() ||
        std::tie(entry->stamp.device, entry->fileSystemIdentity, entry->stamp.inode) != key)
        return nullptr;
    return &*entry;
}

std::optional<FileSystemKey> FingerprintCache::fileSystemOf(int folderFd)
{
    return CachedFileSystemOf(folderFd);
}

std::optional<Sha1Digest> FingerprintCache::lookup(const FileSystemKey &fileSystem,
                                                   const FileStamp &stamp) const
{
    if (!isLoaded() || stamp.device != fileSystem.device)
        return std::nullopt;
    const Entry *entry = find(fileSystem, stamp);
    if (!entry || entry->stamp != stamp)
        return std::nullopt;
    if (entry->seenDay < m_loadDay)
        m_hits[entry - m_entries.data()].store(true, std::memory_order_relaxed);
    return entry->digest;
}

void FingerprintCache::remember(const FileSystemKey &fileSystem, const FileStamp &stamp,
                                const Sha1Digest &digest, qint64 readAtNs)
{
    if (!isUsable() || stamp.device != fileSystem.device)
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
    m_remembered.back().push_back({stamp, fileSystem.identity, digest, 0});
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

using BlockChange = std::pair<BlockKey, BlockChanges>;

bool byBlockAndInode(const Entry &a, const Entry &b)
{
    return std::pair(BlockOf(a), a.stamp.inode) < std::pair(BlockOf(b), b.stamp.inode);
}

// What one commit writes, block by block, in key order, so each block is read
// and written once. It keeps the entries its changes point into.
class CommitPlan
{
public:
    // `remembered`: the files read this run; `found`: the loaded entries this
    // run found.
    CommitPlan(std::vector<Entry> remembered, std::vector<Entry> found)
        : m_remembered(std::move(remembered))
        , m_found(std::move(found))
    {
        // A file read twice in one run (changed in between) is stored as last
        // changed.
        std::sort(m_remembered.begin(), m_remembered.end(), [](const Entry &a, const Entry &b) {
            return byBlockAndInode(a, b) ||
                   (!byBlockAndInode(b, a) && a.stamp.ctimeNs < b.stamp.ctimeNs);
        });
        m_seen.reserve(m_found.size());
        for (const Entry &entry : m_found)
            m_seen.push_back(&entry);
        std::sort(m_seen.begin(), m_seen.end(),
                  [](const Entry *a, const Entry *b) { return byBlockAndInode(*a, *b); });
        addStored();
        addSeen();
    }
    Q_DISABLE_COPY_MOVE(CommitPlan)

    [[nodiscard]] const std::vector<BlockChange> &changes() const { return m_changes; }

private:
    void addStored()
    {
        for (auto stored = m_remembered.cbegin(), storedEnd = stored; stored != m_remembered.cend();
             stored = storedEnd) {
            const BlockKey key = BlockOf(*stored);
            storedEnd = std::find_if(stored, m_remembered.cend(),
                                     [&](const Entry &e) { return BlockOf(e) != key; });
            m_changes.push_back({key, {std::span(stored, storedEnd), {}}});
        }
    }

    void addSeen()
    {
        for (auto hit = m_seen.cbegin(), hitEnd = hit; hit != m_seen.cend(); hit = hitEnd) {
            const BlockKey key = BlockOf(**hit);
            hitEnd = std::find_if(hit, m_seen.cend(),
                                  [&](const Entry *e) { return BlockOf(*e) != key; });
            const auto at = std::lower_bound(
                m_changes.begin(), m_changes.end(), key,
                [](const BlockChange &change, const BlockKey &k) { return change.first < k; });
            if (at != m_changes.end() && at->first == key)
                at->second.seen = std::span(hit, hitEnd);
            else
                m_changes.insert(at, {key, {{}, std::span(hit, hitEnd)}});
        }
    }

    std::vector<Entry> m_remembered;
    const std::vector<Entry> m_found;
    std::vector<const Entry *> m_seen;
    std::vector<BlockChange> m_changes;
};

// Reads, changes and writes the blocks of one commit, inside its transaction.
class BlockWriter
{
public:
    BlockWriter(const SqliteDatabase &db, qint32 day)
        : m_day(day)
        , m_select(db, "SELECT tag, entries FROM block"
                       " WHERE device = ?1 AND identity = ?2 AND number = ?3")
        , m_write(db, "INSERT OR REPLACE INTO block (device, identity, number, oldest, tag,"
                      " entries) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        , m_delete(db, "DELETE FROM block WHERE device = ?1 AND identity = ?2 AND number = ?3")
    {
    }

    // SQLITE_DONE once its statements are prepared, else why the first that
    // was not could not be.
    [[nodiscard]] int prepareCode() const
    {
        for (const SqliteStatement *statement : {&m_select, &m_write, &m_delete}) {
            if (!statement->isValid())
                return statement->prepareCode();
        }
        return SQLITE_DONE;
    }

    // Merges the changes into the block as the file holds it now (another
    // copy may have written it since this run loaded it), drops what was not
    // seen for KeepDays days, and writes the block back. SQLITE_DONE, an
    // SQLite error, or SQLITE_CORRUPT for a damaged block.
    int update(const BlockKey &key, const BlockChanges &changes,
               FingerprintCache::CommitResult &result)
    {
        std::vector<Entry> entries;
        if (const int rc = read(key, entries); rc != SQLITE_DONE)
            return rc;
        std::vector<Entry> merged = merge(entries, changes.stored, result);
        markSeen(merged, changes.seen, result);
        const auto expired = [this](const Entry &entry) {
            return entry.seenDay <= m_day - FingerprintCache::KeepDays;
        };
        const auto kept = std::remove_if(merged.begin(), merged.end(), expired);
        result.dropped += merged.end() - kept;
        merged.erase(kept, merged.end());
        return write(key, merged);
    }

private:
    // The block's entries as the file holds them now: none for a new block.
    int read(const BlockKey &key, std::vector<Entry> &entries)
    {
        m_select.bind(1, key.device);
        m_select.bind(2, key.identity);
        m_select.bind(3, key.number);
        int rc = m_select.step();
        if (rc == SQLITE_ROW) {
            rc = DecodeBlock(key, m_select.blobAt(1), m_select.intAt(0), entries) ? SQLITE_DONE
                                                                                  : SQLITE_CORRUPT;
        }
        m_select.reset();
        return rc;
    }

    // The block's entries with the files read this run put in, by inode.
    std::vector<Entry> merge(const std::vector<Entry> &entries, std::span<const Entry> readNow,
                             FingerprintCache::CommitResult &result) const
    {
        std::vector<Entry> merged;
        merged.reserve(entries.size() + readNow.size());
        auto stored = readNow.begin();
        for (const Entry &entry : entries) {
            for (; stored != readNow.end() && stored->stamp.inode <= entry.stamp.inode; ++stored)
                addStored(merged, *stored, result);
            if (merged.empty() || merged.back().stamp.inode != entry.stamp.inode)
                merged.push_back(entry);
        }
        for (; stored != readNow.end(); ++stored)
            addStored(merged, *stored, result);
        return merged;
    }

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

    void markSeen(std::vector<Entry> &merged, std::span<const Entry *const> seen,
                  FingerprintCache::CommitResult &result) const
    {
        const auto byInode = [](const Entry &a, const Entry &b) {
            return a.stamp.inode < b.stamp.inode;
        };
        for (const Entry *hit : seen) {
            const auto it = std::lower_bound(merged.begin(), merged.end(), *hit, byInode);
            // Only the entry this run found: another copy may have replaced it.
            if (it != merged.end() && it->stamp == hit->stamp && it->digest == hit->digest &&
                it->seenDay < m_day) {
                it->seenDay = m_day;
                ++result.refreshed;
            }
        }
    }

    int write(const BlockKey &key, const std::vector<Entry> &entries)
    {
        if (entries.empty()) {
            m_delete.bind(1, key.device);
            m_delete.bind(2, key.identity);
            m_delete.bind(3, key.number);
            return m_delete.run();
        }
        qint32 tag = 0;
        const QByteArray bytes = EncodeBlock(key, entries, tag);
        const qint32 oldest =
            std::min_element(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
                return a.seenDay < b.seenDay;
            })->seenDay;
        m_write.bind(1, key.device);
        m_write.bind(2, key.identity);
        m_write.bind(3, key.number);
        m_write.bind(4, oldest);
        m_write.bind(5, tag);
        m_write.bind(6, bytes);
        return m_write.run();
    }

    const qint32 m_day;
    SqliteStatement m_select;
    SqliteStatement m_write;
    SqliteStatement m_delete;
};

// Whether the blocks no run has touched lately are due to be dropped: once a
// day. SQLITE_OK, or why it could not be read.
int readPruneDue(const SqliteDatabase &db, qint32 day, bool &due)
{
    SqliteStatement lastPruned(db, "SELECT value FROM state WHERE name = 'pruned'");
    if (!lastPruned.isValid())
        return lastPruned.prepareCode();
    due = lastPruned.step() != SQLITE_ROW || lastPruned.intAt(0) < day;
    lastPruned.reset();
    return SQLITE_OK;
}

// Drops the entries no run has met for KeepDays days from every block that
// holds one (each row knows the oldest day among its entries), and notes the
// day. SQLITE_DONE or an SQLite error.
int pruneOldBlocks(const SqliteDatabase &db, BlockWriter &writer, qint32 day,
                   FingerprintCache::CommitResult &result)
{
    std::vector<BlockKey> due;
    SqliteStatement old(db, "SELECT device, identity, number FROM block WHERE oldest <= ?1");
    int rc = old.isValid() ? SQLITE_DONE : old.prepareCode();
    if (rc == SQLITE_DONE) {
        old.bind(1, day - FingerprintCache::KeepDays);
        while ((rc = old.step()) == SQLITE_ROW)
            due.push_back({old.int64At(0), old.int64At(1), old.int64At(2)});
    }
    for (const BlockKey &key : due) {
        if (rc != SQLITE_DONE)
            break;
        rc = writer.update(key, {}, result);
    }
    SqliteStatement mark(db, "INSERT OR REPLACE INTO state (name, value) VALUES ('pruned', ?1)");
    if (rc == SQLITE_DONE)
        rc = mark.isValid() ? SQLITE_DONE : mark.prepareCode();
    if (rc == SQLITE_DONE) {
        mark.bind(1, day);
        rc = mark.run();
    }
    return rc;
}

// The commit's transaction: the changed blocks, then, when due, the old ones.
// SQLITE_OK once committed; otherwise an SQLite error, and the transaction is
// the caller's to roll back.
int writeBlocks(SqliteDatabase &db, const CommitPlan &plan, bool pruneDue, qint32 day,
                FingerprintCache::CommitResult &result)
{
    int rc = db.exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return rc;
    BlockWriter writer(db, day);
    rc = writer.prepareCode();
    for (const auto &[key, blockChanges] : plan.changes()) {
        if (rc != SQLITE_DONE)
            break;
        rc = writer.update(key, blockChanges, result);
    }
    if (rc == SQLITE_DONE && pruneDue)
        rc = pruneOldBlocks(db, writer, day, result);
    if (rc == SQLITE_DONE)
        rc = db.exec("COMMIT");
    return rc;
}

// What a commit adds to the write-ahead log, counted high: the blocks it
// writes (a block past a quarter of a page fills pages of its own, smaller
// ones share them), the pages of the file their old rows and index entries
// lie on (never more than the file has), the pages of the blocks the day's
// pruning rewrites, and a few for the rest. SQLITE_OK, or why the file could
// not be asked.
int estimateCommit(const SqliteDatabase &db, const CommitPlan &plan, std::span<const Entry> loaded,
                   bool pruneDue, qint32 day, FingerprintCache::CommitSize &size)
{
    qint64 page = 0, filePages = 0;
    for (const auto &[pragma, value] :
         {std::pair("PRAGMA page_size", &page), std::pair("PRAGMA page_count", &filePages)}) {
        SqliteStatement query(db, pragma);
        if (!query.isValid())
            return query.prepareCode();
        if (query.step() != SQLITE_ROW)
            return db.lastErrorCode();
        *value = query.int64At(0);
    }
    page = std::max<qint64>(page, 512);
    const auto pagesOf = [page](qint64 bytes) {
        return (bytes + page - 1) / page;
    };
    constexpr qint64 RowOverhead = 64;
    qint64 sharedBytes = 0;
    qint64 pages = 4;
    qint64 oldRows = qint64(plan.changes().size());
    auto entry = loaded.begin();
    for (const auto &[key, changes] : plan.changes()) {
        // Both in key order: the loaded entries of each block are counted
        // in one pass.
        entry = std::find_if(entry, loaded.end(),
                             [&key](const Entry &e) { return !(BlockOf(e) < key); });
        const auto blockEnd =
            std::find_if(entry, loaded.end(), [&key](const Entry &e) { return BlockOf(e) != key; });
        const qint64 bytes =
            (qint64(blockEnd - entry) + qint64(changes.stored.size())) * BlockRecordSize +
            RowOverhead;
        if (bytes > page / 4)
            pages += pagesOf(bytes);
        else
            sharedBytes += bytes;
        entry = blockEnd;
    }
    if (pruneDue) {
        SqliteStatement old(db, "SELECT count(*), total(length(entries)) FROM block"
                                " WHERE oldest <= ?1");
        if (!old.isValid())
            return old.prepareCode();
        old.bind(1, day - FingerprintCache::KeepDays);
        if (old.step() != SQLITE_ROW)
            return db.lastErrorCode();
        oldRows += old.int64At(0);
        pages += old.int64At(0) + pagesOf(qint64(old.doubleAt(1)));
    }
    pages += pagesOf(sharedBytes) + std::min(filePages, 2 * oldRows);
    // A frame of the log is a page and its header.
    size.bytes = pages * (page + 24);
    return SQLITE_OK;
}

} // namespace

std::vector<FingerprintCache::Entry> FingerprintCache::takeRemembered()
{
    std::lock_guard lock(m_rememberMutex);
    size_t total = 0;
    for (const std::vector<Entry> &chunk : m_remembered)
        total += chunk.size();
    std::vector<Entry> remembered;
    remembered.reserve(total);
    for (std::vector<Entry> &chunk : m_remembered) {
        remembered.insert(remembered.end(), chunk.begin(), chunk.end());
        std::vector<Entry>().swap(chunk);
    }
    m_remembered.clear();
    return remembered;
}

std::vector<FingerprintCache::Entry> FingerprintCache::foundEntries() const
{
    std::vector<Entry> found;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_hits[i].load(std::memory_order_relaxed))
            found.push_back(m_entries[i]);
    }
    return found;
}

void FingerprintCache::letLoadedGo()
{
    decltype(m_entries)().swap(m_entries);
    m_hits.reset();
}

FingerprintCache::CommitResult FingerprintCache::commit()
{
    waitLoaded();
    if (m_loader.joinable())
        m_loader.join();
    std::vector<Entry> remembered = takeRemembered();
    if (!isUsable() || (!m_db && !openDatabase()))
        return {};
    const qint32 day = today();
    // The lookups have ended: of the loaded entries only those found this run
    // are still needed (to be marked as seen), and the rest is let go once
    // the commit's size is estimated, while the grouping may be at its
    // largest.
    const CommitPlan plan(std::move(remembered), foundEntries());

    bool pruneDue = false;
    if (const int rc = readPruneDue(*m_db, day, pruneDue); rc != SQLITE_OK) {
        letLoadedGo();
        giveUp(rc, QStringLiteral("read"));
        return {};
    }
    CommitResult result;
    if (plan.changes().empty() && !pruneDue) {
        letLoadedGo();
        result.written = true; // nothing to write: no write lock taken
        return result;
    }
    CommitSize size;
    const int sizeRc = estimateCommit(*m_db, plan, m_entries, pruneDue, day, size);
    letLoadedGo();
    if (sizeRc != SQLITE_OK) {
        giveUp(sizeRc, QStringLiteral("read"));
        return {};
    }
    if (!roomFor(size))
        return {};
    if (const int rc = writeBlocks(*m_db, plan, pruneDue, day, result); rc != SQLITE_OK) {
        // The log holds what the transaction wrote until it is cut back: a
        // cache on a full disk must not keep it full.
        m_db->exec("ROLLBACK");
        m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        giveUp(rc, QStringLiteral("write"));
        return {};
    }
    result.written = true;
    m_db.reset(); // the last connection to close folds the log into the file
    return result;
}

bool FingerprintCache::roomFor(const CommitSize &size)
{
    // The log takes the commit's pages, and folding it into the file may
    // take as many again before the log is let go; the last 1% of a disk is
    // never the cache's to take.
    struct statvfs disk = {};
    const QByteArray folder = QFile::encodeName(QFileInfo(m_filePath).absolutePath());
    if (::statvfs(folder.constData(), &disk) != 0)
        return true; // the write itself will say
    const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    const qint64 total = qint64(disk.f_blocks) * qint64(disk.f_frsize);
    if (free >= 2 * size.bytes && free >= total / 100)
        return true;
    m_db.reset();
    qWarning("The fingerprint cache %s was left as it was: its disk has %lld bytes free, too "
             "few for this run's entries (about %lld bytes); the files read this time are read "
             "again next time.",
             qUtf8Printable(m_filePath), static_cast<long long>(free),
             static_cast<long long>(size.bytes));
    return false;
}

} // namespace pairsift
