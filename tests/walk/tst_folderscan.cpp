// The folder walk on real temporary trees, into a sink that keeps what it is
// handed: masks, walk order, links, FIFOs, hidden and empty files, folder
// texts, what the walk saw of files and folders, names that are not valid
// UTF-8, unreadable files, stops, a deep tree, a wide one under Content with
// few descriptors, and what the search filters leave out (never reading it).
// The hashing threads behind a Content walk are tested alone in
// tst_orderedhashpipeline.
#include "anotheruser.h"
#include "core/filename.h"
#include "openfilelimit.h"
#include "reading/hashfile.h"
#include "testenvironment.h"
#include "testtree.h"
#include "walk/filemask.h"
#include "walk/filesink.h"
#include "walk/folderscan.h"
#include "walk/headsfirst.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::AnotherUser;
using pairsift::test::CanRunAsUser;
using pairsift::test::FindAnotherUser;
using pairsift::test::listFolderAt;
using pairsift::test::OpenFileLimit;
using pairsift::test::RunAsUser;
using pairsift::test::TestTree;

Q_DECLARE_METATYPE(pairsift::SearchFilters)

namespace {

// A file the walk handed on, as its row would read: the folder's text, the
// name, the size in bytes ("-1": not found) and the SHA-1 (empty: not read).
struct FoundFile
{
    QString folder;
    QString name;
    QString sizeText;
    QString sha1;

    friend bool operator==(const FoundFile &, const FoundFile &) = default;
};

// Keeps what the walk hands it, as it is handed.
class FoundFiles final : public FileSink
{
public:
    struct Folder
    {
        QString text;
        SeenFolder seen;
    };
    struct File
    {
        quint32 folder = 0;
        QByteArray name;
        qint64 size = -1;
        std::optional<Sha1Digest> digest;
        SeenFile seen;
    };

    quint32 addFolder(const QString &folderText, FolderRole, const SeenFolder &seen,
                      quint32) override
    {
        folders.push_back({folderText, seen});
        return quint32(folders.size() - 1);
    }
    void append(quint32 folder, QByteArrayView name, qint64 size, const Sha1Digest *digest,
                const SeenFile &seen) override
    {
        files.push_back({folder, name.toByteArray(), size,
                         digest ? std::optional(*digest) : std::nullopt, seen});
    }
    QByteArray pathBytes(quint32 folder, QByteArrayView name) const override
    {
        return FileName::toBytes(folders.at(folder).text) + '/' + name;
    }
    qsizetype appendHeld(quint32 folder, QByteArrayView name, qint64 size,
                         const SeenFile &seen) override
    {
        append(folder, name, size, nullptr, seen);
        return count() - 1;
    }
    HeldRow heldRow(qsizetype k) const override
    {
        const File &file = files.at(size_t(k));
        return {file.folder, file.name, file.size, file.seen,
                file.digest ? &*file.digest : nullptr};
    }
    void setHeldReading(qsizetype k, qint64 size, const Sha1Digest *digest) override
    {
        File &file = files.at(size_t(k));
        file.size = size;
        file.digest = digest ? std::optional(*digest) : std::nullopt;
    }
    void publishHeld(qsizetype) override {}
    void dropHeld(qsizetype begin) override { files.resize(size_t(begin)); }

    [[nodiscard]] qsizetype count() const { return qsizetype(files.size()); }
    [[nodiscard]] FoundFile row(qsizetype k) const
    {
        const File &file = files.at(k);
        return {folders.at(file.folder).text, FileName::fromBytes(file.name),
                QString::number(file.size), file.digest ? Sha1Hex(*file.digest) : QString()};
    }
    [[nodiscard]] QList<FoundFile> rows() const
    {
        QList<FoundFile> all;
        for (qsizetype k = 0; k < count(); ++k)
            all.append(row(k));
        return all;
    }

    std::vector<Folder> folders;
    std::vector<File> files;
};

QString sha1Of(const QByteArray &content)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().toUpper());
}

// Scans the folders and returns what they gave, in walk order.
QList<FoundFile> scan(const QList<QPair<QString, QString>> &folders,
                      Criterion criterion = Criterion::Name, int threads = 0,
                      int *interruptions = nullptr, bool stopAtOnce = false)
{
    FoundFiles table;
    SearchControl control;
    control.stop.store(stopAtOnce);
    int reports = 0;
    {
        FolderScan walk(
            table, criterion, control, [&reports] { ++reports; }, threads);
        for (const auto &[folder, mask] : folders)
            walk.ScanFolder(folder, mask);
        walk.finish();
    }
    if (interruptions)
        *interruptions = reports;
    return table.rows();
}

QList<FoundFile> scan(const QString &folder, const QString &mask = QStringLiteral("*.*"),
                      Criterion criterion = Criterion::Name)
{
    return scan({{folder, mask}}, criterion);
}

// The walk the engine must make, written the plain way: readdir order, depth
// first, regular files only, folders not through links. Rows as (folder, name).
void referenceWalk(const QByteArray &folderBytes, const QString &folderText,
                   QList<QPair<QString, QString>> &rows)
{
    DIR *dir = ::opendir(folderBytes.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray childBytes = folderBytes + '/' + name;
        struct stat info = {};
        if (::lstat(childBytes.constData(), &info) != 0)
            continue;
        const QString nameText = FileName::fromBytes(name);
        if (S_ISDIR(info.st_mode))
            referenceWalk(childBytes, folderText + QLatin1Char('/') + nameText, rows);
        else if (S_ISREG(info.st_mode))
            rows.append({folderText, nameText});
    }
    ::closedir(dir);
}

