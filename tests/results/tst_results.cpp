// The results file: a table of files through the reader (earlier reports, a
// full one, each kind of damage, a newer version, the escapes of bytes that
// are not UTF-8), every cut of a document read to a problem, any bytes
// written as a JSON string read back as themselves, and on a real tree a
// search written and opened again, with what changed on the disk since
// caught file by file.
#include "core/filename.h"
#include "results/jsonreader.h"
#include "results/resultsloader.h"
#include "results/resultsreader.h"
#include "results/resultswriter.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/searchrun.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::TestTree;

// Runs results files through reader, loader and writer and compares what comes back. Hand-made
// JSON from document() and table() goes through readBytes(), which calls the reader alone, so the
// paths in it need not exist. The tests on real trees go further: search() fills tables, toWrite()
// and written() turn them into bytes, and openBytes() loads such bytes and looks the files up on
// the disk. Both helpers go through a temporary file of their own, and the tests share no state,
// so they can run in any order.
Q_DECLARE_METATYPE(pairsift::ResultsProblem::Kind)
Q_DECLARE_METATYPE(pairsift::ResultsProblem::Detail)

namespace {

using Kind = ResultsProblem::Kind;
using Detail = ResultsProblem::Detail;

// The outcome of one read: the document is filled in place and exists from the start, so a test
// may look into it whatever the problem says.
struct Read
{
    ResultsProblem problem;
    std::unique_ptr<ResultsDocument> document = std::make_unique<ResultsDocument>();
};

// A failure to prepare the temporary file is reported as Kind::Read, which no row of readerTable
// expects, so a full disk shows as a failed case and is not mistaken for an answer of the reader.
Read readBytes(const QByteArray &bytes, const ResultsLimits &limits = {})
{
    QTemporaryFile file;
    Read read;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        read.problem.kind = Kind::Read;
        return read;
    }
    // A second open gives a descriptor with its own offset at 0; the one inside the QTemporaryFile
    // stands at the end after the write. The flush above matters for the same reason: bytes still
    // in Qt's buffer would be missing here.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    read.problem = ReadResultsDocument(fd, *read.document, limits);
    ::close(fd);
    return read;
}

// A results file as the program writes it, with `groups` and `files` in
// place; `%FOLDERS%` is the folder list.
QByteArray
document(const QByteArray &groups, const QByteArray &files = {},
         const QByteArray &folders = R"([{"folder": "/a", "mask": "*.*", "role": "search"}])")
{
    // Several cases damage this text with replace() on exact spellings such as "version": 1,
    // spaces included. A replace() that finds nothing changes nothing, so when the wording here
    // changes, those cases must change with it.
    QByteArray text = R"({"format": "pairsift-results", "version": 1, "program": "Pairsift 1.2.0.0",
"searched": "2025-03-01T18:22:05Z", "criterion": "content", "interrupted": false,
"folders": )" + folders +
                      R"(, "groups": )" + groups;
    // Without a table the key is left out altogether, which the reader must accept: the table is
    // an optional part of the file.
    if (!files.isEmpty())
        text += R"(, "files": )" + files;
    return text + "}\n";
}

// A sound group for the cases whose damage lies elsewhere. Its number, size and SHA-1 agree with
// the first two rows of the "full" case.
const QByteArray OneGroup =
    R"([{"group": 1, "size": 6, "sha1": "F572D396FAE9206628714FB2CE00F72E94F2258F",
"paths": ["/a/x", "/a/y"]}])";

// Cells follow the order of the columns. A row's first cell is an index into this table's own
// folders, while "walks" holds indexes into the document's folder list, so [0] means its first
// row; the group cell holds a group number, with 0 for a file of no group.
QByteArray table(const QByteArray &rows,
                 const QByteArray &columns =
                     R"(["folder", "name", "size", "sha1", "inode", "group", "checked"])",
                 const QByteArray &folders = R"([{"path": "/a", "walks": [0], "inode": 12}])")
{
    return R"({"complete": true, "folders": )" + folders + R"(, "columns": )" + columns +
           R"(, "rows": )" + rows + "}";
}

// What a search of `folders` finds, in this process.
struct Searched
{
    FileTable files{QLatin1Char(',')};
    DuplicateTable duplicates;
    SearchOutcome outcome;
};

// The tables are handed over by reference and filled in place; only the outcome is returned. Apart
// from the criterion and the stopwatch the options keep their defaults.
void search(Searched &searched, const QList<FolderRow> &rows, Criterion criterion)
{
    const FixedFolderList folders(rows);
    SearchControl control;
    SearchObserver observer;
    SearchOptions options;
    options.criterion = criterion;
    options.stopwatch.start();
    searched.outcome =
        RunSearch(options, folders, searched.files, searched.duplicates, control, observer);
}

