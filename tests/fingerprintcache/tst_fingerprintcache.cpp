// The fingerprint cache: when a stored digest may be used, what is stored and
// dropped, damaged and unwritable cache files, two processes writing at once,
// what an entry costs on disk, and searches with the cache giving exactly what
// searches without it give.
#include "anotheruser.h"
#include "csv/csvwriter.h"
#include "fingerprintcache/cachedfilesystem.h"
#include "fingerprintcache/fingerprintcache.h"
#include "reading/hashfile.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/searchrun.h"
#include "testenvironment.h"
#include "testtree.h"
#include "walk/folderscan.h"

#include <QBuffer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::AnotherUser;
using pairsift::test::CanRunAsUser;
using pairsift::test::FindAnotherUser;
using pairsift::test::RunAsUser;
using pairsift::test::TestTree;

Q_DECLARE_METATYPE(pairsift::FileStamp)

namespace {

constexpr qint64 Second = 1'000'000'000;
constexpr qint64 Day = 86'400 * Second;
// Some day in 2025, at noon.
constexpr qint64 Noon = 20'100 * Day + Day / 2;

Sha1Digest digestOf(int seed)
{
    Sha1Digest digest{};
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = std::uint8_t(seed * 31 + int(i) * 7);
    return digest;
}

// A clock the test moves by hand.
struct FakeClock
{
    std::shared_ptr<std::atomic<qint64>> now = std::make_shared<std::atomic<qint64>>(Noon);
    FingerprintCache::Clock clock() const
    {
        return [now = now] {
            return now->load();
        };
    }
    void set(qint64 ns) { now->store(ns); }
};

FileStamp stamp(quint64 device, quint64 inode, qint64 size = 1000, qint64 mtimeNs = Noon - Day,
                qint64 ctimeNs = Noon - Day)
{
    return {device, inode, size, mtimeNs, ctimeNs};
}

// The file system the made-up stamps lie on: their device, and an identity
// such as a file system gives itself.
constexpr quint64 Identity = 0x5eed;
FileSystemKey keyOf(const FileStamp &fileStamp, quint64 identity = Identity)
{
    return {fileStamp.device, identity};
}

// A fresh cache file path in its own folder below the sealed cache folder.
QString freshCachePath()
{
    static int counter = 0;
    const QString folder = FingerprintCacheFolder() + QStringLiteral("/case-%1").arg(++counter);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/fingerprints.sqlite");
}

// One run: loads `devices`, stores `entries` read at `readAtNs`, commits.
FingerprintCache::CommitResult storeRun(const QString &path, const FakeClock &clock,
                                        const QList<QPair<FileStamp, Sha1Digest>> &entries,
                                        std::vector<quint64> devices = {})
{
    FingerprintCache cache(path, clock.clock());
    cache.startLoading(std::move(devices));
    cache.waitLoaded();
    for (const auto &[fileStamp, digest] : entries)
        cache.remember(keyOf(fileStamp), fileStamp, digest, cache.now());
    return cache.commit();
}

// Whether a run that loads the stamp's device finds it, and with what.
std::optional<Sha1Digest> lookupRun(const QString &path, const FakeClock &clock,
                                    const FileStamp &fileStamp)
{
    FingerprintCache cache(path, clock.clock());
    cache.startLoading({fileStamp.device});
    cache.waitLoaded();
    return cache.lookup(keyOf(fileStamp), fileStamp);
}

QString integrityOf(const QString &path)
{
    sqlite3 *db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

Sha1Digest contentDigest(const QString &path)
{
    Sha1FileHasher hasher;
    return hasher.hashAt(AT_FDCWD, QFile::encodeName(path).constData()).value_or(Sha1Digest{});
}

FileStamp stampOfPath(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return StampOf(info);
}

// Waits until the file system's clock has moved past `ns`, so a change made
// now gets a new status-change time even where that clock is coarse.
void waitPast(qint64 ns, const TestTree &tree)
{
    const QByteArray probe = tree.bytes("clock-probe");
    for (int i = 0; i < 200; ++i) {
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::close(fd);
        if (stampOfPath(QFile::decodeName(probe)).ctimeNs > ns)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QFAIL("the file system's clock does not move");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A realistic population: inode numbers spread as on a used file system, most
// files small, a fifth with a status-change time of its own.
QList<QPair<FileStamp, Sha1Digest>> population(int count, quint32 seed)
{
    std::mt19937_64 random(seed);
    QList<QPair<FileStamp, Sha1Digest>> entries;
    for (int i = 0; i < count; ++i) {
        const qint64 mtime = Noon - qint64(random() % (365 * Day));
        const qint64 ctime = random() % 5 == 0 ? mtime + qint64(random() % (30 * Day)) : mtime;
        const qint64 size = qint64(std::exp2(double(random() % 2400) / 100.0));
        Sha1Digest digest{};
        for (auto &byte : digest)
            byte = std::uint8_t(random());
        entries.append({{2049, 12 + random() % 40'000'000, size, mtime, ctime}, digest});
    }
    return entries;
}

qint64 realTimeNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * Second + now.tv_nsec;
}

// A clock a minute ahead: files the test made a moment ago count as settled
// and are stored.
FingerprintCache::Clock minuteAhead()
{
    return [] {
        return realTimeNs() + 60 * Second;
    };
}

// What a Content search leaves behind: both tables and both CSV files.
struct SearchResult
{
    QList<FileRecord> files;
    QList<DuplicateRecord> duplicates;
    QByteArray filesCsv;
    QByteArray duplicatesCsv;
    qsizetype fromCache = -1;
};

SearchResult contentSearch(const QString &folder, std::shared_ptr<FingerprintCache> cache = {},
                           SearchControl *control = nullptr, FileHashFunction hash = {},
                           const SearchFilters &filters = {}, bool candidatesOnly = false,
                           FileReadFunction read = {})
{
    FileTable files(QLatin1Char('.'));
    DuplicateTable duplicates;
    SearchControl ownControl;
    SearchObserver observer;
    SearchOptions options;
    options.criterion = Criterion::Content;
    options.thousandsSeparator = QLatin1Char('.');
    options.hashThreads = hash ? 1 : 2;
    options.hash = std::move(hash);
    options.fingerprintCache = std::move(cache);
    options.filters = filters;
    options.candidatesOnly = candidatesOnly;
    options.read = std::move(read);
    options.stopwatch.start();
    const FixedFolderList folders({{folder, QStringLiteral("*.*")}});
    const SearchOutcome outcome =
        RunSearch(options, folders, files, duplicates, control ? *control : ownControl, observer);
    SearchResult result;
    result.fromCache = outcome.fingerprintsFromCache;
    for (qsizetype k = 0; k < files.count(); ++k)
        result.files.append(files.row(k));
    for (qsizetype k = 0; k < duplicates.count(); ++k)
        result.duplicates.append(duplicates.row(k));
    QBuffer filesCsv(&result.filesCsv), duplicatesCsv(&result.duplicatesCsv);
    filesCsv.open(QIODevice::WriteOnly);
    duplicatesCsv.open(QIODevice::WriteOnly);
    if (!WriteFileListCsv(files, QLatin1Char(';'), filesCsv).ok() ||
        !WriteDuplicateListCsv(duplicates, QLatin1Char(';'), duplicatesCsv).ok())
        result.fromCache = -2;
    return result;
}

} // namespace

class TestFingerprintCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void locationAndSwitch();
    void everyValueMustMatch_data();
    void everyValueMustMatch();
    void changedFilesAreReadAgain();
    void recentChangesAreNotStored_data();
    void recentChangesAreNotStored();
    void entriesUnseenFor60DaysAreDropped();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void earlierFormatStartsAfresh();
    void unwritableFolderMeansNoCache();
    void fullDiskLeavesTheCacheAsItWas_data();
    void fullDiskLeavesTheCacheAsItWas();
    void twoProcessesWriteAtOnce();
    void sizeOnDisk();
    void searchesWithTheCacheGiveTheSameResults_data();
    void searchesWithTheCacheGiveTheSameResults();
    void possibleCopiesAreReadByPartsWhereTheCacheKnowsNone();
    void stoppedSearchKeepsWhatItRead();
    void cancelledLoadingWaitsForNothingAndLosesNothing();
    void storedDigestOnlyForAFileTheUserMayRead();
    void readBlockedInTheKernelNeitherHoldsUpAStopNorIsKept();
    void mountedBelowIsCachedToo();
    void fileSystemTypes_data();
    void fileSystemTypes();
    void imagesOnOneLoopDeviceShareNothing();
};

void TestFingerprintCache::locationAndSwitch()
{
    QCOMPARE(FingerprintCacheFolder(), qEnvironmentVariable("XDG_CACHE_HOME") + u"/pairsift");
    QCOMPARE(QFileInfo(FingerprintCacheFile()).absolutePath(), FingerprintCacheFolder());

    QSettings store(QDir(test::sealedHome()).filePath(QStringLiteral("switch.ini")),
                    QSettings::IniFormat);
    QVERIFY(FingerprintCacheEnabled(store)); // on unless turned off
    const struct
    {
        const char *value;
        bool enabled;
    } values[] = {
        {"false", false}, {"False", false}, {"0", false},     {"no", false},
        {"NO", false},    {"off", false},   {" Off ", false}, {"true", true},
        {"yes", true},    {"on", true},     {"", true},       {"never", true},
    };
    for (const auto &[value, enabled] : values) {
        store.setValue(QLatin1String(UseFingerprintCacheKey), QLatin1String(value));
        QVERIFY2(FingerprintCacheEnabled(store) == enabled, value);
    }
}

void TestFingerprintCache::everyValueMustMatch_data()
{
    QTest::addColumn<FileStamp>("probe");
    QTest::addColumn<quint64>("identity");
    QTest::addColumn<bool>("hit");
    const FileStamp stored = stamp(77, 1234, 5000, Noon - Day, Noon - Day + 5);
    auto with = [&stored](auto change) {
        FileStamp s = stored;
        change(s);
        return s;
    };
    QTest::newRow("unchanged") << stored << Identity << true;
    QTest::newRow("size") << with([](FileStamp &s) { s.size += 1; }) << Identity << false;
    QTest::newRow("mtime, one ns")
        << with([](FileStamp &s) { s.mtimeNs += 1; }) << Identity << false;
    QTest::newRow("ctime, one ns")
        << with([](FileStamp &s) { s.ctimeNs += 1; }) << Identity << false;
    QTest::newRow("other inode") << with([](FileStamp &s) { s.inode += 1; }) << Identity << false;
    QTest::newRow("other device, loaded")
        << with([](FileStamp &s) { s.device = 78; }) << Identity << false;
    QTest::newRow("device not loaded")
        << with([](FileStamp &s) { s.device = 79; }) << Identity << false;
    // Numbers past the signed range, as some file systems give them.
    QTest::newRow("huge inode and device")
        << with([](FileStamp &s) { s.inode = ~quint64(0) - 1, s.device = quint64(1) << 63; })
        << Identity << true;
    // The same device, inode and times on another file system mounted in its
    // place (a loop device or tmpfs number handed out again).
    QTest::newRow("other file system, same device") << stored << Identity + 1 << false;
}

void TestFingerprintCache::everyValueMustMatch()
{
    QFETCH(FileStamp, probe);
    QFETCH(quint64, identity);
    QFETCH(bool, hit);
    const QString path = freshCachePath();
    FakeClock clock;
    const FileStamp stored = stamp(77, 1234, 5000, Noon - Day, Noon - Day + 5);
    const FileStamp huge =
        stamp(quint64(1) << 63, ~quint64(0) - 1, 5000, Noon - Day, Noon - Day + 5);
    const FingerprintCache::CommitResult written = storeRun(
        path, clock, {{stored, digestOf(1)}, {stamp(78, 99), digestOf(2)}, {huge, digestOf(1)}});
    QVERIFY(written.written);
    QCOMPARE(written.stored, 3);

    FingerprintCache cache(path, clock.clock());
    QVERIFY(!cache.lookup(keyOf(stored), stored)); // nothing before loading
    cache.startLoading({77, 78, quint64(1) << 63});
    cache.waitLoaded();
    QCOMPARE(cache.loadedCount(), 3);
    const std::optional<Sha1Digest> found = cache.lookup(keyOf(probe, identity), probe);
    QCOMPARE(found.has_value(), hit);
    if (hit)
        QVERIFY(*found == digestOf(1));
}

void TestFingerprintCache::changedFilesAreReadAgain()
{
    // Real files, stamped by stat() as the walk stamps them, each changed in
    // a way a person or a program does.
    TestTree tree;
    const QString path = freshCachePath();
    FakeClock clock;
    clock.set(stampOfPath(tree.root()).ctimeNs + 10 * Second); // past the settling time
    const QString rewritten = tree.addFile("rewritten.txt", "first content");
    const QString replaced = tree.addFile("replaced.txt", "same size 1");
    const QString linked = tree.addFile("linked.txt", "linked");
    const QString kept = tree.addFile("kept.txt", "kept");
    const QStringList files = {rewritten, replaced, linked, kept};
    QList<QPair<FileStamp, Sha1Digest>> entries;
    for (const QString &file : files)
        entries.append({stampOfPath(file), contentDigest(file)});
    QVERIFY(storeRun(path, clock, entries).written);
    clock.set(clock.now->load() + 10 * Second);
    for (int i = 0; i < files.size(); ++i) {
        const std::optional<Sha1Digest> found = lookupRun(path, clock, stampOfPath(files[i]));
        QVERIFY2(found && *found == entries[i].second, qPrintable(files[i]));
    }

    waitPast(entries.last().first.ctimeNs, tree);
    // Same size, modification time set back: the status-change time moved.
    writeBytes(rewritten, "other content");
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {entries[0].first.mtimeNs / Second, long(entries[0].first.mtimeNs % Second)}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(rewritten).constData(), times, 0), 0);
    QCOMPARE(stampOfPath(rewritten).mtimeNs, entries[0].first.mtimeNs);
    QCOMPARE(stampOfPath(rewritten).size, entries[0].first.size);
    // Another file of the same size moved in under the same name.
    const QString newcomer = tree.addFile("newcomer", "same size 2");
    QCOMPARE(
        ::rename(QFile::encodeName(newcomer).constData(), QFile::encodeName(replaced).constData()),
        0);
    // A hard link added: same content, but the link count is part of the
    // status, so it is read once more.
    QCOMPARE(::link(QFile::encodeName(linked).constData(), tree.bytes("link2").constData()), 0);

    for (const QString &file : {rewritten, replaced, linked})
        QVERIFY2(!lookupRun(path, clock, stampOfPath(file)), qPrintable(file));
    QVERIFY(lookupRun(path, clock, stampOfPath(kept)));
}