QList<QPair<QString, QString>> placesOf(const QList<FoundFile> &rows)
{
    QList<QPair<QString, QString>> places;
    for (const FoundFile &row : rows)
        places.append({row.folder, row.name});
    return places;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Walks the folder with the filters under the criterion; the rows as paths
// below the folder, in walk order. Under Content, `read` gets the names of
// the files the hashing threads opened.
QStringList filteredWalk(const QString &folder, const SearchFilters &filters, Criterion criterion,
                         QStringList *read = nullptr)
{
    FoundFiles table;
    SearchControl control;
    QMutex readLock;
    {
        FolderScan walk(
            table, criterion, control, [] {}, 2,
            [&](Sha1FileHasher &hasher, int folderFd, const char *name) {
                QMutexLocker locker(&readLock);
                if (read)
                    read->append(QString::fromUtf8(name));
                locker.unlock();
                return hasher.readAt(folderFd, name);
            });
        walk.setFilters(filters);
        walk.ScanFolder(folder, QStringLiteral("*.*"));
        walk.finish();
    }
    QStringList paths;
    for (qsizetype k = 0; k < table.count(); ++k) {
        const FoundFile row = table.row(k);
        const QString path = row.folder + QLatin1Char('/') + row.name;
        paths.append(path.mid(folder.size() + 1));
    }
    return paths;
}

// A chain of folders "d" far deeper than any path may be long, made and
// removed through descriptors. Every level also holds entries the walk must
// come back for after it has gone down the chain: at every third level an
// empty folder "e" (entered, so the level's folder must be open again), at
// every hundredth a file "f", at every three hundredth a file "e/g". The rows
// a walk must give follow from the listing order of each level, taken while
// the tree is made: the rows of the entries before "d", the chain below, then
// the rows of the entries after it.
class DeepChain
{
public:
    DeepChain(const QByteArray &root, int depth)
        : m_root(root)
    {
        QList<QPair<int, QByteArray>> before;       // (level, name)
        QList<QList<QPair<int, QByteArray>>> after; // per level
        int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level <= depth && fd >= 0; ++level) {
            // Made in a different order every other hundred levels, so that
            // on any file system some files come before "d" and some after.
            const bool chainFirst = (level / 100) % 2 == 1;
            auto addFile = [fd](const char *name) {
                const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                ::close(file);
            };
            auto addChain = [fd, level, depth] {
                if (level < depth)
                    ::mkdirat(fd, "d", 0755);
            };
            if (chainFirst)
                addChain();
            if (level % 100 == 0)
                addFile("f");
            if (level % 3 == 0) {
                ::mkdirat(fd, "e", 0755);
                if (level % 300 == 0) {
                    const int e = ::openat(fd, "e", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    const int file = ::openat(e, "g", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    ::close(file);
                    ::close(e);
                }
            }
            if (!chainFirst)
                addChain();
            bool pastChain = false;
            after.emplace_back();
            for (const QByteArray &name : listFolderAt(fd)) {
                if (name == "d") {
                    pastChain = true;
                } else if (name == "f" || (name == "e" && level % 300 == 0)) {
                    (pastChain ? after.last() : before).append({level, name == "f" ? "f" : "e/g"});
                }
            }
            const int next =
                level < depth ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(fd);
            fd = next;
            ++m_levels;
        }
        m_expected = before;
        for (auto level = after.crbegin(); level != after.crend(); ++level)
            m_expected.append(*level);
    }

    ~DeepChain()
    {
        // Down to the bottom, then back up through "..", emptying each level
        // and removing the one below it.
        const int root = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat rootInfo = {};
        ::fstat(root, &rootInfo);
        int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
        for (int next; (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;) {
            ::close(fd);
            fd = next;
        }
        while (fd >= 0) {
            removeShallow(fd, "e");
            ::unlinkat(fd, "f", 0);
            ::unlinkat(fd, "d", AT_REMOVEDIR);
            struct stat info = {};
            if (::fstat(fd, &info) != 0 ||
                (info.st_dev == rootInfo.st_dev && info.st_ino == rootInfo.st_ino))
                break;
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
        }
        ::close(fd);
        ::close(root);
    }
    Q_DISABLE_COPY_MOVE(DeepChain)

    [[nodiscard]] int levels() const { return m_levels; }
    // (level, name below the level's folder) of every file, in walk order.
    [[nodiscard]] const QList<QPair<int, QByteArray>> &expected() const { return m_expected; }

private:
    static void removeShallow(int parent, const char *name)
    {
        const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            for (const QByteArray &entry : listFolderAt(folder))
                ::unlinkat(folder, entry.constData(), 0);
            ::close(folder);
        }
        ::unlinkat(parent, name, AT_REMOVEDIR);
    }

    QByteArray m_root;
    int m_levels = 0;
    QList<QPair<int, QByteArray>> m_expected;
};

} // namespace

class TestFolderScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headsFirstWhileTheyTellFilesApart_data();
    void headsFirstWhileTheyTellFilesApart();
    void maskMatching_data();
    void maskMatching();
    void walkOrderLinksFifosHiddenAndEmptyFiles();
    void subfolderEnteredOnlyWhenItsNameMatches();
    void rowFolderText_data();
    void rowFolderText();
    void folderTextsAsTyped();
    void folderListedTwiceGivesEveryFileTwice();
    void identitiesAsTheWalkSawThem_data();
    void identitiesAsTheWalkSawThem();
    void missingEmptyAndUnmatchedFoldersAddNothing();
    void namesThatAreNotValidUtf8();
    void unreadableFileAndFolderForAnotherUser();
    void stopBeforeFirstEntryAddsNothing();
    void contentOnSeveralThreadsKeepsWalkOrder();
    void stopAfterTheLastFileLeavesAPrefix();
    void queuedFilesLeaveDescriptorsToWorkWith();
    void deepTreeWithFewDescriptorsAndASmallStack();
    void filtersLeaveOut_data();
    void filtersLeaveOut();
    void oneFileSystemStaysOnTheRowsDevice();
};

