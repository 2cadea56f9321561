// Commands on the results of a search session: Open and Explore, moving the
// checked files to the freedesktop.org trash (the real one, in the test's own
// XDG_DATA_HOME), and the CSV export commands with their save dialog. How the
// main window's menus and buttons reach them is the window tests' affair.
#include "actions/checkallbutone.h"
#include "actions/exportcommand.h"
#include "actions/fileactions.h"
#include "actions/replacecommand.h"
#include "actions/trashcommand.h"
#include "core/filename.h"
#include "csv/csvwriter.h"
#include "fakeplatform.h"
#include "i18n/language.h"
#include "loopmount.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "session/duplicatelistmodel.h"
#include "session/searchsession.h"
#include "testtree.h"
#include "widgettest.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::FakePlatform;
using pairsift::test::listFolder;
using pairsift::test::LoopMount;
using pairsift::test::TestTree;

namespace {

// A file's bytes, opened through its own bytes.
QByteArray readBytes(const QByteArray &path)
{
    // QFile's own name is a QString, and a name such as "caf\xe9.txt" is not valid UTF-8, so it
    // could not be turned into a QString and back. Opening the descriptor with ::open passes the
    // kernel the very bytes the test wrote.
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // The || stops at a failed ::open, so QFile is not handed a negative descriptor.
    // AutoCloseHandle makes the QFile close the descriptor when it goes. The "<unreadable>" marker
    // keeps a failed read apart from an empty file, so a comparison with expected bytes fails
    // visibly.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Used to compare inode numbers: two paths with the same st_ino on one file system are one file.
// lstat looks at the entry itself, so a symbolic link gives its own inode and not its target's.
// The path must exist, as the call's result is not looked at here. The word "struct" is needed
// because a function is called stat too.
struct stat statOf(const QByteArray &path)
{
    struct stat info
    {
    };
    ::lstat(path.constData(), &info);
    return info;
}

// Asks for the directory entry, not for what it leads to: with lstat a symbolic link whose target
// is gone still counts as existing. The path goes to the system as bytes, so names that are not
// UTF-8 can be asked for too.
bool exists(const QByteArray &path)
{
    struct stat info
    {
    };
    return ::lstat(path.constData(), &info) == 0;
}

// An aggregate filled by position in trashEntries(), name first and path second, so the order of
// the two fields matters there.
struct TrashEntry
{
    QByteArray infoName; // name in info/, without ".trashinfo"
    QByteArray path;     // the decoded Path= value
};

// What a trash folder holds: for every .trashinfo, the path the file was
// moved from as it records it (percent-decoded to bytes), and that files/ holds the file.
QList<TrashEntry> trashEntries(const QByteArray &trash)
{
    QList<TrashEntry> entries;
    // The walk starts from info/ because only the .trashinfo files know where a file came from;
    // the names in files/ may differ from the original when two files of one name are in the
    // trash.
    for (const QByteArray &info : listFolder(trash + "/info")) {
        const QList<QByteArray> lines = readBytes(trash + "/info/" + info).split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Path=")) {
                // Takes the ten characters of ".trashinfo" off the end: "x.txt.trashinfo" gives
                // "x.txt", the name under which the trash specification keeps the file itself in
                // files/.
                const QByteArray name = info.chopped(int(qstrlen(".trashinfo")));
                // A record counts only with its file beside it, so a test cannot pass on a
                // .trashinfo whose file did not arrive. mid(5) skips "Path=", and the decoding
                // turns "100%25%20sure.txt" into "100% sure.txt".
                if (exists(trash + "/files/" + name))
                    entries.append({name, QByteArray::fromPercentEncoding(line.mid(5))});
            }
        }
    }
    return entries;
}

// Reads the environment at each call, so XDG_DATA_HOME must already point to the test's own
// folder. Unset, it would give an empty array and the path "/Trash".
QByteArray homeTrash()
{
    return qgetenv("XDG_DATA_HOME") + "/Trash";
}

// Looks a file up by the full path it came from, not by its name in the trash: many tests here
// move files that are all called x, and the trash has to give those different names. The path is
// compared byte for byte, and for the trash of another mount it has to be given relative to that
// mount.
bool trashRecords(const QByteArray &trash, const QByteArray &original)
{
    for (const TrashEntry &entry : trashEntries(trash)) {
        if (entry.path == original)
            return true;
    }
    return false;
}

// The list row of the file at this path, or -1.
int rowOf(const DuplicateListModel &list, const QByteArray &path)
{
    // Section rows are passed over before their path is asked for. The first match wins, so for a
    // file that is listed twice this gives the upper row only; rowsOfPath() gives them all.
    for (int row = 0; row < list.rowCount(); ++row) {
        if (!list.isSection(row) && list.pathAt(row) == path)
            return row;
    }
    return -1;
}