void TestFingerprintCache::recentChangesAreNotStored_data()
{
    QTest::addColumn<qint64>("mtimeBeforeRead");
    QTest::addColumn<qint64>("ctimeBeforeRead");
    QTest::addColumn<bool>("stored");
    QTest::newRow("long ago") << 3600 * Second << 3600 * Second << true;
    QTest::newRow("exactly 2 s") << 2 * Second << 2 * Second << true;
    QTest::newRow("1.999999999 s") << 2 * Second - 1 << 2 * Second - 1 << false;
    QTest::newRow("same moment") << qint64(0) << qint64(0) << false;
    QTest::newRow("in the future") << -5 * Second << -5 * Second << false;
    // Written just now, then dated back (as unpacking an archive does).
    QTest::newRow("old mtime, new ctime") << 3600 * Second << Second << false;
}

void TestFingerprintCache::recentChangesAreNotStored()
{
    QFETCH(qint64, mtimeBeforeRead);
    QFETCH(qint64, ctimeBeforeRead);
    QFETCH(bool, stored);
    const QString path = freshCachePath();
    FakeClock clock;
    const FileStamp file = stamp(5, 6, 7, Noon - mtimeBeforeRead, Noon - ctimeBeforeRead);
    {
        FingerprintCache cache(path, clock.clock());
        const qint64 readAt = cache.now();
        clock.set(Noon + 60 * Second); // the read took a minute: the start counts
        cache.remember(keyOf(file), file, digestOf(3), readAt);
        QCOMPARE(cache.commit().stored, stored ? 1 : 0);
    }
    QCOMPARE(lookupRun(path, clock, file).has_value(), stored);
}