void TestFolderScan::maskMatching_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    const auto row = [](const char *tag, const char *mask, const QString &name, bool matches) {
        QTest::newRow(tag) << QString::fromUtf8(mask) << name << matches;
    };
    row("star-dot-star, plain", "*.*", QStringLiteral("notes.txt"), true);
    row("star-dot-star, no dot", "*.*", QStringLiteral("Makefile"), true);
    row("star-dot-star, hidden", "*.*", QStringLiteral(".profile"), true);
    row("star alone", "*", QStringLiteral("anything.at.all"), true);
    row("extension, other case", "*.txt", QStringLiteral("README.TXT"), true);
    row("upper mask, lower name", "*.JPG", QStringLiteral("photo.jpg"), true);
    row("extension not at end", "*.txt", QStringLiteral("a.txt.bak"), false);
    row("extension, folder name", "*.jpg", QStringLiteral("Photos"), false);
    row("extension, folder with it", "*.jpg", QStringLiteral("old.jpg"), true);
    row("question mark, one", "a?c", QStringLiteral("abc"), true);
    row("question mark, none", "a?c", QStringLiteral("ac"), false);
    row("question mark, two", "a?c", QStringLiteral("abbc"), false);
    row("dot-star also without dot", "readme.*", QStringLiteral("README"), true);
    row("dot-star, other name", "readme.*", QStringLiteral("readme2"), false);
    row("star in the middle", "IMG_*_2024.*", QStringLiteral("img_0001_2024.png"), true);
    row("not split at semicolon", "*.txt;*.jpg", QStringLiteral("a.txt"), false);
    row("semicolon is literal", "*.txt;*.jpg", QStringLiteral("a.txt;b.jpg"), true);
    row("empty mask", "", QStringLiteral("a"), false);
    row("non-ASCII case", "\xc3\x89T\xc3\x89*", QStringLiteral("\u00e9t\u00e9.doc"), true);
    row("backslash is literal", "a\\b*", QStringLiteral("a\\b.txt"), true);
    row("escaped byte is one character", "caf?.txt", FileName::fromBytes("caf\xe9.txt"), true);
    row("escaped byte stays itself", "caf\xc3\xa9.txt", FileName::fromBytes("caf\xe9.txt"), false);
}

void TestFolderScan::maskMatching()
{
    QFETCH(QString, mask);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(FileMask(mask).matches(name), matches);
}

void TestFolderScan::walkOrderLinksFifosHiddenAndEmptyFiles()
{
    TestTree tree;
    tree.addFile("a.txt", "abc");
    tree.addFile(".hidden", "secret");
    tree.addFile("empty", "");
    tree.addFile("back\\slash:colon.txt", "x");
    tree.addFile("sub/b.txt", "bee");
    tree.addFile("sub/deeper/c.txt", "sea");
    tree.addFolder("sub/nothing-here");
    tree.addFile("z/last.txt", "zed");
    tree.addSymlink("loop", ".."); // a folder link back up: not followed
    tree.addSymlink("sub/to-root", tree.rootBytes());
    tree.addSymlink("link-to-file", "a.txt"); // not listed
    tree.addSymlink("dangling", "nowhere");
    tree.addFifo("fifo"); // never opened, not listed
    tree.addFifo("sub/deeper/fifo");

    QList<QPair<QString, QString>> expected;
    referenceWalk(tree.rootBytes(), tree.root(), expected);
    QCOMPARE(expected.size(), 7);

    for (Criterion criterion : {Criterion::Name, Criterion::Size, Criterion::Content}) {
        const QList<FoundFile> rows = scan({{tree.root(), QStringLiteral("*.*")}}, criterion);
        QCOMPARE(placesOf(rows), expected);
        for (const FoundFile &row : rows) {
            const QByteArray content = [&] {
                QFile file(row.folder + QLatin1Char('/') + row.name);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
            }();
            QCOMPARE(row.sizeText, QString::number(content.size()));
            QCOMPARE(row.sha1, criterion == Criterion::Content ? sha1Of(content) : QString());
        }
    }
    // The zero-byte file and the hidden one are rows like any other.
    const QList<FoundFile> rows = scan(tree.root());
    const auto empty = std::find_if(rows.begin(), rows.end(),
                                    [](const FoundFile &r) { return r.name == u"empty"; });
    QVERIFY(empty != rows.end());
    QCOMPARE(empty->sizeText, QStringLiteral("0"));
    QCOMPARE(empty->folder, tree.root());
}