// Program and date are fixed values, so that the header does not differ from run to run. `checked`
// holds one mark for each duplicate row, in the order of the duplicates; left empty, no marks are
// handed to the writer.
ResultsToWrite toWrite(const Searched &searched, Criterion criterion,
                       const std::vector<char> &checked = {})
{
    ResultsToWrite results;
    results.header.program = QStringLiteral("Pairsift 1.2.0.0");
    results.header.searched = QDateTime(QDate(2025, 3, 1), QTime(18, 22, 5), Qt::UTC);
    results.header.criterion = criterion;
    results.header.hasFolderList = true;
    // The folder list comes from the rows the search reports as scanned, not from those it was
    // asked for.
    for (const ScannedFolderRow &scanned : searched.outcome.scannedRows)
        results.header.folders.append(scanned.row);
    results.header.filters = SearchFilters();
    results.duplicates = searched.duplicates.snapshot();
    results.checked = checked;
    results.files = searched.files.snapshot();
    results.wholeTable = true;
    return results;
}

// On failure the returned text is no JSON, so opening it or comparing it with a real file fails
// the test instead of passing on half a document.
QByteArray written(const ResultsToWrite &results)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const CsvWriteResult result = WriteResults(results, buffer);
    return result.ok() ? buffer.data() : QByteArray("<failed>");
}

// Unlike readBytes() this goes by path through the whole loading, with the files looked up on the
// disk. The temporary file is gone when the function returns, while the tests go on using the
// loaded results.
ResultsLoad openBytes(const QByteArray &bytes, const ResultsLoadOptions &options = {})
{
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return {};
    return OpenResultsFile(QFile::encodeName(file.fileName()), false, options);
}

// The duplicate rows' paths and the state the loading found each in.
QMap<QByteArray, bool> sameByPath(const LoadedResults &loaded)
{
    // Keys are the path bytes as spelt, so /one/a and /one/../one/a stay two entries although they
    // lead to one file. A path listed twice would leave one entry, the later.
    QMap<QByteArray, bool> same;
    const DuplicateStore &store = *loaded.duplicates.store();
    const RowStore &files = *loaded.files.store();
    for (qsizetype k = 0; k < loaded.duplicates.count(); ++k) {
        const qsizetype row = store.entry(k).fileRow;
        // The file and its folder must both have been recognised: a file found in a folder that is
        // not known counts as not the same.
        same.insert(files.pathBytes(row), files.seenFile(row).source != SeenFile::Source::None &&
                                              files.folder(files.row(row).folder).seen.known);
    }
    return same;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to supply the
// rows for its namesake. As the class stands in a .cpp file, its moc output has to be included at
// the end.
class TestResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readerTable_data();
    void readerTable();
    void everyCutIsAProblem();
    void jsonStringsGiveBackTheirBytes();
    void searchWrittenAndOpenedAgain();
    void changesSinceTheSaveAreCaught();
    void earlierReportsOpen();
    void figuresAreThoseOfTheDisk_data();
    void figuresAreThoseOfTheDisk();
};