void TestFingerprintCache::entriesUnseenFor60DaysAreDropped()
{
    const QString path = freshCachePath();
    FakeClock clock;
    const FileStamp met = stamp(9, 1);
    const FileStamp forgotten = stamp(9, 2);
    const FileStamp elsewhere = stamp(10, 3); // on a device no run walks
    QVERIFY(storeRun(path, clock,
                     {{met, digestOf(1)}, {forgotten, digestOf(2)}, {elsewhere, digestOf(3)}})
                .written);

    // One run on `day` that meets the files `looked` (a miss shows as -1 refreshed).
    auto run = [&](qint64 day, const QList<FileStamp> &looked) -> FingerprintCache::CommitResult {
        clock.set(Noon + day * Day);
        FingerprintCache cache(path, clock.clock());
        cache.startLoading({9});
        cache.waitLoaded();
        for (const FileStamp &s : looked) {
            if (!cache.lookup(keyOf(s), s))
                return {false, 0, -1, 0};
        }
        return cache.commit();
    };
    // Day 30: only `met` is met again; its day is written once, not twice.
    FingerprintCache::CommitResult result = run(30, {met});
    QCOMPARE(result.refreshed, 1);
    QCOMPARE(result.dropped, 0);
    QCOMPARE(run(30, {met}).refreshed, 0);
    // Day 59: nothing is old enough yet.
    QCOMPARE(run(59, {}).dropped, 0);
    // Day 60: the two entries last seen on day 0 go; `met` (day 30) stays.
    result = run(60, {});
    QCOMPARE(result.dropped, 2);
    QVERIFY(!lookupRun(path, clock, forgotten));
    QVERIFY(!lookupRun(path, clock, elsewhere));
    QVERIFY(lookupRun(path, clock, met));
    // Day 90: `met` follows, 60 days after it was last met.
    QCOMPARE(run(90, {}).dropped, 1);
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
}

void TestFingerprintCache::damagedFileIsSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage bytes") << QStringLiteral("garbage");
    QTest::newRow("truncated database") << QStringLiteral("truncated");
    QTest::newRow("bytes of an entry overwritten") << QStringLiteral("entry");
    QTest::newRow("a folder in its place") << QStringLiteral("folder");
    QTest::newRow("another program's database") << QStringLiteral("foreign");
}