// A search session over some folders of a tree, with the fake desktop the
// commands talk to and model testers on both lists.
struct Searched
{
    FakePlatform platform;
    // Declared before the two testers, which take the addresses of its lists while they are built.
    // Members are destroyed in reverse order, so the testers go before the models they watch.
    SearchSession session;
    // The testers follow every change of the model for as long as the struct lives and check that
    // its signals, indexes and row counts agree. In QtTest mode a breach fails the running test,
    // so each test that removes rows also checks the removal signals.
    QAbstractItemModelTester fileTester{&session.fileList(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester duplicateTester{
        &session.duplicateList(), QAbstractItemModelTester::FailureReportingMode::QtTest};
    // start() on the session returns before the run ends, so the folder list it was given has to
    // live longer than that call. Held here, it stays until the next start() replaces it or the
    // struct goes.
    std::unique_ptr<FixedFolderList> folders;

    // Starts a run over the folders and waits for its end.
    [[nodiscard]] bool search(const QStringList &paths, Criterion criterion = Criterion::Name)
    {
        // The spy is made after the start, so the end of the run has to come from the event loop
        // that wait() spins; a signal sent inside start() would be missed. The wait gives up after
        // 60 seconds and returns false, which callers turn into a failure with QVERIFY.
        start(paths, criterion);
        QSignalSpy finished(&session, &SearchSession::runFinished);
        return finished.wait(60000);
    }
    // The form for rows that need a role of their own, such as a reference folder; the other form
    // makes plain search rows. Here the criterion has to be named.
    [[nodiscard]] bool search(const QList<FolderRow> &rows, Criterion criterion)
    {
        start(rows, criterion);
        QSignalSpy finished(&session, &SearchSession::runFinished);
        return finished.wait(60000);
    }
    void start(const QStringList &paths, Criterion criterion)
    {
        QList<FolderRow> rows;
        // Every path gets the mask "*.*", which here has to match names without a dot as well:
        // many tests search for files called just x or only.
        for (const QString &path : paths)
            rows.append({path, QStringLiteral("*.*")});
        start(rows, criterion);
    }
    void start(const QList<FolderRow> &rows, Criterion criterion)
    {
        folders = std::make_unique<FixedFolderList>(rows);
        SearchOptions options;
        options.criterion = criterion;
        session.start(options, *folders);
    }
    DuplicateListModel &list() { return session.duplicateList(); }
};

// A Duplicates list made straight from tables, for rows a search could not
// produce here.
struct HandMadeList
{
    // The list is filled from a snapshot of the duplicates, which is itself built on a snapshot of
    // the files, so the constructor has to go through the three members in this order. The tables
    // stay available afterwards, which lets a test fill the list again from the same data.
    FileTable files;
    DuplicateTable duplicates;
    DuplicateListModel list;

    explicit HandMadeList(const QList<QPair<QString, QByteArray>> &rows)
    {
        // Nothing is read from disk: each file is entered with size 1 whether it exists or not.
        // That is how a list can hold "/nowhere" or a file in /proc.
        for (const auto &[folder, name] : rows)
            files.append(folder, name, 1);
        duplicates.start(files.snapshot());
        // Every row goes into one group, whatever its name, so the list is one section row
        // followed by the files in the order given. Two rows give list rows 0 (section), 1 and 2.
        QList<qsizetype> all;
        for (qsizetype k = 0; k < rows.size(); ++k)
            all.append(k);
        duplicates.appendGroup(all, 1);
        list.fill(duplicates.snapshot(), Criterion::Name);
    }

    // The list row of table row k (after the group's section row).
    [[nodiscard]] int row(int k) const { return k + 1; }
    // Takes the group's one section row for granted, so it suits a test in which at least one file
    // stays in the list.
    [[nodiscard]] int fileRows() const { return list.rowCount() - 1; }
};

// The list rows of the file at this path, in list order (a file reached twice
// stands twice).
QList<int> rowsOfPath(const DuplicateListModel &list, const QByteArray &path)
{
    // Callers write "a/x#2" for the second row of a file and take rows[1]; the number after #
    // counts from 1, the list from 0. They check the size first, as a file that is listed fewer
    // times gives a shorter list, or an empty one.
    QList<int> rows;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (!list.isSection(row) && list.pathAt(row) == path)
            rows.append(row);
    }
    return rows;
}

// One case of the rules that keep the last copy of data: a tree, the folders
// searched, the rows checked, what changes on disk between the search and
// the move, and what is on disk and in the closing message afterwards. A list
// a case leaves out is empty.
struct GuardCase
{
    // The cases name their fields with designated initialisers, which C++ accepts only in the
    // order of declaration. A new field therefore has to be placed where the existing cases can
    // stay in order, and it needs a default if they are to leave it out.
    const char *name;
    Criterion criterion;
    QList<QPair<QByteArray, QByteArray>> files;     // path, content
    QList<QPair<QByteArray, QByteArray>> symlinks;  // path, target
    QList<QPair<QByteArray, QByteArray>> hardLinks; // new path, existing file
    // "ref:folder" for a reference row.
    QList<QByteArray> folders;
    // "path" is the path's first row, "path#2" its second.
    QList<QByteArray> checked;
    // Rewritten with other bytes of the same size after the search.
    QList<QByteArray> changed;
    // Deleted after the search.
    QList<QByteArray> deleted;
    // Replaced by a symbolic link after the search: path, target (relative to
    // the tree, or "nowhere").
    QList<QPair<QByteArray, QByteArray>> relinked;
    // Files that end in the trash; every other file stays with its bytes.
    QList<QByteArray> moved;
    // Lines of the closing message: "same:", "none:", "differs:" or
    // "reference:", and a path.
    QList<QByteArray> refused;
    // Counts file rows only, without the section rows, since a case cares about files and not
    // about how the list shows its groups.
    int rowsLeft = 0;
    // Rows still checked afterwards, where they are not one per refused line
    // (a file listed twice is listed once).
    int stillChecked = -1;
    // The list's figures afterwards, where a case asks.
    std::optional<DuplicateFigures> figures;
};

// The data function and the test share this list: one passes an index, the other looks the case up
// again. That way the struct itself does not have to travel through QTest's columns. The list is
// static, so the reference and the name pointers stay valid for the whole run.
const QList<GuardCase> &guardCases()
{
    // The rule under test is that a checked file goes only if a different directory entry stays,
    // or if all distinct copies were checked. In "same folder twice, its first row unchecked", b/x
    // may go because a/x stays, but a/x#2 is refused: its other row is the same file and is
    // unchecked. With only a/only listed twice and both rows checked there is no second file at
    // all, so it stays with "none:". A hard link, in contrast, is an entry of its own, and moving
    // it leaves the data reachable under the other name.
    static const QList<GuardCase> cases = {
        {.name = "same folder twice, its first row unchecked",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}},
         .folders = {"a", "a", "b"},
         .checked = {"a/x#2", "b/x"},
         .moved = {"b/x"},
         .refused = {"same:a/x"},
         .rowsLeft = 2},
        {.name = "same folder twice, both rows checked",
         .criterion = Criterion::Name,
         .files = {{"a/only", "1"}},
         .folders = {"a", "a"},
         .checked = {"a/only", "a/only#2"},
         .refused = {"none:a/only"},
         .rowsLeft = 2,
         .stillChecked = 2},
        {.name = "folder and its own subfolder",
         .criterion = Criterion::Content,
         .files = {{"r/sub/only", "1"}},
         .folders = {"r", "r/sub"},
         .checked = {"r/sub/only#2"},
         .refused = {"same:r/sub/only"},
         .rowsLeft = 2},
        {.name = "folder and a link to it, the link's row checked",
         .criterion = Criterion::Content,
         .files = {{"real/only", "1"}},
         .symlinks = {{"link", "real"}},
         .folders = {"real", "link"},
         .checked = {"link/only"},
         .refused = {"same:link/only"},
         .rowsLeft = 2},
        {.name = "folder and a link to it, both rows checked",
         .criterion = Criterion::Size,
         .files = {{"real/only", "1"}},
         .symlinks = {{"link", "real"}},
         .folders = {"real", "link"},
         .checked = {"real/only", "link/only"},
         .refused = {"none:real/only"},
         .rowsLeft = 2,
         .stillChecked = 2},
        {.name = "a hard link is another entry",
         .criterion = Criterion::Content,
         .files = {{"a/x", "data"}},
         .hardLinks = {{"b/x", "a/x"}},
         .folders = {"a", "b"},
         .checked = {"b/x"},
         .moved = {"b/x"},
         .rowsLeft = 1},
        {.name = "group of three, two rows one file, both checked",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}},
         .folders = {"a", "a", "b"},
         .checked = {"a/x", "a/x#2"},
         .moved = {"a/x"},
         .rowsLeft = 1},
        {.name = "every copy checked, by name",
         .criterion = Criterion::Name,
         .files = {{"a/x", "1"}, {"b/x", "2"}},
         .folders = {"a", "b"},
         .checked = {"a/x", "b/x"},
         .moved = {"a/x", "b/x"},
         .rowsLeft = 0},
        {.name = "every copy checked, by content",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}, {"c/x", "same"}},
         .folders = {"a", "b", "c"},
         .checked = {"a/x", "b/x", "c/x"},
         .moved = {"a/x", "b/x", "c/x"},
         .rowsLeft = 0},
        {.name = "content changed after the search",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}},
         .folders = {"a", "b"},
         .checked = {"a/x"},
         .changed = {"b/x"},
         .refused = {"differs:a/x"},
         .rowsLeft = 2},
        {.name = "content changed, every copy checked",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}},
         .folders = {"a", "b"},
         .checked = {"a/x", "b/x"},
         .changed = {"b/x"},
         .refused = {"differs:a/x", "differs:b/x"},
         .rowsLeft = 2},
        {.name = "only copy deleted after the search",
         .criterion = Criterion::Name,
         .files = {{"a/x", "1"}, {"b/x", "1"}},
         .folders = {"a", "b"},
         .checked = {"a/x"},
         .deleted = {"b/x"},
         .refused = {"none:a/x"},
         .rowsLeft = 2},
        {.name = "same size, other bytes: size alone decides",
         .criterion = Criterion::Size,
         .files = {{"a/x", "aaaa"}, {"b/y", "bbbb"}},
         .folders = {"a", "b"},
         .checked = {"a/x"},
         .moved = {"a/x"},
         .rowsLeft = 1},
        {.name = "a link to the checked file is no copy, by name",
         .criterion = Criterion::Name,
         .files = {{"a/z.txt", "34 bytes of the first text, short"}, {"b/z.txt", "other"}},
         .folders = {"a", "b"},
         .checked = {"b/z.txt"},
         .relinked = {{"a/z.txt", "b/z.txt"}},
         .refused = {"none:b/z.txt"},
         .rowsLeft = 2},
        {.name = "a link to the checked file is no copy, by size",
         .criterion = Criterion::Size,
         .files = {{"a/x", "aaaa"}, {"b/y", "bbbb"}},
         .folders = {"a", "b"},
         .checked = {"b/y"},
         .relinked = {{"a/x", "b/y"}},
         .refused = {"none:b/y"},
         .rowsLeft = 2},
        {.name = "a link leading nowhere is no copy",
         .criterion = Criterion::Name,
         .files = {{"a/x", "1"}, {"b/x", "1"}},
         .folders = {"a", "b"},
         .checked = {"a/x"},
         .relinked = {{"b/x", "nowhere"}},
         .refused = {"none:a/x"},
         .rowsLeft = 2},
        {.name = "a copy turned into a link to another copy is none",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}, {"elsewhere/x", "same"}},
         .folders = {"a", "b"},
         .checked = {"a/x"},
         .relinked = {{"b/x", "elsewhere/x"}},
         .refused = {"none:a/x"},
         .rowsLeft = 2},
        {.name = "a hard link is another entry, by name",
         .criterion = Criterion::Name,
         .files = {{"a/x", "data"}},
         .hardLinks = {{"b/x", "a/x"}},
         .folders = {"a", "b"},
         .checked = {"b/x"},
         .moved = {"b/x"},
         .rowsLeft = 1,
         .figures = DuplicateFigures{0, 0}},
        {.name = "a reference file stays, also under another row",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}},
         .folders = {"ref:a", "a", "b"},
         .checked = {"a/x#2", "b/x"},
         .moved = {"b/x"},
         .rowsLeft = 2,
         .stillChecked = 1,
         .figures = DuplicateFigures{0, 0}},
        {.name = "hard links and a file listed twice free nothing",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"c/x", "same"}},
         .hardLinks = {{"b/x", "a/x"}},
         .folders = {"a", "a", "b", "c"},
         .checked = {"c/x"},
         .moved = {"c/x"},
         .rowsLeft = 3,
         .figures = DuplicateFigures{0, 0}},
        {.name = "three copies, one moved",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}, {"c/x", "same"}},
         .folders = {"a", "b", "c"},
         .checked = {"c/x"},
         .moved = {"c/x"},
         .rowsLeft = 2,
         .figures = DuplicateFigures{1, 4}},
        {.name = "every copy checked, the group emptied",
         .criterion = Criterion::Content,
         .files = {{"a/x", "same"}, {"b/x", "same"}, {"a/y", "other"}, {"b/y", "other"}},
         .folders = {"a", "b"},
         .checked = {"a/x", "b/x"},
         .moved = {"a/x", "b/x"},
         .rowsLeft = 2,
         .figures = DuplicateFigures{1, 5}},
    };
    return cases;
}

QString refusalLine(const QByteArray &line, const TestTree &tree)
{
    // Splits at the first colon: "same:link/only" gives the reason "same" and the path
    // "link/only", which tree.path() makes a full path. A reason that is none of the three tested
    // below reads as "differs", so a misspelt word in a case shows up as a wrong message.
    const qsizetype colon = line.indexOf(':');
    const QByteArray reason = line.left(colon);
    const QString path = tree.path(line.mid(colon + 1));
    if (reason == "same")
        return QStringLiteral("Not moved, the same file is listed unchecked: ") + path;
    if (reason == "none")
        return QStringLiteral("Not moved, no other copy is left on disk: ") + path;
    if (reason == "reference")
        return QStringLiteral("Not moved, it is in a reference folder: ") + path;
    return QStringLiteral("Not moved, its content differs from its copy: ") + path;
}

// The counterpart of readBytes() for the CSV files, whose names are plain ASCII and come from the
// test as QString. It gives the same marker on failure, so a file that was not written cannot pass
// for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Each slot is one test; QTest runs a slot ending in _data first and then calls the test of that
// name once per row. The class has no fields, and each test builds its own platform, tree and
// list. What they do share is the process: the loaded language, which init() resets, and the home
// trash, which is not emptied here. Checks on the trash therefore look for a certain path and do
// not count entries.
class TestResultActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void openAndExplore();
    void noCheckedRow();
    void question_data();
    void question();
    void adjacentRowsMovedUncheckedRowsKept();
    void manyMovedRowsLeaveTogether();
    void missingFileAndOthersStillMoved();
    void fileThatCannotBeMoved();
    void onlyCopyKept_data();
    void onlyCopyKept();
    void questionCountsTheCopiesOnDisk_data();
    void questionCountsTheCopiesOnDisk();
    void repeatedFailuresGathered();
    void summaryTexts_data();
    void summaryTexts();
    void replaceQuestionCounts_data();
    void replaceQuestionCounts();
    void hardLinkQuestionNamesOtherOwners();
    void bindMountIsTheSameFolder();
    void refusalsListedUpToTwenty();
    void listRebuiltDuringWalkEndsIt();
    void exactNamesRestorable();
    void fileOnAnotherMount();
    void replaceWithClones();
    void replaceWithHardLinks();
    void translatedMessages();
    void exportBothTables_data();
    void exportBothTables();
    void exportEmptyAndOverwrite();
    void exportToUncreatableFile();
    void exportDuringSearch();
};

// Runs before each test and before each of its data rows. The language is shared by the whole
// process, and a failed QCOMPARE returns from translatedMessages() before its own reset, so
// without this the tests after it would compare English texts with German ones.
void TestResultActions::init()
{
    ResetLanguage();
}