void TestResults::readerTable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Qt Test keeps the cells in QVariants, so both enums must be known as metatypes. The
    // declarations at the top stand outside any namespace because the macro specialises a global
    // template.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Detail>("detail");
    // The place of the fault in dotted form with indexes from 0: groups[0].paths[1] is the second
    // path of the first group. It is compared for Kind::Invalid alone, so the other kinds leave it
    // empty.
    QTest::addColumn<QString>("where");
    // Zero keeps the reader's default limit.
    QTest::addColumn<qsizetype>("maxRows");

    const auto ok = [](const char *name, const QByteArray &bytes) {
        QTest::newRow(name) << bytes << Kind::None << Detail::None << QString() << qsizetype(0);
    };
    // The detail is compared for every row, so a case that leaves it at its default also demands
    // that the reader gives none.
    const auto bad = [](const char *name, const QByteArray &bytes, Kind kind,
                        Detail detail = Detail::None, const QString &where = {},
                        qsizetype maxRows = 0) {
        QTest::newRow(name) << bytes << kind << detail << where << maxRows;
    };

    // What pairsift-cli --json wrote before it had a version: Qt's writer,
    // keys in alphabetical order, a byte of a name that is not UTF-8 escaped.
    ok("earlier --json", R"({
    "criterion": "content",
    "groups": [
        {
            "group": 1,
            "paths": [
                "/a/caf\udce9",
                "/b/caf\udce9"
            ],
            "sha1": "F572D396FAE9206628714FB2CE00F72E94F2258F",
            "size": 6
        }
    ],
    "interrupted": false
}
)");
    // Neither "size" nor "sha1" is there, so both must be optional in a group.
    ok("earlier --json by name",
       R"({"criterion": "name", "groups": [{"group": 1, "paths": ["/a/x", "/b/x"]}], "interrupted": true})");
    // The third row has null for both SHA-1 and inode and belongs to no group; the second alone is
    // checked. readerTable() looks for these differences afterwards.
    ok("full",
       document(OneGroup,
                table(R"([[0, "x", 6, "F572D396FAE9206628714FB2CE00F72E94F2258F", 40, 1, false],
[0, "y", 6, "F572D396FAE9206628714FB2CE00F72E94F2258F", 41, 1, true], [0, "z", 2, null, null, 0, false]])")));
    // Unknown keys stand at the top level and inside a group, and their values are passed over
    // whole. The 2.5e3 shows that the demand for whole numbers holds only for keys the reader
    // knows.
    ok("unknown keys anywhere",
       document(R"([{"group": 1, "paths": ["/a/x"], "note": {"deep": [1, 2.5e3, null]}}])")
           .replace("\"groups\"", "\"mine\": [true], \"groups\""));
    ok("escapes and pairs",
       document(
           R"([{"group": 1, "paths": ["/a/\u00e9\ud83d\ude00\"\\\n", "\/a\/\udcc3\udca9"]}])"));

    bad("no JSON at all", "\x89PNG\r\n\x1a\n", Kind::NotResults);
    // An empty file is NotResults and not Truncated, as nothing in it shows that it was ever a
    // results file; everyCutIsAProblem() makes the same exception for a cut at 0.
    bad("empty", "", Kind::NotResults);
    bad("a foreign object", R"({"name": "app", "dependencies": {}})", Kind::NotResults);
    bad("a list", "[1, 2]", Kind::NotResults);
    bad("another format", document(OneGroup).replace("pairsift-results", "other-results"),
        Kind::NotResults);
    bad("newer version", document(OneGroup).replace("\"version\": 1", "\"version\": 2"),
        Kind::Newer);
    // The first 120 bytes end inside the key "criterion", after its letters "criteri", so the
    // format and version have already been read and the end comes in the middle of a string.
    bad("cut off", document(OneGroup).left(120), Kind::Truncated);
    // The line feed that document() puts at the end is allowed as white space; a second value
    // after it is not.
    bad("more after the end", document(OneGroup) + "{}", Kind::TrailingData);
    bad("a trailing comma", document(R"([{"group": 1, "paths": ["/a/x",]}])"), Kind::Syntax);
    bad("a raw byte that is not UTF-8", document("[{\"group\": 1, \"paths\": [\"/a/caf\xe9\"]}]"),
        Kind::Encoding);
    // The bytes ed b3 a9 are the code dce9 put into UTF-8 form, which UTF-8 forbids for
    // surrogates. Accepted as an escape, the same code is refused when written raw.
    bad("an encoded surrogate", document("[{\"group\": 1, \"paths\": [\"/a/\xed\xb3\xa9\"]}]"),
        Kind::Encoding);
    // By the same rule dc41 would stand for the byte 41, a plain "A" that needs no such escape.
    // Accepting it would give one name two spellings.
    bad("an escape for no byte", document(R"([{"group": 1, "paths": ["/a/\udc41"]}])"),
        Kind::Encoding);
    bad("half a pair", document(R"([{"group": 1, "paths": ["/a/\ud83dx"]}])"), Kind::Encoding);
    bad("a control character", document("[{\"group\": 1, \"paths\": [\"/a/\tx\"]}]"), Kind::Syntax);

    bad("a group number as text", document(R"([{"group": "1", "paths": ["/a/x"]}])"), Kind::Invalid,
        Detail::WholeNumberExpected, QStringLiteral("groups[0].group"));
    bad("a fraction", document(R"([{"group": 1, "size": 1.5, "paths": ["/a/x"]}])"), Kind::Invalid,
        Detail::WholeNumberExpected, QStringLiteral("groups[0].size"));
    // Twenty nines exceed even the largest unsigned 64-bit number, 18446744073709551615, so the
    // value must be refused and not wrapped round.
    bad("too large", document(R"([{"group": 99999999999999999999, "paths": ["/a/x"]}])"),
        Kind::Invalid, Detail::OutOfRange, QStringLiteral("groups[0].group"));
    bad("paths as an object", document(R"([{"group": 1, "paths": {"a": 1}}])"), Kind::Invalid,
        Detail::ListExpected, QStringLiteral("groups[0].paths"));
    bad("a path as a number", document(R"([{"group": 1, "paths": ["/a/x", 7]}])"), Kind::Invalid,
        Detail::TextExpected, QStringLiteral("groups[0].paths[1]"));
    bad("a group as a list", document(R"([[1]])"), Kind::Invalid, Detail::ObjectExpected,
        QStringLiteral("groups[0]"));
    bad("interrupted as text",
        document(OneGroup).replace("\"interrupted\": false", "\"interrupted\": \"no\""),
        Kind::Invalid, Detail::TrueOrFalseExpected, QStringLiteral("interrupted"));
    bad("a key twice",
        document(OneGroup).replace("\"criterion\": \"content\"",
                                   "\"criterion\": \"content\", \"criterion\": \"name\""),
        Kind::Invalid, Detail::KeyTwice, QStringLiteral("criterion"));
    // The two lists name different files, and keeping either would silently discard the other, so
    // the repeated key is refused whatever its values.
    bad("a key twice in a group",
        document(R"([{"group": 1, "paths": ["/a/x"], "paths": ["/etc/x"]}])"), Kind::Invalid,
        Detail::KeyTwice, QStringLiteral("groups[0].paths"));
    bad("a group number twice",
        document(R"([{"group": 1, "paths": ["/a/x"]}, {"group": 1, "paths": ["/a/y"]}])"),
        Kind::Invalid, Detail::GroupNumberTwice, QStringLiteral("groups[1].group"));
    // The misspelt key is unknown and therefore skipped; the fault shows only when the object ends
    // without "groups". A missing key has no place of its own, so `where` stays empty.
    bad("no groups", document(OneGroup).replace("\"groups\"", "\"grupos\""), Kind::Invalid,
        Detail::KeyMissing, QString());
    // The comma goes along with the key, so that the rest is still sound JSON and the missing key
    // is the only fault.
    bad("no criterion", document(OneGroup).replace("\"criterion\": \"content\",", ""),
        Kind::Invalid, Detail::KeyMissing, QString());
    bad("an unknown criterion",
        document(OneGroup).replace("\"criterion\": \"content\"", "\"criterion\": \"colour\""),
        Kind::Invalid, Detail::NotAllowedValue, QStringLiteral("criterion"));
    bad("an unknown role", document(OneGroup, {}, R"([{"folder": "/a", "role": "boss"}])"),
        Kind::Invalid, Detail::NotAllowedValue, QStringLiteral("folders[0].role"));
    bad("a path without a folder", document(R"([{"group": 1, "paths": ["x"]}])"), Kind::Invalid,
        Detail::NotAFilePath, QStringLiteral("groups[0].paths[0]"));
    // What is refused is ".." as the file's own name. Further up in a path the reader lets it
    // pass, and changesSinceTheSaveAreCaught() relies on that.
    bad("a path to ..", document(R"([{"group": 1, "paths": ["/a/.."]}])"), Kind::Invalid,
        Detail::NotAFilePath, QStringLiteral("groups[0].paths[0]"));
    // The escape is valid JSON, but a system call would take the path to end at the NUL and so
    // reach /a/x, another file.
    bad("a NUL in a path", document(R"([{"group": 1, "paths": ["/a/x\u0000y"]}])"), Kind::Invalid,
        Detail::NotAFilePath, QStringLiteral("groups[0].paths[0]"));
    // One byte more than the 255 a file name may have on Linux.
    bad("a name too long",
        document("[{\"group\": 1, \"paths\": [\"/a/" + QByteArray(256, 'n') + "\"]}]"),
        Kind::Invalid, Detail::NotAFilePath, QStringLiteral("groups[0].paths[0]"));
    bad("a SHA-1 that is not one", document(R"([{"group": 1, "sha1": "XYZ", "paths": ["/a/x"]}])"),
        Kind::Invalid, Detail::NotSha1, QStringLiteral("groups[0].sha1"));
    // The name is far too long for a path as well, yet the answer must be TooLong: the limit on
    // strings takes effect before the text is judged as a path.
    bad("a huge string",
        document("[{\"group\": 1, \"paths\": [\"/a/" + QByteArray(300 * 1024, 'n') + "\"]}]"),
        Kind::Invalid, Detail::TooLong, QStringLiteral("groups[0].paths[0]"));
    // The key is unknown, but the limit on nesting must hold for skipped values too, here with 40
    // lists inside one another.
    bad("deep nesting",
        document(OneGroup).replace("\"groups\"", QByteArray("\"deep\": " + QByteArray(40, '[') +
                                                            QByteArray(40, ']') + ", \"groups\"")),
        Kind::Invalid, Detail::TooDeep, QStringLiteral("deep"));
    // With maxRows at 2 the third path is the first one too many, hence the index 2. Paths count
    // towards this limit even when there is no table.
    bad("too many paths", document(R"([{"group": 1, "paths": ["/a/x", "/a/y", "/a/z"]}])"),
        Kind::Invalid, Detail::TooMany, QStringLiteral("groups[0].paths[2]"), 2);
    // The folder list has a single row, index 0, so 3 points at nothing. The table has no rows,
    // which leaves the walk as the fault to be found.
    bad("a walk of no folder-list row",
        document(OneGroup,
                 table("[]", R"(["folder", "name", "size", "sha1", "inode", "group", "checked"])",
                       R"([{"path": "/a", "walks": [3]}])")),
        Kind::Invalid, Detail::NoSuchListedFolder, QStringLiteral("files.folders[0].walks[0]"));
    bad("a row of no folder", document(OneGroup, table(R"([[5, "x", 6, null, null, 1, false]])")),
        Kind::Invalid, Detail::NoSuchTableFolder, QStringLiteral("files.rows[0][0]"));
    // Six cells for seven columns: the checked mark is missing. The place named is the whole row,
    // as no single cell is at fault.
    bad("a row short of a column", document(OneGroup, table(R"([[0, "x", 6, null, null, 1]])")),
        Kind::Invalid, Detail::UnknownColumns, QStringLiteral("files.rows[0]"));
    bad("other columns", document(OneGroup, table("[]", R"(["folder", "name"])")), Kind::Invalid,
        Detail::UnknownColumns, QStringLiteral("files.columns"));
    bad("a checked mark as a number",
        document(OneGroup, table(R"([[0, "x", 6, null, null, 1, 1]])")), Kind::Invalid,
        Detail::TrueOrFalseExpected, QStringLiteral("files.rows[0][6]"));
}

