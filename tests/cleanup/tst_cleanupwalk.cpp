// The clean-up walk against a tree that changes under it: one table of
// cases, each run under the trash, hard links and clones (the clones on a
// loop-mounted btrfs), over a table a real search walked. Whatever a case
// does after the search, no byte the search saw is lost and nothing outside
// the listed folders changes.
#include "cleanup/cleanupwalk.h"
#include "cleanup/seenfolders.h"
#include "core/temporaryname.h"
#include "core/uniquefd.h"
#include "loopmount.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/findduplicates.h"
#include "testenvironment.h"
#include "testtree.h"
#include "walk/folderscan.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::LoopMount;
using pairsift::test::TestTree;

namespace {

// A test row carries exactly one of these as a plain int column; guards() casts it back for the
// case's verify.
enum Action
{
    Trash = 1,
    Link = 2,
    Clone = 4,
};

// The same seed gives the same bytes on every call, so files written with one seed are duplicates
// and different seeds make separate groups. It also lets a check rebuild the expected bytes later
// instead of keeping them.
QByteArray content(int seed)
{
    // Large enough to span data blocks of their own (btrfs keeps small files
    // inline, where nothing is shared).
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    QRandomGenerator generator{quint32(seed)};
    // The buffer starts uninitialised, so the fill has to cover all of it: 65536 bytes / 4 = 16384
    // words, with no tail. A size that is not a multiple of 4 would leave random bytes at the end
    // and break the equality of two calls.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// Gives empty bytes when the file cannot be opened. O_NOFOLLOW makes a symbolic link at the path
// count as that too, so a comparison with content() fails if a file was replaced by a link to the
// same bytes.
QByteArray readBytes(const QByteArray &path)
{
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    QByteArray bytes;
    char buffer[65536];
    // The descriptor is tested before each read, and the loop ends at end of file (0) as well as
    // on an error (-1).
    for (ssize_t got; fd && (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

// Describes the entry itself, not what a link points to. The struct starts zeroed, so for a path
// that is not there neither S_ISDIR nor S_ISREG holds and callers pass over it.
struct stat statOf(const QByteArray &path)
{
    struct stat info
    {
    };
    ::lstat(path.constData(), &info);
    return info;
}

// Every regular file below a folder, links not followed: path, then bytes.
void collect(const QByteArray &folder, QHash<QByteArray, QByteArray> &files)
{
    // A folder that does not exist adds nothing and is no error. Callers rely on this: many cases
    // have no OUT or R, and the trash may not have been made yet.
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        const struct stat info = statOf(path);
        // The type comes from lstat, so a link to a folder is neither entered nor recorded. A case
        // that puts a link to OUT in the listed folder therefore does not have OUT's files counted
        // as its own.
        if (S_ISDIR(info.st_mode))
            collect(path, files);
        else if (S_ISREG(info.st_mode))
            files.insert(path, readBytes(path));
    }
    ::closedir(dir);
}

// What a folder outside the listed ones is, to the last time stamp.
QByteArray snapshot(const QByteArray &folder)
{
    // A missing folder gives an empty text, which compares equal before and after as long as
    // nobody creates it.
    QHash<QByteArray, QByteArray> files;
    collect(folder, files);
    QList<QByteArray> lines;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const struct stat info = statOf(file.key());
        // The inode number shows a file replaced by an equal one, and the link count a name added
        // elsewhere. The change time also moves when a link is made and removed again, which the
        // count alone would hide. Access time is left out because the search and the clean-up read
        // files.
        lines.append(file.key() + ' ' + QByteArray::number(quint64(info.st_ino)) + ' ' +
                     QByteArray::number(quint64(info.st_nlink)) + ' ' +
                     QByteArray::number(info.st_mode) + ' ' + QByteArray::number(info.st_uid) +
                     ' ' + QByteArray::number(info.st_mtim.tv_nsec) + ' ' +
                     QByteArray::number(info.st_ctim.tv_nsec) + ' ' +
                     QByteArray::number(qHash(file.value())));
    }
    // QHash iterates in no fixed order, so without sorting two snapshots of the same folder could
    // differ.
    std::sort(lines.begin(), lines.end());
    return lines.join('\n');
}

// A case's files, below a root of their own.
struct Fixture
{
    // An absolute path without a slash at the end; path() adds the slash, and guards() cuts
    // root.size() + 1 bytes to get back to a relative path.
    QByteArray root;
    QList<QByteArray> mounts;
    // Handed to the CleanupWalk as its stop flag, so a case can stop the walk from inside one of
    // its hooks.
    std::atomic<bool> cancelled{false};

    ~Fixture()
    {
        // Unmounted in the reverse of the mounting order, so that a mount made inside an earlier
        // one goes first. The fixture is local to guards(), so this happens before the test tree
        // around it is taken down.
        for (auto mount = mounts.crbegin(); mount != mounts.crend(); ++mount)
            ::umount2(mount->constData(), MNT_DETACH);
    }
    [[nodiscard]] QByteArray path(const QByteArray &relative) const
    {
        return root + '/' + relative;
    }
    void write(const QByteArray &relative, const QByteArray &bytes) const
    {
        const QByteArray full = path(relative);
        // Makes each parent folder in turn. With root "/t/case1" and "L/k/x" the search for
        // slashes starts after the root's own, so it makes /t/case1/L, then /t/case1/L/k, and
        // leaves x for open(). The results of mkdir are ignored since a folder may exist already;
        // a real failure shows when the file is opened.
        for (qsizetype slash = full.indexOf('/', root.size() + 1); slash > 0;
             slash = full.indexOf('/', slash + 1))
            ::mkdir(full.left(slash).constData(), 0755);
        const UniqueFd fd(::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        // A failed check leaves only this helper, not the test function; guards() asks
        // currentTestFailed() after make for that reason.
        QVERIFY(fd);
        QCOMPARE(::write(fd.get(), bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    // Gives one file a second name: both share the inode, and the link count that snapshot()
    // records goes up.
    void link(const QByteArray &existing, const QByteArray &name) const
    {
        QVERIFY(::link(path(existing).constData(), path(name).constData()) == 0);
    }
    // The target is stored as given, not taken below the root. A relative one is resolved from the
    // link's own folder: "../P/a.dat" at L/Q/link.dat leads to L/P/a.dat.
    void symlink(const QByteArray &target, const QByteArray &name) const
    {
        QVERIFY(::symlink(target.constData(), path(name).constData()) == 0);
    }
    void remove(const QByteArray &relative) const
    {
        QVERIFY(::unlink(path(relative).constData()) == 0);
    }
    // Makes the mount point first, as mount() needs an existing one. Only a mount that succeeded
    // is noted, so the destructor undoes just those. Mounting needs privileges, hence needsRoot on
    // the case that uses it.
    [[nodiscard]] bool bind(const QByteArray &from, const QByteArray &to)
    {
        ::mkdir(path(to).constData(), 0755);
        if (::mount(path(from).constData(), path(to).constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        mounts.append(path(to));
        return true;
    }
};

// What a case expects of one checked file under each action (null: the case
// does not run under that action).
struct Expect
{
    // Relative to the fixture's root, spelled as in GuardCase::checked, because it is the key
    // guards() looks the outcome up by.
    QByteArray path;
    const char *trash;
    const char *link;
    const char *clone;
};

// The fields are filled by designated initialisers, which must follow the order of declaration.
// afterSearch, settings and verify may be left empty, as guards() tests them before the call; make
// is called without a test and has to be set.
struct GuardCase
{
    const char *name;
    bool needsRoot = false;
    // The files before the search; "OUT" is outside the listed folders.
    std::function<void(Fixture &)> make;
    // Listed; "ref:" before a reference folder.
    QList<QByteArray> folders;
    // Each must be a file the search puts in a group, or guards() fails before the clean-up
    // starts.
    QList<QByteArray> checked;
    // What changes between the search and the clean-up.
    std::function<void(Fixture &)> afterSearch;
    // The walk's settings, beyond the action's.
    std::function<void(Fixture &, CleanupWalk::Settings &, const std::vector<CleanupRow> &)>
        settings;
    // Must not be empty, and the first entry decides for the whole case which actions get a row. A
    // null in it has to be matched by null in the other entries.
    QList<Expect> expected;
    // More to check afterwards.
    std::function<void(Fixture &, Action)> verify;
};

const QList<GuardCase> &guardCases()
{
    // Built once, so an index stored by guards_data() still means the same case when guards()
    // runs.
    static const QList<GuardCase> cases = {
        {.name = "a folder swapped for a link to outside",
         .make =
             [](Fixture &f) {
                 // All three files hold the same bytes, so after the swap L/S/x still leads to a
                 // matching file, but the one in OUT. Comparing bytes by path would notice
                 // nothing; the walk has to see that the folder is another one.
                 f.write("L/k/x", content(1));
                 f.write("L/S/x", content(1));
                 f.write("OUT/x", content(1));
             },
         .folders = {"L"},
         .checked = {"L/S/x"},
         .afterSearch =
             [](Fixture &f) {
                 QVERIFY(::rename(f.path("L/S").constData(), f.path("L/S-old").constData()) == 0);
                 f.symlink(f.path("OUT"), "L/S");
             },
         .expected = {{"L/S/x", "folder changed", "folder changed", "folder changed"}}},
        {.name = "files in a trash",
         .make =
             [](Fixture &f) {
                 // Group 1 has its unchecked copy in a trash, which does not count as a copy to
                 // keep, so L/a/x is refused. Group 2 is the other way round: the checked file
                 // itself lies in the trash, and that is the reason given.
                 f.write("L/.Trash-0/files/x", content(1));
                 f.write("L/a/x", content(1));
                 f.write("L/.Trash-0/files/y", content(2));
                 f.write("L/b/y", content(2));
             },
         .folders = {"L"},
         .checked = {"L/a/x", "L/.Trash-0/files/y"},
         .expected = {{"L/a/x", "no other copy", "no other copy", "no other copy"},
                      {"L/.Trash-0/files/y", "in trash", "in trash", "in trash"}}},
        {.name = "one file through two paths",
         .needsRoot = true,
         .make =
             [](Fixture &f) {
                 // The bind mount shows a single file at two paths, and both folders are listed,
                 // so the search reports it twice. Trashing L/bound/x would take L/real/x along,
                 // though the table makes them look like two copies.
                 f.write("L/real/x", content(1));
                 QVERIFY(f.bind("L/real", "L/bound"));
             },
         .folders = {"L/real", "L/bound"},
         .checked = {"L/bound/x"},
         .expected = {{"L/bound/x", "same file unchecked", "same file unchecked",
                       "same file unchecked"}}},
        {.name = "the copy gone with the moved file",
         .make =
             [](Fixture &f) {
                 f.write("L/a/x", content(1));
                 f.write("L/b/x", content(1));
             },
         .folders = {"L"},
         .checked = {"L/b/x"},
         // As when the two paths were one file the numbers could not tell
         // apart: the copy goes with the file.
         .settings =
             [](Fixture &f, CleanupWalk::Settings &settings, const std::vector<CleanupRow> &) {
                 // The real move runs first and its outcome is returned unchanged, so the walk
                 // hears of a success and must find out for itself that the copy has vanished. The
                 // copy is renamed, not deleted, to keep its bytes on disk.
                 settings.moveToTrash = [&f](const TrashRequest &request) {
                     const TrashOutcome moved = MoveEntryToTrash(request);
                     const QByteArray copy = f.path("L/a/x");
                     QFile::rename(QFile::decodeName(copy), QFile::decodeName(copy + ".gone"));
                     return moved;
                 };
             },
         .expected = {{"L/b/x", "copy gone", nullptr, nullptr}},
         .verify =
             [](Fixture &f, Action) {
                 // Refusing is not enough here: the file was already moved, so it has to be back
                 // under its own name.
                 QCOMPARE(readBytes(f.path("L/b/x")), content(1));
             }},
        {.name = "a write during the comparison",
         .make =
             [](Fixture &f) {
                 f.write("L/a/x", content(1));
                 f.write("L/b/x", content(1));
             },
         .folders = {"L"},
         .checked = {"L/b/x"},
         .settings =
             [](Fixture &f, CleanupWalk::Settings &settings, const std::vector<CleanupRow> &) {
                 // Overwrites the first 7 bytes in place, so the size stays at 64 KiB and cannot
                 // give the write away.
                 settings.duringComparison = [&f] {
                     const UniqueFd fd(::open(f.path("L/b/x").constData(), O_WRONLY | O_CLOEXEC));
                     QVERIFY(::pwrite(fd.get(), "written", 7, 0) == 7);
                 };
             },
         .expected = {{"L/b/x", "done", "changed while compared", nullptr}},
         .verify =
             [](Fixture &f, Action action) {
                 // The write is kept: in the file, or in the trash with it.
                 QByteArray written = content(1);
                 // Builds the bytes the file must hold after the hook: "written" over the first 7,
                 // the rest as before.
                 written.replace(0, 7, "written");
                 QHash<QByteArray, QByteArray> files;
                 collect(f.root, files);
                 collect(qgetenv("XDG_DATA_HOME") + "/Trash", files);
                 QVERIFY(files.values().contains(written));
                 // Only a refused link leaves the file in place; under the trash it was moved, and
                 // the search through all files above covers it.
                 if (action == Link)
                     QCOMPARE(readBytes(f.path("L/b/x")), written);
             }},
        {.name = "a stop during the comparison",
         .make =
             [](Fixture &f) {
                 f.write("L/a/x", content(1));
                 f.write("L/b/x", content(1));
             },
         .folders = {"L"},
         .checked = {"L/b/x"},
         .settings =
             [](Fixture &f, CleanupWalk::Settings &settings, const std::vector<CleanupRow> &) {
                 settings.duringComparison = [&f] {
                     // The flag goes up in the middle of a row, so the walk has to give up the row
                     // it is on and not merely the next one.
                     f.cancelled.store(true);
                 };
             },
         .expected = {{"L/b/x", "stopped", "stopped", nullptr}},
         .verify =
             [](Fixture &f, Action) {
                 QCOMPARE(readBytes(f.path("L/b/x")), content(1));
                 // A link count of 1 shows that the file was neither linked to its copy nor left
                 // with a temporary second name.
                 QCOMPARE(statOf(f.path("L/b/x")).st_nlink, nlink_t(1));
             }},
        {.name = "a copy of another owner",
         .needsRoot = true,
         .make =
             [](Fixture &f) {
                 f.write("L/a/x", content(1));
                 f.write("L/b/x", content(1));
                 // A hard link would turn L/b/x into the same inode as L/a/x and so change its
                 // owner and mode; that is why only the link is refused. A clone shares data
                 // blocks and leaves the file's own owner and mode, which verify checks.
                 QVERIFY(::chown(f.path("L/b/x").constData(), 1234, 5678) == 0);
                 QVERIFY(::chmod(f.path("L/b/x").constData(), 0600) == 0);
             },
         .folders = {"L"},
         .checked = {"L/b/x"},
         .expected = {{"L/b/x", "done", "other owner", "done"}},
         .verify =
             [](Fixture &f, Action action) {
                 // Under the trash the name is gone from L/b, so there is nothing to look at.
                 if (action == Trash)
                     return;
                 const struct stat info = statOf(f.path("L/b/x"));
                 QCOMPARE(info.st_uid, uid_t(1234));
                 // The mask drops the file type bits, which st_mode carries beside the
                 // permissions.
                 QCOMPARE(info.st_mode & 07777, mode_t(0600));
             }},
        {.name = "a reference file as the copy",
         .make =
             [](Fixture &f) {
                 // A reference copy is good enough to justify trashing or cloning the other file.
                 // A hard link would add a name to the reference file itself, and the snapshot of
                 // R would show its new link count.
                 f.write("R/x", content(1));
                 f.write("L/b/x", content(1));
             },
         .folders = {"ref:R", "L"},
         .checked = {"L/b/x"},
         .expected = {{"L/b/x", "done", "reference copy", "done"}}},
        {.name = "leftover temporary names",
         .make =
             [](Fixture &f) {
                 f.write("L/a/x", content(1));
                 f.write("L/b/x", content(1));
                 // This leftover is another name of L/a/x, a file of the group; the one below is a
                 // name of OUT/z. Removing the second would lower OUT/z's link count, so the
                 // snapshot of OUT guards it as well.
                 f.link("L/a/x", "L/b/.pairsift-link-old.pairsift-tmp");
                 f.write("OUT/z", content(9));
                 f.link("OUT/z", "L/b/.pairsift-link-other.pairsift-tmp");
             },
         .folders = {"L"},
         .checked = {"L/b/x"},
         .expected = {{"L/b/x", "done", "done", "done"}},
         .verify =
             [](Fixture &f, Action action) {
                 // A name of a file of the group goes; one of another file
                 // stays. Clones make no temporary names and remove none.
                 QCOMPARE(
                     ::access(f.path("L/b/.pairsift-link-old.pairsift-tmp").constData(), F_OK) == 0,
                     action == Clone);
                 QCOMPARE(readBytes(f.path("L/b/.pairsift-link-other.pairsift-tmp")), content(9));
             }},
        {.name = "the copy turned into a link to the checked file",
         .make =
             [](Fixture &f) {
                 f.write("L/P/a.dat", content(1));
                 f.write("L/Q/link.dat", content(1));
             },
         .folders = {"L"},
         .checked = {"L/P/a.dat"},
         .afterSearch =
             [](Fixture &f) {
                 // The link leads back to the checked file, so reading through it gives equal
                 // bytes although only one file is left. Taking it for a copy would remove the
                 // last one and leave a dangling link.
                 f.remove("L/Q/link.dat");
                 f.symlink("../P/a.dat", "L/Q/link.dat");
             },
         .expected = {{"L/P/a.dat", "no other copy", "no other copy", "no other copy"}},
         .verify =
             [](Fixture &f, Action) {
                 // statOf does not follow links, so this fails if the file was replaced by a link.
                 QVERIFY(S_ISREG(statOf(f.path("L/P/a.dat")).st_mode));
                 QCOMPARE(readBytes(f.path("L/P/a.dat")), content(1));
             }},
        {.name = "the copy kept deleted, two checked",
         .make =
             [](Fixture &f) {
                 // G1 is the unchecked copy the other two lean on. Once it is deleted, G2 and G3
                 // are both up for clean-up, so neither may serve as the copy that justifies
                 // removing the other.
                 for (const char *path : {"L/G1/x", "L/G2/x", "L/G3/x"})
                     f.write(path, content(1));
             },
         .folders = {"L"},
         .checked = {"L/G2/x", "L/G3/x"},
         .afterSearch = [](Fixture &f) { f.remove("L/G1/x"); },
         .expected = {{"L/G2/x", "no other copy", "no other copy", "no other copy"},
                      {"L/G3/x", "no other copy", "no other copy", "no other copy"}}},
        {.name = "the copy kept deleted, moving every copy agreed",
         .make =
             [](Fixture &f) {
                 for (const char *path : {"L/G1/x", "L/G2/x", "L/G3/x"})
                     f.write(path, content(1));
             },
         .folders = {"L"},
         .checked = {"L/G2/x", "L/G3/x"},
         .afterSearch = [](Fixture &f) { f.remove("L/G1/x"); },
         .settings =
             [](Fixture &, CleanupWalk::Settings &settings, const std::vector<CleanupRow> &rows) {
                 // Agreement is given per group, not per file. Here it covers the group of G2 and
                 // G3, so both go even though no copy stays in place; their bytes must then turn
                 // up in the trash.
                 for (const CleanupRow &row : rows) {
                     if (row.checked)
                         settings.allCopiesAgreed.insert(row.group);
                 }
             },
         .expected = {{"L/G2/x", "done", nullptr, nullptr}, {"L/G3/x", "done", nullptr, nullptr}}},
    };
    return cases;
}

// Turns an outcome into the short text the cases are written in. A refusal leaves the first switch
// and is named by its reason in the second; a reason not listed there ends as "?", which matches
// no case.
QByteArray outcomeText(const RowOutcome &outcome)
{
    switch (outcome.kind) {
    case RowOutcome::Kind::Done:
        return "done";
    case RowOutcome::Kind::WentWithAnother:
        return "with another";
    case RowOutcome::Kind::NotFound:
        return "not found";
    case RowOutcome::Kind::Failed:
        // The error text is kept so that a failed comparison shows the cause.
        return "failed: " + outcome.error.toUtf8();
    case RowOutcome::Kind::Stopped:
        return "stopped";
    case RowOutcome::Kind::Refused:
        break;
    }
    switch (outcome.refusal) {
    case Refusal::InReferenceFolder:
        return "reference";
    case Refusal::SameFileUnchecked:
        return "same file unchecked";
    case Refusal::NoOtherCopy:
        return "no other copy";
    case Refusal::ContentDiffers:
        return "content differs";
    case Refusal::OtherFileSystem:
        return "other file system";
    case Refusal::InTrash:
        return "in trash";
    case Refusal::FolderChanged:
        return "folder changed";
    case Refusal::FileChanged:
        return "file changed";
    case Refusal::ChangedWhileCompared:
        return "changed while compared";
    case Refusal::OtherOwner:
        return "other owner";
    case Refusal::CopyInReferenceFolder:
        return "reference copy";
    case Refusal::AlreadyOneFile:
        return "one file";
    case Refusal::MaybeOneFile:
        return "maybe one file";
    case Refusal::CopyGoneAfterMove:
        return "copy gone";
    }
    return "?";
}

// The files and the names of a moment below a folder.
QList<QByteArray> temporaryNames(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A folder with such a name is listed here and still searched below, so nothing inside it
        // is missed.
        if (IsTemporaryName(name))
            names.append(folder + '/' + name);
        if (S_ISDIR(statOf(folder + '/' + name).st_mode))
            names += temporaryNames(folder + '/' + name);
    }
    ::closedir(dir);
    return names;
}

} // namespace

class TestCleanupWalk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void guards_data();
    void guards();
    void markerTellsOneFolderFromTwo();

private:
    // Declared before m_btrfs and so destroyed after it: the btrfs is mounted inside this tree.
    TestTree m_tree;
    std::unique_ptr<LoopMount> m_btrfs;
    // Counts over all rows, so every fixture gets a fresh folder (case1, case2 and so on), also on
    // the shared btrfs.
    int m_fixtures = 0;
};

// A mount that fails is not reported here. guards() asks isMounted() for each clone row and skips
// it with the reason, so the trash and link rows still run.
void TestCleanupWalk::initTestCase()
{
    // One btrfs for every clone row, each case in a folder of its own.
    m_btrfs = std::make_unique<LoopMount>(LoopMount::Kind::Btrfs, m_tree.root(),
                                          m_tree.addFolder("btrfs"), 400);
}

void TestCleanupWalk::cleanupTestCase()
{
    // Dropped explicitly while m_tree still exists, since the mount point lies inside it.
    m_btrfs.reset();
}

void TestCleanupWalk::guards_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("action");
    const QList<GuardCase> &cases = guardCases();
    for (int index = 0; index < cases.size(); ++index) {
        // Only the first expected file is asked. "the copy gone with the moved file" has a text
        // for the trash and null for the others, so it gets one row; "files in a trash" gets
        // three.
        const Expect &first = cases[index].expected.first();
        const std::pair<Action, const char *> actions[] = {
            {Trash, first.trash}, {Link, first.link}, {Clone, first.clone}};
        for (const auto &[action, expected] : actions) {
            if (!expected)
                continue;
            const char *name = action == Trash ? "trash" : action == Link ? "link" : "clone";
            QTest::addRow("%s, %s", cases[index].name, name) << index << int(action);
        }
    }
}

void TestCleanupWalk::guards()
{
    QFETCH(int, index);
    QFETCH(int, action);
    const GuardCase &c = guardCases()[index];
    if (c.needsRoot && ::geteuid() != 0)
        QSKIP("needs root (a bind mount, another owner)");
    if (action == Clone && !m_btrfs->isMounted())
        QSKIP(qPrintable(m_btrfs->whyNot()));
    // Declared ahead of the settings and the walk, so it outlives them: the hooks hold a reference
    // to it and the walk uses its cancelled flag.
    Fixture fixture;
    const QByteArray name = "case" + QByteArray::number(++m_fixtures);
    // Clone rows must lie on the btrfs, where files can share blocks; the others use the ordinary
    // test tree.
    fixture.root = action == Clone ? QFile::encodeName(m_btrfs->mountPoint()) + '/' + name
                                   : m_tree.bytes(name);
    QVERIFY(::mkdir(fixture.root.constData(), 0755) == 0);
    c.make(fixture);
    if (QTest::currentTestFailed())
        return;

    // The search, as the window's and the command line's walk it.
    FileTable files;
    SearchControl control;
    {
        FolderScan walk(files, Criterion::Content, control, [] {});
        for (const QByteArray &folder : c.folders) {
            // A listed "ref:R" is scanned as R, the 4 bytes of the prefix cut off, and in the
            // reference role.
            const bool reference = folder.startsWith("ref:");
            walk.ScanFolder(QFile::decodeName(fixture.path(reference ? folder.mid(4) : folder)),
                            QStringLiteral("*.*"),
                            reference ? FolderRole::Reference : FolderRole::Search);
        }
        walk.finish();
    }
    DuplicateTable duplicates;
    std::atomic<bool> stop{false};
    FindDuplicates(files.snapshot(), Criterion::Content, duplicates, stop);
    const DuplicateTableSnapshot table = duplicates.snapshot();
    std::vector<CleanupRow> rows;
    QList<QByteArray> paths;
    for (qsizetype k = 0; k < table.count(); ++k) {
        // Cuts the root and the slash after it: with root "/t/case1" (8 bytes) mid(9) turns
        // "/t/case1/L/b/x" into "L/b/x", the form the cases use.
        const QByteArray path = table.pathBytes(k).mid(fixture.root.size() + 1);
        paths.append(path);
        // One row for each table entry, in table order, so that rows[k] and paths[k] speak of the
        // same file; the lookup after step() depends on it.
        rows.push_back({int(k), k, table.group(k), c.checked.contains(path), table.isReference(k)});
    }
    // A file the search did not group would never reach step(). Failing here names it, instead of
    // an empty outcome further down.
    for (const QByteArray &checked : c.checked)
        QVERIFY2(paths.contains(checked), checked.constData());

    // Taken before afterSearch, so the case's own changes are measured too: afterSearch may delete
    // a copy only while equal bytes remain elsewhere, and must leave OUT and R alone.
    QHash<QByteArray, QByteArray> before;
    collect(fixture.root, before);
    const QByteArray outside = snapshot(fixture.path("OUT"));
    const QByteArray references = snapshot(fixture.path("R"));
    if (c.afterSearch)
        c.afterSearch(fixture);

    CleanupWalk::Settings settings;
    settings.action = action == Trash  ? CleanupAction::Trash
                      : action == Link ? CleanupAction::HardLink
                                       : CleanupAction::Clone;
    // Every pair of folders is told apart by a marker as well, as on a
    // network file system.
    settings.markEveryFileSystem = true;
    // Runs last so that a case can override what was set above, and gets the rows because group
    // numbers are known only after the search.
    if (c.settings)
        c.settings(fixture, settings, rows);
    QHash<QByteArray, QByteArray> outcomes;
    {
        CleanupWalk walk(table, rows, settings, fixture.cancelled);
        // Only checked rows are stepped, in table order. The walk is destroyed at the end of this
        // block, before anything on disk is examined.
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].checked)
                outcomes.insert(paths[qsizetype(row)], outcomeText(walk.step(row)));
        }
    }
    for (const Expect &expect : c.expected) {
        const char *wanted = action == Trash  ? expect.trash
                             : action == Link ? expect.link
                                              : expect.clone;
        // A path that was never stepped gives an empty value here and fails against any expected
        // text.
        QCOMPARE(outcomes.value(expect.path), QByteArray(wanted));
    }

    // No byte the search saw is lost: each file's bytes are still on disk,
    // where they were or in a trash.
    QHash<QByteArray, QByteArray> after;
    collect(fixture.root, after);
    collect(qgetenv("XDG_DATA_HOME") + "/Trash", after);
    // Compared by bytes and not by path, so a file that was moved, renamed or linked counts as
    // kept, and one surviving copy answers for all its duplicates.
    const QList<QByteArray> kept = after.values();
    for (auto file = before.cbegin(); file != before.cend(); ++file)
        QVERIFY2(kept.contains(file.value()), file.key().constData());
    // Nothing outside the listed folders changed, nor a reference file.
    QCOMPARE(snapshot(fixture.path("OUT")), outside);
    QCOMPARE(snapshot(fixture.path("R")), references);
    // No marker and no temporary link is left behind, but the case's own.
    for (const QByteArray &left : temporaryNames(fixture.root))
        QVERIFY2(left.contains("pairsift-link-o"), left.constData());
    // Comes after the general checks; a failed one returns from guards() first, so verify can
    // build on them.
    if (c.verify)
        c.verify(fixture, Action(action));
}

void TestCleanupWalk::markerTellsOneFolderFromTwo()
{
    // A marker made in one folder is seen through the other only when the
    // two are one folder; none is left behind.
    TestTree tree;
    tree.addFolder("a");
    tree.addFolder("b");
    // O_PATH gives a handle to the folder itself, so a later change of the path cannot redirect
    // it.
    const UniqueFd a(::open(tree.bytes("a").constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd b(::open(tree.bytes("b").constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Compared with a filled optional, so an answer of "could not tell" fails the test just as a
    // wrong one does.
    QCOMPARE(SameFolderByMarker(a.get(), b.get()), std::optional<bool>(false));
    QCOMPARE(SameFolderByMarker(a.get(), a.get()), std::optional<bool>(true));
    if (::geteuid() == 0) {
        const QString bound = tree.addFolder("bound");
        // The bind mount is the harder case: one folder reached through two different paths, where
        // the marker must still show up on the other side.
        QVERIFY(::mount(tree.bytes("a").constData(), QFile::encodeName(bound).constData(), nullptr,
                        MS_BIND, nullptr) == 0);
        // Declared before view, so on leaving the block the descriptor is closed first and the
        // folder unmounted after.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(bound), MNT_DETACH); });
        const UniqueFd view(::open(QFile::encodeName(bound), O_PATH | O_DIRECTORY | O_CLOEXEC));
        QCOMPARE(SameFolderByMarker(view.get(), a.get()), std::optional<bool>(true));
    }
    // Folder a took part in every call above, so an empty listing shows that each marker made
    // there was removed.
    QCOMPARE(pairsift::test::listFolder(tree.bytes("a")), QList<QByteArray>());
}

PAIRSIFT_CORE_TEST_MAIN(TestCleanupWalk)
#include "tst_cleanupwalk.moc"