void TestFolderScan::subfolderEnteredOnlyWhenItsNameMatches()
{
    TestTree tree;
    tree.addFile("top.JPG", "1");
    tree.addFile("note.txt", "2");
    tree.addFile("Photos/inside.jpg", "3");
    tree.addFile("old.jpg/kept.jpg", "4");
    tree.addFile("old.jpg/skipped.txt", "5");
    tree.addFile("old.jpg/Deeper/lost.jpg", "6");

    QStringList found;
    for (const FoundFile &row : scan(tree.root(), QStringLiteral("*.jpg")))
        found.append(row.folder.mid(tree.root().size()) + QLatin1Char('/') + row.name);
    found.sort();
    QCOMPARE(found, QStringList({QStringLiteral("/old.jpg/kept.jpg"), QStringLiteral("/top.JPG")}));
}

void TestFolderScan::rowFolderText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("folderColumn");
    QTest::newRow("plain") << QStringLiteral("/data/sub") << QStringLiteral("/data/sub");
    QTest::newRow("trailing slash") << QStringLiteral("/data/") << QStringLiteral("/data");
    QTest::newRow("root keeps its slash") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("two slashes: only the last goes")
        << QStringLiteral("/data//") << QStringLiteral("/data/");
    QTest::newRow("relative") << QStringLiteral("data/") << QStringLiteral("data");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral(".");
    QTest::newRow("backslash is a name character")
        << QStringLiteral("/a\\b\\") << QStringLiteral("/a\\b\\");
}

void TestFolderScan::rowFolderText()
{
    QFETCH(QString, typed);
    QFETCH(QString, folderColumn);
    QCOMPARE(RowFolderText(typed), folderColumn);
}

void TestFolderScan::folderTextsAsTyped()
{
    TestTree tree;
    tree.addFile("top.txt", "1");
    tree.addFile("sub/deep.txt", "2");

    // A trailing "/" gives the same rows as none.
    const QList<FoundFile> plain = scan(tree.root());
    QCOMPARE(scan(tree.root() + QLatin1Char('/')), plain);
    for (const FoundFile &row : plain)
        QVERIFY(row.folder == tree.root() || row.folder == tree.root() + QStringLiteral("/sub"));

    // A relative text resolves against the working folder and reads as typed.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tree.root()));
    const QList<FoundFile> relative = scan(QStringLiteral("sub"));
    const QList<FoundFile> dot = scan(QStringLiteral("./"));
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(relative.size(), 1);
    QCOMPARE(relative[0].folder, QStringLiteral("sub"));
    QCOMPARE(dot.size(), 2);
    QVERIFY(placesOf(dot).contains({QStringLiteral("./sub"), QStringLiteral("deep.txt")}));
    QVERIFY(placesOf(dot).contains({QStringLiteral("."), QStringLiteral("top.txt")}));
}

void TestFolderScan::folderListedTwiceGivesEveryFileTwice()
{
    TestTree tree;
    tree.addFile("a.txt", "1");
    tree.addFile("sub/b.txt", "2");
    const QString sub = tree.root() + QStringLiteral("/sub");
    const QList<FoundFile> once = scan(tree.root());
    const QList<FoundFile> twice = scan({{tree.root(), QStringLiteral("*.*")},
                                         {tree.root() + QLatin1Char('/'), QStringLiteral("*.*")},
                                         {sub, QStringLiteral("*.*")}});
    QCOMPARE(twice.size(), 2 * once.size() + 1);
    QCOMPARE(twice.mid(0, once.size()), once);
    QCOMPARE(twice.mid(once.size(), once.size()), once);
    QCOMPARE(twice.last().folder, sub);
}

void TestFolderScan::identitiesAsTheWalkSawThem_data()
{
    QTest::addColumn<Criterion>("criterion");
    QTest::newRow("name") << Criterion::Name;
    QTest::newRow("size") << Criterion::Size;
    QTest::newRow("content") << Criterion::Content;
}

void TestFolderScan::identitiesAsTheWalkSawThem()
{
    // Every row knows its file's device and inode, and its folder the chain
    // of folders up to the row's own, each with its identity and name: what
    // a clean-up follows again. A clean-up's name of a moment is no file.
    QFETCH(Criterion, criterion);
    TestTree tree;
    tree.addFile("top", "1");
    tree.addFile("a/b/c/deep", "2");
    tree.addFile("a/b/c/.pairsift-link-x1.pairsift-tmp", "2");
    tree.addFile("a/ÿ odd/f", "3");
    tree.addFolder("a/empty");
    FoundFiles found;
    SearchControl control;
    {
        FolderScan walk(found, criterion, control, [] {});
        walk.ScanFolder(tree.root() + QLatin1Char('/'), QStringLiteral("*.*"));
        walk.finish();
    }
    QCOMPARE(found.count(), 3);
    auto identity = [](const QByteArray &path) {
        struct stat info = {};
        return ::lstat(path.constData(), &info) == 0
                   ? FileIdentity{quint64(info.st_dev), quint64(info.st_ino)}
                   : FileIdentity{};
    };
    for (const FoundFiles::File &file : found.files) {
        const QByteArray path = found.pathBytes(file.folder, file.name);
        // A stat's device, or the listing's inode on the folder's device.
        const SeenFile &seen = file.seen;
        QVERIFY(seen.source != SeenFile::Source::None);
        const quint64 device = seen.source == SeenFile::Source::Stat
                                   ? seen.device
                                   : found.folders.at(file.folder).seen.device;
        QCOMPARE((FileIdentity{device, seen.inode}), identity(path));
        // Up the chain: each folder is its parent's entry of that name.
        quint32 folder = file.folder;
        QByteArray rebuilt;
        for (;;) {
            const FoundFiles::Folder &stored = found.folders.at(folder);
            const QByteArray bytes = FileName::toBytes(stored.text);
            QVERIFY(stored.seen.known);
            QCOMPARE((FileIdentity{stored.seen.device, stored.seen.inode}), identity(bytes));
            if (stored.seen.parent == SeenFolder::NoParent) {
                QCOMPARE(bytes, tree.rootBytes());
                rebuilt.prepend(bytes);
                break;
            }
            rebuilt.prepend('/' + stored.seen.name);
            folder = stored.seen.parent;
        }
        QCOMPARE(rebuilt + '/' + file.name, path);
    }
}