// Checks the problem for every row, then looks closer at the documents of three sound ones.
void TestResults::readerTable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Kind, kind);
    QFETCH(Detail, detail);
    QFETCH(QString, where);
    QFETCH(qsizetype, maxRows);
    ResultsLimits limits;
    if (maxRows > 0)
        limits.maxRows = maxRows;
    const Read read = readBytes(bytes, limits);
    QCOMPARE(read.problem.kind, kind);
    QCOMPARE(read.problem.detail, detail);
    if (kind == Kind::Invalid)
        QCOMPARE(read.problem.where, where);
    // One message that says what is wrong.
    if (kind != Kind::None)
        QVERIFY(!ResultsProblemText(read.problem).isEmpty());

    // The closer looks are chosen by the row's name, so a row renamed in readerTable_data() must
    // be renamed here too, or its checks no longer run.
    if (QByteArray(QTest::currentDataTag()) == "earlier --json") {
        const ResultsDocument &doc = *read.document;
        // No version key was in the file, and the header then says 0.
        QCOMPARE(doc.header.version, 0);
        QVERIFY(!doc.header.hasFolderList);
        QCOMPARE(doc.header.criterion, Criterion::Content);
        QCOMPARE(doc.groups.size(), size_t(1));
        QCOMPARE(doc.groups[0].size, std::optional<qint64>(6));
        QCOMPARE(doc.groups[0].pathCount, qsizetype(2));
        const ResultsDocument::Path &path = (*doc.paths)[0];
        QCOMPARE(doc.folderTexts[path.folderText], QByteArray("/a"));
        QCOMPARE(path.nameBytes().toByteArray(), QByteArray("caf\xe9"));
    }
    if (QByteArray(QTest::currentDataTag()) == "escapes and pairs") {
        const ResultsDocument &doc = *read.document;
        QCOMPARE((*doc.paths)[0].nameBytes().toByteArray(),
                 QByteArray("\xc3\xa9\xf0\x9f\x98\x80\"\\\n"));
        // Two escaped bytes that make UTF-8 together are those bytes.
        QCOMPARE((*doc.paths)[1].nameBytes().toByteArray(), QByteArray("\xc3\xa9"));
    }
    if (QByteArray(QTest::currentDataTag()) == "full") {
        const ResultsDocument &doc = *read.document;
        QCOMPARE(doc.header.version, 1);
        QCOMPARE(doc.header.folders.size(), 1);
        QCOMPARE(doc.header.searched, QDateTime(QDate(2025, 3, 1), QTime(18, 22, 5), Qt::UTC));
        QVERIFY(doc.tableComplete);
        QCOMPARE(doc.table->writtenCount(), qsizetype(3));
        QVERIFY(doc.rowFlags[1] & ResultsDocument::Checked);
        QCOMPARE(doc.table->row(1).inode, quint64(41));
        QCOMPARE(doc.rowGroups[2], qint64(0));
        QVERIFY(!(doc.rowFlags[2] & ResultsDocument::HasInode));
        // The inode 12 comes from the default folder of table().
        QCOMPARE(doc.tableFolders[0].inode, std::optional<quint64>(12));
    }
}