void TestFingerprintCache::damagedFileIsSetAside()
{
    QFETCH(QString, damage);
    const QString path = freshCachePath();
    const QByteArray pathBytes = QFile::encodeName(path);
    FakeClock clock;
    const QList<QPair<FileStamp, Sha1Digest>> entries = population(20'000, 7);
    if (damage == u"garbage") {
        QByteArray garbage(64 * 1024, Qt::Uninitialized);
        std::mt19937 random(1);
        for (char &c : garbage)
            c = char(random());
        writeBytes(path, garbage);
    } else if (damage == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (damage == u"foreign") {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(pathBytes.constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    } else {
        QVERIFY(storeRun(path, clock, entries).written);
        QFile file(path);
        const qint64 size = file.size();
        if (damage == u"truncated") {
            QVERIFY(file.resize(size / 2));
        } else {
            // Flip a byte of one digest, somewhere in the middle: SQLite's
            // own checks see nothing amiss.
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray content = file.readAll();
            const Sha1Digest &victim = entries[entries.size() / 2].second;
            const qsizetype at = content.indexOf(
                QByteArray::fromRawData(reinterpret_cast<const char *>(victim.data()), 20));
            QVERIFY(at > 0);
            QVERIFY(file.seek(at + 10));
            QVERIFY(file.putChar(char(~content[at + 10])));
            file.close();
            QCOMPARE(integrityOf(path), QStringLiteral("ok"));
        }
    }

    // Set aside, said on stderr, and the run goes on as if there were no cache.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("fingerprint cache .* damaged .*"
                                                           "moved to .*\\.broken")));
    {
        FingerprintCache cache(path, clock.clock());
        cache.startLoading({2049});
        cache.waitLoaded();
        QVERIFY(!cache.isUsable());
        QCOMPARE(cache.loadedCount(), 0);
        QVERIFY(!cache.lookup(keyOf(entries[0].first), entries[0].first));
        cache.remember(keyOf(stamp(2049, 1)), stamp(2049, 1), digestOf(1), cache.now());
        QVERIFY(!cache.commit().written);
    }
    QVERIFY(QFileInfo::exists(path + u".broken"));
    QVERIFY(!QFileInfo::exists(path));

    // The next run starts a fresh cache in its place.
    QVERIFY(storeRun(path, clock, {{stamp(2049, 1), digestOf(1)}}).written);
    QVERIFY(lookupRun(path, clock, stamp(2049, 1)));
    QVERIFY(!lookupRun(path, clock, entries[0].first));
}

void TestFingerprintCache::earlierFormatStartsAfresh()
{
    // A cache file of the earlier format (entries keyed by the device alone):
    // emptied and used, not set aside; its entries are gone.
    const QString path = freshCachePath();
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "PRAGMA journal_mode=WAL;"
                          "CREATE TABLE block(device INTEGER NOT NULL, number INTEGER NOT NULL,"
                          " oldest INTEGER NOT NULL, tag INTEGER NOT NULL, entries BLOB NOT NULL);"
                          "CREATE UNIQUE INDEX block_key ON block(device, number);"
                          "CREATE TABLE state(name TEXT PRIMARY KEY, value INTEGER NOT NULL)"
                          " WITHOUT ROWID;"
                          "INSERT INTO block VALUES (2049, 0, 20000, 0, zeroblob(5600000));"
                          "PRAGMA user_version=1;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    const qint64 before = QFileInfo(path).size();
    QVERIFY(before > 5'000'000);

    FakeClock clock;
    QVERIFY(storeRun(path, clock, {{stamp(2049, 1), digestOf(1)}}, {2049}).written);
    QVERIFY(lookupRun(path, clock, stamp(2049, 1)));
    QVERIFY(!QFileInfo::exists(path + u".broken"));
    QVERIFY2(QFileInfo(path).size() < before / 4,
             qPrintable(QString::number(QFileInfo(path).size())));
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
}

void TestFingerprintCache::unwritableFolderMeansNoCache()
{
    // The cache folder's parent is a file, so the folder cannot be made (this
    // holds for root too, whom folder modes do not stop).
    const QString blocker = freshCachePath() + u".file";
    writeBytes(blocker, "not a folder");
    const QString path = blocker + u"/pairsift/fingerprints.sqlite";
    FakeClock clock;
    QList<QPair<FileStamp, Sha1Digest>> entries = {{stamp(1, 1), digestOf(1)}};
    QCOMPARE(storeRun(path, clock, entries).written, false); // and not a word on stderr
    QVERIFY(!lookupRun(path, clock, stamp(1, 1)));
    QVERIFY(!QFileInfo::exists(blocker + u".broken"));

    if (::geteuid() != 0) {
        // A folder without write permission holding a good cache: used for
        // nothing, and left as it is.
        const QString good = freshCachePath();
        QVERIFY(storeRun(good, clock, entries).written);
        const QByteArray folder = QFile::encodeName(QFileInfo(good).absolutePath());
        QCOMPARE(::chmod(folder.constData(), 0555), 0);
        QCOMPARE(storeRun(good, clock, {{stamp(1, 2), digestOf(2)}}).written, false);
        QCOMPARE(::chmod(folder.constData(), 0755), 0);
        QVERIFY(QFileInfo::exists(good));
        QVERIFY(lookupRun(good, clock, stamp(1, 1)));
    }
}

void TestFingerprintCache::fullDiskLeavesTheCacheAsItWas_data()
{
    // The cache lies on a 4 MB tmpfs that fills up during a run, which has
    // `stored` new entries to commit (20,000 take over a megabyte of log).
    // `room` is what is left free when it commits; -1: room enough, but every
    // write past the file's present size fails (the process's file size
    // limit).
    QTest::addColumn<int>("stored");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<QString>("said");
    const QString leftAsItWas = QStringLiteral("fingerprint cache .* was left as it was: its disk "
                                               "has \\d+ bytes free");
    QTest::newRow("less than 1% free") << 20'000 << qint64(16 * 1024) << leftAsItWas;
    QTest::newRow("room for the log, not to fold it in")
        << 20'000 << qint64(3 * 1024 * 1024) << leftAsItWas;
    QTest::newRow("the write fails all the same")
        << 2000 << qint64(-1) << QStringLiteral("fingerprint cache .* cannot be used \\(write: ");
}

void TestFingerprintCache::fullDiskLeavesTheCacheAsItWas()
{
    QFETCH(int, stored);
    QFETCH(qint64, room);
    QFETCH(QString, said);
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    TestTree tree;
    const QString disk = tree.addFolder("disk");
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=4m"), QStringLiteral("tmpfs"), disk}) != 0)
        QSKIP("this machine cannot mount a tmpfs");
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {disk}); });
    const QString path = disk + u"/cache/fingerprints.sqlite";
    const QByteArray filler = QFile::encodeName(disk + u"/filler");
    const auto freeBytes = [&disk] {
        struct statvfs info = {};
        ::statvfs(QFile::encodeName(disk).constData(), &info);
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    };
    FakeClock clock;
    const QList<QPair<FileStamp, Sha1Digest>> entries = population(2000 + stored, 3);
    QVERIFY(storeRun(path, clock, entries.mid(0, 2000), {2049}).written);
    const qint64 beforeTheRun = freeBytes();

    {
        FingerprintCache cache(path, clock.clock());
        cache.startLoading({2049});
        cache.waitLoaded();
        for (const auto &[fileStamp, digest] : entries.mid(2000))
            cache.remember(keyOf(fileStamp), fileStamp, digest, cache.now());
        // The disk fills up meanwhile.
        if (room >= 0) {
            const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::posix_fallocate(fd, 0, freeBytes() - room), 0);
            ::close(fd);
        }
        rlimit saved = {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        if (room < 0) {
            rlimit limit = saved;
            limit.rlim_cur = rlim_t(QFileInfo(path).size());
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            std::signal(SIGXFSZ, SIG_IGN);
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(said));
        const bool written = cache.commit().written;
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
        QVERIFY(!written);
    }
    // The cache takes the room it took before the run, and holds what it held.
    ::unlink(filler.constData());
    QCOMPARE(freeBytes(), beforeTheRun);
    QVERIFY(!QFileInfo::exists(path + u"-wal"));
    QVERIFY(!QFileInfo::exists(path + u".broken"));
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
    QVERIFY(lookupRun(path, clock, entries[0].first));
    QVERIFY(!lookupRun(path, clock, entries[2000].first));
}

