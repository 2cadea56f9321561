// A whole search run through a recording observer: the order of its effects,
// the stop in each phase, folder rows added during a run, names that are not
// valid UTF-8 grouped by their bytes, reading only the files that may have a
// copy, and the status texts.
#include "core/filename.h"
#include "reading/hashfile.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/searchrun.h"
#include "testenvironment.h"
#include "testtree.h"
#include "walk/folderscan.h"

#include <QSemaphore>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <mutex>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

// The folder list of a run, recording each row the walk reads.
class RecordingFolders final : public FolderSource
{
public:
    explicit RecordingFolders(QStringList *log)
        : events(log)
    {
    }

    QList<FolderRow> folders;
    QStringList *events;
    std::function<void(int)> onFolderAt;
    // Called with how many times the count was asked for before.
    std::function<void(int)> onFolderCount;
    mutable int countsAsked = 0;

    int folderCount() const override
    {
        if (onFolderCount)
            onFolderCount(countsAsked);
        ++countsAsked;
        return int(folders.size());
    }
    std::optional<FolderRow> folderAt(int index) const override
    {
        events->append(QStringLiteral("folder %1").arg(index));
        if (onFolderAt)
            onFolderAt(index);
        return folders.value(index);
    }
};

// Records every report as a line of text; hooks let a test act at one moment.
class RecordingObserver final : public SearchObserver
{
public:
    QStringList events;
    std::function<void()> onGroupingStarted;
    std::function<void()> onFill;
    RecordingFolders source{&events};

    // Shorthands for the folder list the run reads.
    QList<FolderRow> &folders = source.folders;
    std::function<void(int)> &onFolderAt = source.onFolderAt;

    void statusChanged(const QString &text) override
    {
        // Elapsed times vary; keep only the kind of report.
        events.append(text.startsWith(u"Interrupted by user (Elapsed Time: ")
                          ? QStringLiteral("Interrupted")
                          : text);
    }
    void filesCounted(qsizetype n) override { events.append(QStringLiteral("files %1").arg(n)); }
    void groupingStarted() override
    {
        events.append(QStringLiteral("grouping started"));
        if (onGroupingStarted)
            onGroupingStarted();
    }
    void groupingFinished(qint64 groups) override
    {
        events.append(QStringLiteral("groups %1").arg(groups));
    }
    void fillDuplicateList() override
    {
        events.append(QStringLiteral("fill"));
        if (onFill)
            onFill();
    }
};

SearchOptions optionsFor(Criterion criterion)
{
    SearchOptions options;
    options.criterion = criterion;
    options.locale = QLocale::c();
    options.stopwatch.start();
    return options;
}

// Three files in one folder: a.txt and b.txt alike, c.txt different.
void fillTree(TestTree &tree)
{
    tree.addFile("one/a.txt", "same");
    tree.addFile("one/b.txt", "same");
    tree.addFile("one/c.txt", "other content");
}

SearchOutcome run(const SearchOptions &options, FileTable &files, DuplicateTable &duplicates,
                  SearchControl &control, RecordingObserver &observer)
{
    return RunSearch(options, observer.source, files, duplicates, control, observer);
}

QList<FileRecord> rowsOf(const FileTable &files)
{
    QList<FileRecord> rows;
    for (qsizetype k = 0; k < files.count(); ++k)
        rows.append(files.row(k));
    return rows;
}

QList<DuplicateRecord> rowsOf(const DuplicateTable &duplicates)
{
    QList<DuplicateRecord> rows;
    for (qsizetype k = 0; k < duplicates.count(); ++k)
        rows.append(duplicates.row(k));
    return rows;
}

// One Content search of the rows over `root`, reading every file or only
// the candidates; `hash`, when given, reads each file.
struct ContentRun
{
    FileTable files;
    DuplicateTable duplicates;
    SearchOutcome outcome;
};

void runContent(ContentRun &result, const QList<FolderRow> &folders, bool candidatesOnly,
                FileHashFunction hash = {}, FileReadFunction read = {})
{
    SearchOptions options = optionsFor(Criterion::Content);
    options.candidatesOnly = candidatesOnly;
    options.hash = std::move(hash);
    options.read = std::move(read);
    SearchControl control;
    RecordingObserver observer;
    observer.folders = folders;
    result.outcome = run(options, result.files, result.duplicates, control, observer);
}

// Changes t/a.bin, of `content`, as a candidate may change between the walk
// and a read: "grows", "shrinks", "vanishes", "replaced" (another file of the
// same content in its place), "rewritten" (a byte in its middle, the size
// kept), "fifo" (a FIFO in its place); "nothing" leaves it.
void changeCandidate(TestTree &tree, const QString &change, const QByteArray &content)
{
    const QByteArray path = tree.bytes("t/a.bin");
    QFile file(QString::fromUtf8(path));
    if (change == u"grows") {
        QVERIFY(file.open(QIODevice::Append));
        file.write("!");
    } else if (change == u"shrinks") {
        QVERIFY(file.resize(content.size() / 2));
    } else if (change == u"vanishes") {
        QCOMPARE(::unlink(path.constData()), 0);
    } else if (change == u"replaced") {
        tree.addFile("t/new.tmp", content);
        QCOMPARE(::rename(tree.bytes("t/new.tmp").constData(), path.constData()), 0);
    } else if (change == u"rewritten") {
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(content.size() / 2);
        file.write("M");
    } else if (change == u"fifo") {
        QCOMPARE(::unlink(path.constData()), 0);
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    }
}

} // namespace

class TestSearchRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullRunInOrder();
    void missingFoldersFinishWithNothing();
    void referenceRowsMarkTheirFiles_data();
    void referenceRowsMarkTheirFiles();
    void stopDuringScan();
    void stopBetweenRowsIsReported();
    void stopDuringGrouping();
    void stopWhileListIsBuilt();
    void rowsAddedDuringRunAreReached();
    void namesThatAreNotValidUtf8GroupByTheirBytes();
    void candidatesGroupAsEveryFileRead_data();
    void candidatesGroupAsEveryFileRead();
    void headsAreReadWhereTheyTellFilesApart_data();
    void headsAreReadWhereTheyTellFilesApart();
    void candidateChangedBeforeItsRead_data();
    void candidateChangedBeforeItsRead();
    void candidateChangedBetweenItsReads_data();
    void candidateChangedBetweenItsReads();
    void stopWhileCandidatesAreRead();
    void elapsedText_data();
    void elapsedText();
    void groupingProgressText_data();
    void groupingProgressText();
};

void TestSearchRun::fullRunInOrder()
{
    TestTree tree;
    fillTree(tree);
    FileTable files;
    DuplicateTable duplicates;
    SearchControl control;
    RecordingObserver observer;
    observer.folders = {{tree.path("one"), QStringLiteral("*.*")}};
    SearchOptions options = optionsFor(Criterion::Content);
    options.thousandsSeparator = QLatin1Char('.');

    const SearchOutcome outcome = run(options, files, duplicates, control, observer);
    QCOMPARE(observer.events,
             QStringList({"Searching files...", "folder 0", "files 3", "Calculating duplicates...",
                          "grouping started", "groups 1", "Generating list...", "fill"}));
    // The figures the window and the command line show.
    QCOMPARE(control.progress.filesFound.load(), 3);
    QCOMPARE(control.progress.bytesRead.load(), qint64(4 + 4 + 13));
    QCOMPARE(control.progress.rowsToGroup.load(), 3);
    QCOMPARE(control.progress.rowsGrouped.load(), 3);
    QVERIFY(!outcome.stopped);
    QVERIFY(!outcome.interruptionReported);
    QVERIFY(outcome.grouped);
    QCOMPARE(outcome.groupCount, 1);
    QCOMPARE(files.count(), 3);
    QCOMPARE(duplicates.count(), 2);
    QCOMPARE(duplicates.field(0, 3), duplicates.field(1, 3));
    QCOMPARE(duplicates.field(0, 3).size(), 40);
}

void TestSearchRun::missingFoldersFinishWithNothing()
{
    TestTree tree;
    FileTable files;
    files.append(QStringLiteral("/old"), "left from before", 1);
    DuplicateTable duplicates;
    SearchControl control;
    RecordingObserver observer;
    observer.folders = {{tree.path("missing"), QStringLiteral("*.*")},
                        {tree.path("also missing"), QStringLiteral("*.*")}};
    const SearchOutcome outcome =
        run(optionsFor(Criterion::Name), files, duplicates, control, observer);
    QCOMPARE(observer.events, QStringList({"Searching files...", "folder 0", "folder 1", "files 0",
                                           "Calculating duplicates...", "grouping started",
                                           "groups 0", "Generating list...", "fill"}));
    QCOMPARE(files.count(), 0);
    QCOMPARE(outcome.groupCount, 0);
    QVERIFY(!outcome.stopped);
}

void TestSearchRun::referenceRowsMarkTheirFiles_data()
{
    QTest::addColumn<int>("criterion");
    QTest::newRow("name") << int(Criterion::Name);
    QTest::newRow("content") << int(Criterion::Content);
}