void TestResults::everyCutIsAProblem()
{
    // A document cut at any byte is never read as whole, and never crashes
    // the reader; bytes changed at random give some answer too.
    const QByteArray whole =
        document(R"([{"group": 1, "size": 6, "sha1": null, "paths": ["/a/x\udce9", "/a/\u00e9"]}])",
                 table(R"([[0, "x\udce9", 6, null, 40, 1, true]])"));
    // Without this check a document that was faulty from the start could let the cuts pass for the
    // wrong reason.
    QCOMPARE(readBytes(whole).problem.kind, Kind::None);
    // The document ends with a brace and a line feed, and the last cut tried drops both. Dropping
    // the line feed alone would leave a complete document, so that cut is left out.
    for (qsizetype cut = 0; cut + 1 < whole.size(); ++cut) {
        const Kind kind = readBytes(whole.left(cut)).problem.kind;
        QVERIFY2(kind == Kind::Truncated || (cut == 0 && kind == Kind::NotResults),
                 qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(int(kind))));
    }
    // A fixed seed makes a failing round come back on the next run.
    QRandomGenerator random(31);
    for (int round = 0; round < 2000; ++round) {
        QByteArray changed = whole;
        for (int k = 0; k < 3; ++k)
            changed[random.bounded(int(changed.size()))] = char(random.bounded(256));
        (void)readBytes(changed);
    }
}

// The fixed names hold the awkward cases: a byte that is not UTF-8 beside the same letter in
// UTF-8, a genuine U+FFFD that must not be confused with an undecodable byte, a surrogate in UTF-8
// form, and characters JSON must escape. The last name gives its length of 4 explicitly.
void TestResults::jsonStringsGiveBackTheirBytes()
{
    // Whatever a name holds, written as a JSON string it reads back as the
    // same bytes; and its text is the program's lossless text.
    QList<QByteArray> names = {"plain",
                               "caf\xe9",
                               "caf\xc3\xa9",
                               "\xef\xbf\xbd",
                               "\xed\xa0\x80",
                               "tab\tline\nquote\"back\\",
                               QByteArray("\x01\x7f\xff\xfe", 4)};
    QRandomGenerator random(7);
    for (int k = 0; k < 500; ++k) {
        // The upper bound is exclusive, so names have 1 to 39 bytes. Zero bytes and slashes may
        // occur, though no file could be so named: the string functions must carry them all the
        // same.
        QByteArray name(random.bounded(1, 40), Qt::Uninitialized);
        for (char &c : name)
            c = char(random.bounded(256));
        names.append(name);
    }
    for (const QByteArray &name : names) {
        QByteArray json;
        AppendJsonString(json, name);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(json);
        file.flush();
        const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
        JsonReader reader(fd);
        QByteArray back;
        QVERIFY2(reader.readString(back) && reader.finish(), json.constData());
        ::close(fd);
        QCOMPARE(back, name);
        // The escapes are the ones the program's text has for those bytes.
        QByteArray fromText;
        AppendJsonString(fromText, FileName::toBytes(FileName::fromBytes(name)));
        QCOMPARE(fromText, json);
    }
}