// Follows one path through both lists to the fake desktop, which only writes down what it is
// asked. The tests of Open and Explore differ in one point, a file that has gone: see the end of
// the sequence.
void TestResultActions::openAndExplore()
{
    Searched searched;
    TestTree tree;
    tree.addFile("a/same name.txt", "x");
    tree.addFile("b/same name.txt", "y");
    QVERIFY(searched.search({tree.path("a"), tree.path("b")}));
    FakePlatform &platform = searched.platform;

    const QByteArray fileA = tree.bytes("a/same name.txt");
    // The two files have the same name, so only the folder tells them apart. Had the row given the
    // wrong folder, the comparisons below would still agree with each other; this line ties them
    // to the file in a.
    QCOMPARE(searched.session.fileList().pathAt(0), fileA);
    OpenRowFile(platform, searched.session.fileList().pathAt(0));
    ExploreRowFile(platform, searched.session.fileList().pathAt(0));
    QCOMPARE(platform.openedFiles, QList<QByteArray>({fileA}));
    QCOMPARE(platform.revealedFiles, QList<QByteArray>({fileA}));

    // The Duplicates list gives the same path: its ID column is not part of
    // it. A section row has none, and nothing is asked for it.
    DuplicateListModel &list = searched.list();
    const int row = rowOf(list, fileA);
    // Row 0 is the group's section, so a file row has to be greater than 0; rowOf() giving -1
    // fails here too.
    QVERIFY(row > 0);
    QCOMPARE(list.index(row, 0).data().toString(), QStringLiteral("1"));
    QVERIFY(list.pathAt(0).isEmpty());
    OpenRowFile(platform, list.pathAt(0));
    ExploreRowFile(platform, list.pathAt(0));
    // Both lists still hold the one entry from before, so the two calls with the section's empty
    // path asked for nothing.
    QCOMPARE(platform.openedFiles.size(), 1);
    QCOMPARE(platform.revealedFiles.size(), 1);

    // A file gone since the search: Open passes over it, Explore still asks.
    QVERIFY(::unlink(fileA.constData()) == 0);
    OpenRowFile(platform, list.pathAt(row));
    ExploreRowFile(platform, list.pathAt(row));
    QCOMPARE(platform.openedFiles.size(), 1);
    QCOMPARE(platform.revealedFiles, QList<QByteArray>({fileA, fileA}));
    QVERIFY(platform.messages.isEmpty());

    // Paths are joined without normalisation: a file in "/" reads "//name".
    FileTable files;
    // The space, "#" and "%" have a meaning in URLs and the comma has one in CSV. The expected
    // bytes show that the table joins folder, slash and name without encoding or quoting them.
    files.append(QStringLiteral("/"), "a b,#%.txt", 1);
    QCOMPARE(files.pathBytes(0), QByteArray("//a b,#%.txt"));
}

void TestResultActions::noCheckedRow()
{
    FakePlatform platform;
    // The paths do not exist, which does not matter: with no row checked the command has to stop
    // before it looks at the disk. It shows the warning and asks no question.
    HandMadeList made({{QStringLiteral("/nowhere"), "x"}, {QStringLiteral("/elsewhere"), "x"}});
    MoveCheckedFilesToTrash(platform, made.list, nullptr);
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].caption, QStringLiteral("WARNING"));
    QCOMPARE(platform.messages[0].text, QStringLiteral("No file selected!"));
    QCOMPARE(platform.messages[0].icon, MessageIcon::Warning);
    QVERIFY(platform.questions.isEmpty());
    QVERIFY(platform.trashedFiles.isEmpty());
}

// The messages separate their lines with \r, and each paragraph brings its own blank line in
// front. The expected question can then be put together by appending: the count, then this
// paragraph, then the one on whole groups.
const QString NameParagraph = QStringLiteral(
    "\r\rThese files were matched by name only: their contents were not compared. A checked "
    "file whose content differs from the copies that stay leaves this folder with it.");
const QString SizeParagraph = QStringLiteral(
    "\r\rThese files were matched by size only: their contents were not compared. A checked "
    "file whose content differs from the copies that stay leaves this folder with it.");
// The number is the count of groups in which no copy would stay, not the count of files: six
// checked files in three pairs give 3.
QString allCopiesParagraph(int groups)
{
    return QStringLiteral("\r\rAll copies of %1 group(s) are checked: no copy of them will remain.")
        .arg(groups);
}

void TestResultActions::question_data()
{
    // Files x, y and z in a and in b, alike in pairs, each pair of a size of
    // its own: the groups are the same under every criterion.
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QList<QByteArray>>("folders");
    QTest::addColumn<QList<QByteArray>>("checked");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("noIsDefault");
    // The criterion travels as an int and is cast back in question(), so the enum does not have to
    // be known to Qt's meta type system.
    const int name = int(Criterion::Name);
    const int size = int(Criterion::Size);
    const int content = int(Criterion::Content);
    const QList<QByteArray> ab = {"a", "b"};
    // Compared by content and with b/x staying, nothing is lost, so this is the plain case: no
    // paragraph and Yes as the default. In the other rows any added paragraph brings No as the
    // default.
    QTest::newRow("one, by content") << content << ab << QList<QByteArray>{"a/x"}
                                     << QStringLiteral("[1 file selected]") << false;
    QTest::newRow("one, by name") << name << ab << QList<QByteArray>{"a/x"}
                                  << QStringLiteral("[1 file selected]") + NameParagraph << true;
    QTest::newRow("two, by size") << size << ab << QList<QByteArray>{"a/x", "b/y"}
                                  << QStringLiteral("[2 files selected]") + SizeParagraph << true;
    // Both copies of x are checked, but y keeps b/y. Three files are counted and one group is
    // whole.
    QTest::newRow("three, one group whole")
        << content << ab << QList<QByteArray>{"a/x", "b/x", "a/y"}
        << QStringLiteral("[3 files selected]") + allCopiesParagraph(1) << true;
    QTest::newRow("six, three groups whole, by name")
        << name << ab << QList<QByteArray>{"a/x", "b/x", "a/y", "b/y", "a/z", "b/z"}
        << QStringLiteral("[6 files selected]") + NameParagraph + allCopiesParagraph(3) << true;
    // A file listed twice is one file; a group of one file listed twice has
    // no copy to lose (the move keeps it).
    QTest::newRow("a file listed twice, its group whole")
        << content << QList<QByteArray>{"a", "a", "b"}
        << QList<QByteArray>{"a/x", "a/x#2", "b/x", "b/y"}
        << QStringLiteral("[3 files selected]") + allCopiesParagraph(1) << true;
    // Both rows are the same file, so the count is 1, and there is no warning although every row
    // of the group is checked.
    QTest::newRow("a folder listed twice, both rows of a file")
        << content << QList<QByteArray>{"a", "a"} << QList<QByteArray>{"a/x", "a/x#2"}
        << QStringLiteral("[1 file selected]") << false;
}

void TestResultActions::question()
{
    QFETCH(int, criterion);
    QFETCH(QList<QByteArray>, folders);
    QFETCH(QList<QByteArray>, checked);
    QFETCH(QString, end);
    QFETCH(bool, noIsDefault);
    Searched searched;
    TestTree tree;
    for (const QByteArray &name : {QByteArray("x"), QByteArray("y"), QByteArray("z")}) {
        // x holds "x", y holds "yy" and z holds "zzz". Sizes and contents then differ between the
        // names and agree within a pair, so a search by size cannot put x and y together.
        const QByteArray content(name == "x" ? 1 : name == "y" ? 2 : 3, name[0]);
        tree.addFile("a/" + name, content);
        tree.addFile("b/" + name, content);
    }
    QStringList paths;
    for (const QByteArray &folder : folders)
        paths.append(tree.path(folder));
    QVERIFY(searched.search(paths, Criterion(criterion)));
    FakePlatform &platform = searched.platform;
    DuplicateListModel &list = searched.list();
    for (const QByteArray &check : checked) {
        const QList<QByteArray> parts = check.split('#');
        const QList<int> rows = rowsOfPath(list, tree.bytes(parts[0]));
        const int nth = parts.size() > 1 ? parts[1].toInt() : 1;
        // Stops a case that asks for a row the list does not have, before rows[nth - 1] would read
        // past the end. The message names the entry at fault.
        QVERIFY2(rows.size() >= nth, check.constData());
        list.setChecked(rows[nth - 1], true);
    }
    // The answer is No in every row of this test, so the one search can be checked for the
    // question alone, and afterwards for having changed nothing.
    platform.yesNoAnswers = {false};
    const int rowsBefore = list.rowCount();
    MoveCheckedFilesToTrash(platform, list, nullptr);
    QCOMPARE(platform.questions.size(), 1);
    const FakePlatform::Question &question = platform.questions[0];
    QCOMPARE(question.caption, QStringLiteral("Confirmation"));
    QCOMPARE(question.yesText, QStringLiteral("Yes"));
    QCOMPARE(question.noText, QStringLiteral("No"));
    QCOMPARE(question.text,
             QStringLiteral("Are you sure you want to move selected files to recycle bin?\r\r") +
                 end);
    QCOMPARE(question.defaultAnswer, noIsDefault ? DefaultAnswer::No : DefaultAnswer::Yes);
    // "No" moves nothing.
    QCOMPARE(list.rowCount(), rowsBefore);
    QVERIFY(platform.trashedFiles.isEmpty());
    // Counts rows, not files: the case with a file listed twice has four check marks here although
    // its question speaks of three files. A refused question must leave them all, so that the
    // person can correct the choice.
    QCOMPARE(list.checkedCount(), checked.size());
}

void TestResultActions::adjacentRowsMovedUncheckedRowsKept()
{
    Searched searched;
    TestTree tree;
    for (const char *folder : {"a", "b", "c"}) {
        tree.addFile(QByteArray(folder) + "/dup.txt", "same");
        // Here the content is the folder's own name, "a", "b" or "c", so under a search by content
        // these files match nothing and stay out of the list.
        tree.addFile(QByteArray(folder) + "/other.txt", folder);
    }
    QVERIFY(searched.search({tree.path("a"), tree.path("b"), tree.path("c")}, Criterion::Content));
    FakePlatform &platform = searched.platform;
    DuplicateListModel &list = searched.list();
    QCOMPARE(list.rowCount(), 4); // a section and three rows

    // The rows of b and c are adjacent; a stays unchecked.
    const int rowA = rowOf(list, tree.bytes("a/dup.txt"));
    const int rowB = rowOf(list, tree.bytes("b/dup.txt"));
    const int rowC = rowOf(list, tree.bytes("c/dup.txt"));
    QVERIFY(rowA > 0);
    // Adjacent rows are the hard case for a walk: once b's row is removed, c's row has b's old
    // number. A walk that kept plain row numbers would pass over c or act on the wrong file.
    QCOMPARE(rowC, rowB + 1);
    list.setChecked(rowB, true);
    list.setChecked(rowC, true);
    platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(platform, list, nullptr);

    QVERIFY(platform.messages.isEmpty());
    // The order is checked as well as the content: files go to the trash in the order of their
    // rows.
    QCOMPARE(platform.trashedFiles,
             QList<QByteArray>({tree.bytes("b/dup.txt"), tree.bytes("c/dup.txt")}));
    QVERIFY(!exists(tree.bytes("b/dup.txt")));
    QVERIFY(!exists(tree.bytes("c/dup.txt")));
    QVERIFY(exists(tree.bytes("a/dup.txt")));
    QVERIFY(trashRecords(homeTrash(), tree.bytes("b/dup.txt")));
    QVERIFY(trashRecords(homeTrash(), tree.bytes("c/dup.txt")));
    // What remains is the section and the row of a. The group is left standing although it now has
    // only one file.
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.checkedCount(), 0);

    // The tables keep the moved files: the export still lists them.
    QCOMPARE(searched.session.duplicates().count(), 3);
    // The count above and the written text are two views of the same table. "dup.txt" stands once
    // in each line, so three occurrences mean three lines, two of them for files already in the
    // trash.
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(WriteDuplicateListCsv(searched.session.duplicates(), QLatin1Char(','), buffer).ok());
    QCOMPARE(buffer.data().count("dup.txt"), 3);
}