void TestFolderScan::missingEmptyAndUnmatchedFoldersAddNothing()
{
    TestTree tree;
    tree.addFolder("empty");
    tree.addFile("full/a.txt", "1");
    tree.addFile("plain-file", "2");
    int reports = -1;
    const QList<FoundFile> rows = scan({{tree.path("missing"), QStringLiteral("*.*")},
                                        {tree.path("empty"), QStringLiteral("*.*")},
                                        {tree.path("full"), QStringLiteral("*.doc")},
                                        {tree.path("plain-file"), QStringLiteral("*.*")},
                                        {QString(), QStringLiteral("*.*")}},
                                       Criterion::Content, 0, &reports);
    QVERIFY(rows.isEmpty());
    QCOMPARE(reports, 0);
}

void TestFolderScan::namesThatAreNotValidUtf8()
{
    // Two names that differ only in a byte that is not UTF-8, and one whose
    // name really holds U+FFFD, which a lossy conversion would confuse with both.
    TestTree tree;
    tree.addFile("caf\xe9.txt", "latin-1 e acute");
    tree.addFile("caf\xe8.txt", "latin-1 e grave");
    tree.addFile("caf\xef\xbf\xbd.txt", "a real replacement character");
    tree.addFile("dir\xff/inner.txt", "inside a folder with a bad byte");

    const QList<FoundFile> rows = scan(tree.root(), QStringLiteral("*.*"), Criterion::Content);
    QCOMPARE(rows.size(), 4);
    QSet<QString> paths;
    for (const FoundFile &row : rows) {
        const QByteArray path =
            FileName::toBytes(QString(row.folder + QLatin1Char('/') + row.name));
        paths.insert(row.folder + QLatin1Char('/') + row.name);
        // The row leads back to its own file: same bytes, same content.
        QFile file;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY2(fd >= 0, path.constData());
        QVERIFY(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(row.sha1, sha1Of(file.readAll()));
    }
    QCOMPARE(paths.size(), 4);
    QVERIFY(paths.contains(tree.root() + QStringLiteral("/caf\uFFFD.txt")));
    QVERIFY(paths.contains(tree.root() + QLatin1Char('/') + FileName::fromBytes("caf\xe9.txt")));
    QVERIFY(paths.contains(tree.root() + QLatin1Char('/') + FileName::fromBytes("caf\xe8.txt")));
}

void TestFolderScan::unreadableFileAndFolderForAnotherUser()
{
    // Files and folders whose modes shut out the user who walks them. File
    // modes do not stop root: as root, the walk runs as "nobody" in a child
    // process.
    std::optional<AnotherUser> user;
    if (!runningAsRoot()) {
        user = AnotherUser{::geteuid(), ::getegid()};
    } else {
        QString why;
        if (!(user = FindAnotherUser(&why)) || !CanRunAsUser(&why))
            QSKIP(qPrintable(why));
    }
    TestTree tree;
    tree.addFile("readable.txt", "same");
    tree.addFile("locked-1.txt", "same");
    tree.addFile("locked-2.txt", "same");
    tree.addFile("closed/hidden.txt", "same");
    // A folder that can be listed but not searched.
    tree.addFile("listed-only/six", "6bytes");
    tree.addFile("listed-only/big", QByteArray(5000, 'b'));
    QCOMPARE(::chmod(tree.rootBytes().constData(), 0755), 0);
    QCOMPARE(::chmod(tree.bytes("readable.txt").constData(), 0644), 0);
    QCOMPARE(::chmod(tree.bytes("locked-1.txt").constData(), 0), 0);
    QCOMPARE(::chmod(tree.bytes("locked-2.txt").constData(), 0), 0);
    QCOMPARE(::chmod(tree.bytes("closed").constData(), 0), 0);
    QCOMPARE(::chmod(tree.bytes("listed-only").constData(), 0444), 0);

    // What the walks find, one line each, in an order of their own.
    const auto walks = [&tree] {
        QByteArrayList lines;
        FoundFiles table;
        SearchControl control;
        {
            FolderScan walk(table, Criterion::Content, control, [] {});
            walk.ScanFolder(tree.root(), QStringLiteral("*.*"));
            walk.finish();
            for (const UnreadFile &file : walk.unreadFiles())
                lines.append(
                    ("not read " + file.path + ' ' + QString::number(file.error)).toUtf8());
            lines.append("files not read " + QByteArray::number(walk.unreadFileCount()));
        }
        for (const FoundFile &row : table.rows())
            lines.append(("content " + row.name + ' ' + row.sizeText + ' ' + row.sha1).toUtf8());
        FoundFiles sized;
        FolderScan walk(sized, Criterion::Size, control, [] {});
        const FolderRowScan row = walk.ScanFolder(tree.root(), QStringLiteral("*.*"));
        walk.finish();
        for (const UnlistedFolder &folder : walk.unlistedFolders())
            lines.append(
                ("not listed " + folder.path + ' ' + QString::number(folder.error)).toUtf8());
        lines.append("row error " + QByteArray::number(row.error) + ", files met " +
                     QByteArray::number(row.filesMet) + ", folders not listed " +
                     QByteArray::number(walk.unlistedFolderCount()));
        for (const FoundFile &file : sized.rows())
            lines.append(("size " + file.name + ' ' + file.sizeText).toUtf8());
        std::sort(lines.begin(), lines.end());
        return lines.join('\n');
    };
    const std::optional<QByteArray> found =
        runningAsRoot() ? RunAsUser(*user, walks) : std::optional(walks());
    QVERIFY(found);

    // The closed folder and the one that can only be listed add nothing and
    // are named; the files that cannot be read are found, sized, given no
    // digest, counted and named; under Size the three files are found with
    // their four bytes.
    const QByteArrayList expected = {
        "content locked-1.txt 4 ",
        "content locked-2.txt 4 ",
        "content readable.txt 4 " + sha1Of("same").toUtf8(),
        "files not read 2",
        "not listed " + tree.path("closed").toUtf8() + ' ' + QByteArray::number(EACCES),
        "not listed " + tree.path("listed-only").toUtf8() + ' ' + QByteArray::number(EACCES),
        "not read " + tree.path("locked-1.txt").toUtf8() + ' ' + QByteArray::number(EACCES),
        "not read " + tree.path("locked-2.txt").toUtf8() + ' ' + QByteArray::number(EACCES),
        "row error 0, files met 3, folders not listed 2",
        "size locked-1.txt 4",
        "size locked-2.txt 4",
        "size readable.txt 4",
    };
    QCOMPARE(found->split('\n'), expected);
}

void TestFolderScan::stopBeforeFirstEntryAddsNothing()
{
    TestTree tree;
    tree.addFile("a.txt", "1");
    tree.addFile("sub/b.txt", "2");
    for (Criterion criterion : {Criterion::Name, Criterion::Content}) {
        int reports = 0;
        const QList<FoundFile> rows =
            scan({{tree.root(), QStringLiteral("*.*")}}, criterion, 0, &reports, true);
        QVERIFY(rows.isEmpty());
        QCOMPARE(reports, 1); // the top level met the flag; no subfolder was entered
    }
}

void TestFolderScan::contentOnSeveralThreadsKeepsWalkOrder()
{
    // Big files among many small ones, so threads finish out of order.
    TestTree tree;
    QHash<QString, QByteArray> contents;
    for (int i = 0; i < 300; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".bin";
        const QByteArray folder = "d" + QByteArray::number(i % 7) + "/";
        QByteArray content = QByteArray::number(i % 40);
        if (i % 50 == 3)
            content = QByteArray(2 * 1024 * 1024 + i, char(i));
        tree.addFile(folder + name, content);
        contents.insert(FileName::fromBytes(name), content);
    }
    const QList<FoundFile> walked = scan(tree.root());
    for (int threads : {1, 2, 5}) {
        const QList<FoundFile> hashed =
            scan({{tree.root(), QStringLiteral("*.*")}}, Criterion::Content, threads);
        QCOMPARE(placesOf(hashed), placesOf(walked));
        for (const FoundFile &row : hashed)
            QCOMPARE(row.sha1, sha1Of(contents.value(row.name)));
    }
}

void TestFolderScan::stopAfterTheLastFileLeavesAPrefix()
{
    // A stop that finds the walk already past its last file, waiting for the
    // hashing: the files handed on are a prefix of the walk, counted as
    // found, and the interruption is reported. Each file takes 20 ms to
    // "read", so hashing all sixty would take over a second.
    TestTree tree;
    const int fileCount = 60;
    for (int i = 0; i < fileCount; ++i)
        tree.addFile("slow" + QByteArray::number(i), "sixteen bytes...");
    const FileHashFunction slowHash = [](Sha1FileHasher &hasher, int folderFd, const char *name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return hasher.readAt(folderFd, name);
    };
    FoundFiles table;
    int reports = 0;
    SearchControl control;
    {
        FolderScan scan(
            table, Criterion::Content, control, [&reports] { ++reports; }, 1, slowHash);
        scan.ScanFolder(tree.root(), QStringLiteral("*.*"));
        control.stop.store(true);
        scan.finish();
    }
    QVERIFY(table.count() < fileCount / 2);
    QCOMPARE(control.progress.filesFound.load(), table.count());
    QCOMPARE(reports, 1);
    const QList<QPair<QString, QString>> walked = placesOf(scan(tree.root()));
    QCOMPARE(placesOf(table.rows()), walked.mid(0, table.count()));
}

void TestFolderScan::queuedFilesLeaveDescriptorsToWorkWith()
{
    // Wide, with slow reads and at most 256 open files: the files of a
    // thousand folders queued for hashing, each holding its folder open, still
    // leave the walk and the hashing threads descriptors to work with.
    const OpenFileLimit limit(256);
    QVERIFY(limit.ok());
    TestTree wide;
    for (int i = 0; i < 1000; ++i)
        wide.addFile("w" + QByteArray::number(i) + "/file", QByteArray::number(i));
    const FileHashFunction slowHash = [](Sha1FileHasher &hasher, int folderFd, const char *name) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return hasher.readAt(folderFd, name);
    };
    FoundFiles table;
    SearchControl control;
    {
        FolderScan walk(
            table, Criterion::Content, control, [] {}, 2, slowHash);
        QCOMPARE(walk.ScanFolder(wide.root(), QStringLiteral("*.*")).filesMet, 1000);
        walk.finish();
        QCOMPARE(walk.unlistedFolderCount(), 0);
    }
    QCOMPARE(table.count(), 1000);
    for (qsizetype k = 0; k < table.count(); ++k) {
        const FoundFile row = table.row(k);
        QCOMPARE(row.sha1, sha1Of(row.folder.section(QLatin1Char('w'), -1).toUtf8()));
    }
}

