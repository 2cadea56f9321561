// Checked files replaced by clones and hard links of a copy that stays, on
// real file systems mounted for the test: btrfs and XFS share data, ext4 and
// tmpfs cannot.
#include "cleanup/cleanupwalk.h"
#include "cleanup/clone.h"
#include "loopmount.h"
#include "search/filetable.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::LoopMount;
using pairsift::test::TestTree;

namespace {

// Writes files of known bytes, groups them by hand and walks the group with a clone or hard-link
// action, then checks outcome, bytes, inode, owner, times and link count. OneGroup turns a list of
// paths into the tables and rows that CleanupWalk takes. Its first path is the copy that stays and
// gets no outcome, so outcomes[0] belongs to the second path. Nothing checks that the grouped
// files are alike, which lets a test pass files that differ as if they had changed after the
// search. Tests that need a mount skip when it cannot be made.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes for the same size on each run, so a failure can be
    // repeated.
    QRandomGenerator generator(42);
    // fillRange counts 32-bit words, so the size must be a multiple of 4 or the last bytes stay
    // unset. 40 MiB + 1000 is 41,944,040 bytes, which is 10,486,010 words.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The content must go out in one write call; a short write fails the check. The fsync makes the
// file system allocate the blocks now, so that free space measured afterwards already counts this
// file.
void writeFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    QVERIFY(::fsync(fd) == 0);
    ::close(fd);
}

// An unopenable file gives a marker instead of an empty array, so it cannot pass for a file that
// is empty.
QByteArray readFile(const QByteArray &path)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Uses lstat, so a symbolic link would be described itself and not its target. The struct starts
// zeroed and stays so when the call fails.
struct stat statOf(const QByteArray &path)
{
    struct stat info
    {
    };
    ::lstat(path.constData(), &info);
    return info;
}

// Pending writes and released blocks reach the file system's counters only after the sync.
// f_bavail counts blocks of f_frsize bytes, hence the product.
qint64 freeBytes(const QByteArray &path)
{
    ::sync();
    struct statvfs info
    {
    };
    ::statvfs(path.constData(), &info);
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

// One group of the given paths, the first unchecked (the copy that stays),
// the others checked.
struct OneGroup
{
    FileTable files;
    DuplicateTable duplicates;
    std::vector<CleanupRow> rows;

    // File k of the table, row k and paths[k] are the same file, which is what lets the tests find
    // an outcome by its place in the list.
    explicit OneGroup(const QList<QByteArray> &paths)
    {
        for (const QByteArray &path : paths) {
            // Splits at the last slash: "/t/mnt/copy.bin" becomes the folder "/t/mnt" and the name
            // "copy.bin". The name stays bytes, the folder becomes a QString.
            const qsizetype slash = path.lastIndexOf('/');
            files.append(QString::fromLocal8Bit(path.left(slash)), path.mid(slash + 1), 1);
        }
        duplicates.start(files.snapshot());
        QList<qsizetype> all;
        for (qsizetype k = 0; k < paths.size(); ++k) {
            all.append(k);
            rows.push_back({int(k), k, 1, k > 0, false});
        }
        duplicates.appendGroup(all, 1);
    }

    // Steps through every checked row.
    std::vector<RowOutcome> walk(CleanupAction action, qint64 *freed = nullptr,
                                 bool allowOtherOwner = false)
    {
        // Stays false, so no walk here is cut short.
        std::atomic<bool> cancelled{false};
        CleanupWalk::Settings settings;
        settings.action = action;
        settings.allowOtherOwner = allowOtherOwner;
        // Each call makes a new walk, so a group can be walked twice and the freed bytes are those
        // of that pass alone.
        CleanupWalk walk(duplicates.snapshot(), rows, settings, cancelled);
        std::vector<RowOutcome> outcomes;
        // Row 0 is the copy that stays and is not stepped; row k gives outcome k - 1.
        for (size_t k = 1; k < rows.size(); ++k)
            outcomes.push_back(walk.step(k));
        if (freed)
            *freed = walk.freedBytes();
        return outcomes;
    }
};

} // namespace

class TestReplace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cloneFreesTheSpaceAndKeepsEachFile_data();
    void cloneFreesTheSpaceAndKeepsEachFile();
    void fileChangedAfterTheSearchIsNotShared();
    void fileSystemThatCannotShare_data();
    void fileSystemThatCannotShare();
    void hardLinkReplacesTheFile();
    void hardLinkAcrossFileSystemsRefused();
};

void TestReplace::cloneFreesTheSpaceAndKeepsEachFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("btrfs") << int(LoopMount::Kind::Btrfs);
    QTest::newRow("xfs") << int(LoopMount::Kind::Xfs);
}