void TestResults::searchWrittenAndOpenedAgain()
{
    // A search of two folders and a reference folder, with a subfolder, a
    // name that is not UTF-8 and a file listed through two rows, written
    // with some check marks and opened again: the same tables, checks, roles
    // and walks, every file found where the search found it; written again,
    // the same bytes.
    TestTree tree;
    // The content depends on the name, so the copies of one name form a group of their own and
    // three groups come out.
    for (const QByteArray &name : {QByteArray("a.txt"), QByteArray("caf\xe9"), QByteArray("b")}) {
        tree.addFile("one/" + name, "content " + name);
        tree.addFile("two/deep/" + name, "content " + name);
    }
    // A third copy of a.txt, this one under the reference folder. The file "lonely" below has no
    // copy, which puts a file into the table that belongs to no group.
    tree.addFile("ref/a.txt", "content a.txt");
    tree.addFile("one/lonely", "nobody else");
    Searched searched;
    search(searched,
           {{tree.path("one"), QStringLiteral("*.*")},
            {tree.path("two/"), QStringLiteral("*.*")},
            {tree.path("ref"), QStringLiteral("*.*"), FolderRole::Reference},
            {tree.path("one"), QStringLiteral("*.txt")}},
           Criterion::Content);
    const DuplicateTableSnapshot duplicates = searched.duplicates.snapshot();
    // The two plain folders alone give 3 names in 2 copies, which is 6 rows. Were the table empty,
    // the loops below would check nothing and still pass.
    QVERIFY(duplicates.count() >= 6);
    std::vector<char> checked(size_t(duplicates.count()), 0);
    // Marks the rows with odd numbers but leaves out reference files, so marked and unmarked rows
    // mix and a shift by one would show.
    for (qsizetype k = 0; k < duplicates.count(); ++k)
        checked[size_t(k)] = !duplicates.isReference(k) && k % 2 == 1;
    const QByteArray bytes = written(toWrite(searched, Criterion::Content, checked));

    const ResultsLoad load = openBytes(bytes);
    QVERIFY2(load.problem.ok(), qPrintable(ResultsProblemText(load.problem)));
    const LoadedResults &loaded = *load.results;
    QVERIFY(loaded.tableComplete);
    QCOMPARE(loaded.changedFiles, qsizetype(0));
    QCOMPARE(loaded.header.folders.size(), 4);
    QCOMPARE(loaded.header.folders.at(2).role, FolderRole::Reference);

    const FileTableSnapshot files = searched.files.snapshot();
    QCOMPARE(loaded.files.count(), files.count());
    for (qsizetype k = 0; k < files.count(); ++k) {
        QCOMPARE(loaded.files.row(k), files.row(k));
        // A folder's walk and role are compared through the row, not its index, so the two stores
        // are free to number their folders differently.
        const StoredFolder &was = files.store()->folder(files.store()->row(k).folder);
        const StoredFolder &is = loaded.files.store()->folder(loaded.files.store()->row(k).folder);
        QCOMPARE(is.walk, was.walk);
        QCOMPARE(is.role, was.role);
    }
    QCOMPARE(loaded.files.store()->laterWalks().size(), files.store()->laterWalks().size());
    QCOMPARE(loaded.duplicates.count(), duplicates.count());
    QCOMPARE(loaded.duplicates.groupCount(), duplicates.groupCount());
    for (qsizetype k = 0; k < duplicates.count(); ++k) {
        QCOMPARE(loaded.duplicates.row(k), duplicates.row(k));
        QCOMPARE(loaded.duplicates.isReference(k), duplicates.isReference(k));
        QCOMPARE(loaded.checked[size_t(k)], checked[size_t(k)]);
        const qsizetype fileRow = loaded.duplicates.store()->entry(k).fileRow;
        const SeenFile now = loaded.files.store()->seenFile(fileRow);
        const SeenFile then = files.store()->seenFile(duplicates.store()->entry(k).fileRow);
        // Source::Stat shows that the loading looked the file up on the disk; inode and device
        // then prove it is the file the search saw.
        QCOMPARE(now.source, SeenFile::Source::Stat);
        QCOMPARE(now.inode, then.inode);
        QCOMPARE(now.device, then.device);
    }

    // The header is the one read back, so a date, filter or folder row lost on the way would
    // change the bytes. Unlike in toWrite(), `files` stays at its default, and the bytes must
    // still agree.
    ResultsToWrite again;
    again.header = loaded.header;
    again.duplicates = loaded.duplicates;
    again.checked = loaded.checked;
    again.wholeTable = true;
    QCOMPARE(written(again), bytes);
}