void TestResultActions::manyMovedRowsLeaveTogether()
{
    // Forty groups, the second row of each checked: the moved rows are not
    // adjacent, and they leave the list together at the end of the walk.
    Searched searched;
    TestTree tree;
    for (int k = 0; k < 40; ++k) {
        tree.addFile("a/f" + QByteArray::number(k), "1");
        tree.addFile("b/f" + QByteArray::number(k), "1");
    }
    QVERIFY(searched.search({tree.path("a"), tree.path("b")}));
    DuplicateListModel &list = searched.list();
    // The first row of each pair is the one from a, as a was searched first, so the forty checked
    // rows are those of b. No two of them are neighbours: a section and a row of a lie between
    // them.
    CheckAllButOneOfEachGroup(list, KeepRule::First);
    QCOMPARE(list.checkedCount(), 40);
    searched.platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(searched.platform, list, nullptr);
    QVERIFY(searched.platform.messages.isEmpty());
    QCOMPARE(list.rowCount(), 80); // every group's section and its first row
    QCOMPARE(list.checkedCount(), 0);
    // Two rows per group remain, so sections stand on the even rows and the kept files on the odd
    // ones. A removal that slipped by one row would break this pattern somewhere, even if the
    // total were still 80.
    for (int row = 0; row < list.rowCount(); row += 2) {
        QVERIFY(list.isSection(row));
        QVERIFY(list.pathAt(row + 1).startsWith(tree.bytes("a/")));
    }
    for (int k = 0; k < 40; ++k) {
        QVERIFY(!exists(tree.bytes("b/f" + QByteArray::number(k))));
        QVERIFY(exists(tree.bytes("a/f" + QByteArray::number(k))));
    }
}

void TestResultActions::missingFileAndOthersStillMoved()
{
    // a is moved, b is gone since the search, c is moved after b's message,
    // d stays unchecked.
    Searched searched;
    TestTree tree;
    QStringList folders;
    for (const char *folder : {"a", "b", "c", "d"}) {
        tree.addFile(QByteArray(folder) + "/x.txt", "1");
        folders.append(tree.path(folder));
    }
    QVERIFY(searched.search(folders));
    FakePlatform &platform = searched.platform;
    DuplicateListModel &list = searched.list();
    for (const char *folder : {"a", "b", "c"})
        list.setChecked(rowOf(list, tree.bytes(QByteArray(folder) + "/x.txt")), true);
    QVERIFY(::unlink(tree.bytes("b/x.txt").constData()) == 0);
    platform.yesNoAnswers = {true};
    // Each call of the hook overwrites the count, so what is left is the number of rows at the
    // last box, here the message on b. The list has to be up to date by then, because a person
    // reading the message sees it behind the box: five rows less a's make 4.
    int rowsAtMessage = -1;
    platform.onModal = [&] {
        rowsAtMessage = list.rowCount();
    };
    MoveCheckedFilesToTrash(platform, list, nullptr);

    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].caption, QStringLiteral("Pairsift"));
    QCOMPARE(platform.messages[0].text,
             QStringLiteral("File not found: ") + tree.path("b") + QStringLiteral("/x.txt"));
    QCOMPARE(platform.trashedFiles,
             QList<QByteArray>({tree.bytes("a/x.txt"), tree.bytes("c/x.txt")}));
    // a's row had left by the time b's message showed. The missing file's
    // row stays, checked; d's row is untouched.
    QCOMPARE(rowsAtMessage, 4); // a section and four rows, less a's
    QCOMPARE(list.rowCount(), 3);
    // With a and c gone the section is row 0, b is row 1 and d is row 2. The row that failed keeps
    // its check mark, so the command can be given again without choosing anew.
    QCOMPARE(rowOf(list, tree.bytes("b/x.txt")), 1);
    QVERIFY(list.isChecked(1));
    QCOMPARE(rowOf(list, tree.bytes("d/x.txt")), 2);
    QVERIFY(!list.isChecked(2));
    QCOMPARE(list.checkedCount(), 1);
    QVERIFY(exists(tree.bytes("d/x.txt")));
}

void TestResultActions::fileThatCannotBeMoved()
{
    FakePlatform platform;
    TestTree tree;
    tree.addFile("locked/x.txt", "1");
    tree.addFile("open/x.txt", "1");
    // The trash refuses files of the system's internal mounts, also to root;
    // a read-only folder stops everyone else.
    QList<QPair<QString, QByteArray>> rows = {{QStringLiteral("/proc/self"), "status"},
                                              {tree.path("open"), "x.txt"}};
    // Root may write in a folder whatever its permission bits say, so the locked folder would stop
    // nothing. Under root that file is left out of the test and only the one in /proc is expected
    // to fail.
    const bool root = ::geteuid() == 0;
    if (!root) {
        // Put in front here and in front of the expected messages below, since the walk reports
        // failures in row order. Taking a file out of a folder needs write permission on the
        // folder, not on the file, which is why 0555 is set on "locked".
        rows.prepend({tree.path("locked"), "x.txt"});
        QVERIFY(::chmod(tree.bytes("locked").constData(), 0555) == 0);
    }
    // A hand-made list, as the rows come from places that one search would not bring together in
    // one group.
    HandMadeList made(rows);
    for (int k = 0; k < rows.size(); ++k)
        made.list.setChecked(made.row(k), true);
    platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(platform, made.list, nullptr);

    QStringList expected = {QStringLiteral("File cannot be deleted: /proc/self/status")};
    if (!root) {
        expected.prepend(QStringLiteral("File cannot be deleted: ") + tree.path("locked") +
                         QStringLiteral("/x.txt"));
        QVERIFY(exists(tree.bytes("locked/x.txt")));
    }
    // Each message names the file, then, after a blank line, the trash's reason.
    QStringList shown;
    // The reason after the blank line comes from the system or from Qt and may differ between
    // machines, so it only has to be there. The part before it is compared word for word.
    // std::as_const keeps the loop from detaching the list.
    for (const FakePlatform::Message &message : std::as_const(platform.messages)) {
        const QStringList parts = message.text.split(QStringLiteral("\r\r"));
        QCOMPARE(parts.size(), 2);
        QVERIFY2(!parts[1].trimmed().isEmpty(), qPrintable(message.text));
        shown.append(parts[0]);
    }
    QCOMPARE(shown, expected);
    QVERIFY(exists("/proc/self/status"));
    // The refused rows stay checked; the movable file went all the same.
    QCOMPARE(made.fileRows(), rows.size() - 1);
    QCOMPARE(made.list.checkedCount(), qsizetype(rows.size() - 1));
    QVERIFY(!exists(tree.bytes("open/x.txt")));
}

void TestResultActions::onlyCopyKept_data()
{
    QTest::addColumn<int>("index");
    // Each case becomes a data row under its own name, so it can be run alone and a failure names
    // the rule it broke.
    for (int k = 0; k < guardCases().size(); ++k)
        QTest::newRow(guardCases()[k].name) << k;
}

void TestResultActions::onlyCopyKept()
{
    QFETCH(int, index);
    const GuardCase &c = guardCases()[index];
    TestTree tree;
    for (const auto &[path, content] : c.files)
        tree.addFile(path, content);
    for (const auto &[path, target] : c.symlinks)
        tree.addSymlink(path, target);
    // The model of what the disk should hold. Each later step keeps it in line with what the test
    // does to the tree; after the move everything still in it has to be there unchanged. That also
    // covers files no case mentions as refused, such as the target of a link.
    QHash<QByteArray, QByteArray> onDisk; // every file, with the bytes it must keep
    for (const auto &[path, content] : c.files)
        onDisk.insert(path, content);
    // The folder is made first because ::link does not create it: for "b/x" the part before the
    // last slash is "b". Both names then lead to one inode and have the same bytes.
    for (const auto &[path, existing] : c.hardLinks) {
        tree.addFolder(path.left(path.lastIndexOf('/')));
        QVERIFY(::link(tree.bytes(existing).constData(), tree.bytes(path).constData()) == 0);
        onDisk.insert(path, onDisk.value(existing));
    }
    Searched searched;
    QList<FolderRow> folders;
    // "ref:a" loses its four leading characters and becomes folder a as a reference row. Order
    // counts: with "ref:a", "a", "b" the file a/x stands in the list twice, first as a reference,
    // then as an ordinary row.
    for (const QByteArray &folder : c.folders) {
        const bool reference = folder.startsWith("ref:");
        folders.append({tree.path(reference ? folder.mid(4) : folder), QStringLiteral("*.*"),
                        reference ? FolderRole::Reference : FolderRole::Search});
    }
    QVERIFY(searched.search(folders, c.criterion));
    DuplicateListModel &list = searched.list();
    for (const QByteArray &check : c.checked) {
        const QList<QByteArray> parts = check.split('#');
        const QList<int> rows = rowsOfPath(list, tree.bytes(parts[0]));
        const int nth = parts.size() > 1 ? parts[1].toInt() : 1;
        QVERIFY2(rows.size() >= nth, check.constData());
        list.setChecked(rows[nth - 1], true);
    }
    // The changes come after the search and after the check marks, so the list still describes the
    // old state and the command has to find out for itself. Flipping the lowest bit of the first
    // byte turns "same" into "rame": the size is as before and only the bytes can tell.
    for (const QByteArray &path : c.changed) {
        QByteArray other = onDisk.value(path);
        other[0] = char(other[0] ^ 1);
        tree.addFile(path, other);
        onDisk.insert(path, other);
    }
    for (const QByteArray &path : c.deleted) {
        QVERIFY(::unlink(tree.bytes(path).constData()) == 0);
        onDisk.remove(path);
    }
    // The target is given as a full path. A relative one would be read from the link's own folder,
    // so "b/z.txt" inside a would mean a/b/z.txt. The path leaves the model, as it is now a link
    // and no longer a file with bytes of its own.
    for (const auto &[path, target] : c.relinked) {
        QVERIFY(::unlink(tree.bytes(path).constData()) == 0);
        tree.addSymlink(path, tree.bytes(target));
        onDisk.remove(path);
    }

    searched.platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(searched.platform, list, nullptr);

    // On disk: each moved file is in the trash; every other file is where it
    // was, with its bytes.
    for (const QByteArray &path : c.moved) {
        // Gone from its place is not enough, as a deleted file would pass that too; the trash has
        // to hold it under its old path. Taking it out of the model leaves the loop below with the
        // files that had to stay.
        QVERIFY2(!exists(tree.bytes(path)), path.constData());
        QVERIFY2(trashRecords(homeTrash(), tree.bytes(path)), path.constData());
        onDisk.remove(path);
    }
    for (auto file = onDisk.cbegin(); file != onDisk.cend(); ++file)
        QCOMPARE(readBytes(tree.bytes(file.key())), file.value());

    // One message lists the files kept by the rules; they stay checked.
    QStringList lines;
    for (const QByteArray &line : c.refused)
        lines.append(refusalLine(line, tree));
    // A case without refusals must not show any box at all, while one with several gets a single
    // box with a line for each, in the order the case lists them.
    if (lines.isEmpty()) {
        QVERIFY(searched.platform.messages.isEmpty());
    } else {
        QCOMPARE(searched.platform.messages.size(), 1);
        QCOMPARE(searched.platform.messages[0].caption, QStringLiteral("Pairsift"));
        QCOMPARE(searched.platform.messages[0].text, lines.join(QLatin1Char('\r')));
    }
    int fileRows = 0;
    for (int row = 0; row < list.rowCount(); ++row)
        fileRows += list.isSection(row) ? 0 : 1;
    QCOMPARE(fileRows, c.rowsLeft);
    // Normally one refused line stands for one row that keeps its check mark. The cases that set
    // stillChecked are those where this does not hold: a file listed twice keeps two marks for one
    // line, and a reference file keeps its mark without a line.
    QCOMPARE(list.checkedCount(), c.stillChecked >= 0 ? c.stillChecked : c.refused.size());
    // The figures are the extra copies and their bytes. Three files of "same" with one moved leave
    // two, so one extra copy of 4 bytes: {1, 4}. Hard links and second rows of a file take no
    // space of their own and leave {0, 0}.
    if (c.figures)
        QCOMPARE(list.figures(), c.figures);
}