void TestReplace::cloneFreesTheSpaceAndKeepsEachFile()
{
    QFETCH(int, kind);
    TestTree tree;
    LoopMount mount(LoopMount::Kind(kind), tree.root(), tree.addFolder("mnt"));
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    // 40 MiB and a few bytes: several calls, and a tail that is no whole
    // block.
    const QByteArray content = randomBytes(40 * 1024 * 1024 + 1000);
    const QByteArray copy = tree.bytes("mnt/copy.bin");
    const QByteArray checked = tree.bytes("mnt/checked.bin");
    writeFile(copy, content);
    writeFile(checked, content);
    // An owner other than the test's user and a time in the past would both be lost if the clone
    // were made as a new file in place of the old one.
    QVERIFY(::chown(checked.constData(), 1234, 5678) == 0);
    const timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 7}};
    QVERIFY(::utimensat(AT_FDCWD, checked.constData(), times, 0) == 0);
    const struct stat before = statOf(checked);
    const struct stat copyBefore = statOf(copy);
    const qint64 freeBefore = freeBytes(copy);

    OneGroup group({copy, checked});
    qint64 freed = 0;
    const std::vector<RowOutcome> outcomes = group.walk(CleanupAction::Clone, &freed);
    QCOMPARE(outcomes[0].kind, RowOutcome::Kind::Done);
    QCOMPARE(outcomes[0].copyPath, copy);
    // The file system's own figures say the space is back.
    QVERIFY2(freed > content.size() * 9 / 10, qPrintable(QString::number(freed)));
    // Nine tenths of 41,944,040 bytes is 37,749,636. The margin leaves room for what the file
    // system itself writes meanwhile.
    QVERIFY(freeBytes(copy) - freeBefore > content.size() * 9 / 10);

    // Each file keeps its inode, owner, permissions, times and bytes.
    const struct stat after = statOf(checked);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, uid_t(1234));
    QCOMPARE(after.st_gid, gid_t(5678));
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The copy that stays is only read from: it too keeps its inode and modification time.
    QCOMPARE(statOf(copy).st_ino, copyBefore.st_ino);
    QCOMPARE(statOf(copy).st_mtim.tv_nsec, copyBefore.st_mtim.tv_nsec);
    QVERIFY(readFile(checked) == content);
    QVERIFY(readFile(copy) == content);

    // Shared already: counted as done, and nothing more is freed.
    qint64 again = 0;
    QCOMPARE(group.walk(CleanupAction::Clone, &again)[0].kind, RowOutcome::Kind::Done);
    QVERIFY2(again < 1024 * 1024, qPrintable(QString::number(again)));
}

void TestReplace::fileChangedAfterTheSearchIsNotShared()
{
    TestTree tree;
    LoopMount mount(LoopMount::Kind::Btrfs, tree.root(), tree.addFolder("mnt"));
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    const QByteArray content = randomBytes(4 * 1024 * 1024);
    QByteArray changed = content;
    // One bit differs at offset 3 MiB of 4 MiB. The size is the same, so only a comparison of the
    // bytes can tell the two files apart.
    changed[3 * 1024 * 1024] = char(changed[3 * 1024 * 1024] ^ 1);
    const QByteArray copy = tree.bytes("mnt/copy.bin");
    const QByteArray checked = tree.bytes("mnt/checked.bin");
    writeFile(copy, content);
    writeFile(checked, changed);
    OneGroup group({copy, checked});
    const std::vector<RowOutcome> outcomes = group.walk(CleanupAction::Clone);
    QCOMPARE(outcomes[0].kind, RowOutcome::Kind::Refused);
    QCOMPARE(outcomes[0].refusal, Refusal::ContentDiffers);
    QVERIFY(readFile(checked) == changed);
    QVERIFY(readFile(copy) == content);
    QCOMPARE(RefusalText(outcomes[0].refusal, CleanupAction::Clone),
             QStringLiteral("Not shared, its content differs from its copy:"));
}

void TestReplace::fileSystemThatCannotShare_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("ext4") << int(LoopMount::Kind::Ext4);
    QTest::newRow("tmpfs") << int(LoopMount::Kind::Tmpfs);
}