void TestFingerprintCache::twoProcessesWriteAtOnce()
{
#if defined(__SANITIZE_THREAD__)
    // The children start threads; ThreadSanitizer's runtime still counts the
    // parent's threads (the test's watchdog) in a forked child and stops it
    // when a new thread gets the watchdog's id.
    QSKIP("ThreadSanitizer cannot follow a forked child of a threaded process that starts "
          "threads");
#endif
    // Two processes commit their runs into the same new file at the same
    // moment, several times over, their files interleaved on one device so
    // they change the same blocks; afterwards every entry of both is there
    // and SQLite finds the file whole.
    const QString path = freshCachePath();
    constexpr int Rounds = 4;
    constexpr int PerRound = 3000;
    auto entriesOf = [](int process, int round) {
        QList<QPair<FileStamp, Sha1Digest>> entries;
        for (int i = 0; i < PerRound; ++i) {
            const int n = (process * Rounds + round) * PerRound + i;
            entries.append({stamp(500, quint64(n) * 7919 % 1'000'003), digestOf(n)});
        }
        return entries;
    };
    // No connection is open in this process while it forks.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 300;
    pid_t children[2] = {};
    for (int process = 0; process < 2; ++process) {
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            while (QDateTime::currentMSecsSinceEpoch() < start)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            FakeClock clock;
            bool allWritten = true;
            for (int round = 0; round < Rounds; ++round)
                allWritten =
                    storeRun(path, clock, entriesOf(process, round), {500}).written && allWritten;
            ::_exit(allWritten ? 0 : 1);
        }
        children[process] = pid;
    }
    for (pid_t child : children) {
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
    QCOMPARE(integrityOf(path), QStringLiteral("ok"));
    FakeClock clock;
    FingerprintCache cache(path, clock.clock());
    cache.startLoading({500});
    cache.waitLoaded();
    QCOMPARE(cache.loadedCount(), 2 * Rounds * PerRound);
    for (int process = 0; process < 2; ++process) {
        for (int round = 0; round < Rounds; ++round) {
            for (const auto &[fileStamp, digest] : entriesOf(process, round)) {
                const std::optional<Sha1Digest> found = cache.lookup(keyOf(fileStamp), fileStamp);
                QVERIFY(found && *found == digest);
            }
        }
    }
}

void TestFingerprintCache::sizeOnDisk()
{
    // 60,000 files of a used file system, stored over three runs (so later
    // entries land between earlier ones and split their pages), measured once
    // the log has been folded into the file.
    const QString path = freshCachePath();
    FakeClock clock;
    const QList<QPair<FileStamp, Sha1Digest>> entries = population(60'000, 11);
    for (int run = 0; run < 3; ++run)
        QVERIFY(storeRun(path, clock, entries.mid(run * 20'000, 20'000)).written);
    QVERIFY(!QFileInfo::exists(path + u"-wal") || QFileInfo(path + u"-wal").size() == 0);
    const double perEntry = double(QFileInfo(path).size()) / double(entries.size());
    qInfo("%.1f bytes per entry on disk", perEntry);
    QVERIFY2(perEntry <= 100.0, qPrintable(QString::number(perEntry)));
}

void TestFingerprintCache::searchesWithTheCacheGiveTheSameResults_data()
{
    // With a size limit the walk stats every file for its size, and the cache
    // looks the file up by that stat instead of one of its own.
    QTest::addColumn<std::optional<qint64>>("minimumSize");
    QTest::newRow("no filter") << std::optional<qint64>();
    QTest::newRow("at least 1 byte") << std::optional<qint64>(1);
}

void TestFingerprintCache::searchesWithTheCacheGiveTheSameResults()
{
    // After each change to the tree, a search with the cache (a new run on
    // the same file) and one without give the same tables and CSV files, and
    // only the files the change touched are read again.
    // The tree searched is "t"; the clock probe lies beside it.
    QFETCH(std::optional<qint64>, minimumSize);
    SearchFilters filters;
    filters.minimumSize = minimumSize;
    TestTree tree;
    tree.addFile("t/a/same-1", "same content");
    tree.addFile("t/b/same-2", "same content");
    tree.addFile("t/a/unique", "unique");
    tree.addFile("t/a/empty");
    tree.addFile("t/b/empty");
    tree.addFile("t/a/other", "eleven byte");
    const QString rewritten = tree.addFile("t/b/rewritten", "first content");
    const QString replaced = tree.addFile("t/a/replaced", "eleven byte");
    const QString linked = tree.addFile("t/b/linked", "linked");
    const QString searched = tree.path("t");
    const QString path = freshCachePath();

    // readAgain -1: every row.
    struct Step
    {
        const char *change;
        std::function<void()> make;
        qsizetype readAgain;
    };
    const QList<Step> steps = {
        {"none, the cache empty", [] {}, -1},
        {"none", [] {}, 0},
        {"rewritten with the same size, modification time set back",
         [&] {
             const FileStamp before = stampOfPath(rewritten);
             waitPast(before.ctimeNs, tree);
             writeBytes(rewritten, "other content");
             const struct timespec times[2] = {{0, UTIME_OMIT},
                                               {before.mtimeNs / Second, before.mtimeNs % Second}};
             QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(rewritten).constData(), times, 0), 0);
             QCOMPARE(stampOfPath(rewritten).mtimeNs, before.mtimeNs);
             QCOMPARE(stampOfPath(rewritten).size, before.size);
         },
         1},
        {"replaced by another file under the same name",
         [&] {
             const QString newcomer = tree.addFile("newcomer", "other bytes");
             QCOMPARE(::rename(QFile::encodeName(newcomer).constData(),
                               QFile::encodeName(replaced).constData()),
                      0);
         },
         1},
        {"hard link added",
         [&] {
             waitPast(stampOfPath(linked).ctimeNs, tree);
             QCOMPARE(::link(QFile::encodeName(linked).constData(),
                             tree.bytes("t/a/linked-too").constData()),
                      0);
         },
         2},
        {"cache file damaged",
         [&] {
             writeBytes(path, QByteArray(8192, 'x'));
             QTest::ignoreMessage(
                 QtWarningMsg, QRegularExpression(QStringLiteral("fingerprint cache .* damaged")));
         },
         -1},
    };
    for (const Step &step : steps) {
        step.make();
        QVERIFY2(!QTest::currentTestFailed(), step.change);
        const SearchResult uncached = contentSearch(searched, {}, nullptr, {}, filters);
        const SearchResult cached =
            contentSearch(searched, std::make_shared<FingerprintCache>(path, minuteAhead()),
                          nullptr, {}, filters);
        QVERIFY(uncached.files.size() >= (minimumSize ? 7 : 9));
        const qsizetype readAgain = step.readAgain < 0 ? uncached.files.size() : step.readAgain;
        QVERIFY(!uncached.duplicates.isEmpty());
        QVERIFY2(cached.files == uncached.files, step.change);
        QVERIFY2(cached.duplicates == uncached.duplicates, step.change);
        QVERIFY2(cached.filesCsv == uncached.filesCsv, step.change);
        QVERIFY2(cached.duplicatesCsv == uncached.duplicatesCsv, step.change);
        QVERIFY2(cached.fromCache == uncached.files.size() - readAgain,
                 qPrintable(QStringLiteral("%1: %2 of %3 rows from the cache")
                                .arg(QLatin1String(step.change))
                                .arg(cached.fromCache)
                                .arg(uncached.files.size())));
    }
    QVERIFY(QFileInfo::exists(path + u".broken"));
}