void TestSearchRun::referenceRowsMarkTheirFiles()
{
    // "keep" is a reference row, listed once more as a search row, and inside
    // "all", a search row too: its file is met three times and stands in its
    // group under both roles, while the walk of each row marks its own rows.
    QFETCH(int, criterion);
    TestTree tree;
    tree.addFile("all/keep/x", "same");
    tree.addFile("all/other/x", "same");
    FileTable files;
    DuplicateTable duplicates;
    SearchControl control;
    RecordingObserver observer;
    const QString mask = QStringLiteral("*.*");
    observer.folders = {{tree.path("all/keep"), mask, FolderRole::Reference},
                        {tree.path("all"), mask, FolderRole::Search},
                        {tree.path("all/keep"), mask, FolderRole::Search}};
    const SearchOutcome outcome =
        run(optionsFor(Criterion(criterion)), files, duplicates, control, observer);
    QCOMPARE(outcome.groupCount, 1);
    QList<QPair<QByteArray, bool>> rows;
    for (qsizetype k = 0; k < duplicates.count(); ++k)
        rows.append({duplicates.pathBytes(k), duplicates.snapshot().isReference(k)});
    const QList<QPair<QByteArray, bool>> expected = {{tree.bytes("all/keep/x"), true},
                                                     {tree.bytes("all/keep/x"), false},
                                                     {tree.bytes("all/other/x"), false}};
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], expected[0]);
    // The walk of "all" meets keep/x before other/x; the third row's own walk
    // gives the same folder text and name, which the group has already.
    using RowSet = QSet<QPair<QByteArray, bool>>;
    QCOMPARE(RowSet(rows.begin() + 1, rows.end()), RowSet(expected.begin() + 1, expected.end()));
    QCOMPARE(outcome.scannedRows[0].row.role, FolderRole::Reference);
}

void TestSearchRun::stopDuringScan()
{
    // The stop comes as the walk moves to the second row: that row's first
    // entry meets it. The file table keeps what the first row gave; the
    // duplicate table keeps the previous run's groups.
    TestTree tree;
    fillTree(tree);
    tree.addFile("two/d.txt", "same");
    FileTable files;
    DuplicateTable duplicates;
    SearchControl control;
    for (Criterion criterion : {Criterion::Name, Criterion::Content}) {
        RecordingObserver first;
        first.folders = {{tree.path("one"), QStringLiteral("*.*")}};
        run(optionsFor(Criterion::Content), files, duplicates, control, first);
        QCOMPARE(duplicates.count(), 2);
        const DuplicateRecord previous = duplicates.row(0);
        QList<FileRecord> firstRows;
        for (qsizetype k = 0; k < files.count(); ++k)
            firstRows.append(files.row(k));
        QCOMPARE(firstRows.size(), 3);

        // Under Content one thread hashes, and it holds the first file in hand
        // until the stop has been made: that file must be finished and kept.
        // The two behind it are kept only if the thread took them up before
        // the walk dropped what was still queued.
        SearchOptions options = optionsFor(criterion);
        options.hashThreads = 1;
        QSemaphore inHand;
        QSemaphore release;
        options.hash = [&](Sha1FileHasher &hasher, int folderFd, const char *name) {
            inHand.release();
            release.acquire();
            return hasher.readAt(folderFd, name);
        };
        RecordingObserver observer;
        observer.folders = {{tree.path("one"), QStringLiteral("*.*")},
                            {tree.path("two"), QStringLiteral("*.*")},
                            {tree.path("one"), QStringLiteral("*.*")}};
        observer.onFolderAt = [&](int index) {
            if (index != 1)
                return;
            if (criterion == Criterion::Content)
                QVERIFY(inHand.tryAcquire(1, 10000));
            control.stop.store(true);
            release.release(3);
        };
        control.stop.store(false);
        const SearchOutcome outcome = run(options, files, duplicates, control, observer);
        QVERIFY(outcome.stopped);
        QVERIFY(outcome.interruptionReported);
        QVERIFY(!outcome.grouped);
        const qsizetype kept = files.count();
        if (criterion == Criterion::Name)
            QCOMPARE(kept, 3);
        else
            QVERIFY2(kept >= 1 && kept <= 3, QByteArray::number(kept).constData());
        for (qsizetype k = 0; k < kept; ++k) {
            FileRecord expected = firstRows[k];
            if (criterion == Criterion::Name)
                expected.sha1.clear();
            QCOMPARE(files.row(k), expected);
        }
        QCOMPARE(control.progress.filesFound.load(), kept);
        // Files dropped under Content count as entries not reached: one more
        // interruption report, after the one the second row made.
        const QStringList reports =
            kept == 3 ? QStringList({"Interrupted"}) : QStringList({"Interrupted", "Interrupted"});
        QCOMPARE(observer.events, QStringList({"Searching files...", "folder 0", "folder 1"}) +
                                      reports +
                                      QStringList({QStringLiteral("files %1").arg(kept)}));
        QCOMPARE(duplicates.count(), 2);
        QCOMPARE(duplicates.row(0), previous);
        control.stop.store(false);
    }
}

void TestSearchRun::stopBetweenRowsIsReported()
{
    // The stop comes once the first row is walked to its end, before the
    // second: no level meets it, and the rows passed over make the run an
    // interrupted one all the same.
    TestTree tree;
    fillTree(tree);
    FileTable files;
    DuplicateTable duplicates;
    SearchControl control;
    RecordingObserver observer;
    observer.folders = {{tree.path("one"), QStringLiteral("*.*")},
                        {tree.path("one"), QStringLiteral("*.*")}};
    observer.source.onFolderCount = [&](int asked) {
        if (asked == 1)
            control.stop.store(true);
    };
    const SearchOutcome outcome =
        run(optionsFor(Criterion::Name), files, duplicates, control, observer);
    QVERIFY(outcome.stopped);
    QVERIFY(outcome.interruptionReported);
    QVERIFY(!outcome.grouped);
    QCOMPARE(files.count(), 3);
    QVERIFY(observer.events.contains(QStringLiteral("Interrupted")));
}