void TestReplace::fileSystemThatCannotShare()
{
    // Two files to share: the file system is named once, and nothing changes.
    QFETCH(int, kind);
    TestTree tree;
    const QString mountPoint = tree.addFolder("mnt");
    LoopMount mount(LoopMount::Kind(kind), tree.root(), mountPoint, 64);
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    tree.addFolder("mnt/sub");
    const QByteArray content = randomBytes(256 * 1024);
    // The copy and the first checked file lie one folder below the mount point, the second checked
    // file directly in it. The expected name is the mount point for both, not the folder of the
    // file.
    const QList<QByteArray> paths = {tree.bytes("mnt/sub/copy"), tree.bytes("mnt/sub/a"),
                                     tree.bytes("mnt/b")};
    for (const QByteArray &path : paths)
        writeFile(path, content);
    QList<ino_t> inodes;
    for (const QByteArray &path : paths)
        inodes.append(statOf(path).st_ino);
    OneGroup group(paths);
    const std::vector<RowOutcome> outcomes = group.walk(CleanupAction::Clone);
    for (size_t k = 0; k < outcomes.size(); ++k) {
        QCOMPARE(outcomes[k].kind, RowOutcome::Kind::Failed);
        QCOMPARE(outcomes[k].unsupportedFileSystem, QFile::encodeName(mountPoint));
        // The first failure carries the news and the second is marked as reported already, so that
        // a caller can name the file system once.
        QCOMPARE(outcomes[k].reportedBefore, k > 0);
    }
    for (qsizetype k = 0; k < paths.size(); ++k) {
        QCOMPARE(statOf(paths[k]).st_ino, inodes[k]);
        QVERIFY(readFile(paths[k]) == content);
    }
}

void TestReplace::hardLinkReplacesTheFile()
{
    // The checked file becomes a second name of its copy, taking the copy's
    // owner, permissions and times once that is agreed (and not before); a
    // file of other bytes stays.
    TestTree tree;
    // The three files are 10 bytes each; the third differs in its last letter only, so its size
    // does not give it away.
    tree.addFile("keep/x", "same bytes");
    tree.addFile("other/x", "same bytes");
    tree.addFile("third/x", "same bytez");
    const QByteArray copy = tree.bytes("keep/x");
    QVERIFY(::chmod(copy.constData(), 0644) == 0);
    QVERIFY(::chmod(tree.bytes("other/x").constData(), 0600) == 0);
    OneGroup group({copy, tree.bytes("other/x"), tree.bytes("third/x")});
    const std::vector<RowOutcome> unagreed = group.walk(CleanupAction::HardLink);
    QCOMPARE(unagreed[0].kind, RowOutcome::Kind::Refused);
    // Both files belong to the user running the test. The difference in permissions, 0600 against
    // 0644, is enough for the OtherOwner refusal.
    QCOMPARE(unagreed[0].refusal, Refusal::OtherOwner);
    QCOMPARE(statOf(tree.bytes("other/x")).st_mode & 07777, mode_t(0600));
    const std::vector<RowOutcome> outcomes = group.walk(CleanupAction::HardLink, nullptr, true);
    QCOMPARE(outcomes[0].kind, RowOutcome::Kind::Done);
    QCOMPARE(statOf(tree.bytes("other/x")).st_ino, statOf(copy).st_ino);
    QCOMPARE(statOf(tree.bytes("other/x")).st_mode & 07777, mode_t(0644));
    // Two names: the copy and other/x. A third would mean that third/x had been linked despite its
    // bytes.
    QCOMPARE(statOf(copy).st_nlink, nlink_t(2));
    QCOMPARE(outcomes[1].kind, RowOutcome::Kind::Refused);
    QCOMPARE(outcomes[1].refusal, Refusal::ContentDiffers);
    QCOMPARE(readFile(tree.bytes("third/x")), QByteArray("same bytez"));
    // No temporary name is left behind.
    QCOMPARE(pairsift::test::listFolder(tree.bytes("other")), QList<QByteArray>({"x"}));
}

// A hard link is a second name within one file system, so a copy on the tmpfs cannot take the
// place of a file outside it. The refusal must leave the checked file with its single link and its
// bytes.
void TestReplace::hardLinkAcrossFileSystemsRefused()
{
    TestTree tree;
    LoopMount mount(LoopMount::Kind::Tmpfs, tree.root(), tree.addFolder("mnt"), 16);
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    tree.addFile("mnt/x", "same");
    tree.addFile("here/x", "same");
    OneGroup group({tree.bytes("mnt/x"), tree.bytes("here/x")});
    const std::vector<RowOutcome> outcomes = group.walk(CleanupAction::HardLink);
    QCOMPARE(outcomes[0].kind, RowOutcome::Kind::Refused);
    QCOMPARE(outcomes[0].refusal, Refusal::OtherFileSystem);
    QCOMPARE(statOf(tree.bytes("here/x")).st_nlink, nlink_t(1));
    QCOMPARE(readFile(tree.bytes("here/x")), QByteArray("same"));
}

PAIRSIFT_CORE_TEST_MAIN(TestReplace)
#include "tst_replace.moc"