void TestResultActions::questionCountsTheCopiesOnDisk_data()
{
    // G1/x, G2/x and G3/x alike; G2 and G3 checked, G1 kept by the check
    // boxes. The question looks at the disk: with G1 deleted after the
    // search, no copy stays, it warns and No is its default; Yes then lets
    // G2 and G3 go with each other. A file of a reference folder checked
    // under another row is left out, and said so.
    QTest::addColumn<int>("criterion");
    QTest::addColumn<bool>("deleteG1");
    QTest::addColumn<bool>("reference");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("noIsDefault");
    // G2 and G3 are the two files in every row of this test. A reference file that is checked as
    // well is not part of the count; it gets a sentence of its own.
    const QString both = QStringLiteral("[2 files selected]");
    QTest::newRow("content, the copy kept on disk")
        << int(Criterion::Content) << false << false << both << false;
    // The check boxes alone would say that G1 stays. Only a look at the disk shows that nothing
    // would, which is why the group counts as whole here and not in the row before.
    QTest::newRow("content, the copy kept deleted")
        << int(Criterion::Content) << true << false << both + allCopiesParagraph(1) << true;
    QTest::newRow("name, the copy kept deleted")
        << int(Criterion::Name) << true << false << both + NameParagraph + allCopiesParagraph(1)
        << true;
    QTest::newRow("content, a reference file checked under another row")
        << int(Criterion::Content) << false << true
        << both + QStringLiteral("\r\r1 checked file of a reference folder or in the trash will "
                                 "stay as it is.")
        << false;
}

void TestResultActions::questionCountsTheCopiesOnDisk()
{
    QFETCH(int, criterion);
    QFETCH(bool, deleteG1);
    QFETCH(bool, reference);
    QFETCH(QString, end);
    QFETCH(bool, noIsDefault);
    TestTree tree;
    for (const char *path : {"G1/x", "G2/x", "G3/x"})
        tree.addFile(path, "the same bytes");
    QList<FolderRow> folders;
    // G1 is listed first as a reference and then again as an ordinary folder by the loop below, so
    // G1/x has two rows.
    if (reference)
        folders.append({tree.path("G1"), QStringLiteral("*.*"), FolderRole::Reference});
    for (const char *folder : {"G1", "G2", "G3"})
        folders.append({tree.path(folder), QStringLiteral("*.*")});
    Searched searched;
    QVERIFY(searched.search(folders, Criterion(criterion)));
    DuplicateListModel &list = searched.list();
    for (const char *path : {"G2/x", "G3/x"})
        list.setChecked(rowOf(list, tree.bytes(path)), true);
    // last() takes the row that comes from the ordinary listing of G1. The file is a reference all
    // the same, because the protection goes with the file and not with the row.
    if (reference)
        list.setChecked(rowsOfPath(list, tree.bytes("G1/x")).last(), true);
    if (deleteG1)
        QVERIFY(::unlink(tree.bytes("G1/x").constData()) == 0);

    // The answer Enter gives.
    FakePlatform &platform = searched.platform;
    // With No as the default the answer is false, otherwise true, so the first call does what a
    // person would get by pressing Enter without reading.
    platform.yesNoAnswers = {!noIsDefault};
    const TrashSummary first = MoveCheckedFilesToTrash(platform, list, nullptr);
    QCOMPARE(platform.questions.size(), 1);
    QCOMPARE(platform.questions[0].text,
             QStringLiteral("Are you sure you want to move selected files to recycle bin?\r\r") +
                 end);
    QCOMPARE(platform.questions[0].defaultAnswer,
             noIsDefault ? DefaultAnswer::No : DefaultAnswer::Yes);
    if (noIsDefault) {
        // walked tells a refused question from a walk that moved nothing. The check marks are
        // still set after a No, so the second call below needs no new choice.
        QVERIFY(!first.walked);
        QVERIFY(exists(tree.bytes("G2/x")) && exists(tree.bytes("G3/x")));
        // Yes, once the person has read the warning.
        platform.yesNoAnswers = {true};
        const TrashSummary agreed = MoveCheckedFilesToTrash(platform, list, nullptr);
        QCOMPARE(agreed.moved, 2);
    } else {
        QCOMPARE(first.moved, 2);
        QCOMPARE(first.notMoved, 0);
    }
    QVERIFY(!exists(tree.bytes("G2/x")) && !exists(tree.bytes("G3/x")));
    QVERIFY(trashRecords(homeTrash(), tree.bytes("G2/x")));
    QVERIFY(trashRecords(homeTrash(), tree.bytes("G3/x")));
    // Covers two cases in one: G1 is gone where the test deleted it, and it is still there in the
    // others, including the one where it was checked as a reference file.
    QCOMPARE(exists(tree.bytes("G1/x")), !deleteG1);
    QVERIFY(platform.messages.isEmpty());
}

void TestResultActions::repeatedFailuresGathered()
{
    // Three checked files gone since the search: the first says so in a box
    // whose check box sends the others to the closing message. The progress
    // ends on its final figure, and the summary counts what the question did.
    Searched searched;
    TestTree tree;
    for (int k = 0; k < 3; ++k) {
        tree.addFile("a/f" + QByteArray::number(k), "1");
        tree.addFile("b/f" + QByteArray::number(k), "1");
    }
    QVERIFY(searched.search({tree.path("a"), tree.path("b")}));
    DuplicateListModel &list = searched.list();
    // Checks the three files of b, which are then deleted, so every step of the walk fails in the
    // same way.
    CheckAllButOneOfEachGroup(list, KeepRule::First);
    for (int k = 0; k < 3; ++k)
        QVERIFY(::unlink(tree.bytes("b/f" + QByteArray::number(k)).constData()) == 0);
    FakePlatform &platform = searched.platform;
    platform.yesNoAnswers = {true};
    // Stands for ticking the box in the first message. Without it a person would have to close one
    // message for each file.
    platform.quietAnswers = {true};
    QString status;
    QStringList statusAtMessage;
    // Copies the progress text at the moment a box opens. The last copy therefore belongs to the
    // closing message and shows whether the progress had reached its end by then, or had stopped
    // at the last file that worked.
    platform.onModal = [&] {
        statusAtMessage.append(status);
    };
    const TrashSummary summary = MoveCheckedFilesToTrash(
        platform, list, nullptr, [&](const QString &text) { status = text; });
    // Three failures make two boxes: the first names one file and offers the check box, the
    // closing one lists the other two, one per line. The closing box has no check box, as nothing
    // comes after it.
    QCOMPARE(platform.messages.size(), 2);
    const QString quiet = QStringLiteral("Do not ask again during this action");
    QCOMPARE(platform.messages[0].quietText, quiet);
    QVERIFY(platform.messages[0].text.startsWith(QStringLiteral("File not found: ") +
                                                 tree.path("b/f")));
    QVERIFY(platform.messages[1].quietText.isEmpty());
    const QStringList closing = platform.messages[1].text.split(QLatin1Char('\r'));
    QCOMPARE(closing.size(), 2);
    for (const QString &line : closing)
        QVERIFY(line.startsWith(QStringLiteral("File not found: ") + tree.path("b/f")));
    QCOMPARE(statusAtMessage.last(), QStringLiteral("Moving to the trash: 3 of 3"));
    QCOMPARE(summary.moved + summary.notMoved, 3);
    // The C locale keeps the numbers free of the machine's own settings. Nothing was moved, so the
    // count and the bytes are both 0, and the three failures follow after the semicolon.
    QCOMPARE(TrashSummaryText(summary, QLocale::c()),
             QStringLiteral("Moved 0 files to the trash (0 bytes); 3 not moved"));
}

void TestResultActions::replaceQuestionCounts_data()
{
    // One file, or a reference file left out, reads in the singular.
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("closing");
    // Sent as ints for the same reason as the criterion in question_data(). The question is
    // checked at its two ends: the opening changes with the number of files, and the closing is
    // either the fixed text or the sentence on files left out, which comes last.
    const int link = int(CleanupAction::HardLink);
    const int clone = int(CleanupAction::Clone);
    const QString leftOne = QStringLiteral(
        "\r\r1 checked file of a reference folder or in the trash will stay as it is.");
    const QString leftTwo = QStringLiteral(
        "\r\r2 checked files of reference folders or in the trash will stay as they are.");
    QTest::newRow("link, one")
        << link << 1 << 0
        << QStringLiteral("Replace 1 checked file with a hard link to a copy that stays?\r\r")
        << QStringLiteral("linked to.");
    QTest::newRow("link, two, one left out")
        << link << 2 << 1
        << QStringLiteral("Replace 2 checked files with hard links to a copy that stays?\r\r")
        << leftOne;
    QTest::newRow("clone, one, two left out")
        << clone << 1 << 2
        << QStringLiteral("Share the data of 1 checked file with a copy that stays? It keeps "
                          "its own name,")
        << leftTwo;
    QTest::newRow("clone, two")
        << clone << 2 << 0
        << QStringLiteral("Share the data of 2 checked files with a copy that stays? Each keeps "
                          "its own name,")
        << QStringLiteral("only the free space changes.");
}

