// The folder walk and the content fingerprint on real temporary trees: masks,
// walk order, links, FIFOs, hidden and empty files, folder texts, names that
// are not valid UTF-8, unreadable files, a stop before the walk starts, a
// deep tree, and what the search filters leave out (never reading it). The
// hashing threads behind a Content walk are tested in tst_orderedhashpipeline.
#include "anotheruser.h"
#include "core/filename.h"
#include "openfilelimit.h"
#include "search/duplicatetable.h"
#include "search/filemask.h"
#include "search/filetable.h"
#include "search/findduplicates.h"
#include "search/folderscan.h"
#include "search/hashfile.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::AnotherUser;
using pairsift::test::CanRunAsUser;
using pairsift::test::FindAnotherUser;
using pairsift::test::listFolderAt;
using pairsift::test::OpenFileLimit;
using pairsift::test::RunAsUser;
using pairsift::test::TestTree;

// Lets a SearchFilters travel inside a QVariant, which is how a Qt Test data table hands its
// columns to the test function that fetches them.
Q_DECLARE_METATYPE(pairsift::SearchFilters)

namespace {

// Gives the digest as upper-case hex text, because the tests compare it as a string with the
// digests of rows and of HashFile, which are in upper case too.
QString sha1Of(const QByteArray &content)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().toUpper());
}

// Scans the folders into a fresh table and returns its rows.
QList<FileRecord> scan(const QList<QPair<QString, QString>> &folders,
                       Criterion criterion = Criterion::Name, int threads = 0,
                       int *interruptions = nullptr, bool stopAtOnce = false)
{
    // Table, control and counter are declared before the walk because the walk works on them by
    // reference and has to be gone before they are.
    FileTable table;
    SearchControl control;
    // Set before the walk is built, so a scan with stopAtOnce meets the flag at its very first
    // check instead of racing with it.
    control.stop.store(stopAtOnce);
    int reports = 0;
    {
        FolderScan walk(
            table, criterion, control, [&reports] { ++reports; }, threads);
        for (const auto &[folder, mask] : folders)
            walk.ScanFolder(folder, mask);
        // finish() comes before any row is read: under Content the digests come from threads
        // working behind the walk, so rows taken earlier could lack them.
        walk.finish();
    }
    if (interruptions)
        *interruptions = reports;
    QList<FileRecord> rows;
    for (qsizetype k = 0; k < table.count(); ++k)
        rows.append(table.row(k));
    return rows;
}

// Shorthand for one folder with the default thread count and no stop. It wraps the pair in a
// one-element list and goes through the overload above.
QList<FileRecord> scan(const QString &folder, const QString &mask = QStringLiteral("*.*"),
                       Criterion criterion = Criterion::Name)
{
    return scan({{folder, mask}}, criterion);
}

// The walk the engine must make, written the plain way: readdir order, depth
// first, regular files only, folders not through links. Rows as (folder, name).
void referenceWalk(const QByteArray &folderBytes, const QString &folderText,
                   QList<QPair<QString, QString>> &rows)
{
    // A folder that cannot be opened adds no rows, just as the engine is expected to behave. The
    // path is passed whole to the system, so this reference suits shallow trees only; DeepChain
    // works out its own expectation.
    DIR *dir = ::opendir(folderBytes.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Without this the recursion would enter the same folder again through "." and climb out
        // of the tree through "..".
        if (name == "." || name == "..")
            continue;
        const QByteArray childBytes = folderBytes + '/' + name;
        struct stat info = {};
        // lstat() describes a link itself, not its target, so a link is neither S_ISDIR nor
        // S_ISREG below and drops out. With stat(), a link to ".." would send the recursion round
        // in circles.
        if (::lstat(childBytes.constData(), &info) != 0)
            continue;
        // Two forms of the path go down the recursion side by side: the raw bytes for system calls
        // and the text that rows are compared with. Only the bytes are used to open anything.
        const QString nameText = FileName::fromBytes(name);
        if (S_ISDIR(info.st_mode))
            referenceWalk(childBytes, folderText + QLatin1Char('/') + nameText, rows);
        else if (S_ISREG(info.st_mode))
            rows.append({folderText, nameText});
    }
    ::closedir(dir);
}

// Keeps only folder and name, so walks under different criteria can be compared with one reference
// although their digests differ.
QList<QPair<QString, QString>> placesOf(const QList<FileRecord> &rows)
{
    QList<QPair<QString, QString>> places;
    for (const FileRecord &row : rows)
        places.append({row.folder, row.name});
    return places;
}