void TestFingerprintCache::possibleCopiesAreReadByPartsWhereTheCacheKnowsNone()
{
    // Reading only the files that may have a copy, with the cache: a file it
    // knows is not read; the other files of its size are then read whole
    // (told apart by whole digests); the files of a size it knows none of
    // are read by their heads, as in a first search, and not whole.
    const qsizetype part = FolderScan::PartBytes;
    const QByteArray copied = QByteArray(3 * part, 'c');
    TestTree tree;
    tree.addFile("t/a/copy-1", copied);
    tree.addFile("t/b/copy-2", copied);
    tree.addFile("t/a/apart-1", QByteArray(5 * part, '1'));
    tree.addFile("t/b/apart-2", QByteArray(5 * part, '2'));
    const QString searched = tree.path("t");
    const QString path = freshCachePath();

    std::mutex mutex;
    QHash<QString, QList<FilePart>> readings; // by name
    const auto search = [&] {
        readings.clear();
        const QHash<quint64, QString> names = [&] {
            QHash<quint64, QString> byInode;
            for (const char *name : {"t/a/copy-1", "t/b/copy-2", "t/a/apart-1", "t/b/apart-2",
                                     "t/a/same-head", "t/b/other-head"}) {
                struct stat info = {};
                if (::stat(tree.bytes(name).constData(), &info) == 0)
                    byInode.insert(quint64(info.st_ino),
                                   QString::fromLatin1(name).section(u'/', -1));
            }
            return byInode;
        }();
        return contentSearch(searched, std::make_shared<FingerprintCache>(path, minuteAhead()),
                             nullptr, {}, {}, true,
                             [&](Sha1FileHasher &hasher, int fd, const struct stat &info,
                                 FilePart read, Residency residency, std::mutex *coldReads) {
                                 {
                                     std::lock_guard lock(mutex);
                                     readings[names.value(quint64(info.st_ino))].append(read);
                                 }
                                 return hasher.readPart(fd, info, read, residency, coldReads);
                             });
    };
    const auto wholeReads = [&](const QString &name) {
        return std::count_if(readings[name].begin(), readings[name].end(),
                             [](const FilePart &read) { return read.isWhole(); });
    };
    const auto readByHeadOnly = [&](const QString &name) {
        return readings[name].size() == 1 && readings[name].front().start == 0 &&
               readings[name].front().length == part;
    };

    // A first search: the copies are read whole and stored, the others by
    // their heads only, and never stored.
    const SearchResult first = search();
    QCOMPARE(first.fromCache, 0);
    QCOMPARE(wholeReads(QStringLiteral("copy-1")), 1);
    QCOMPARE(wholeReads(QStringLiteral("copy-2")), 1);
    QVERIFY(readByHeadOnly(QStringLiteral("apart-1")));
    QVERIFY(readByHeadOnly(QStringLiteral("apart-2")));

    // Two new files of the copies' size, one with their head: with the
    // copies' whole digests from the cache, both are read whole.
    QByteArray sameHead = copied;
    sameHead.back() = 'x';
    tree.addFile("t/a/same-head", sameHead);
    tree.addFile("t/b/other-head", QByteArray(3 * part, 'o'));
    const SearchResult second = search();
    QCOMPARE(second.fromCache, 2);
    QVERIFY(readings[QStringLiteral("copy-1")].isEmpty());
    QVERIFY(readings[QStringLiteral("copy-2")].isEmpty());
    QCOMPARE(wholeReads(QStringLiteral("same-head")), 1);
    QCOMPARE(wholeReads(QStringLiteral("other-head")), 1);
    QVERIFY(readByHeadOnly(QStringLiteral("apart-1")));
    QVERIFY(readByHeadOnly(QStringLiteral("apart-2")));
    const SearchResult everyFile = contentSearch(searched);
    QCOMPARE(second.duplicates, everyFile.duplicates);
    QCOMPARE(second.duplicates.size(), 2);

    // Nothing new: only the heads of the files no other shares are read.
    const SearchResult third = search();
    QCOMPARE(third.fromCache, 4);
    QCOMPARE(readings.size(), 2);
    QVERIFY(readByHeadOnly(QStringLiteral("apart-1")));
    QVERIFY(readByHeadOnly(QStringLiteral("apart-2")));
    QCOMPARE(third.duplicates, everyFile.duplicates);
    QCOMPARE(third.files, second.files);
}