void TestResultActions::replaceQuestionCounts()
{
    QFETCH(int, action);
    QFETCH(int, files);
    QFETCH(int, leftOut);
    QFETCH(QString, opening);
    QFETCH(QString, closing);
    // The question is built from the counts alone, so the test fills in the two it needs and
    // leaves the other fields at their defaults. No list and no files are needed.
    CheckedFiles checked;
    checked.files = files;
    checked.leftOut = leftOut;
    const QString question = ReplaceQuestion(checked, CleanupAction(action));
    QVERIFY2(question.startsWith(opening), qPrintable(question));
    QVERIFY2(question.endsWith(closing), qPrintable(question));
}

void TestResultActions::summaryTexts_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("notDone");
    QTest::addColumn<QString>("text");
    const int trash = int(CleanupAction::Trash);
    const int link = int(CleanupAction::HardLink);
    const int clone = int(CleanupAction::Clone);
    QTest::newRow("trash, one") << trash << 1 << 0
                                << QStringLiteral("Moved 1 file to the trash (1.0 kB)");
    QTest::newRow("trash, one and one not")
        << trash << 1 << 1 << QStringLiteral("Moved 1 file to the trash (1.0 kB); 1 not moved");
    QTest::newRow("link, one") << link << 1 << 0 << QStringLiteral("Linked 1 file: 1.0 kB freed");
    // The bytes are 1000 in every row of this test, whatever the number of files, so "0 files"
    // beside "1.0 kB freed" only shows how the text is put together.
    QTest::newRow("link, none and two not")
        << link << 0 << 2 << QStringLiteral("Linked 0 files: 1.0 kB freed; 2 not linked");
    QTest::newRow("clone, two and one not")
        << clone << 2 << 1 << QStringLiteral("Shared 2 files: 1.0 kB freed; 1 not shared");
}

void TestResultActions::summaryTexts()
{
    QFETCH(int, action);
    QFETCH(int, done);
    QFETCH(int, notDone);
    QFETCH(QString, text);
    // The locale is fixed because it decides the decimal point in "1.0 kB". 1000 bytes give
    // exactly one kB, so the size is counted in thousands and not in units of 1024.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    if (CleanupAction(action) == CleanupAction::Trash) {
        TrashSummary summary;
        summary.moved = done;
        summary.movedBytes = 1000;
        summary.notMoved = notDone;
        QCOMPARE(TrashSummaryText(summary, english), text);
    } else {
        ReplaceSummary summary;
        summary.replaced = done;
        summary.freedBytes = 1000;
        summary.notReplaced = notDone;
        QCOMPARE(ReplaceSummaryText(summary, CleanupAction(action), english), text);
    }
}

void TestResultActions::hardLinkQuestionNamesOtherOwners()
{
    // A link would give b/x the copy's owner and permissions: the question
    // says how many and whose they are now; its Yes agrees.
    if (::geteuid() != 0)
        QSKIP("giving a file another owner needs root");
    TestTree tree;
    tree.addFile("a/x", "the same bytes");
    tree.addFile("b/x", "the same bytes");
    // The two numbers differ so that owner and group cannot be swapped in the text unnoticed: the
    // question has to say 54321:54322. The permissions are changed too, and b/x is still counted
    // as one file.
    QVERIFY(::chown(tree.bytes("b/x").constData(), 54321, 54322) == 0);
    QVERIFY(::chmod(tree.bytes("b/x").constData(), 0600) == 0);
    Searched searched;
    QVERIFY(searched.search({tree.path("a"), tree.path("b")}, Criterion::Content));
    DuplicateListModel &list = searched.list();
    // Keeps a/x and checks b/x, so the file with the other owner is the one to be replaced.
    CheckAllButOneOfEachGroup(list, KeepRule::First);
    searched.platform.yesNoAnswers = {true};
    const ReplaceSummary summary =
        ReplaceCheckedFiles(searched.platform, list, nullptr, CleanupAction::HardLink);
    QVERIFY(searched.platform.questions[0].text.endsWith(
        QStringLiteral("\r\r1 of them have another owner, group or permissions than their copy "
                       "(now 54321:54322); Yes gives them the copy's.")));
    QCOMPARE(summary.replaced, 1);
    // The same inode under both names proves that b/x is now a link to a/x and not a fresh copy of
    // it.
    QCOMPARE(statOf(tree.bytes("b/x")).st_ino, statOf(tree.bytes("a/x")).st_ino);
}

void TestResultActions::bindMountIsTheSameFolder()
{
    // A folder mounted a second time shows the same files under other paths:
    // moving the checked one would take the unchecked one with it.
    if (::geteuid() != 0)
        QSKIP("a bind mount needs root");
    TestTree tree;
    tree.addFile("real/only", "data");
    const QString bound = tree.addFolder("bound");
    // execute() gives a negative number when the program cannot be started, so a machine without
    // mount skips the test just as one that refuses the mount does.
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("--bind"), tree.path("real"), bound}) != 0)
        QSKIP("this machine cannot make a bind mount");
    // A failed QVERIFY returns from the function at once, and the guard still takes the mount
    // away. It is declared after the tree, so it runs before the tree's destructor.
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {bound}); });
    Searched searched;
    QVERIFY(searched.search({tree.path("real"), bound}, Criterion::Content));
    DuplicateListModel &list = searched.list();
    // Seen through the mount, the file has the device and inode number of real/only, just as a
    // hard link would. Yet a hard link may go and this must not: there is one directory entry, and
    // moving it under either path empties both.
    list.setChecked(rowOf(list, tree.bytes("bound/only")), true);
    searched.platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(searched.platform, list, nullptr);
    QCOMPARE(readBytes(tree.bytes("real/only")), QByteArray("data"));
    QVERIFY(searched.platform.trashedFiles.isEmpty());
    QCOMPARE(searched.platform.messages.size(), 1);
    QCOMPARE(searched.platform.messages[0].text,
             QStringLiteral("Not moved, the same file is listed unchecked: ") + bound +
                 QStringLiteral("/only"));
}

void TestResultActions::refusalsListedUpToTwenty()
{
    // 24 files in a folder listed twice, every row checked: each file stands
    // twice and has no other copy.
    TestTree tree;
    for (int k = 0; k < 24; ++k)
        tree.addFile("a/f" + QByteArray::number(k), "x");
    Searched searched;
    QVERIFY(searched.search({tree.path("a"), tree.path("a")}));
    DuplicateListModel &list = searched.list();
    // Goes over the section rows as well; the question still counts 24 files, so they add nothing
    // to it. By name, the folder listed twice gives 24 groups of two rows, each pair being one
    // file.
    for (int row = 0; row < list.rowCount(); ++row)
        list.setChecked(row, true);
    searched.platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(searched.platform, list, nullptr);
    // 24 files, each listed twice: none would lose its last copy, as the
    // walk keeps them. Each is named once.
    QVERIFY(searched.platform.questions[0].text.endsWith(QStringLiteral("[24 files selected]") +
                                                         NameParagraph));
    QCOMPARE(searched.platform.messages.size(), 1);
    const QStringList lines = searched.platform.messages[0].text.split(QLatin1Char('\r'));
    // Twenty files by name and one line for the rest: 24 - 20 = 4. The limit keeps the box at a
    // readable height however many files are refused.
    QCOMPARE(lines.size(), 21);
    for (int k = 0; k < 20; ++k)
        QVERIFY(lines[k].startsWith(QStringLiteral("Not moved, no other copy is left on disk: ") +
                                    tree.path("a/f")));
    QCOMPARE(lines[20], QStringLiteral("and 4 more"));
    QVERIFY(searched.platform.trashedFiles.isEmpty());
    for (int k = 0; k < 24; ++k)
        QVERIFY(exists(tree.bytes("a/f" + QByteArray::number(k))));
}

void TestResultActions::listRebuiltDuringWalkEndsIt()
{
    // A search that refills the list while a message is open leaves the walk
    // nothing of what the person checked: it ends there.
    FakePlatform platform;
    TestTree tree;
    tree.addFile("b/x.txt", "1");
    // The first file does not exist, so the walk shows a message while the second is still to
    // come. That is the moment at which the list is filled anew.
    HandMadeList made({{tree.path("gone"), "x.txt"}, {tree.path("b"), "x.txt"}});
    made.list.setChecked(made.row(0), true);
    made.list.setChecked(made.row(1), true);
    platform.yesNoAnswers = {true};
    // The condition lets the hook act only once a message is there, so the question before it
    // leaves the list alone. The new fill has the same rows as before, and the second is checked
    // again: a walk that went on by row number or by path would find all as expected and move
    // b/x.txt.
    platform.onModal = [&] {
        if (!platform.messages.isEmpty()) {
            made.list.fill(made.duplicates.snapshot(), Criterion::Name);
            made.list.setChecked(made.row(1), true);
        }
    };
    MoveCheckedFilesToTrash(platform, made.list, nullptr);
    QCOMPARE(platform.messages.size(), 1);
    QVERIFY(platform.messages[0].text.startsWith(QStringLiteral("File not found: ")));
    QVERIFY(platform.trashedFiles.isEmpty());
    QVERIFY(exists(tree.bytes("b/x.txt")));
    // The mark set after the new fill belongs to the new list and has to be left as it is; the
    // walk may neither use it nor clear it.
    QVERIFY(made.list.isChecked(made.row(1)));
}

void TestResultActions::exactNamesRestorable()
{
    Searched searched;
    TestTree tree;
    // Two names differing only in a byte that is not UTF-8, a third whose name
    // really holds U+FFFD, and one with "%" and a space.
    const QList<QByteArray> names = {"caf\xe9.txt", "caf\xe8.txt", "caf\xef\xbf\xbd.txt",
                                     "100% sure.txt"};
    // Each file holds its own name as content, and both folders get all four.
    for (const QByteArray &name : names) {
        tree.addFile("a/" + name, name);
        tree.addFile("b/" + name, name);
    }
    QVERIFY(searched.search({tree.path("a"), tree.path("b")}));
    DuplicateListModel &list = searched.list();
    // Four groups show that the names are compared as bytes. Decoded to text, \xe9 and \xe8 would
    // both become U+FFFD, and the first three names would fall together into one group.
    QCOMPARE(searched.session.duplicates().groupCount(), 4);
    // One name that is not UTF-8 and one with a percent sign are moved; the two names that look
    // like the first when decoded stay. If the command mixed them up, the loop below would find
    // the wrong file gone.
    for (const QByteArray &name : {names[0], names[3]}) {
        const int row = rowOf(list, tree.bytes("b/" + name));
        QVERIFY(row >= 0);
        list.setChecked(row, true);
    }
    searched.platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(searched.platform, list, nullptr);
    QVERIFY(searched.platform.messages.isEmpty());

    for (const QByteArray &name : names) {
        const bool trashed = name == names[0] || name == names[3];
        QCOMPARE(exists(tree.bytes("b/" + name)), !trashed);
        QVERIFY(exists(tree.bytes("a/" + name)));
        // The trash records the exact original bytes, percent-encoded, so the
        // desktop's trash window puts back the same name.
        QCOMPARE(trashRecords(homeTrash(), tree.bytes("b/" + name)), trashed);
    }
    // The name inside the trash keeps the raw byte as well. This can be asked so strictly because
    // no other test here moves a file of this name to the home trash; a second one would have to
    // be given another name.
    for (const TrashEntry &entry : trashEntries(homeTrash())) {
        if (entry.path == tree.bytes("b/" + names[0]))
            QCOMPARE(entry.infoName, names[0]);
    }
}