void TestFolderScan::deepTreeWithFewDescriptorsAndASmallStack()
{
    // 10,000 levels: paths of 20,000 bytes, far past what one path may hold,
    // walked with at most 256 open files and a 1 MB stack.
    TestTree tree;
    const DeepChain chain(tree.rootBytes(), 10000);
    QCOMPARE(chain.levels(), 10001);
    QCOMPARE(chain.expected().size(), 101 + 34);

    const OpenFileLimit limit(256);
    QVERIFY(limit.ok());
    for (Criterion criterion : {Criterion::Name, Criterion::Content}) {
        FoundFiles table;
        SearchControl control;
        FolderRowScan row;
        qsizetype unlisted = -1;
        int reports = 0;
        QThread *thread = QThread::create([&] {
            FolderScan walk(
                table, criterion, control, [&reports] { ++reports; }, 2);
            row = walk.ScanFolder(tree.root(), QStringLiteral("*.*"));
            walk.finish();
            unlisted = walk.unlistedFolderCount();
        });
        thread->setStackSize(1024 * 1024);
        thread->start();
        QVERIFY(thread->wait(QDeadlineTimer(120000)));
        delete thread;

        QCOMPARE(row.error, 0);
        QCOMPARE(unlisted, 0);
        QCOMPARE(reports, 0);
        QCOMPARE(row.filesMet, chain.expected().size());
        QCOMPARE(table.count(), chain.expected().size());
        for (qsizetype k = 0; k < table.count(); ++k) {
            const auto &[level, name] = chain.expected().at(k);
            QString folder = tree.root() + QStringLiteral("/d").repeated(level);
            if (name.startsWith("e/"))
                folder += QStringLiteral("/e");
            const FoundFile found = table.row(k);
            QVERIFY2(found.folder == folder &&
                         found.name == QLatin1String(name.mid(name.lastIndexOf('/') + 1)),
                     qPrintable(QStringLiteral("row %1: level %2 %3 %4 %5")
                                    .arg(k)
                                    .arg(level)
                                    .arg(found.folder.size())
                                    .arg(folder.size())
                                    .arg(found.name)));
            QCOMPARE(found.sizeText, QStringLiteral("0"));
            QCOMPARE(found.sha1, criterion == Criterion::Content ? sha1Of({}) : QString());
        }
    }
}