void TestFingerprintCache::stoppedSearchKeepsWhatItRead()
{
    // A search stopped part way stores the files it finished; the next one
    // takes exactly those from the cache.
    TestTree tree;
    for (int i = 0; i < 40; ++i)
        tree.addFile("f" + QByteArray::number(i), QByteArray::number(i % 7));
    const QString path = freshCachePath();
    SearchControl control;
    std::atomic<int> reads{0};
    // From the tenth file on, each is held long enough for the walk to drop
    // the files no thread has started.
    const FileHashFunction stopAtTheTenth = [&](Sha1FileHasher &hasher, int folderFd,
                                                const char *name) {
        const int read = ++reads;
        if (read == 10)
            control.stop.store(true);
        if (read >= 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return hasher.readAt(folderFd, name);
    };
    const SearchResult stopped =
        contentSearch(tree.root(), std::make_shared<FingerprintCache>(path, minuteAhead()),
                      &control, stopAtTheTenth);
    QVERIFY(control.stopRequested());
    QVERIFY2(stopped.files.size() >= 10 && stopped.files.size() < 40,
             QByteArray::number(stopped.files.size()).constData());
    const SearchResult next =
        contentSearch(tree.root(), std::make_shared<FingerprintCache>(path, minuteAhead()));
    QCOMPARE(next.fromCache, stopped.files.size());
    QCOMPARE(next.files.mid(0, stopped.files.size()), stopped.files);
    QCOMPARE(next.files, contentSearch(tree.root()).files);
}

void TestFingerprintCache::cancelledLoadingWaitsForNothingAndLosesNothing()
{
    // The loading is held, as by a disk that does not answer: once cancelled,
    // waitLoaded() returns with the loading still held, and the file read
    // meanwhile is stored by the commit that follows its release, beside what
    // an earlier run stored.
    const QString path = freshCachePath();
    FakeClock clock;
    const FileStamp earlier = stamp(7, 1);
    const FileStamp readNow = stamp(7, 2);
    QVERIFY(storeRun(path, clock, {{earlier, digestOf(1)}}).written);
    QSemaphore entered;
    QSemaphore released;
    {
        FingerprintCache cache(path, clock.clock());
        cache.setBeforeReadingHook([&] {
            entered.release();
            released.acquire();
        });
        cache.startLoading({earlier.device});
        QVERIFY(entered.tryAcquire(1, 30000));
        cache.cancelLoading();
        // Should waitLoaded() wait for the loading, the watchdog lets it go
        // after a while and the test fails instead of hanging.
        QSemaphore returned;
        std::atomic<bool> watchdogReleased{false};
        std::thread watchdog([&] {
            if (!returned.tryAcquire(1, 30000)) {
                watchdogReleased.store(true);
                released.release();
            }
        });
        cache.waitLoaded();
        returned.release();
        watchdog.join();
        QVERIFY2(!watchdogReleased.load(), "waitLoaded() waited for the held loading");
        QVERIFY(!cache.lookup(keyOf(earlier), earlier));
        QCOMPARE(cache.loadedCount(), 0);
        cache.remember(keyOf(readNow), readNow, digestOf(2), cache.now());
        released.release();
        const FingerprintCache::CommitResult written = cache.commit();
        QVERIFY(written.written);
        QCOMPARE(written.stored, 1);
    }
    QCOMPARE(lookupRun(path, clock, earlier), std::optional(digestOf(1)));
    QCOMPARE(lookupRun(path, clock, readNow), std::optional(digestOf(2)));
}

void TestFingerprintCache::storedDigestOnlyForAFileTheUserMayRead()
{
    // Root's search stores the digests of files another user may not read;
    // that user's search, with the same cache, must not be given them: it
    // finds what it finds without the cache.
    QString why;
    const std::optional<AnotherUser> user = FindAnotherUser(&why);
    if (!user || !CanRunAsUser(&why))
        QSKIP(qPrintable(why));
    TestTree tree;
    tree.addFile("t/open", "same");
    tree.addFile("t/owner-only", "same");
    tree.addFile("t/group-only", "same");
    const QString cacheFolder = tree.addFolder("cache");
    QCOMPARE(::chmod(tree.rootBytes().constData(), 0755), 0);
    QCOMPARE(::chmod(tree.bytes("t").constData(), 0755), 0);
    QCOMPARE(::chmod(tree.bytes("t/open").constData(), 0644), 0);
    QCOMPARE(::chmod(tree.bytes("t/owner-only").constData(), 0600), 0);
    QCOMPARE(::chown(tree.bytes("t/group-only").constData(), 0, 0), 0);
    QCOMPARE(::chmod(tree.bytes("t/group-only").constData(), 0640), 0);
    QCOMPARE(::chmod(QFile::encodeName(cacheFolder).constData(), 0777), 0);
    const QString path = cacheFolder + u"/fingerprints.sqlite";

    const SearchResult rootSearch =
        contentSearch(tree.path("t"), std::make_shared<FingerprintCache>(path, minuteAhead()));
    QCOMPARE(rootSearch.duplicates.size(), 3);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);

    const auto search = [&tree, &path] {
        const SearchResult cached =
            contentSearch(tree.path("t"), std::make_shared<FingerprintCache>(path, minuteAhead()));
        QByteArrayList lines = {"from the cache " + QByteArray::number(cached.fromCache),
                                "duplicates " + QByteArray::number(cached.duplicates.size())};
        for (const FileRecord &row : cached.files)
            lines.append((row.name + u' ' + row.sha1).toUtf8());
        std::sort(lines.begin(), lines.end());
        return lines.join('\n');
    };
    const std::optional<QByteArray> found = RunAsUser(*user, search);
    QVERIFY(found);
    const QByteArrayList expected = {"duplicates 0", "from the cache 1", "group-only ",
                                     "open " + rootSearch.files.first().sha1.toUtf8(),
                                     "owner-only "};
    QCOMPARE(found->split('\n'), expected);
}

void TestFingerprintCache::readBlockedInTheKernelNeitherHoldsUpAStopNorIsKept()
{
    // One file's read blocks, as on a file system that does not answer, and
    // Ctrl-C comes meanwhile: the run ends without waiting for that read, and
    // what the read gives once it returns is neither listed nor stored.
    TestTree tree;
    for (int i = 0; i < 20; ++i)
        tree.addFile("f" + QByteArray::number(i), QByteArray::number(i % 3));
    tree.addFile("blocked", "0");
    const QString path = freshCachePath();
    SearchControl control;
    struct Blocked
    {
        QSemaphore released;
        QSemaphore ended;
    };
    const auto blocked = std::make_shared<Blocked>();
    const FileHashFunction blockOne = [&control, blocked](Sha1FileHasher &hasher, int folderFd,
                                                          const char *name) {
        if (std::strcmp(name, "blocked") != 0)
            return hasher.readAt(folderFd, name);
        control.abandon.store(true);
        control.stop.store(true);
        blocked->released.acquire(); // the read returns only when the test says so
        FileReading reading = hasher.readAt(folderFd, name);
        blocked->ended.release();
        return reading;
    };
    SearchResult stopped;
    QThread *run = QThread::create([&] {
        stopped =
            contentSearch(tree.root(), std::make_shared<FingerprintCache>(path, minuteAhead()),
                          &control, blockOne);
    });
    run->start();
    const bool ended = run->wait(QDeadlineTimer(30000));
    blocked->released.release();
    if (!ended)
        run->wait();
    delete run;
    QVERIFY2(ended, "the run waited for a read blocked in the kernel");
    // The read returns now, long after the run has ended; the thread that
    // made it touches nothing of the run.
    QVERIFY(blocked->ended.tryAcquire(1, 30000));

    QVERIFY(stopped.files.size() < 21);
    for (const FileRecord &row : stopped.files)
        QVERIFY(row.name != u"blocked");
    const SearchResult next =
        contentSearch(tree.root(), std::make_shared<FingerprintCache>(path, minuteAhead()));
    QCOMPARE(next.files.size(), 21);
    QCOMPARE(next.fromCache, stopped.files.size());
}