void TestSearchRun::stopDuringGrouping()
{
    // The stop comes as the grouping starts: it is met before the first row,
    // so no group is made, and the (empty) list is still filled. Stops at an
    // exact row are the grouping tests' affair.
    TestTree tree;
    tree.addFile("x/b.txt");
    tree.addFile("y/b.txt");
    FileTable files;
    DuplicateTable duplicates;
    SearchControl control;
    RecordingObserver observer;
    for (const char *folder : {"x", "y"})
        observer.folders.append({tree.path(folder), QStringLiteral("*.*")});
    observer.onGroupingStarted = [&control] {
        control.stop.store(true);
    };
    const SearchOutcome outcome =
        run(optionsFor(Criterion::Name), files, duplicates, control, observer);
    QCOMPARE(files.count(), 2);
    QCOMPARE(observer.events.mid(observer.events.indexOf("grouping started")),
             QStringList({"grouping started", "Interrupted", "groups 0", "fill"}));
    QVERIFY(outcome.stopped);
    QVERIFY(outcome.interruptionReported);
    QVERIFY(outcome.grouped);
    QCOMPARE(outcome.groupCount, 0);
    QCOMPARE(duplicates.count(), 0);
    QCOMPARE(control.progress.rowsGrouped.load(), 0);
}

void TestSearchRun::stopWhileListIsBuilt()
{
    // No polling point is left: the run reports no interruption and leaves
    // that report to its caller.
    TestTree tree;
    fillTree(tree);
    FileTable files;
    DuplicateTable duplicates;
    SearchControl control;
    RecordingObserver observer;
    observer.folders = {{tree.path("one"), QStringLiteral("*.*")}};
    observer.onFill = [&control] {
        control.stop.store(true);
    };
    const SearchOutcome outcome =
        run(optionsFor(Criterion::Size), files, duplicates, control, observer);
    QCOMPARE(observer.events.last(), QStringLiteral("fill"));
    QCOMPARE(observer.events.at(observer.events.size() - 2), QStringLiteral("Generating list..."));
    QVERIFY(outcome.stopped);
    QVERIFY(!outcome.interruptionReported);
    QCOMPARE(duplicates.count(), 2);
}

void TestSearchRun::rowsAddedDuringRunAreReached()
{
    TestTree tree;
    fillTree(tree);
    tree.addFile("two/d.txt", "same");
    FileTable files;
    DuplicateTable duplicates;
    SearchControl control;
    RecordingObserver observer;
    observer.folders = {{tree.path("one"), QStringLiteral("*.*")}};
    observer.onFolderAt = [&](int index) {
        if (index == 0)
            observer.folders.append({tree.path("two"), QStringLiteral("*.*")});
    };
    run(optionsFor(Criterion::Content), files, duplicates, control, observer);
    QCOMPARE(files.count(), 4);
    QCOMPARE(files.field(3, 1), QStringLiteral("d.txt"));
    QCOMPARE(duplicates.count(), 3);
}

void TestSearchRun::namesThatAreNotValidUtf8GroupByTheirBytes()
{
    // Two names that differ only in a byte that is not UTF-8, and one whose
    // name really holds U+FFFD, which a lossy conversion would confuse with
    // both: by name, only the two copies of the same bytes form a group.
    TestTree tree;
    tree.addFile("caf\xe9.txt", "latin-1 e acute");
    tree.addFile("caf\xe8.txt", "latin-1 e grave");
    tree.addFile("caf\xef\xbf\xbd.txt", "a real replacement character");
    tree.addFile("dir\xff/inner.txt", "inside a folder with a bad byte");
    tree.addFile("again/caf\xe9.txt", "elsewhere");
    RecordingObserver observer;
    observer.folders = {{tree.root(), QStringLiteral("*.*")}};
    FileTable files;
    DuplicateTable duplicates;
    SearchControl control;
    run(optionsFor(Criterion::Name), files, duplicates, control, observer);
    QCOMPARE(files.count(), 5);
    QCOMPARE(duplicates.count(), 2);
    QCOMPARE(duplicates.groupCount(), 1);
    QCOMPARE(duplicates.field(0, 1), FileName::fromBytes("caf\xe9.txt"));
    QCOMPARE(duplicates.field(1, 1), FileName::fromBytes("caf\xe9.txt"));
}