void TestResults::changesSinceTheSaveAreCaught()
{
    // Saved, then changed on the disk and edited by hand: each file of the
    // groups is found as it is now, and only what the search saw counts as
    // the same.
    TestTree tree;
    // Five names with contents of their own, each in two folders, make five groups of two.
    for (const QByteArray name : {"a", "b", "c", "d", "e"}) {
        tree.addFile("one/" + name, "same " + name);
        tree.addFile("two/sub/" + name, "same " + name);
    }
    Searched searched;
    search(searched,
           {{tree.path("one"), QStringLiteral("*.*")}, {tree.path("two"), QStringLiteral("*.*")}},
           Criterion::Content);
    QCOMPARE(searched.duplicates.snapshot().groupCount(), qint64(5));
    QByteArray bytes = written(toWrite(searched, Criterion::Content));

    // A file replaced by another of the same bytes; one written since; one
    // gone; a folder on the way swapped for a link to a copy of it.
    const QByteArray a = tree.bytes("one/a");
    // Renamed and not deleted: the old file keeps its inode, so the new one with the same bytes
    // cannot be given the same number and pass for it.
    QVERIFY(QFile::rename(tree.path("one/a"), tree.path("one/a.old")));
    tree.addFile("one/a", "same a");
    tree.addFile("one/b", "same b, and more");
    QVERIFY(::unlink(tree.bytes("one/c").constData()) == 0);
    // The folder is moved and not copied, so the files behind the link are the very ones the
    // search read, inodes included. Only the link on the way tells that the path has changed.
    QVERIFY(QFile::rename(tree.path("two/sub"), tree.path("two/elsewhere")));
    tree.addSymlink("two/sub", "elsewhere");

    // The person took out the group of "d" and one path of the group of
    // "e", and added a path that climbs out of the listed folders, with a
    // tool that writes the keys in its own order.
    const QByteArray root = tree.rootBytes();
    // QJsonObject keeps its keys sorted, so "files" now comes before "folders" and "groups", and
    // "version" comes last. The reader must cope with a table whose references point to parts it
    // has not met yet.
    QJsonObject top = QJsonDocument::fromJson(bytes).object();
    QJsonArray groups;
    for (const QJsonValue &value : top.value(QLatin1String("groups")).toArray()) {
        QJsonObject group = value.toObject();
        QJsonArray paths;
        bool dropGroup = false;
        for (const QJsonValue &path : group.value(QLatin1String("paths")).toArray()) {
            const QByteArray bytesOfPath = FileName::toBytes(path.toString());
            // The mark is kept once set, so a single matching path takes out the whole group, its
            // copy in two/sub included.
            dropGroup = dropGroup || bytesOfPath == root + "/one/d";
            // The group of "e" is left with one path, which the reader must still take as a group.
            if (bytesOfPath == root + "/two/sub/e")
                continue;
            paths.append(path);
            if (bytesOfPath == root + "/one/a")
                paths.append(FileName::fromBytes(QByteArray(root + "/one/../one/a")));
        }
        group.insert(QLatin1String("paths"), paths);
        if (!dropGroup)
            groups.append(group);
    }
    top.insert(QLatin1String("groups"), groups);
    bytes = QJsonDocument(top).toJson(QJsonDocument::Compact);

    const ResultsLoad load = openBytes(bytes);
    QVERIFY2(load.problem.ok(), qPrintable(ResultsProblemText(load.problem)));
    const LoadedResults &loaded = *load.results;
    QCOMPARE(loaded.duplicates.groupCount(), qint64(4));
    // one/a is another inode, one/b grew from 6 to 16 bytes and one/c is gone; what lies under
    // two/sub is reached through a link, and the added path climbs through "..". That leaves one/e
    // as the only file found as it was.
    const QMap<QByteArray, bool> expected = {
        {root + "/one/a", false},     {root + "/one/../one/a", false}, {root + "/two/sub/a", false},
        {root + "/one/b", false},     {root + "/two/sub/b", false},    {root + "/one/c", false},
        {root + "/two/sub/c", false}, {root + "/one/e", true}};
    QCOMPARE(sameByPath(loaded), expected);
    // Seven of the eight rows above are false; the added path counts as a row of its own.
    QCOMPARE(loaded.changedFiles, qsizetype(7));
    QCOMPARE(a, root + "/one/a");
}

void TestResults::earlierReportsOpen()
{
    // A report of pairsift-cli --json before it had a folder list: each
    // file's folder taken as it stands now, the size given by the group, the
    // file there now counted the same unless its size differs.
    TestTree tree;
    tree.addFile("x/f", "12345");
    tree.addFile("y/f", "12345");
    tree.addFile("y/g", "1234");
    const QByteArray x = tree.bytes("x"), y = tree.bytes("y");
    // The group's size stands after its paths, as sorted keys put it, so it has to be applied to
    // files already read.
    const QByteArray report = R"({"criterion": "size", "groups": [{"group": 7, "paths": [")" + x +
                              R"(/f", ")" + y + R"(/f", ")" + y + R"(/g"], "size": 5}],