void TestFingerprintCache::mountedBelowIsCachedToo()
{
    // A file system mounted inside the searched folder: the walk enters it,
    // and the next search takes its files from the cache as well.
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    TestTree tree;
    tree.addFile("t/here", "same");
    const QString mounted = tree.addFolder("t/mounted");
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                    QStringLiteral("tmpfs"), mounted}) != 0)
        QSKIP("this machine cannot mount a tmpfs");
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mounted}); });
    tree.addFile("t/mounted/there", "same");
    tree.addFile("t/mounted/other", "other");
    QVERIFY(stampOfPath(mounted + u"/there").device != stampOfPath(tree.path("t/here")).device);
    const QString path = freshCachePath();
    const SearchResult first =
        contentSearch(tree.path("t"), std::make_shared<FingerprintCache>(path, minuteAhead()));
    QCOMPARE(first.files.size(), 3);
    QCOMPARE(first.fromCache, 0);
    const SearchResult second =
        contentSearch(tree.path("t"), std::make_shared<FingerprintCache>(path, minuteAhead()));
    QCOMPARE(second.fromCache, 3);
    QCOMPARE(second.files, first.files);
    QCOMPARE(second.duplicatesCsv, first.duplicatesCsv);
}

void TestFingerprintCache::fileSystemTypes_data()
{
    // statfs() f_type: the cache keeps the files of the file systems whose
    // kernel driver keeps the status-change time and the inode numbers.
    QTest::addColumn<quint64>("type");
    QTest::addColumn<bool>("kept");
    const struct
    {
        const char *name;
        quint64 type;
        bool kept;
    } types[] = {
        {"ext2, ext3, ext4", 0xEF53, true},
        {"XFS", 0x58465342, true},
        {"btrfs", 0x9123683E, true},
        {"tmpfs", 0x01021994, true},
        {"F2FS", 0xF2F52010, true},
        {"bcachefs", 0xca451a4e, true},
        // whatever the server or the daemon says
        {"FUSE (sshfs, ...)", 0x65735546, false},
        {"NFS", 0x6969, false},
        {"SMB 2", 0xFE534D42, false},
        {"CIFS", 0xFF534D42, false},
        {"9p", 0x01021997, false},
        {"Ceph", 0x00C36400, false},
        // the times they were built with
        {"squashfs", 0x73717368, false},
        {"ISO 9660", 0x9660, false},
        {"EROFS", 0xE0F5E1E2, false},
        // inode numbers made up while mounted, or borrowed from below
        {"overlay", 0x794C7630, false},
        {"FAT", 0x4d44, false},
        {"exFAT", 0x2011BAB0, false},
        {"unknown", 0, false},
    };
    for (const auto &[name, type, kept] : types)
        QTest::newRow(name) << type << kept;
}

void TestFingerprintCache::fileSystemTypes()
{
    QFETCH(quint64, type);
    QFETCH(bool, kept);
    QCOMPARE(IsCachedFileSystemType(type), kept);
}

void TestFingerprintCache::imagesOnOneLoopDeviceShareNothing()
{
    // Two squashfs images mounted one after the other on one loop device: the
    // same device, inode numbers, sizes and times, and ctime = mtime, but in
    // the second image "x" and "y" differ. No digest of the first may reach
    // the second: a cached search must group what an uncached one groups.
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("mksquashfs")).isEmpty())
        QSKIP("mksquashfs is not installed (squashfs-tools)");
    TestTree tree;
    tree.addFile("a/x", "same");
    tree.addFile("a/y", "same");
    tree.addFile("b/x", "same");
    tree.addFile("b/y", "diff");
    for (const char *image : {"a", "b"}) {
        const int made = QProcess::execute(
            QStringLiteral("mksquashfs"),
            {tree.path(image), tree.path(QByteArray(image) + ".img"), QStringLiteral("-noappend"),
             QStringLiteral("-quiet"), QStringLiteral("-no-progress"), QStringLiteral("-all-time"),
             QStringLiteral("1600000000"), QStringLiteral("-mkfs-time"),
             QStringLiteral("1600000000")});
        QCOMPARE(made, 0);
    }
    const QString mounted = tree.addFolder("mounted");
    QProcess attach;
    attach.start(QStringLiteral("losetup"),
                 {QStringLiteral("--find"), QStringLiteral("--show"), tree.path("a.img")});
    if (!attach.waitForFinished() || attach.exitCode() != 0)
        QSKIP("no loop device to attach an image to");
    const QString loop = QString::fromUtf8(attach.readAllStandardOutput().trimmed());
    bool isMounted = false;
    auto cleanUp = qScopeGuard([&] {
        if (isMounted)
            QProcess::execute(QStringLiteral("umount"), {mounted});
        QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("--detach"), loop});
    });
    const auto mount = [&] {
        isMounted =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("squashfs"),
                               QStringLiteral("-o"), QStringLiteral("ro"), loop, mounted}) == 0;
        return isMounted;
    };
    if (!mount())
        QSKIP("this machine cannot mount a squashfs image");

    const QString path = freshCachePath();
    const auto search = [&] {
        return contentSearch(mounted, std::make_shared<FingerprintCache>(path, minuteAhead()));
    };
    QCOMPARE(search().duplicates.size(), 2);
    QCOMPARE(search().fromCache, 0); // read every time
    const FileStamp first = stampOfPath(mounted + u"/y");

    QCOMPARE(QProcess::execute(QStringLiteral("umount"), {mounted}), 0);
    isMounted = false;
    QCOMPARE(QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("--detach"), loop}), 0);
    if (QProcess::execute(QStringLiteral("losetup"), {loop, tree.path("b.img")}) != 0)
        QSKIP("the loop device was taken by another program meanwhile");
    QVERIFY(mount());
    QCOMPARE(stampOfPath(mounted + u"/y"), first); // nothing tells the two files apart

    const SearchResult cached = search();
    QCOMPARE(cached.fromCache, 0);
    QVERIFY(cached.duplicates.isEmpty());
    QCOMPARE(cached.files, contentSearch(mounted).files);
}

PAIRSIFT_CORE_TEST_MAIN(TestFingerprintCache)
#include "tst_fingerprintcache.moc"