void TestSearchRun::candidatesGroupAsEveryFileRead_data()
{
    // Each file as "path=content"; "path@other" is a hard link to other.
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<bool>("listedTwice");
    const QByteArray big(70000, 'b');
    QByteArray otherEnd = big;
    otherEnd.back() = 'e';
    QByteArray otherMiddle = big;
    otherMiddle[35000] = 'm';
    // Around the sizes read whole at once: one part, two parts.
    const qsizetype part = FolderScan::PartBytes;
    const auto changed = [](QByteArray bytes, qsizetype at, char to) {
        bytes[at] = to;
        return bytes;
    };
    const QByteArray onePart(part, 'a');
    const QByteArray overOne(part + 1, 'c');
    const QByteArray tailLimit(FolderScan::TailReadAbove, 'e');
    const QByteArray overTail(FolderScan::TailReadAbove + 1, 'g');
    QTest::newRow("empty files and a unique size") << QByteArrayList{"a=", "b=", "c=x"} << false;
    QTest::newRow("one empty file") << QByteArrayList{"a=", "b=xy", "c=zz"} << false;
    QTest::newRow("one byte") << QByteArrayList{"a=1", "b=1", "c=2", "d=22"} << false;
    QTest::newRow("unique sizes only") << QByteArrayList{"a=a", "b=bb", "s/c=ccc"} << false;
    QTest::newRow("same size, other content")
        << QByteArrayList{"a=abcd", "b=abce", "s/c=abcd", "s/t/d=abcf"} << false;
    QTest::newRow("same ends or same start, large")
        << QByteArrayList{"a=" + big, "s/b=" + big, "c=" + otherEnd, "d=" + otherMiddle,
                          "e=" + big + 'x'}
        << false;
    QTest::newRow("one part and over")
        << QByteArrayList{"a=" + onePart, "b=" + changed(onePart, 0, 'b'), "c=" + overOne,
                          "d=" + changed(overOne, part, 'd'), "s/c=" + changed(overOne, 0, 'x')}
        << false;
    // The byte between the head and the tail of g is read only with the
    // whole file; e and f are read whole after their heads.
    QTest::newRow("tail read and not")
        << QByteArrayList{"e=" + tailLimit,
                          "f=" + changed(tailLimit, tailLimit.size() - 1, 'f'),
                          "g=" + overTail,
                          "s/g=" + overTail,
                          "h=" + changed(overTail, overTail.size() / 2, 'h'),
                          "i=" + changed(overTail, 0, 'i'),
                          "j=" + changed(overTail, overTail.size() - 1, 'j')}
        << false;
    QTest::newRow("hard links") << QByteArrayList{"a=linked", "s/b@a", "c=alone!!!"} << false;
    QTest::newRow("hard links, large, unique size")
        << QByteArrayList{"a=" + big, "s/b@a", "c=" + otherEnd + 'c'} << false;
    QTest::newRow("folder listed twice")
        << QByteArrayList{"a=only one", "b=two", "s/c=three", "d=" + big} << true;
}