"interrupted": false})";
    const ResultsLoad load = openBytes(report);
    QVERIFY2(load.problem.ok(), qPrintable(ResultsProblemText(load.problem)));
    const LoadedResults &loaded = *load.results;
    QVERIFY(!loaded.header.hasFolderList);
    QCOMPARE(loaded.duplicates.count(), qsizetype(3));
    // The report calls the group 7; the loaded tables number their groups from 1.
    QCOMPARE(loaded.duplicates.group(0), qint64(1));
    const RowStore &files = *loaded.files.store();
    const StoredFolder &folder = files.folder(files.row(0).folder);
    // With no folder list, no walk can have found the folder, and it is known by itself, without a
    // parent recorded above it.
    QCOMPARE(folder.seen.parent, SeenFolder::NoParent);
    QCOMPARE(folder.walk, NoWalk);
    QVERIFY(folder.seen.known);
    // Without inodes in the report the size is all there is to compare: y/g has 4 bytes where the
    // group says 5.
    const QMap<QByteArray, bool> expected = {{x + "/f", true}, {y + "/f", true}, {y + "/g", false}};
    QCOMPARE(sameByPath(loaded), expected);
    QCOMPARE(loaded.files.row(0).sizeText, QStringLiteral("5"));

    // With a reference folder named: its files are kept; one that holds none
    // of the files is said so.
    ResultsLoadOptions options;
    options.referenceFolders = {QString::fromUtf8(y), tree.path("nowhere")};
    const ResultsLoad withReference = openBytes(report, options);
    QVERIFY(withReference.problem.ok());
    // Rows follow the order of the report: x/f first, outside the reference folder, then y/f
    // inside it.
    QVERIFY(!withReference.results->duplicates.isReference(0));
    QVERIFY(withReference.results->duplicates.isReference(1));
    // A reference folder that does not exist is no reason to refuse the file; it is handed back as
    // it was named.
    QCOMPARE(withReference.results->emptyReferenceFolders, QStringList{tree.path("nowhere")});
}

void TestResults::figuresAreThoseOfTheDisk_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::newRow("groups in the file's order") << false;
    QTest::newRow("groups numbered in another order") << true;
}

void TestResults::figuresAreThoseOfTheDisk()
{
    // The figures counted while the files are looked up are those a count
    // from the disk gives, group by group, whatever order the file lists the
    // groups in: a hard link is no extra copy, a file gone leaves one.
    QFETCH(bool, reversed);
    TestTree tree;
    tree.addFile("a/x", "xxxx");
    tree.addFile("b/x", "xxxx");
    tree.addFile("c/x", "xxxx");
    tree.addFile("a/y", "yy");
    tree.addFile("b/y", "yy");
    tree.addFile("a/z", "zzzzzz");
    tree.addFile("b/z", "zzzzzz");
    // The path c/y leads to the same inode as a/y, so three paths of that group stand for two
    // files. Of the group "z" only a/z is there: b/z is removed and c/z was never made.
    QVERIFY(::link(tree.bytes("a/y").constData(), tree.bytes("c/y").constData()) == 0);
    QVERIFY(::unlink(tree.bytes("b/z").constData()) == 0);
    const QByteArray root = tree.rootBytes();
    // Lists the name under a, b and c whether or not such a file exists; the loading has to find
    // that out.
    const auto group = [&root](int number, int size, const char *name) -> QByteArray {
        return QByteArray(R"({"group": )") + QByteArray::number(number) + R"(, "size": )" +
               QByteArray::number(size) + R"(, "paths": [")" + root + "/a/" + name + R"(", ")" +
               root + "/b/" + name + R"(", ")" + root + "/c/" + name + R"("]})";
    };
    QByteArrayList groups = {group(1, 4, "x"), group(2, 2, "y"), group(3, 6, "z")};
    // The numbers travel with the groups, so the file lists 3, 2, 1. The same figures are expected
    // either way, which ties them to the group's number and not to its place in the file.
    if (reversed)
        std::reverse(groups.begin(), groups.end());
    const QByteArray report = R"({"criterion": "size", "groups": [)" + groups.join(", ") + "]}";
    ResultsLoadOptions options;
    options.countFigures = true;
    const ResultsLoad load = openBytes(report, options);
    QVERIFY2(load.problem.ok(), qPrintable(ResultsProblemText(load.problem)));
    const LoadedResults &loaded = *load.results;
    QVERIFY(loaded.figures);
    // The figures gathered during loading must equal a separate count over the loaded duplicates.
    // The fixed numbers below catch the case of both being wrong alike.
    QCOMPARE(*loaded.figures, CountGroupFigures(loaded.duplicates));
    // Index 0 is unused because groups count from 1. Group 1 has 3 files of 4 bytes, two of them
    // extra: 8 bytes. Group 2 has 2 files of 2 bytes, one extra: 2 bytes. Group 3 has 1 file left
    // and nothing extra.
    const std::vector<GroupFigures> expected = {{}, {3, 8}, {2, 2}, {1, 0}};
    QCOMPARE(*loaded.figures, expected);
}

PAIRSIFT_CORE_TEST_MAIN(TestResults)

#include "tst_results.moc"