// Asks for the effective user, the one whose rights count when files are opened. Tests need to
// know because file modes do not hold root back and mounting needs root.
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
    FileTable table;
    SearchControl control;
    // The reader below runs on two hashing threads at once and both append to the same list, so
    // the appends need a lock.
    QMutex readLock;
    {
        FolderScan walk(
            table, criterion, control, [] {}, 2,
            [&](Sha1FileHasher &hasher, int folderFd, const char *name) {
                QMutexLocker locker(&readLock);
                // Callers that do not care which files were opened pass no list; the file is then
                // still hashed in the normal way.
                if (read)
                    read->append(QString::fromUtf8(name));
                // Released before the file is read. Holding the lock through readAt() would make
                // the two hashing threads take turns and hide the parallel work the walk normally
                // does.
                locker.unlock();
                return hasher.readAt(folderFd, name);
            });
        // The filters have to be in place before ScanFolder, which does the walking; set later
        // they could not affect the rows already added.
        walk.setFilters(filters);
        walk.ScanFolder(folder, QStringLiteral("*.*"));
        walk.finish();
    }
    QStringList paths;
    for (qsizetype k = 0; k < table.count(); ++k) {
        const FileRecord row = table.row(k);
        const QString path = row.folder + QLatin1Char('/') + row.name;
        // Cuts the folder and the slash after it: with "/t/x" (4 characters) the path "/t/x/sub/a"
        // becomes "sub/a". The folder must come without a trailing slash, since rows drop it and
        // the cut would then take one character too many.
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
    // Holds one level's descriptor at a time and names everything relative to it, so neither path
    // length nor the open file limit bounds the depth. An open that fails ends the loop early,
    // which shows as a levels() below depth + 1.
    DeepChain(const QByteArray &root, int depth)
        : m_root(root)
    {
        // Rows met on the way down go into one list from the top level to the bottom. Rows met on
        // the way back up are kept per level, because their levels have to be reversed afterwards.
        QList<QPair<int, QByteArray>> before;       // (level, name)
        QList<QList<QPair<int, QByteArray>>> after; // per level
        int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level <= depth && fd >= 0; ++level) {
            // Made in a different order every other hundred levels, so that
            // on any file system some files come before "d" and some after.
            const bool chainFirst = (level / 100) % 2 == 1;
            // Creates the file and closes it at once without writing, so every file of the chain
            // is empty. The test relies on that when it expects size 0 and the digest of no bytes.
            auto addFile = [fd](const char *name) {
                const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                ::close(file);
            };
            // The deepest level gets no "d", so the chain ends there: depth 10000 gives levels 0
            // to 10000 with a "d" in all but the last.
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
                // A multiple of 300 is also a multiple of 3 and of 100, so such a level has the
                // folder "e" just made and an "f" as well. Level 0 is one of them.
                if (level % 300 == 0) {
                    const int e = ::openat(fd, "e", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    const int file = ::openat(e, "g", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    ::close(file);
                    ::close(e);
                }
            }
            if (!chainFirst)
                addChain();
            // Turns true once the listing has passed "d". At the deepest level there is no "d", so
            // its rows all go to `before`, which is right: that is where the way down ends and the
            // way up begins.
            bool pastChain = false;
            after.emplace_back();
            // The listing is taken only after all entries of the level exist, since adding one
            // later could change the order. An "e" without a "g" gives no row and is skipped here.
            for (const QByteArray &name : listFolderAt(fd)) {
                if (name == "d") {
                    pastChain = true;
                } else if (name == "f" || (name == "e" && level % 300 == 0)) {
                    (pastChain ? after.last() : before).append({level, name == "f" ? "f" : "e/g"});
                }
            }
            // The next level is opened through the current descriptor, so it has to be opened
            // before that one is closed. At the last level -1 ends the loop.
            const int next =
                level < depth ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(fd);
            fd = next;
            ++m_levels;
        }
        m_expected = before;
        // Deepest level first, as a depth-first walk returns. If level 300 lists "f" after "d",
        // that row comes after all rows of levels 301 and below.
        for (auto level = after.crbegin(); level != after.crend(); ++level)
            m_expected.append(*level);
    }

    // Leaves the root folder itself in place and removes only what the constructor put into it.
    // Removal by path would fail, as the lower levels have paths longer than the system accepts.
    ~DeepChain()
    {
        // Down to the bottom, then back up through "..", emptying each level
        // and removing the one below it.
        const int root = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The root's device and inode tell the climb where to stop. Without them ".." would lead
        // on out of the test's own folder.
        struct stat rootInfo = {};
        ::fstat(root, &rootInfo);
        // A second descriptor for the root, because the descent closes each one it leaves while
        // `root` itself is closed at the end.
        int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
        // Goes down until a level has no "d" to open, which leaves `fd` on the deepest level that
        // was really made, even if the constructor stopped early.
        for (int next; (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;) {
            ::close(fd);
            fd = next;
        }
        while (fd >= 0) {
            // Each level is emptied before the climb goes on, so by the time its parent removes
            // "d" that folder is empty, as AT_REMOVEDIR demands. Entries a level never had, such
            // as "d" at the bottom, merely make the call fail without effect.
            removeShallow(fd, "e");
            ::unlinkat(fd, "f", 0);
            ::unlinkat(fd, "d", AT_REMOVEDIR);
            struct stat info = {};
            // Checked after the level has been emptied, so the root's own "e", "f" and "d" are
            // gone before the loop ends here. A level that cannot be identified ends the climb
            // too.
            if (::fstat(fd, &info) != 0 ||
                (info.st_dev == rootInfo.st_dev && info.st_ino == rootInfo.st_ino))
                break;
            // ".." is opened from the current folder while that folder still exists; it is removed
            // one round later, from its parent.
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
    // Removes a folder that holds nothing but files, one level deep, which is all "e" ever
    // contains. A folder inside it would stay and keep the final removal from working. Where the
    // level has no such folder, nothing happens.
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
    // Counts level 0, the root, as a level, so a complete chain has one more than the depth asked
    // for.
    int m_levels = 0;
    QList<QPair<int, QByteArray>> m_expected;
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot named with "_data" fills the table
// for the test of the same name and makes it run once per row.
class TestFolderScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
    void sha1KnownVectors();
    void unreadableEntriesHashToNothing();
    void unreadableFileAndFolderForAnotherUser();
    void stopBeforeFirstEntryAddsNothing();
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
    // The mask is given as UTF-8 source bytes, while the name is a ready QString, so that a row
    // can also pass a name made from raw bytes by FileName::fromBytes.
    const auto row = [](const char *tag, const char *mask, const QString &name, bool matches) {
        QTest::newRow(tag) << QString::fromUtf8(mask) << name << matches;
    };
    // The classic "everything" mask: it must also match names with no dot at all, so the dot in it
    // cannot be taken literally.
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
    // A final ".*" matches an absent extension as well, but it does not turn into a plain "*":
    // after "readme" there must be a dot or the end, so "readme2" in the next row fails.
    row("dot-star also without dot", "readme.*", QStringLiteral("README"), true);
    row("dot-star, other name", "readme.*", QStringLiteral("readme2"), false);
    row("star in the middle", "IMG_*_2024.*", QStringLiteral("img_0001_2024.png"), true);
    // A mask is one pattern, not a list. The semicolon is an ordinary character, so "a.txt" fails
    // while "a.txt;b.jpg" fits "*.txt;*.jpg" as a whole.
    row("not split at semicolon", "*.txt;*.jpg", QStringLiteral("a.txt"), false);
    row("semicolon is literal", "*.txt;*.jpg", QStringLiteral("a.txt;b.jpg"), true);
    row("empty mask", "", QStringLiteral("a"), false);
    // The mask holds capital letters with accents and the name the small ones, so ignoring case
    // has to reach beyond ASCII.
    row("non-ASCII case", "\xc3\x89T\xc3\x89*", QStringLiteral("\u00e9t\u00e9.doc"), true);
    row("backslash is literal", "a\\b*", QStringLiteral("a\\b.txt"), true);
    // The lone byte E9 is not valid UTF-8, and however FileName writes it as text, one "?" must
    // cover it.
    row("escaped byte is one character", "caf?.txt", FileName::fromBytes("caf\xe9.txt"), true);
    // C3 A9 in the mask is a proper UTF-8 "é", while the name holds the single byte E9, the
    // Latin-1 form. They look alike to a reader but are different names on disk, so they must not
    // match.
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
    // The tree mixes plain files at several depths with entries that must give no row. Opening a
    // FIFO for reading normally blocks until a writer comes, so a walk that tried to read one
    // would hang here, not just report a wrong row.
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
    // Checks the reference before anything is compared with it: four files at the top, two below
    // "sub" and one in "z". Two empty lists would otherwise agree.
    QCOMPARE(expected.size(), 7);

    // The criterion may change what is known about a file but not which files are found or their
    // order, so the places must agree for all three.
    for (Criterion criterion : {Criterion::Name, Criterion::Size, Criterion::Content}) {
        const QList<FileRecord> rows = scan({{tree.root(), QStringLiteral("*.*")}}, criterion);
        QCOMPARE(placesOf(rows), expected);
        for (const FileRecord &row : rows) {
            const QByteArray content = [&] {
                QFile file(row.folder + QLatin1Char('/') + row.name);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
            }();
            QCOMPARE(row.sizeText, QString::number(content.size()));
            // Only Content pays for reading files; under Name and Size the digest column has to
            // stay empty.
            QCOMPARE(row.sha1, criterion == Criterion::Content ? sha1Of(content) : QString());
        }
    }
    // The zero-byte file and the hidden one are rows like any other.
    const QList<FileRecord> rows = scan(tree.root());
    const auto empty = std::find_if(rows.begin(), rows.end(),
                                    [](const FileRecord &r) { return r.name == u"empty"; });
    QVERIFY(empty != rows.end());
    QCOMPARE(empty->sizeText, QStringLiteral("0"));
    QCOMPARE(empty->folder, tree.root());
}

void TestFolderScan::subfolderEnteredOnlyWhenItsNameMatches()
{
    // The mask applies to folder names below the listed one too. "old.jpg" fits and is entered,
    // "Photos" and "Deeper" do not, so the matching files inside those two are never reached.
    TestTree tree;
    tree.addFile("top.JPG", "1");
    tree.addFile("note.txt", "2");
    tree.addFile("Photos/inside.jpg", "3");
    tree.addFile("old.jpg/kept.jpg", "4");
    tree.addFile("old.jpg/skipped.txt", "5");
    tree.addFile("old.jpg/Deeper/lost.jpg", "6");

    QStringList found;
    for (const FileRecord &row : scan(tree.root(), QStringLiteral("*.jpg")))
        found.append(row.folder.mid(tree.root().size()) + QLatin1Char('/') + row.name);
    // Sorted because the order in which a folder lists its entries depends on the file system, and
    // this test is only about which files are found.
    found.sort();
    QCOMPARE(found, QStringList({QStringLiteral("/old.jpg/kept.jpg"), QStringLiteral("/top.JPG")}));
}

void TestFolderScan::rowFolderText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("folderColumn");
    QTest::newRow("plain") << QStringLiteral("/data/sub") << QStringLiteral("/data/sub");
    QTest::newRow("trailing slash") << QStringLiteral("/data/") << QStringLiteral("/data");
    // Here the slash is the whole text: taking it away would leave nothing to name the root folder
    // by.
    QTest::newRow("root keeps its slash") << QStringLiteral("/") << QStringLiteral("/");
    // At most one slash is taken off, so the text stays as close as possible to what was typed:
    // "/data//" becomes "/data/".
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
    const QList<FileRecord> plain = scan(tree.root());
    // Compares whole rows in order, so the slash may change neither the folder texts nor the
    // sequence.
    QCOMPARE(scan(tree.root() + QLatin1Char('/')), plain);
    for (const FileRecord &row : plain)
        QVERIFY(row.folder == tree.root() || row.folder == tree.root() + QStringLiteral("/sub"));

    // A relative text resolves against the working folder and reads as typed.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tree.root()));
    const QList<FileRecord> relative = scan(QStringLiteral("sub"));
    const QList<FileRecord> dot = scan(QStringLiteral("./"));
    // The working folder belongs to the whole process. It is put back before the comparisons,
    // because a failed QCOMPARE returns at once and would leave later tests inside this test's
    // temporary folder.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(relative.size(), 1);
    QCOMPARE(relative[0].folder, QStringLiteral("sub"));
    QCOMPARE(dot.size(), 2);
    // "./" loses its slash like any other text, and subfolders are joined to what remains: "."
    // gives "./sub", not "sub".
    QVERIFY(placesOf(dot).contains({QStringLiteral("./sub"), QStringLiteral("deep.txt")}));
    QVERIFY(placesOf(dot).contains({QStringLiteral("."), QStringLiteral("top.txt")}));
}

void TestFolderScan::folderListedTwiceGivesEveryFileTwice()
{
    TestTree tree;
    tree.addFile("a.txt", "1");
    tree.addFile("sub/b.txt", "2");
    const QString sub = tree.root() + QStringLiteral("/sub");
    const QList<FileRecord> once = scan(tree.root());
    const QList<FileRecord> twice = scan({{tree.root(), QStringLiteral("*.*")},
                                          {tree.root() + QLatin1Char('/'), QStringLiteral("*.*")},
                                          {sub, QStringLiteral("*.*")}});
    // The tree has two files, so listing it twice gives four rows, and listing "sub" by itself
    // adds one more: 2 * 2 + 1 = 5. The walk does not merge folders that overlap.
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
    // Has the same content as "deep" beside it but the name form a clean-up uses for its temporary
    // links, so it must not become a row. Four files are added and three rows expected.
    tree.addFile("a/b/c/.pairsift-link-x1.pairsift-tmp", "2");
    // A space and a letter outside ASCII in a folder name make sure that the chain below is
    // rebuilt from bytes without loss.
    tree.addFile("a/ÿ odd/f", "3");
    tree.addFolder("a/empty");
    FileTable table;
    SearchControl control;
    {
        FolderScan walk(table, criterion, control, [] {});
        walk.ScanFolder(tree.root() + QLatin1Char('/'), QStringLiteral("*.*"));
        walk.finish();
    }
    QCOMPARE(table.count(), 3);
    const FileTableSnapshot snapshot = table.snapshot();
    const RowStore &store = *snapshot.store();
    // Looks the path up afresh for comparison with what the walk recorded. A path that cannot be
    // looked up gives a default identity.
    auto identity = [](const QByteArray &path) {
        struct stat info = {};
        return ::lstat(path.constData(), &info) == 0
                   ? FileIdentity{quint64(info.st_dev), quint64(info.st_ino)}
                   : FileIdentity{};
    };
    for (qsizetype k = 0; k < snapshot.count(); ++k) {
        const QByteArray path = snapshot.pathBytes(k);
        const SeenFile seen = store.seenFile(k);
        QVERIFY(seen.source != SeenFile::Source::None);
        QCOMPARE((FileIdentity{seen.device, seen.inode}), identity(path));
        // Up the chain: each folder is its parent's entry of that name.
        quint32 folder = store.row(k).folder;
        QByteArray rebuilt;
        for (;;) {
            const StoredFolder &stored = store.folder(folder);
            QVERIFY(stored.seen.known);
            QCOMPARE((FileIdentity{stored.seen.device, stored.seen.inode}), identity(stored.bytes));
            // Only the listed folder has no parent. It was given with a trailing slash, yet its
            // stored bytes must be the root's path without one, since the rebuilt path starts with
            // them.
            if (stored.seen.parent == SeenFolder::NoParent) {
                QCOMPARE(stored.bytes, tree.rootBytes());
                rebuilt.prepend(stored.bytes);
                break;
            }
            rebuilt.prepend('/' + stored.seen.name);
            folder = stored.seen.parent;
        }
        // The chain of names and the path the snapshot gives must be byte for byte the same, so
        // following either one leads to the same file.
        QCOMPARE(rebuilt + '/' + store.row(k).nameBytes(), path);
    }
}

void TestFolderScan::missingEmptyAndUnmatchedFoldersAddNothing()
{
    TestTree tree;
    tree.addFolder("empty");
    tree.addFile("full/a.txt", "1");
    tree.addFile("plain-file", "2");
    // Starts at a value that no walk can give, so the final 0 proves that scan() really wrote the
    // count.
    int reports = -1;
    const QList<FileRecord> rows = scan({{tree.path("missing"), QStringLiteral("*.*")},
                                         {tree.path("empty"), QStringLiteral("*.*")},
                                         {tree.path("full"), QStringLiteral("*.doc")},
                                         {tree.path("plain-file"), QStringLiteral("*.*")},
                                         {QString(), QStringLiteral("*.*")}},
                                        Criterion::Content, 0, &reports);
    // Each of the five folders comes to nothing for its own reason: missing, empty, no name that
    // fits the mask, a file instead of a folder, and an empty text. None of them may count as an
    // interruption either.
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

    const QList<FileRecord> rows = scan(tree.root(), QStringLiteral("*.*"), Criterion::Content);
    QCOMPARE(rows.size(), 4);
    QSet<QString> paths;
    for (const FileRecord &row : rows) {
        // Takes the row's text back to bytes, the direction a program needs when it acts on a file
        // it has listed.
        const QByteArray path =
            FileName::toBytes(QString(row.folder + QLatin1Char('/') + row.name));
        paths.insert(row.folder + QLatin1Char('/') + row.name);
        // The row leads back to its own file: same bytes, same content.
        QFile file;
        // Opened by its raw bytes, because QFile takes names as text and would encode them by its
        // own rules. The handle then goes to the QFile, which closes it.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY2(fd >= 0, path.constData());
        QVERIFY(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(row.sha1, sha1Of(file.readAll()));
    }
    // Four files must give four different texts. A conversion that replaced bad bytes with U+FFFD
    // would turn the three "caf" names into one and leave only two.
    QCOMPARE(paths.size(), 4);
    QVERIFY(paths.contains(tree.root() + QStringLiteral("/caf\uFFFD.txt")));
    QVERIFY(paths.contains(tree.root() + QLatin1Char('/') + FileName::fromBytes("caf\xe9.txt")));
    QVERIFY(paths.contains(tree.root() + QLatin1Char('/') + FileName::fromBytes("caf\xe8.txt")));
    // Compared: by name, only the two copies of the same bytes form a group.
    tree.addFile("again/caf\xe9.txt", "elsewhere");
    FileTable table;
    SearchControl control;
    {
        FolderScan walk(table, Criterion::Name, control, [] {});
        walk.ScanFolder(tree.root(), QStringLiteral("*.*"));
        walk.finish();
    }
    DuplicateTable duplicates;
    FindDuplicates(table.snapshot(), Criterion::Name, duplicates, control.stop);
    // The tree now holds five files, but only the two named with byte E9 are equal by name. The E8
    // name and the real U+FFFD must stay out of the group.
    QCOMPARE(duplicates.count(), 2);
    QCOMPARE(duplicates.groupCount(), 1);
    QCOMPARE(duplicates.field(0, 1), FileName::fromBytes("caf\xe9.txt"));
    QCOMPARE(duplicates.field(1, 1), FileName::fromBytes("caf\xe9.txt"));
    // The public one-file form reaches the same files through their texts.
    QCOMPARE(HashFile(tree.path("caf\xe9.txt")), sha1Of("latin-1 e acute"));
    QCOMPARE(HashFile(tree.path("dir\xff/inner.txt")), sha1Of("inside a folder with a bad byte"));
}

void TestFolderScan::sha1KnownVectors()
{
    TestTree tree;
    // Published test values as fixed text, so the hasher is checked against something other than
    // code in this test. The empty input matters because there is no block to read.
    QCOMPARE(HashFile(tree.addFile("empty", "")),
             QStringLiteral("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
    QCOMPARE(HashFile(tree.addFile("abc", "abc")),
             QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    QCOMPARE(HashFile(tree.addFile("million-a", QByteArray(1000000, 'a'))),
             QStringLiteral("34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"));
    // Several read blocks and a ragged end, against Qt's own SHA-1.
    QByteArray large(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    // A fixed seed makes the content the same on every run. The unsigned arithmetic wraps at 32
    // bits by definition, and the top byte is taken because the low bits of such a generator
    // repeat quickly.
    quint32 seed = 12345;
    for (char &c : large) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    QCOMPARE(HashFile(tree.addFile("large", large)), sha1Of(large));
}

void TestFolderScan::unreadableEntriesHashToNothing()
{
    // Entries the walk lists as files but that cannot be read to their end
    // give no digest, and nothing ever waits on them.
    TestTree tree;
    tree.addFifo("fifo");
    tree.addFolder("folder");
    tree.addSymlink("link", "target");
    tree.addFile("target", "t");
    Sha1FileHasher hasher;
    const int root = ::open(tree.rootBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(root >= 0);
    // Four ways for a file to be gone or replaced by the time it is hashed: a missing name, a FIFO
    // that must not block, a folder that has no content to read, and a link that must not be
    // followed although its target is readable.
    QVERIFY(!hasher.hashAt(root, "vanished"));
    QVERIFY(!hasher.hashAt(root, "fifo"));
    QVERIFY(!hasher.hashAt(root, "folder"));
    QVERIFY(!hasher.hashAt(root, "link"));
    // The same hasher must still work after four failures in a row, since one hasher serves many
    // files.
    QVERIFY(hasher.hashAt(root, "target"));

    // A program that is closing gives up the file in hand at once.
    tree.addFile("big", QByteArray(4 * 1024 * 1024, 'b'));
    std::atomic<bool> abandon{true};
    // The hasher gets the flag's address, not its value, so clearing the flag below takes effect
    // without another call. The second hash of the same file shows that it was the flag that
    // stopped the first.
    hasher.setAbandonFlag(&abandon);
    QVERIFY(!hasher.hashAt(root, "big"));
    abandon = false;
    QVERIFY(hasher.hashAt(root, "big"));
    ::close(root);
    QCOMPARE(HashFile(tree.path("vanished")), QString());
}

void TestFolderScan::unreadableFileAndFolderForAnotherUser()
{
    // Files and folders whose modes shut out the user who walks them. File
    // modes do not stop root: as root, the walk runs as "nobody" in a child
    // process.
    std::optional<AnotherUser> user;
    // An ordinary user can simply walk as themselves, since the modes below bind the owner too.
    // Root needs another account to walk as, and without one the test is skipped with the reason.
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
    // The tree's own folder has to be open to the other user, or the walk would fail at the top
    // and never meet the entries under test.
    QCOMPARE(::chmod(tree.rootBytes().constData(), 0755), 0);
    QCOMPARE(::chmod(tree.bytes("readable.txt").constData(), 0644), 0);
    // Mode 0 stops the content from being read but not the size from being found, because looking
    // up a file needs rights on its folder, not on the file. That is why these files still have
    // rows.
    QCOMPARE(::chmod(tree.bytes("locked-1.txt").constData(), 0), 0);
    QCOMPARE(::chmod(tree.bytes("locked-2.txt").constData(), 0), 0);
    QCOMPARE(::chmod(tree.bytes("closed").constData(), 0), 0);
    // Read without search permission: the names can be listed, but looking up any of them fails
    // with EACCES. Neither file may then turn up as a row, and the folder must be reported
    // instead.
    QCOMPARE(::chmod(tree.bytes("listed-only").constData(), 0444), 0);

    // What the walks find, one line each, in an order of their own.
    const auto walks = [&tree] {
        // Everything found is flattened to lines of text because, as root, this runs in a child
        // process and the result has to come back to the parent as bytes.
        QByteArrayList lines;
        FileTable table;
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
        for (qsizetype k = 0; k < table.count(); ++k) {
            const FileRecord row = table.row(k);
            lines.append(("content " + row.name + ' ' + row.sizeText + ' ' + row.sha1).toUtf8());
        }
        // The same table serves the second walk, so the rows of the first must go, or every file
        // would be there twice and the size group would double.
        table.clear();
        FolderScan walk(table, Criterion::Size, control, [] {});
        const FolderRowScan row = walk.ScanFolder(tree.root(), QStringLiteral("*.*"));
        walk.finish();
        for (const UnlistedFolder &folder : walk.unlistedFolders())
            lines.append(
                ("not listed " + folder.path + ' ' + QString::number(folder.error)).toUtf8());
        lines.append("row error " + QByteArray::number(row.error) + ", files met " +
                     QByteArray::number(row.filesMet) + ", folders not listed " +
                     QByteArray::number(walk.unlistedFolderCount()));
        DuplicateTable duplicates;
        FindDuplicates(table.snapshot(), Criterion::Size, duplicates, control.stop);
        for (qsizetype k = 0; k < duplicates.count(); ++k)
            lines.append("size group " + QByteArray::number(duplicates.group(k)) + ' ' +
                         duplicates.field(k, 2).toUtf8());
        // Sorted because the listing order varies between file systems. The expected list below is
        // therefore in sorted order as well, and a line added to it has to go in its sorted place.
        std::sort(lines.begin(), lines.end());
        return lines.join('\n');
    };
    const std::optional<QByteArray> found =
        runningAsRoot() ? RunAsUser(*user, walks) : std::optional(walks());
    QVERIFY(found);

    // The closed folder and the one that can only be listed add nothing and
    // are named; the files that cannot be read are found, sized, given no
    // digest, counted and named; under Size the three files of four bytes
    // form one group.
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
        "size group 1 4",
        "size group 1 4",
        "size group 1 4",
    };
    // A file that was not read ends in a space, with an empty digest after it. The three lines for
    // group 1 are the three files of "same", four bytes each.
    QCOMPARE(found->split('\n'), expected);
}

void TestFolderScan::stopBeforeFirstEntryAddsNothing()
{
    TestTree tree;
    tree.addFile("a.txt", "1");
    tree.addFile("sub/b.txt", "2");
    // Content is tried as well as Name because it has hashing threads behind it: finish() must
    // return even though no file was ever handed to them.
    for (Criterion criterion : {Criterion::Name, Criterion::Content}) {
        int reports = 0;
        const QList<FileRecord> rows =
            scan({{tree.root(), QStringLiteral("*.*")}}, criterion, 0, &reports, true);
        QVERIFY(rows.isEmpty());
        QCOMPARE(reports, 1); // the top level met the flag; no subfolder was entered
    }
}

void TestFolderScan::deepTreeWithFewDescriptorsAndASmallStack()
{
    // 10,000 levels: paths of 20,000 bytes, far past what one path may hold,
    // walked with at most 256 open files and a 1 MB stack.
    TestTree tree;
    // Declared after the tree, so it is destroyed first and has taken the chain apart by the time
    // the tree itself goes.
    const DeepChain chain(tree.rootBytes(), 10000);
    QCOMPARE(chain.levels(), 10001);
    // "f" stands at levels 0, 100 up to 10000, which makes 101, and "e/g" at levels 0, 300 up to
    // 9900, which makes 34.
    QCOMPARE(chain.expected().size(), 101 + 34);

    // Applied once the chain is built, so the limit bears on the walk. With 10,000 levels and 256
    // descriptors, a walk that kept each folder open on its way down would run out.
    const OpenFileLimit limit(256);
    QVERIFY(limit.ok());
    for (Criterion criterion : {Criterion::Name, Criterion::Content}) {
        FileTable table;
        SearchControl control;
        FolderRowScan row;
        qsizetype unlisted = -1;
        int reports = 0;
        // The walk gets a thread of its own because the stack size can be chosen only for a new
        // thread, and only before it starts. A walk that called itself once per level would have
        // about 100 bytes for each of them.
        QThread *thread = QThread::create([&] {
            FolderScan walk(
                table, criterion, control, [&reports] { ++reports; }, 2);
            row = walk.ScanFolder(tree.root(), QStringLiteral("*.*"));
            walk.finish();
            unlisted = walk.unlistedFolderCount();
        });
        thread->setStackSize(1024 * 1024);
        thread->start();
        // The results are written by the other thread, so they are read only after it has ended.
        QVERIFY(thread->wait(QDeadlineTimer(120000)));
        delete thread;

        QCOMPARE(row.error, 0);
        QCOMPARE(unlisted, 0);
        QCOMPARE(reports, 0);
        QCOMPARE(row.filesMet, chain.expected().size());
        QCOMPARE(table.count(), chain.expected().size());
        for (qsizetype k = 0; k < table.count(); ++k) {
            const auto &[level, name] = chain.expected().at(k);
            // Rebuilds the folder text from the level alone: a row (300, "e/g") means the root,
            // then "/d" 300 times, then "/e", with the name "g".
            QString folder = tree.root() + QStringLiteral("/d").repeated(level);
            if (name.startsWith("e/"))
                folder += QStringLiteral("/e");
            const FileRecord found = table.row(k);
            // A mismatch prints the lengths of the two folder texts, not the texts, which can be
            // some 20,000 characters long.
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
    // A bound left without a value means no limit on that side, which is different from a bound of
    // 0.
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
    // The files below 8K: thirteen of five bytes and one empty. With the three ".bin" files around
    // the 8K mark they make up the whole tree.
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
    // The bounds are inclusive: 8191 bytes are left out and 8192 stay. The next two rows check the
    // same at the upper bound and with both bounds equal.
    QTest::newRow("at least 8K") << sizes(8192, {}) << (small + QStringList{"under.bin"});
    QTest::newRow("at most 8K") << sizes({}, 8192) << QStringList{"over.bin"};
    QTest::newRow("exactly 8K") << sizes(8192, 8192)
                                << (small + QStringList{"under.bin", "over.bin"});
    QTest::newRow("at least 1 byte") << sizes(1, {}) << QStringList{"empty"};
    // A pattern that fits a folder takes everything below it along, so the file inside goes
    // although its own name does not match.
    QTest::newRow("name of a folder") << excluding({".git"}) << QStringList{"sub/.git/config"};
    QTest::newRow("names at any depth")
        << excluding({"node_modules", "*.cr2"})
        << QStringList{"sub/node_modules/m.js", "photos/2019/raw/r.cr2", "photos/2020/raw/r.cr2",
                       "other/photos/2019/raw/o.cr2"};
    // Unlike the folder masks, exclude patterns tell capitals from small letters, so "thumbs.db"
    // leaves "Thumbs.db" in.
    QTest::newRow("letter case counts") << excluding({"thumbs.db"}) << QStringList();
    // A pattern with a slash inside is tied to the listed folder: the same path below "other"
    // stays, as does the "jpg" folder beside "raw".
    QTest::newRow("path from the row's folder")
        << excluding({"photos/2019/raw"}) << QStringList{"photos/2019/raw/r.cr2"};
    // Slashes at the start and end do not keep the pattern from matching, and the star stands for
    // the year. "other/photos/2019/raw" stays in here too.
    QTest::newRow("path with a star")
        << excluding({"/photos/*/raw/"})
        << QStringList{"photos/2019/raw/r.cr2", "photos/2020/raw/r.cr2"};
    // A final slash restricts the pattern to folders, so the plain file "build" at the top stays
    // while the folder "sub/build" goes.
    QTest::newRow("folders-only path leaves the file")
        << excluding({"build/", "sub/build/"}) << QStringList{"sub/build/out.o"};
    QTest::newRow("path to a file") << excluding({"sub/keep.txt"}) << QStringList{"sub/keep.txt"};
    SearchFilters hidden;
    hidden.skipHidden = true;
    // Hidden folders are skipped with all they hold, so "x" and "config" are left out although
    // neither name starts with a dot.
    QTest::newRow("hidden") << hidden << QStringList{".hidden", ".cache/x", "sub/.git/config"};
}

void TestFolderScan::filtersLeaveOut()
{
    QFETCH(SearchFilters, filters);
    QFETCH(QStringList, leftOut);
    // Guards the data table: a row whose filters are not valid should fail here and not as a
    // puzzling difference between lists.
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
    // Three ".bin" files, thirteen small ones and the empty one. This unfiltered walk is the base
    // from which each expectation is cut.
    QCOMPARE(everything.size(), 17);
    QStringList expected = everything;
    // Taking paths out of the full walk keeps the order of the rest, so a filter may not reorder
    // rows. removeOne() fails on a path that is not there, which catches a typing error in the
    // data table.
    for (const QString &path : leftOut)
        QVERIFY2(expected.removeOne(path), qPrintable(path));
    for (const Criterion criterion : {Criterion::Name, Criterion::Size, Criterion::Content}) {
        QStringList read;
        QCOMPARE(filteredWalk(tree.root(), filters, criterion, &read), expected);
        QStringList names;
        for (const QString &path : expected)
            names.append(path.section(QLatin1Char('/'), -1));
        // The two threads open files in no fixed order, so both lists are sorted. Repeated names
        // such as "r.cr2" are kept, so a file read twice or not at all still shows.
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
    // Declared after the tree, so the file system is unmounted before the tree goes, and also when
    // a comparison fails and returns early.
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mounted}); });
    tree.addFile("mounted/there.txt", "x");
    tree.addFile("mounted/deeper/too.txt", "x");

    SearchFilters filters;
    // The control walk: without the filter, all three files are found, two of them across the
    // mount, so the single row below can only come from the filter.
    QCOMPARE(filteredWalk(tree.root(), filters, Criterion::Name).size(), 3);
    filters.oneFileSystem = true;
    QCOMPARE(filteredWalk(tree.root(), filters, Criterion::Name), QStringList{"here.txt"});
    // Listed itself, the mount is the row's own file system.
    QStringList below = filteredWalk(mounted, filters, Criterion::Content);
    // The order in which the mounted file system lists its entries is its own affair; what counts
    // is that the device is compared with the listed folder's, not with that of the tree around
    // it.
    below.sort();
    QCOMPARE(below, (QStringList{"deeper/too.txt", "there.txt"}));
}

// The include after this line brings in the code moc generates, which is needed there because the
// Q_OBJECT class is defined in this source file and not in a header.
PAIRSIFT_CORE_TEST_MAIN(TestFolderScan)
#include "tst_folderscan.moc"