void TestSearchRun::candidatesGroupAsEveryFileRead()
{
    // Reading only the files that may have a copy gives the groups of reading
    // every file: same rows, SHA-1 texts, numbers and order. The file table
    // differs only in the SHA-1 of the files left unread: those whose size
    // no other row shares, and the larger ones whose head or tail no other
    // row of their size shares.
    QFETCH(QByteArrayList, files);
    QFETCH(bool, listedTwice);
    TestTree tree;
    for (const QByteArray &file : files) {
        const qsizetype link = file.indexOf('@');
        if (link > 0) {
            const QByteArray name = "t/" + file.left(link);
            tree.addFolder(name.left(name.lastIndexOf('/')));
            QCOMPARE(::link(tree.bytes("t/" + file.mid(link + 1)).constData(),
                            tree.bytes("t/" + file.left(link)).constData()),
                     0);
        } else {
            const qsizetype equals = file.indexOf('=');
            tree.addFile("t/" + file.left(equals), file.mid(equals + 1));
        }
    }
    QList<FolderRow> folders = {{tree.path("t"), QStringLiteral("*.*")}};
    if (listedTwice)
        folders.append({tree.path("t"), QStringLiteral("*.*")});

    ContentRun everyFile;
    runContent(everyFile, folders, false);
    std::mutex mutex;
    // Inode, and the part read, of every reading.
    QList<std::pair<quint64, FilePart>> readings;
    ContentRun candidates;
    runContent(candidates, folders, true, {},
               [&](Sha1FileHasher &hasher, int fd, const struct stat &info, FilePart part,
                   Residency residency, std::mutex *coldReads) {
                   {
                       std::lock_guard lock(mutex);
                       readings.append({quint64(info.st_ino), part});
                   }
                   return hasher.readPart(fd, info, part, residency, coldReads);
               });
    // A reading that gives whole digests only (as the cache does): the
    // files of a size are then told apart by those, and all have one.
    ContentRun wholeOnly;
    runContent(wholeOnly, folders, true,
               [](Sha1FileHasher &hasher, int folderFd, const char *name) {
                   return hasher.readAt(folderFd, name);
               });

    QCOMPARE(candidates.outcome.groupCount, everyFile.outcome.groupCount);
    QCOMPARE(rowsOf(candidates.duplicates), rowsOf(everyFile.duplicates));
    QCOMPARE(rowsOf(wholeOnly.duplicates), rowsOf(everyFile.duplicates));
    QCOMPARE(candidates.outcome.unreadFiles, 0);

    // Each row's content: a file is read whole when another row has its
    // size and, for a file larger than one part, its head and, for one
    // larger than TailReadAbove, its tail too (among those whose head
    // another has).
    const QList<FileRecord> expected = rowsOf(everyFile.files);
    const qsizetype part = FolderScan::PartBytes;
    QList<QByteArray> contents;
    QList<struct stat> stats;
    QHash<qsizetype, int> sizes;
    QHash<QByteArray, int> heads;
    for (const FileRecord &row : expected) {
        const QString path = row.folder + u'/' + row.name;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        contents.append(file.readAll());
        ++sizes[contents.back().size()];
        ++heads[QByteArray::number(contents.back().size()) + ':' + contents.back().left(part)];
        struct stat info = {};
        QCOMPARE(::stat(FileName::toBytes(path).constData(), &info), 0);
        stats.append(info);
    }
    const auto headKey = [&](const QByteArray &content) -> QByteArray {
        return QByteArray::number(content.size()) + ':' + content.left(part);
    };
    const auto tailKey = [&](const QByteArray &content) -> QByteArray {
        return QByteArray::number(content.size()) + ':' + content.right(part);
    };
    QHash<QByteArray, int> tails;
    for (const QByteArray &content : contents) {
        if (sizes[content.size()] > 1 && content.size() > FolderScan::TailReadAbove &&
            heads[headKey(content)] > 1)
            ++tails[tailKey(content)];
    }
    QList<FileRecord> withoutUnread = expected;
    QList<FileRecord> withoutUniqueSizes = expected;
    QSet<quint64> readWhole;
    qsizetype unread = 0;
    for (qsizetype k = 0; k < expected.size(); ++k) {
        const QByteArray &content = contents[k];
        QVERIFY(!expected[k].sha1.isEmpty());
        if (sizes[content.size()] == 1)
            withoutUniqueSizes[k].sha1.clear();
        const bool read =
            sizes[content.size()] > 1 && (content.size() <= part || heads[headKey(content)] > 1) &&
            (content.size() <= FolderScan::TailReadAbove || tails[tailKey(content)] > 1);
        if (read) {
            readWhole.insert(quint64(stats[k].st_ino));
        } else {
            withoutUnread[k].sha1.clear();
            ++unread;
        }
    }
    QCOMPARE(rowsOf(candidates.files), withoutUnread);
    QCOMPARE(rowsOf(wholeOnly.files), withoutUniqueSizes);
    QCOMPARE(candidates.outcome.filesLeftUnread, unread);

    // The whole readings are those of the rows given a digest; a file under
    // several names is read once; a head is read only of a file larger than
    // one part, a tail only of one larger than TailReadAbove.
    QHash<quint64, int> wholeReadings;
    for (const auto &[inode, read] : readings) {
        if (read.isWhole()) {
            ++wholeReadings[inode];
            continue;
        }
        QCOMPARE(read.length, part);
        for (qsizetype k = 0; k < expected.size(); ++k) {
            if (quint64(stats[k].st_ino) == inode) {
                QVERIFY(contents[k].size() > (read.start == 0 ? part : FolderScan::TailReadAbove));
                QCOMPARE(read.start == 0 ? 0 : contents[k].size() - part, read.start);
            }
        }
    }
    QCOMPARE(QSet<quint64>(wholeReadings.keyBegin(), wholeReadings.keyEnd()), readWhole);
    for (qsizetype k = 0; k < expected.size(); ++k) {
        if (stats[k].st_nlink > 1 && readWhole.contains(quint64(stats[k].st_ino)))
            QCOMPARE(wholeReadings[quint64(stats[k].st_ino)], 1);
    }
}

void TestSearchRun::headsAreReadWhereTheyTellFilesApart_data()
{
    // Pairs of files of one size each: a folder listed twice (every head
    // matches its copy's, and files come to be read whole at once), or pairs
    // whose heads differ.
    QTest::addColumn<bool>("copies");
    QTest::newRow("a folder beside its copy") << true;
    QTest::newRow("files of one size that differ") << false;
}

void TestSearchRun::headsAreReadWhereTheyTellFilesApart()
{
    QFETCH(bool, copies);
    constexpr int Pairs = 1000;
    TestTree tree;
    for (int k = 0; k < Pairs; ++k) {
        QByteArray content(FolderScan::PartBytes + 1 + k, char('a' + k % 26));
        tree.addFile("t/" + QByteArray::number(k), content);
        content[0] = '#';
        if (!copies)
            tree.addFile("t/other" + QByteArray::number(k), content);
    }
    QList<FolderRow> folders = {{tree.path("t"), QStringLiteral("*.*")}};
    if (copies)
        folders.append(folders.front());
    ContentRun everyFile;
    runContent(everyFile, folders, false);
    std::atomic<int> heads{0};
    ContentRun candidates;
    runContent(candidates, folders, true, {},
               [&](Sha1FileHasher &hasher, int fd, const struct stat &info, FilePart part,
                   Residency residency, std::mutex *coldReads) {
                   if (!part.isWhole())
                       ++heads;
                   return hasher.readPart(fd, info, part, residency, coldReads);
               });
    QCOMPARE(rowsOf(candidates.duplicates), rowsOf(everyFile.duplicates));
    QCOMPARE(candidates.outcome.groupCount, copies ? Pairs : 0);
    // Where heads tell the files apart, every one is read. Where they match,
    // files come to be read whole at once as the walk learns it (how soon
    // depends on how the reads keep up with the walk): the groups stay.
    if (!copies)
        QCOMPARE(heads.load(), 2 * Pairs);
}