void TestResultActions::fileOnAnotherMount()
{
    // A small file system of its own, mounted inside the test's folder: files
    // there go to that mount's .Trash-<uid>, not to the home trash.
    if (::geteuid() != 0)
        QSKIP("mounting a file system image needs root");
    TestTree tree;
    const QString image = tree.path("disk.img");
    const QString mountPoint = tree.addFolder("mnt");
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Eight MiB, set by the size alone with no data written, so the image takes little space until
    // the file system is made in it.
    QVERIFY(file.resize(8 * 1024 * 1024));
    file.close();
    // -F is needed because the image is an ordinary file and not a block device. The || tries the
    // mount only after mkfs.ext2 has worked, and if either fails the test is skipped.
    if (QProcess::execute(QStringLiteral("mkfs.ext2"),
                          {QStringLiteral("-q"), QStringLiteral("-F"), image}) != 0 ||
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint}) != 0)
        QSKIP("this machine cannot mount a loop device");
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });

    const QByteArray name = "caf\xe9 50%.txt";
    // Written after the mount, so this file lies in the image; one written before would be hidden
    // under the mount point. The copy in "here" is on the tree's own file system and stays
    // unchecked.
    tree.addFile("mnt/" + name, "x");
    tree.addFile("here/" + name, "x");
    FakePlatform platform;
    HandMadeList made({{mountPoint, name}, {tree.path("here"), name}});
    made.list.setChecked(made.row(0), true);
    platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(platform, made.list, nullptr);
    QVERIFY(platform.messages.isEmpty());
    QVERIFY(!exists(tree.bytes("mnt/" + name)));
    // The folder carries the user's number; past the check above that is root, so it is .Trash-0.
    // A rename cannot cross file systems, so the home trash could only be reached by copying the
    // data, which this test rules out.
    const QByteArray mountTrash = tree.bytes("mnt/.Trash-" + QByteArray::number(::geteuid()));
    // Paths in a mount's trash are relative to the mount.
    QVERIFY(trashRecords(mountTrash, name));
    QVERIFY(!trashRecords(homeTrash(), tree.bytes("mnt/" + name)));
    QVERIFY(exists(tree.bytes("here/" + name)));
}

void TestResultActions::replaceWithClones()
{
    // On btrfs: two copies of x are shared with the first; the files of a
    // tmpfs mounted inside cannot be, and their file system is named once.
    TestTree tree;
    const QString root = tree.addFolder("mnt");
    LoopMount mount(LoopMount::Kind::Btrfs, tree.root(), root);
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    // Made after the Btrfs mount, so the folder lies inside it. The second mount is declared after
    // the first and is therefore destroyed first, as an outer file system cannot be unmounted
    // while another is mounted in it.
    const QString inner = tree.addFolder("mnt/c");
    LoopMount tmpfs(LoopMount::Kind::Tmpfs, tree.root(), inner, 16);
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(tmpfs.whyNot()));
    QByteArray content(2 * 1024 * 1024, Qt::Uninitialized);
    // The array starts uninitialised, so each byte has to be set. The formula gives changing bytes
    // from a fixed rule, the same at every run.
    for (qsizetype k = 0; k < content.size(); ++k)
        content[k] = char((k * 7919) >> 3);
    // The three paths ending in x or x2 get the large content and the two in c the short text,
    // which makes one group of three files on Btrfs and one of two on tmpfs.
    for (const char *path : {"mnt/a/x", "mnt/b/x", "mnt/b/x2", "mnt/c/y", "mnt/c/y2"})
        tree.addFile(path, QByteArray(path).endsWith('x') || QByteArray(path).endsWith("x2")
                               ? content
                               : QByteArray("tmpfs bytes"));
    ::sync();
    Searched searched;
    QVERIFY(searched.search({tree.path("mnt/a"), tree.path("mnt/b"), tree.path("mnt/c")},
                            Criterion::Content));
    DuplicateListModel &list = searched.list();
    CheckAllButOneOfEachGroup(list, KeepRule::First);
    // One file per group stays: two of the three large ones are checked and one of the two on
    // tmpfs, 3 in all.
    QCOMPARE(list.checkedCount(), 3);
    // The inodes from before the command. A clone shares data but stays a file of its own, so
    // afterwards each listed file still has to have a number from this set; a file replaced by a
    // new one could bring another.
    QSet<ino_t> inodes;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (!list.isSection(row))
            inodes.insert(statOf(list.pathAt(row)).st_ino);
    }
    searched.platform.yesNoAnswers = {true};
    QStringList statuses;
    const ReplaceSummary summary =
        ReplaceCheckedFiles(searched.platform, list, nullptr, CleanupAction::Clone,
                            [&statuses](const QString &text) { statuses.append(text); });
    const FakePlatform::Question &question = searched.platform.questions.constFirst();
    QCOMPARE(question.text, QStringLiteral("Share the data of 3 checked files with a copy that "
                                           "stays? Each keeps its own name, owner, permissions "
                                           "and times; only the free space changes."));
    // Yes is the default here and No for hard links, because sharing data takes nothing from the
    // files: owner, permissions and times stay theirs.
    QCOMPARE(question.defaultAnswer, DefaultAnswer::Yes);
    QVERIFY(summary.walked);
    QCOMPARE(summary.replaced, 2);
    QCOMPARE(summary.notReplaced, 1);
    // Two files of 2 MiB could free up to 4 MiB. The test asks only for more than one file's
    // worth, which is enough to show that both were counted.
    QVERIFY2(summary.freedBytes > content.size(), qPrintable(QString::number(summary.freedBytes)));
    // The values are those of the summary's fields in order: walked, replaced, freedBytes,
    // notReplaced. They show the thousands separator and a large size, and that a zero at the end
    // leaves out the "not shared" part.
    QCOMPARE(ReplaceSummaryText({true, 1234, 3'200'000'000, 0}, CleanupAction::Clone,
                                QLocale(QLocale::English)),
             QStringLiteral("Shared 1,234 files: 3.2 GB freed"));
    // The rows stay, the shared ones marked and unchecked; every file keeps
    // its inode and bytes.
    int shared = 0;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isSection(row))
            continue;
        QVERIFY(inodes.contains(statOf(list.pathAt(row)).st_ino));
        // A shared row has to lose its check mark, or giving the command again would take the same
        // file once more. The mark is read through the model's role too, the way a view would get
        // it.
        if (list.markOf(row) == RowMark::Shared) {
            ++shared;
            QVERIFY(!list.isChecked(row));
            QCOMPARE(list.index(row, 0).data(DuplicateListModel::MarkRole).toInt(),
                     int(RowMark::Shared));
        }
    }
    QCOMPARE(shared, 2);
    QCOMPARE(list.checkedCount(), 1);
    QCOMPARE(readBytes(tree.bytes("mnt/b/x2")), content);
    QCOMPARE(searched.platform.messages.size(), 1);
    // The message names the folder where the file system is mounted and not the file, so more
    // files on the same mount would not need a message each. The file itself stays checked.
    QCOMPARE(searched.platform.messages[0].text,
             QStringLiteral("This file system cannot share data between files: ") + inner);
    // The shared copies no longer count as extra copies.
    QCOMPARE(list.figures(), DuplicateFigures({1, qint64(qstrlen("tmpfs bytes"))}));
}

void TestResultActions::replaceWithHardLinks()
{
    // Hard links in the test's own folder: the question says what the
    // replaced files give up, and answers No to Enter.
    TestTree tree;
    tree.addFile("a/x", "the same bytes");
    tree.addFile("b/x", "the same bytes");
    tree.addFile("c/x", "the same bytes");
    Searched searched;
    QVERIFY(searched.search({tree.path("a"), tree.path("b"), tree.path("c")}, Criterion::Name));
    DuplicateListModel &list = searched.list();
    // Keeps a/x, so b/x and c/x are checked and both become links to the same file.
    CheckAllButOneOfEachGroup(list, KeepRule::First);
    searched.platform.yesNoAnswers = {true};
    const ReplaceSummary summary =
        ReplaceCheckedFiles(searched.platform, list, nullptr, CleanupAction::HardLink);
    const FakePlatform::Question &question = searched.platform.questions.constFirst();
    QCOMPARE(question.text,
             QStringLiteral("Replace 2 checked files with hard links to a copy that stays?\r\r"
                            "The replaced files' own owner, permissions and times give way to "
                            "those of the copy they are linked to."));
    // No is the default because the two files lose something for good: their own owner,
    // permissions and times.
    QCOMPARE(question.defaultAnswer, DefaultAnswer::No);
    QCOMPARE(summary.replaced, 2);
    QVERIFY(searched.platform.messages.isEmpty());
    // The kept file's inode is read after the command, and the other two names have to show the
    // same number.
    const ino_t kept = statOf(tree.bytes("a/x")).st_ino;
    QCOMPARE(statOf(tree.bytes("b/x")).st_ino, kept);
    QCOMPARE(statOf(tree.bytes("c/x")).st_ino, kept);
    // Asks section rows for their mark as well; the total of 2 shows that they have none of this
    // kind.
    int linked = 0;
    for (int row = 0; row < list.rowCount(); ++row)
        linked += list.markOf(row) == RowMark::Linked ? 1 : 0;
    QCOMPARE(linked, 2);
    QCOMPARE(list.checkedCount(), 0);
    // Three names of one file: no group of two files is left.
    QCOMPARE(list.figures(), DuplicateFigures({0, 0}));
}