void TestFolderScan::filtersLeaveOut_data()
{
    QTest::addColumn<SearchFilters>("filters");
    QTest::addColumn<QStringList>("leftOut");
    auto sizes = [](std::optional<qint64> minimum, std::optional<qint64> maximum) {
        SearchFilters filters;
        filters.minimumSize = minimum;
        filters.maximumSize = maximum;
        return filters;
    };
    auto excluding = [](QStringList patterns) {
        SearchFilters filters;
        filters.excludePatterns = std::move(patterns);
        return filters;
    };
    const QStringList small = {"a.txt",
                               ".hidden",
                               ".cache/x",
                               "sub/.git/config",
                               "sub/node_modules/m.js",
                               "sub/keep.txt",
                               "sub/Thumbs.db",
                               "photos/2019/raw/r.cr2",
                               "photos/2019/jpg/j.jpg",
                               "photos/2020/raw/r.cr2",
                               "other/photos/2019/raw/o.cr2",
                               "sub/build/out.o",
                               "build",
                               "empty"};
    QTest::newRow("none") << SearchFilters() << QStringList();
    QTest::newRow("at least 8K") << sizes(8192, {}) << (small + QStringList{"under.bin"});
    QTest::newRow("at most 8K") << sizes({}, 8192) << QStringList{"over.bin"};
    QTest::newRow("exactly 8K") << sizes(8192, 8192)
                                << (small + QStringList{"under.bin", "over.bin"});
    QTest::newRow("at least 1 byte") << sizes(1, {}) << QStringList{"empty"};
    QTest::newRow("name of a folder") << excluding({".git"}) << QStringList{"sub/.git/config"};
    QTest::newRow("names at any depth")
        << excluding({"node_modules", "*.cr2"})
        << QStringList{"sub/node_modules/m.js", "photos/2019/raw/r.cr2", "photos/2020/raw/r.cr2",
                       "other/photos/2019/raw/o.cr2"};
    QTest::newRow("letter case counts") << excluding({"thumbs.db"}) << QStringList();
    QTest::newRow("path from the row's folder")
        << excluding({"photos/2019/raw"}) << QStringList{"photos/2019/raw/r.cr2"};
    QTest::newRow("path with a star")
        << excluding({"/photos/*/raw/"})
        << QStringList{"photos/2019/raw/r.cr2", "photos/2020/raw/r.cr2"};
    QTest::newRow("folders-only path leaves the file")
        << excluding({"build/", "sub/build/"}) << QStringList{"sub/build/out.o"};
    QTest::newRow("path to a file") << excluding({"sub/keep.txt"}) << QStringList{"sub/keep.txt"};
    SearchFilters hidden;
    hidden.skipHidden = true;
    QTest::newRow("hidden") << hidden << QStringList{".hidden", ".cache/x", "sub/.git/config"};
}