void TestSearchRun::candidateChangedBeforeItsRead_data()
{
    // What becomes of a.bin after the walk, just before its read
    // (changeCandidate); whether it is then read (else reported unread) and
    // the groups left.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("groups");
    QTest::newRow("nothing") << "nothing" << true << qint64(1);
    QTest::newRow("grows") << "grows" << false << qint64(0);
    QTest::newRow("shrinks") << "shrinks" << false << qint64(0);
    QTest::newRow("vanishes") << "vanishes" << false << qint64(0);
    QTest::newRow("another file in its place") << "replaced" << false << qint64(0);
    // Its row stays, with what the walk saw, reported unread.
    QTest::newRow("a FIFO in its place") << "fifo" << false << qint64(0);
    // As a search reading every file would find it: read, its new content.
    QTest::newRow("rewritten, same size") << "rewritten" << true << qint64(0);
}

void TestSearchRun::candidateChangedBeforeItsRead()
{
    QFETCH(QString, change);
    QFETCH(bool, read);
    QFETCH(qint64, groups);
    TestTree tree;
    tree.addFile("t/a.bin", "same content");
    tree.addFile("t/b.bin", "same content");
    tree.addFile("t/c.bin", "a unique size");
    ContentRun result;
    runContent(result, {{tree.path("t"), QStringLiteral("*.*")}}, true,
               [&](Sha1FileHasher &hasher, int folderFd, const char *name) {
                   if (qstrcmp(name, "a.bin") == 0)
                       changeCandidate(tree, change, "same content");
                   return hasher.readAt(folderFd, name);
               });
    QCOMPARE(result.files.count(), 3);
    QCOMPARE(result.outcome.groupCount, groups);
    QCOMPARE(result.outcome.filesLeftUnread, 1);
    QCOMPARE(result.outcome.unreadFiles, read ? 0 : 1);
    for (const FileRecord &row : rowsOf(result.files)) {
        if (row.name == u"a.bin")
            QCOMPARE(!row.sha1.isEmpty(), read);
        if (row.name == u"b.bin")
            QCOMPARE(row.sha1.size(), 40);
        if (row.name == u"c.bin")
            QVERIFY(row.sha1.isEmpty());
    }
    if (!read) {
        QCOMPARE(result.outcome.unreadExamples.size(), 1);
        QVERIFY(result.outcome.unreadExamples.front().path.endsWith(u"/a.bin"));
    }
}

void TestSearchRun::candidateChangedBetweenItsReads_data()
{
    // What becomes of a.bin after its head and tail are read, before its
    // whole read (changeCandidate); whether it is then read (else reported
    // unread) and the groups left.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("groups");
    QTest::newRow("nothing") << "nothing" << true << qint64(1);
    QTest::newRow("grows") << "grows" << false << qint64(0);
    QTest::newRow("vanishes") << "vanishes" << false << qint64(0);
    QTest::newRow("another file in its place") << "replaced" << false << qint64(0);
    // As a search reading every file would find it: read, its new content.
    QTest::newRow("middle rewritten") << "rewritten" << true << qint64(0);
}

void TestSearchRun::candidateChangedBetweenItsReads()
{
    QFETCH(QString, change);
    QFETCH(bool, read);
    QFETCH(qint64, groups);
    const QByteArray content(FolderScan::TailReadAbove + 1, 's');
    TestTree tree;
    tree.addFile("t/a.bin", content);
    tree.addFile("t/b.bin", content);
    struct stat before = {};
    QCOMPARE(::stat(tree.bytes("t/a.bin").constData(), &before), 0);
    std::atomic<int> partReadings{0};
    ContentRun result;
    runContent(result, {{tree.path("t"), QStringLiteral("*.*")}}, true, {},
               [&](Sha1FileHasher &hasher, int fd, const struct stat &info, FilePart part,
                   Residency residency, std::mutex *coldReads) {
                   FileReading reading = hasher.readPart(fd, info, part, residency, coldReads);
                   // After the tail, the last part read before the whole.
                   if (part.start > 0) {
                       ++partReadings;
                       if (info.st_ino == before.st_ino)
                           changeCandidate(tree, change, content);
                   }
                   return reading;
               });
    QCOMPARE(partReadings.load(), 2);
    QCOMPARE(result.files.count(), 2);
    QCOMPARE(result.outcome.groupCount, groups);
    QCOMPARE(result.outcome.filesLeftUnread, 0);
    QCOMPARE(result.outcome.unreadFiles, read ? 0 : 1);
    for (const FileRecord &row : rowsOf(result.files))
        QCOMPARE(row.sha1.size(), row.name == u"a.bin" && !read ? 0 : 40);
}