void TestResultActions::translatedMessages()
{
    TestTree languages;
    // The code 1031 leads through this table to the name of the text file, which holds one
    // "{English}translation" per line. The bytes \xc3\xa4 are the UTF-8 form of the letter ä.
    languages.addFile("LanguageCodes.csv", "1031,Deutsch.lang.txt\n");
    languages.addFile("Deutsch.lang.txt",
                      "{WARNING}WARNUNG\n{No file selected!}Keine Datei ausgew\xc3\xa4hlt!\n"
                      "{Confirmation}Best\xc3\xa4tigung\n{Yes}Ja\n{No}Nein\n"
                      "{All copies of %1 group(s) are checked: no copy of them will remain.}"
                      "Alle Kopien von %1 Gruppe(n) sind markiert.\n"
                      "{Not moved, no other copy is left on disk:}Nicht verschoben, keine Kopie:\n"
                      "{and %1 more}und %1 weitere\n"
                      "{These files were matched by name only: their contents were not compared. "
                      "A checked file whose content differs from the copies that stay leaves this "
                      "folder with it.}Nur nach Namen verglichen.\n");
    LoadLanguage(languages.root(), 1031);
    FakePlatform platform;
    HandMadeList made({{QStringLiteral("/nowhere"), "a"}, {QStringLiteral("/nowhere"), "b"}});
    MoveCheckedFilesToTrash(platform, made.list, nullptr);
    QCOMPARE(platform.messages[0].caption, QStringLiteral("WARNUNG"));
    QCOMPARE(platform.messages[0].text, QStringLiteral(u"Keine Datei ausgewählt!"));
    made.list.setChecked(made.row(1), true);
    // The files do not exist and no answer has been prepared: only the wording of the question
    // matters here. The Yes and No texts are compared because the command passes them to the
    // platform itself.
    MoveCheckedFilesToTrash(platform, made.list, nullptr);
    QCOMPARE(platform.questions[0].caption, QStringLiteral(u"Bestätigung"));
    QCOMPARE(platform.questions[0].yesText, QStringLiteral("Ja"));
    QCOMPARE(platform.questions[0].noText, QStringLiteral("Nein"));
    // The question itself stays English.
    QVERIFY(platform.questions[0].text.startsWith(QStringLiteral("Are you sure")));

    // The paragraphs on files matched by name and on groups without a copy
    // are translated: 21 files in two folders, every row checked.
    TestTree pairs;
    for (int k = 0; k < 21; ++k) {
        pairs.addFile("a/f" + QByteArray::number(k), "x");
        pairs.addFile("b/f" + QByteArray::number(k), "x");
    }
    Searched both;
    QVERIFY(both.search({pairs.path("a"), pairs.path("b")}));
    // Every row of both folders is checked, so all 21 pairs are whole groups. The number has to
    // reach the %1 of the translated sentence, while the count of files before it is not looked
    // at.
    for (int row = 0; row < both.list().rowCount(); ++row)
        both.list().setChecked(row, true);
    MoveCheckedFilesToTrash(both.platform, both.list(), nullptr);
    QVERIFY(both.platform.questions[0].text.endsWith(
        QStringLiteral("\r\rNur nach Namen verglichen.\r\rAlle Kopien von 21 Gruppe(n) sind "
                       "markiert.")));

    // The files kept are listed translated: 21 files in a folder listed
    // twice, every row checked.
    TestTree tree;
    for (int k = 0; k < 21; ++k)
        tree.addFile("f" + QByteArray::number(k), "x");
    Searched twice;
    // The tree's top folder listed twice makes each file its own only partner, so all 21 are
    // refused with the translated reason.
    QVERIFY(twice.search({tree.root(), tree.root()}));
    for (int row = 0; row < twice.list().rowCount(); ++row)
        twice.list().setChecked(row, true);
    twice.platform.yesNoAnswers = {true};
    MoveCheckedFilesToTrash(twice.platform, twice.list(), nullptr);
    QCOMPARE(twice.platform.messages.size(), 1);
    const QStringList lines = twice.platform.messages[0].text.split(QLatin1Char('\r'));
    // Twenty names and the line for the rest make 21 lines. With 21 files that last line stands
    // for one, which is the smallest number it can show.
    QCOMPARE(lines.size(), 21);
    QVERIFY(lines[0].startsWith(QStringLiteral("Nicht verschoben, keine Kopie: ") + tree.root()));
    QCOMPARE(lines[20], QStringLiteral("und 1 weitere"));
    ResetLanguage();
}

void TestResultActions::exportBothTables_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::newRow("comma") << QChar(u',');
    QTest::newRow("semicolon") << QChar(u';');
}

void TestResultActions::exportBothTables()
{
    QFETCH(QChar, separator);
    Searched searched;
    TestTree tree;
    // The name holds the comma and the quotes that force quoting in CSV. The size of 1234 bytes is
    // large enough to be written with a thousands separator, which is another comma.
    tree.addFile("a/x, \"quoted\".txt", QByteArray(1234, 'z'));
    tree.addFile("b/x, \"quoted\".txt", QByteArray(1234, 'z'));
    QVERIFY(searched.search({tree.path("a"), tree.path("b")}));
    FakePlatform &platform = searched.platform;
    TestTree out;
    const QString filesCsv = out.path("files.csv");
    const QString duplicatesCsv = out.path("duplicates.csv");
    QWidget window;
    CsvExportCommand command(platform, &window);
    QSignalSpy finished(&command, &CsvExportCommand::finished);
    // One answer for each dialog, in the order the two exports ask. Each export runs on after the
    // call returns, so the test waits for finished before it starts the next.
    platform.csvFileAnswers = {filesCsv, duplicatesCsv};
    command.exportFileList(searched.session.files(), separator);
    QVERIFY(finished.wait(10000));
    command.exportDuplicateList(searched.session.duplicates(), separator);
    QVERIFY(finished.wait(10000));
    // The dialog offers the name chosen last, for either list.
    QCOMPARE(platform.csvDialogStarts, QStringList({QString(), filesCsv}));
    QVERIFY(platform.messages.isEmpty());

    // Byte for byte what the writer makes of the tables.
    QBuffer files;
    // Both searches and exports are over, so the tables no longer change and a second writing into
    // memory has to give the same bytes. This catches a command that cuts the file short or
    // converts line ends.
    QVERIFY(files.open(QIODevice::WriteOnly));
    QVERIFY(WriteFileListCsv(searched.session.files(), separator, files).ok());
    QBuffer duplicates;
    QVERIFY(duplicates.open(QIODevice::WriteOnly));
    QVERIFY(WriteDuplicateListCsv(searched.session.duplicates(), separator, duplicates).ok());
    QCOMPARE(readAll(filesCsv), files.data());
    QCOMPARE(readAll(duplicatesCsv), duplicates.data());
    const QByteArray sep = QString(separator).toUtf8();
    // With a semicolon the line is 1;folder;"x, ""quoted"".txt";1,234; and then \r\n. With a comma
    // as the separator the size has to be quoted as "1,234", or it would be read as two fields.
    // The name is quoted in both cases because of its quotes.
    const QByteArray expectedLine =
        "1" + sep + tree.bytes("a") + sep + "\"x, \"\"quoted\"\".txt\"" + sep +
        (separator == QLatin1Char(',') ? "\"1,234\"" : "1,234") + sep + "\r\n";
    QVERIFY2(readAll(duplicatesCsv).contains(expectedLine), readAll(duplicatesCsv).constData());
    // The file starts with the UTF-8 byte order mark, which tells spreadsheet programs how the
    // text is encoded.
    QVERIFY(readAll(filesCsv).startsWith("\xEF\xBB\xBF"));
}

void TestResultActions::exportEmptyAndOverwrite()
{
    FakePlatform platform;
    QWidget window;
    CsvExportCommand command(platform, &window);
    QSignalSpy finished(&command, &CsvExportCommand::finished);
    FileTable files;
    DuplicateTable duplicates;
    TestTree out;
    // The old content is much longer than what will be written over it, so a file that was not cut
    // to length first would show rest of the 5000 bytes.
    const QString path = out.addFile("old.csv", QByteArray(5000, 'o'));

    // Cancelled: nothing written.
    command.exportFileList(files, QLatin1Char(','));
    QVERIFY(!command.isWriting());
    QCOMPARE(readAll(path), QByteArray(5000, 'o'));

    // Empty tables: only the byte order mark, the old content gone entirely.
    platform.csvFileAnswers = {path, path};
    command.exportFileList(files, QLatin1Char(','));
    QVERIFY(finished.wait(10000));
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF"));
    command.exportDuplicateList(duplicates, QLatin1Char(';'));
    QVERIFY(finished.wait(10000));
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF"));
    QVERIFY(platform.messages.isEmpty());
}

void TestResultActions::exportToUncreatableFile()
{
    FakePlatform platform;
    QWidget window;
    CsvExportCommand command(platform, &window);
    QSignalSpy finished(&command, &CsvExportCommand::finished);
    FileTable files;
    files.append(QStringLiteral("/data"), "a.txt", 5);
    TestTree out;
    // The folder does not exist, and the export is not expected to create it, so opening the file
    // fails even for root.
    const QString path = out.path("no such folder/list.csv");
    platform.csvFileAnswers = {path};
    command.exportFileList(files, QLatin1Char(','));
    // finished has to come after a failure as well; whoever waits for it to enable the export
    // again would otherwise wait for good.
    QVERIFY(finished.wait(10000));
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].caption, QStringLiteral("Pairsift"));
    QCOMPARE(platform.messages[0].icon, MessageIcon::Error);
    // The text after the file name is the system's own description of the error, which is why the
    // expected line ends without a full stop.
    QCOMPARE(platform.messages[0].text, QStringLiteral("Cannot create file \"") + path +
                                            QStringLiteral("\". No such file or directory"));
    QVERIFY(!QFile::exists(path));
}

void TestResultActions::exportDuringSearch()
{
    Searched searched;
    TestTree tree;
    // 3000 files in 30 folders of 100. The contents are the numbers 0 to 49, so each is shared by
    // 60 files and the search has many files to compare while the export runs.
    for (int i = 0; i < 3000; ++i)
        tree.addFile("d" + QByteArray::number(i % 30) + "/f" + QByteArray::number(i),
                     QByteArray::number(i % 50));
    TestTree out;
    searched.platform.csvFileAnswers = {out.path("during.csv")};
    QWidget window;
    CsvExportCommand command(searched.platform, &window);
    // Both spies are made before the start, unlike in Searched::search(), because the wait for the
    // export also runs the event loop and the search may end during it.
    QSignalSpy finished(&searched.session, &SearchSession::runFinished);
    QSignalSpy exported(&command, &CsvExportCommand::finished);
    searched.start({tree.root()}, Criterion::Content);
    // Called right after the start with no wait between, so the table may be empty, partly filled
    // or complete when the export takes its data.
    command.exportFileList(searched.session.files(), QLatin1Char(','));
    QVERIFY(exported.wait(20000));
    // wait() looks for a new signal only. If the search ended while the test was waiting for the
    // export, it runs into its time limit and returns false, and the second half accepts the
    // signal that is already there.
    QVERIFY(finished.wait(60000) || !finished.isEmpty());
    // Whatever moment the snapshot caught, the file holds whole lines only.
    const QByteArray written = readAll(out.path("during.csv"));
    QVERIFY(written.startsWith("\xEF\xBB\xBF"));
    // Three bytes are the byte order mark alone, which is right for an export that found the table
    // still empty.
    QVERIFY(written.size() == 3 || written.endsWith("\r\n"));
    // mid(3) passes over the byte order mark. The text ends with a line end, so the last piece of
    // the split is empty and is left out; the \r stays on the other pieces and does no harm to the
    // count.
    for (const QByteArray &line : written.mid(3).split('\n')) {
        if (!line.isEmpty())
            QCOMPARE(line.count(','), 3);
    }
}

// The class with Q_OBJECT stands in a .cpp file, so the code moc makes for it has to be included
// at the end, where the class is already complete.
PAIRSIFT_WIDGET_TEST_MAIN(TestResultActions)
#include "tst_resultactions.moc"