void TestFolderScan::filtersLeaveOut()
{
    QFETCH(SearchFilters, filters);
    QFETCH(QStringList, leftOut);
    QVERIFY(CheckFilters(filters).ok());
    TestTree tree;
    tree.addFile("under.bin", QByteArray(8191, 'u'));
    tree.addFile("at.bin", QByteArray(8192, 'a'));
    tree.addFile("over.bin", QByteArray(8193, 'o'));
    for (const char *small :
         {"a.txt", ".hidden", ".cache/x", "sub/.git/config", "sub/node_modules/m.js",
          "sub/keep.txt", "sub/Thumbs.db", "photos/2019/raw/r.cr2", "photos/2019/jpg/j.jpg",
          "photos/2020/raw/r.cr2", "other/photos/2019/raw/o.cr2", "sub/build/out.o", "build"})
        tree.addFile(small, "12345");
    tree.addFile("empty", "");

    // Every file in walk order, less those the filters leave out; under
    // Content, exactly the rows' files are read.
    const QStringList everything = filteredWalk(tree.root(), {}, Criterion::Name);
    QCOMPARE(everything.size(), 17);
    QStringList expected = everything;
    for (const QString &path : leftOut)
        QVERIFY2(expected.removeOne(path), qPrintable(path));
    for (const Criterion criterion : {Criterion::Name, Criterion::Size, Criterion::Content}) {
        QStringList read;
        QCOMPARE(filteredWalk(tree.root(), filters, criterion, &read), expected);
        QStringList names;
        for (const QString &path : expected)
            names.append(path.section(QLatin1Char('/'), -1));
        read.sort();
        names.sort();
        QCOMPARE(read, criterion == Criterion::Content ? names : QStringList());
    }
}

void TestFolderScan::oneFileSystemStaysOnTheRowsDevice()
{
    if (!runningAsRoot())
        QSKIP("mounting a file system needs root");
    TestTree tree;
    tree.addFile("here.txt", "x");
    const QString mounted = tree.addFolder("mounted");
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                    QStringLiteral("tmpfs"), mounted}) != 0)
        QSKIP("this machine cannot mount a tmpfs");
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mounted}); });
    tree.addFile("mounted/there.txt", "x");
    tree.addFile("mounted/deeper/too.txt", "x");

    SearchFilters filters;
    QCOMPARE(filteredWalk(tree.root(), filters, Criterion::Name).size(), 3);
    filters.oneFileSystem = true;
    QCOMPARE(filteredWalk(tree.root(), filters, Criterion::Name), QStringList{"here.txt"});
    // Listed itself, the mount is the row's own file system.
    QStringList below = filteredWalk(mounted, filters, Criterion::Content);
    below.sort();
    QCOMPARE(below, (QStringList{"deeper/too.txt", "there.txt"}));
}

void TestFolderScan::headsFirstWhileTheyTellFilesApart_data()
{
    // Heads read, as a pattern of matched (m) and told apart (a) repeated;
    // the sizes shared then: whether a small and a large size are read by
    // their heads first, and how many of the next 64 small ones are.
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<bool>("small");
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("smallOfNext64");
    QTest::newRow("none read yet") << QByteArray() << 0 << true << true << 64;
    QTest::newRow("a folder beside its copy") << QByteArray("am") << 40 << false << true << 4;
    QTest::newRow("too few to tell") << QByteArray("m") << 63 << true << true << 64;
    QTest::newRow("mostly told apart") << QByteArray("aam") << 40 << true << true << 64;
    QTest::newRow("matching no longer") << QByteArray("m") << 100 << false << true << 4;
}

void TestFolderScan::headsFirstWhileTheyTellFilesApart()
{
    QFETCH(QByteArray, pattern);
    QFETCH(int, repeat);
    QFETCH(bool, small);
    QFETCH(bool, large);
    QFETCH(int, smallOfNext64);
    HeadsFirst heads;
    for (int k = 0; k < repeat; ++k) {
        for (const char read : pattern)
            heads.headRead(read == 'm');
    }
    QCOMPARE(heads.readHeads(HeadsFirst::HeadsAlwaysAbove + 1), large);
    QCOMPARE(heads.readHeads(8192), small);
    int read = 0;
    for (int k = 0; k < 64; ++k)
        read += heads.readHeads(8192) ? 1 : 0;
    QCOMPARE(read, smallOfNext64);
    if (QByteArrayView(QTest::currentDataTag()) == "matching no longer") {
        // Heads read that no longer match bring them back.
        for (int k = 0; k < HeadsFirst::Sample; ++k)
            heads.headRead(false);
        QVERIFY(heads.readHeads(8192));
    }
}

PAIRSIFT_CORE_TEST_MAIN(TestFolderScan)
#include "tst_folderscan.moc"