void TestSearchRun::stopWhileCandidatesAreRead()
{
    // The stop comes while the first file read is in hand: that file is
    // finished and listed; what follows the first row not settled is not
    // listed (a unique size may have met its copy later in the walk), and a
    // run that lists less than the walk met reports the interruption. The
    // first folder-list row holds a pair: it is met first.
    TestTree tree;
    tree.addFile("p/pair0", "pair");
    tree.addFile("p/pair1", "pair");
    for (int k = 2; k < 8; ++k) {
        tree.addFile("t/unique" + QByteArray::number(k), QByteArray(10 + k, 'u'));
        tree.addFile("t/pair" + QByteArray::number(k), "pair");
    }
    const QList<FolderRow> folders = {{tree.path("p"), QStringLiteral("*.*")},
                                      {tree.path("t"), QStringLiteral("*.*")}};
    ContentRun everyFile;
    runContent(everyFile, folders, false);

    SearchOptions options = optionsFor(Criterion::Content);
    options.candidatesOnly = true;
    options.hashThreads = 1;
    SearchControl control;
    options.hash = [&](Sha1FileHasher &hasher, int folderFd, const char *name) {
        control.stop.store(true);
        return hasher.readAt(folderFd, name);
    };
    RecordingObserver observer;
    observer.folders = folders;
    FileTable files;
    DuplicateTable duplicates;
    const SearchOutcome outcome = run(options, files, duplicates, control, observer);
    QVERIFY(outcome.stopped);
    QVERIFY(!outcome.grouped);
    const QList<FileRecord> rows = rowsOf(files);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(outcome.interruptionReported, rows.size() < everyFile.files.count());
    for (qsizetype k = 0; k < rows.size(); ++k) {
        FileRecord expected = everyFile.files.row(k);
        if (expected.name.startsWith(u"unique"))
            expected.sha1.clear();
        QCOMPARE(rows[k], expected);
    }
    QVERIFY(rows.back().name.startsWith(u"pair"));
}

void TestSearchRun::elapsedText_data()
{
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("text");
    QTest::newRow("83.5 s") << qint64(83'500'000'000) << "en_US"
                            << "83.500";
    QTest::newRow("0.0004 s") << qint64(400'000) << "en_US"
                              << "0.000";
    QTest::newRow("rounded") << qint64(1'234'567'890) << "en_US"
                             << "1.235";
    QTest::newRow("no grouping") << qint64(12'345'678'000'000) << "en_US"
                                 << "12345.678";
    QTest::newRow("decimal comma") << qint64(83'500'000'000) << "de_DE"
                                   << "83,500";
    QTest::newRow("decimal comma, no grouping") << qint64(4'321'000'000'000) << "de_DE"
                                                << "4321,000";
}

void TestSearchRun::elapsedText()
{
    QFETCH(qint64, nanoseconds);
    QFETCH(QString, localeName);
    QFETCH(QString, text);
    const QLocale locale(localeName);
    QCOMPARE(ElapsedText(nanoseconds, locale), text);
    QCOMPARE(FinishedText(nanoseconds, locale),
             QStringLiteral("Finished (Elapsed Time: ") + text + QStringLiteral(" seconds)"));
    QCOMPARE(InterruptedText(nanoseconds, locale),
             QStringLiteral("Interrupted by user (Elapsed Time: ") + text +
                 QStringLiteral(" seconds)"));
}

void TestSearchRun::groupingProgressText_data()
{
    QTest::addColumn<qsizetype>("done");
    QTest::addColumn<qsizetype>("total");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("text");
    QTest::newRow("quarter") << qsizetype(1) << qsizetype(4) << "en_US"
                             << "Calculating duplicates... (25.0%)";
    QTest::newRow("third, comma") << qsizetype(1) << qsizetype(3) << "de_DE"
                                  << "Calculating duplicates... (33,3%)";
    QTest::newRow("two thirds") << qsizetype(2) << qsizetype(3) << "en_US"
                                << "Calculating duplicates... (66.7%)";
    QTest::newRow("one file") << qsizetype(1) << qsizetype(1) << "en_US"
                              << "Calculating duplicates... (100.0%)";
    QTest::newRow("a million rows") << qsizetype(1) << qsizetype(1'000'000) << "en_US"
                                    << "Calculating duplicates... (0.0%)";
}

void TestSearchRun::groupingProgressText()
{
    QFETCH(qsizetype, done);
    QFETCH(qsizetype, total);
    QFETCH(QString, localeName);
    QFETCH(QString, text);
    QCOMPARE(GroupingProgressText(done, total, QLocale(localeName)), text);
}

PAIRSIFT_CORE_TEST_MAIN(TestSearchRun)
#include "tst_searchrun.moc"
