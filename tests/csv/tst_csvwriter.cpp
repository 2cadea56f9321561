// The CSV files of the tables: field quoting, the exact bytes of both formats,
// names that are not valid UTF-8, and failures to create or write the file.
#include "core/filename.h"
#include "csv/csvwriter.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

// The three bytes are U+FEFF in UTF-8. As a QByteArray it can be joined directly with the expected
// lines, bad bytes included.
const QByteArray Bom = "\xEF\xBB\xBF";

// Runs the writer on a buffer in memory, so a test can compare the exact bytes without a file. A
// failure to write stops the test here when assertions are on.
QByteArray fileListBytes(const FileTable &table, QChar separator)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const CsvWriteResult result = WriteFileListCsv(table, separator, buffer);
    Q_ASSERT(result.ok());
    return buffer.data();
}

QByteArray duplicateListBytes(const DuplicateTable &table, QChar separator)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const CsvWriteResult result = WriteDuplicateListCsv(table, separator, buffer);
    Q_ASSERT(result.ok());
    return buffer.data();
}

// The format stated on the texts: each field through CsvQuote, joined by the
// separator, a line per row with CR LF, every text as its file-system bytes.
QByteArray expectedLine(const QStringList &fields, QChar separator)
{
    // Quoting works on the texts and the conversion to bytes comes last. A separator outside
    // ASCII, such as U+20AC, thus takes part as one character and leaves as three bytes.
    QStringList quoted;
    for (const QString &field : fields)
        quoted.append(CsvQuote(field, separator));
    return FileName::toBytes(quoted.join(separator)) + "\r\n";
}

// RFC 4180 read strictly: records end with CR LF; a field is either plain
// (no quote, CR or LF in it) or enclosed in double quotes with inner quotes
// doubled and nothing after the closing quote but the separator or the end of
// the record. Anything else makes the whole read fail (empty result).
QList<QList<QByteArray>> readCsvStrictly(QByteArray data, char separator)
{
    // A missing mark gives the same empty list as a file with no records, so callers compare the
    // number of records before they look inside.
    if (!data.startsWith(Bom))
        return {};
    data.remove(0, Bom.size());
    QList<QList<QByteArray>> records;
    QList<QByteArray> record;
    qsizetype i = 0;
    // At the top of each round i stands at the first byte of a field, and record holds the fields
    // already read of the current line.
    while (i < data.size()) {
        QByteArray field;
        if (data[i] == '"') {
            // The loop begins by stepping over the opening quote. It has no end condition of its
            // own: it leaves at the closing quote or fails when the data runs out. Separators and
            // line breaks met on the way are ordinary content.
            for (++i;; ++i) {
                if (i >= data.size())
                    return {}; // unterminated
                if (data[i] == '"') {
                    // A quote followed by another stands for one. In "a""b" the first inner quote
                    // adds a quote to the field, this step passes it and the loop passes the
                    // second, so the field is a"b.
                    if (i + 1 < data.size() && data[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    // Leaving with break skips the loop's own step, so the closing quote is passed
                    // here.
                    ++i;
                    break;
                }
                field += data[i];
            }
        } else {
            // A plain field may be empty: after the last separator in "/d,a,1,\r\n" the loop stops
            // at once on CR and a fourth, empty field is recorded.
            while (i < data.size() && data[i] != separator && data[i] != '\r') {
                if (data[i] == '"' || data[i] == '\n')
                    return {};
                field += data[i++];
            }
        }
        record.append(field);
        // A separator promises another field in the same record, so the record is not closed yet.
        if (i < data.size() && data[i] == separator) {
            ++i;
            continue;
        }
        // Text after a closing quote, a CR without LF and data that stops without a line end all
        // fail here. Near the end mid returns what is left, so the comparison never reads too far.
        if (data.mid(i, 2) != "\r\n")
            return {};
        i += 2;
        records.append(record);
        record.clear();
    }
    return records;
}

// A device that takes `room` bytes and then fails. With short writes it
// behaves as a file on a disk that fills up: the write that reaches the end
// takes what fits and reports no error; only the next one fails, with the
// reason.
class FullDevice final : public QIODevice
{
public:
    explicit FullDevice(qint64 room, bool shortWrites = false)
        : m_room(room)
        , m_shortWrites(shortWrites)
    {
        // The device opens itself, so a test can hand it to a writer straight after construction.
        open(QIODevice::WriteOnly);
    }
    QByteArray written;

protected:
    // QIODevice requires this function; the device is only ever written to, so reading reports an
    // error.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // With room for 10, a write of 16 is cut to 10 and succeeds; the next write finds no room
        // and fails below. The test for remaining room matters: cutting to zero would report
        // success with nothing written, and a caller that repeats the rest could loop for ever.
        if (m_shortWrites && m_room > 0)
            size = std::min(size, m_room);
        // Without short writes, a block that does not fit is refused whole, and neither the room
        // nor the stored bytes change.
        if (size > m_room) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_room -= size;
        written.append(data, size);
        return size;
    }

private:
    qint64 m_room;
    bool m_shortWrites;
};

} // namespace

// The tests lean on one another. CsvQuote is first pinned down by literal examples, and the random
// test then uses it as the measure for both writers. The strict reader checks the output from the
// other side, without CsvQuote. The last tests leave the memory buffer for real files and for
// devices that run full.
class TestCsvWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void csvQuote_data();
    void csvQuote();
    void emptyTablesHoldOnlyTheByteOrderMark();
    void fileListLines_data();
    void fileListLines();
    void duplicateListLine();
    void writerAgreesWithCsvQuoteOnRandomTexts();
    void nameWithBadByteIsWrittenAsItsBytes();
    void lineBreaksReadBackByAStrictParser();
    void everyFieldReadsBackWhateverTheSeparator_data();
    void everyFieldReadsBackWhateverTheSeparator();
    void exportReplacesAnExistingFile();
    void exportToFolderThatCannotHoldIt();
    void writeFailurePartWay();
};

// A field is enclosed when it holds the separator in use, a quote, a CR or an LF, and otherwise
// stays as it is. Inner quotes are doubled only inside an enclosed field.
void TestCsvWriter::csvQuote_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("quoted");
    const QChar comma = QLatin1Char(','), semicolon = QLatin1Char(';');
    QTest::newRow("plain") << "x.txt" << comma << "x.txt";
    QTest::newRow("empty") << "" << comma << "";
    QTest::newRow("separator") << "a,b" << comma << "\"a,b\"";
    // Whether a comma needs quotes depends on the separator, so the same text appears in both
    // forms.
    QTest::newRow("other separator is plain") << "a,b" << semicolon << "a,b";
    QTest::newRow("semicolon separator") << "a;b" << semicolon << "\"a;b\"";
    QTest::newRow("quote doubled") << "say \"hi\"" << semicolon << "\"say \"\"hi\"\"\"";
    // The text "a",b turns into """a"",b": one quote to open, each inner quote doubled, one to
    // close.
    QTest::newRow("both") << "\"a\",b" << comma << "\"\"\"a\"\",b\"";
    QTest::newRow("grouped size") << "1,234,567" << comma << "\"1,234,567\"";
    QTest::newRow("CR LF quoted") << "a\r\nb" << comma << "\"a\r\nb\"";
    QTest::newRow("lone CR quoted") << "a\rb" << comma << "\"a\rb\"";
    QTest::newRow("lone LF quoted") << "a\nb" << semicolon << "\"a\nb\"";
    QTest::newRow("LF and quote") << "\n\"" << semicolon << "\"\n\"\"\"";
    QTest::newRow("spaces are plain") << "  a  " << comma << "  a  ";
    // A tab is quoted here only because it is the separator; it is not one of the characters that
    // are quoted regardless.
    QTest::newRow("tab separator") << "a\tb" << QChar(QLatin1Char('\t')) << "\"a\tb\"";
}

void TestCsvWriter::csvQuote()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(QString, quoted);
    QCOMPARE(CsvQuote(text, separator), quoted);
}

// There is no heading line, so a table without rows leaves nothing after the mark.
void TestCsvWriter::emptyTablesHoldOnlyTheByteOrderMark()
{
    FileTable files;
    DuplicateTable duplicates;
    QCOMPARE(fileListBytes(files, QLatin1Char(',')), Bom);
    QCOMPARE(duplicateListBytes(duplicates, QLatin1Char(';')), Bom);
}

void TestCsvWriter::fileListLines_data()
{
    QTest::addColumn<QChar>("listSeparator");
    QTest::addColumn<QChar>("thousands");
    QTest::addColumn<QByteArray>("expected");
    // Sizes are grouped with the same character that separates the fields, so 1,234,567 needs
    // quotes while 999 does not. The checksum field is empty for files without one, which leaves a
    // separator before the line end.
    QTest::newRow("comma and comma: big sizes quoted")
        << QChar(QLatin1Char(',')) << QChar(QLatin1Char(','))
        << QByteArray(Bom + "/data,big.iso,\"1,234,567\",\r\n/data,small,999,\r\n"
                            "/data/a,\"x,y\",0,DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\r\n"
                            "/,\"say \"\"hi\"\"\",-1,\r\n");
    // With a point as the grouping character nothing clashes, and the name x,y needs no quotes
    // either.
    QTest::newRow("semicolon and point")
        << QChar(QLatin1Char(';')) << QChar(QLatin1Char('.'))
        << QByteArray(Bom + "/data;big.iso;1.234.567;\r\n/data;small;999;\r\n"
                            "/data/a;x,y;0;DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\r\n"
                            "/;\"say \"\"hi\"\"\";-1;\r\n");
}

void TestCsvWriter::fileListLines()
{
    QFETCH(QChar, listSeparator);
    QFETCH(QChar, thousands);
    QFETCH(QByteArray, expected);
    FileTable files(thousands);
    Sha1Digest empty{};
    const QByteArray emptyDigest = QByteArray::fromHex("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    // Forty hex digits give the twenty bytes of the digest. The copy is not bounded by its target,
    // so the text must not be longer.
    std::copy(emptyDigest.begin(), emptyDigest.end(), empty.begin());
    files.append(QStringLiteral("/data"), "big.iso", 1234567);
    files.append(QStringLiteral("/data"), "small", 999);
    // The digest is passed by pointer and may be left out, as in the other rows, whose checksum
    // field stays empty.
    files.append(QStringLiteral("/data/a"), "x,y", 0, &empty);
    files.append(QStringLiteral("/"), "say \"hi\"", -1);
    QCOMPARE(fileListBytes(files, listSeparator), expected);
}

void TestCsvWriter::duplicateListLine()
{
    FileTable files;
    files.append(QStringLiteral("/A"), "x.txt", 5);
    files.append(QStringLiteral("/B"), "x.txt", 5);
    DuplicateTable duplicates;
    // The table of duplicates works on a snapshot of the files, so it has to be started before
    // groups are added: the row numbers given next refer to that snapshot.
    duplicates.start(files.snapshot());
    const qsizetype rows[] = {0, 1};
    // The group number is the caller's choice and need not begin at 1. It becomes the first field
    // of each line in the group.
    duplicates.appendGroup(rows, 12);
    QCOMPARE(duplicateListBytes(duplicates, QLatin1Char(';')),
             Bom + "12;/A;x.txt;5;\r\n12;/B;x.txt;5;\r\n");
}

void TestCsvWriter::writerAgreesWithCsvQuoteOnRandomTexts()
{
    // Texts full of separators, quotes, non-ASCII letters and bad bytes,
    // written with several separators (one of them non-ASCII): the bytes must
    // be those of CsvQuote on each text.
    QRandomGenerator random(4242);
    // Besides the characters that force quotes there are valid letters of two and three bytes and
    // two bytes that are never valid here. Chance puts them side by side.
    const QList<QByteArray> pieces = {"a",        ",",    ";",    "\"",           "\t",   " ",
                                      "\xc3\xa9", "\xe9", "\xff", "\xe2\x82\xac", "\r\n", "1"};
    auto randomBytes = [&] {
        QByteArray bytes;
        // The upper bound is excluded, so a text has one to five pieces and is never empty.
        const int parts = int(random.bounded(1, 6));
        for (int i = 0; i < parts; ++i)
            bytes += pieces[random.bounded(int(pieces.size()))];
        return bytes;
    };
    for (QChar separator : {QChar(QLatin1Char(',')), QChar(QLatin1Char(';')),
                            QChar(QLatin1Char('\t')), QChar(0x20AC)}) {
        // The grouping character is a comma or the euro sign, both of which also serve as
        // separators, so some sizes will need quotes.
        FileTable files(random.bounded(2) ? QLatin1Char(',') : QChar(0x20AC));
        for (int r = 0; r < 300; ++r) {
            const Sha1Digest digest{quint8(r)};
            // Sizes run from -1 to 4999998, and every third row has no digest. C++ leaves the
            // order in which arguments are evaluated open, so the same seed may spread the texts
            // differently. The expected lines are read back from the table, so that does no harm.
            files.append(FileName::fromBytes(QByteArray("/" + randomBytes())), randomBytes(),
                         qint64(random.bounded(0, 5000000)) - 1, r % 3 ? &digest : nullptr);
        }
        QByteArray expected = Bom;
        for (qsizetype k = 0; k < files.count(); ++k) {
            const FileRecord row = files.row(k);
            expected += expectedLine({row.folder, row.name, row.sizeText, row.sha1}, separator);
        }
        QCOMPARE(fileListBytes(files, separator), expected);

        DuplicateTable duplicates;
        duplicates.start(files.snapshot());
        // Row 17 appears twice and row 299 is the last one: a repeated row must give two lines,
        // and the end of the table must be reachable.
        QList<qsizetype> picked = {5, 17, 17, 299};
        duplicates.appendGroup(picked, 1);
        // The number has seven digits to show that group numbers, unlike sizes, are written
        // without grouping.
        duplicates.appendGroup(QList<qsizetype>{0, 1}, 1234567);
        QByteArray expectedDuplicates = Bom;
        for (qsizetype k = 0; k < duplicates.count(); ++k) {
            const DuplicateRecord row = duplicates.row(k);
            expectedDuplicates += expectedLine(
                {QString::number(row.group), row.folder, row.name, row.sizeText, row.sha1},
                separator);
        }
        QCOMPARE(duplicateListBytes(duplicates, separator), expectedDuplicates);
    }
}

void TestCsvWriter::nameWithBadByteIsWrittenAsItsBytes()
{
    FileTable files;
    // The two names look alike when displayed, but one holds the bad byte 0xE9 and the other a
    // real U+FFFD. Each must be written with its own bytes.
    files.append(FileName::fromBytes("/d\xff"), "caf\xe9.txt", 1);
    files.append(QStringLiteral("/d"), "caf\xef\xbf\xbd.txt", 1);
    QCOMPARE(fileListBytes(files, QLatin1Char(',')),
             Bom + "/d\xff,caf\xe9.txt,1,\r\n/d,caf\xef\xbf\xbd.txt,1,\r\n");
}

void TestCsvWriter::lineBreaksReadBackByAStrictParser()
{
    // Names and folders holding CR, LF, both, the separator and quotes: each
    // file is one record of the file list, each duplicate one of the other.
    const QList<QByteArray> names = {"cr\rname", "lf\nname", "crlf\r\nname",
                                     "\n",       "\"q\",\r", "plain"};
    FileTable files;
    for (const QByteArray &name : names) {
        files.append(QStringLiteral("/line\nfolder"), name, 1234);
        files.append(QStringLiteral("/other"), name, 1234);
    }
    DuplicateTable duplicates;
    duplicates.start(files.snapshot());
    // Group k + 1 takes the two rows of the same name. The duplicates therefore stand in the same
    // order as the files, which the loop below depends on.
    for (int k = 0; k < names.size(); ++k)
        duplicates.appendGroup(QList<qsizetype>{2 * k, 2 * k + 1}, k + 1);

    const QList<QList<QByteArray>> fileRecords = readCsvStrictly(fileListBytes(files, u','), ',');
    // This check comes before the indexing below: QCOMPARE leaves the test when the counts differ,
    // so no missing record is accessed.
    QCOMPARE(fileRecords.size(), files.count());
    const QList<QList<QByteArray>> duplicateRecords =
        readCsvStrictly(duplicateListBytes(duplicates, u','), ',');
    QCOMPARE(duplicateRecords.size(), duplicates.count());
    for (qsizetype k = 0; k < files.count(); ++k) {
        const FileRecord row = files.row(k);
        const QList<QByteArray> expected = {row.folder.toUtf8(), row.name.toUtf8(), "1,234", ""};
        QCOMPARE(fileRecords[k], expected);
        // Two rows share a group, so row 5 belongs to group 5 / 2 + 1 = 3. The other fields equal
        // those of the file list.
        QCOMPARE(duplicateRecords[k], QList<QByteArray>{QByteArray::number(k / 2 + 1)} + expected);
    }
}

void TestCsvWriter::everyFieldReadsBackWhateverTheSeparator_data()
{
    QTest::addColumn<char>("separator");
    // A hex digit can stand in a SHA-1, a decimal digit in a group number or
    // a size.
    QTest::newRow("A") << 'A';
    QTest::newRow("0") << '0';
    QTest::newRow(";") << ';';
}

void TestCsvWriter::everyFieldReadsBackWhateverTheSeparator()
{
    QFETCH(char, separator);
    FileTable files(QLatin1Char('.'));
    // The bytes not given are zero. The hex text therefore holds both A and 0, and must be quoted
    // when either is the separator.
    const Sha1Digest digest = {0xA0, 0x0A, 0xAA, 0x00, 0x3B};
    // The folder contains all three separators, and the size 1000 contains zeros, so with '0' the
    // name is the only field of this file that stays plain.
    files.append(QStringLiteral("/A0;"), "x", 1000, &digest);
    files.append(QStringLiteral("/data"), "y", 10, &digest);
    DuplicateTable duplicates;
    duplicates.start(files.snapshot());
    // Group 10 holds a 0 as well, which tests the quoting of the one field that does not come from
    // the file table.
    duplicates.appendGroup(QList<qsizetype>{0, 1}, 10);
    const QChar separatorChar = QLatin1Char(separator);

    const QList<QList<QByteArray>> fileRecords =
        readCsvStrictly(fileListBytes(files, separatorChar), separator);
    const QList<QList<QByteArray>> duplicateRecords =
        readCsvStrictly(duplicateListBytes(duplicates, separatorChar), separator);
    QCOMPARE(fileRecords.size(), 2);
    QCOMPARE(duplicateRecords.size(), 2);
    for (qsizetype k = 0; k < 2; ++k) {
        const FileRecord row = files.row(k);
        const QList<QByteArray> expected = {row.folder.toUtf8(), row.name.toUtf8(),
                                            row.sizeText.toUtf8(), row.sha1.toUtf8()};
        QCOMPARE(fileRecords[k], expected);
        QCOMPARE(duplicateRecords[k], QList<QByteArray>{"10"} + expected);
    }
}

void TestCsvWriter::exportReplacesAnExistingFile()
{
    TestTree tree;
    // The old content is far longer than the new, so anything not cut off would still be there
    // after the export. The name holds a bad byte, so the path goes through the escaped text.
    const QString path = tree.addFile("out \xe9.csv", QByteArray(10000, 'x'));
    FileTable files;
    files.append(QStringLiteral("/a"), "b", 1);
    const CsvWriteResult result = ExportFileListCsv(files, QLatin1Char(','), path);
    QVERIFY(result.ok());
    QFile written;
    // Opened by its raw bytes, independently of the program's own conversion, so a file created
    // under a slightly different name would not be found. The QFile takes over the descriptor and
    // closes it.
    const int fd = ::open(tree.bytes("out \xe9.csv").constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QVERIFY(written.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(written.readAll(), Bom + "/a,b,1,\r\n");

    DuplicateTable duplicates;
    // An empty table still produces a file, holding only the mark.
    QVERIFY(ExportDuplicateListCsv(duplicates, QLatin1Char(','), tree.path("dups.csv")).ok());
    QFile dups(tree.path("dups.csv"));
    QVERIFY(dups.open(QIODevice::ReadOnly));
    QCOMPARE(dups.readAll(), Bom);
}

void TestCsvWriter::exportToFolderThatCannotHoldIt()
{
    TestTree tree;
    FileTable files;
    // The folder "missing" does not exist, and the export must not create it.
    const QString path = tree.path("missing/out.csv");
    const CsvWriteResult result = ExportFileListCsv(files, QLatin1Char(','), path);
    QVERIFY(!result.ok());
    QCOMPARE(result.failure, CsvWriteResult::Failure::Create);
    // The reason is the system's own wording, so it is taken from the result and only required not
    // to be empty.
    QCOMPARE(result.message, QStringLiteral("Cannot create file \"") + path +
                                 QStringLiteral("\". ") + result.reason);
    QVERIFY(!result.reason.isEmpty());
    QVERIFY(!QFile::exists(path));
}

void TestCsvWriter::writeFailurePartWay()
{
    FileTable files;
    // Each line takes at least 29 bytes, so the list exceeds 1.4 million bytes and the device,
    // with room for 307200, must fill up on the way.
    for (int i = 0; i < 50000; ++i)
        files.append(QStringLiteral("/some/long/folder/name"), QByteArray::number(i), i);
    FullDevice device(300 * 1024);
    const CsvWriteResult result = WriteFileListCsv(files, QLatin1Char(','), device);
    QVERIFY(!result.ok());
    QCOMPARE(result.failure, CsvWriteResult::Failure::Write);
    QCOMPARE(result.message, QStringLiteral("Stream write error"));
    QCOMPARE(result.reason, QStringLiteral("No space left on device"));
    // What was written before the failure is whole lines, from the start.
    QVERIFY(device.written.startsWith(QByteArray(Bom + "/some/long/folder/name,0,0,\r\n")));
    // This holds only if the writer hands over blocks that end with a line, because this device
    // takes a block whole or not at all.
    QVERIFY(device.written.endsWith("\r\n"));

    // A disk that fills part way through a block: the failure still carries
    // the reason, and the writer took all the room there was.
    FullDevice filling(300 * 1024 + 17, true);
    // The first write that does not fit is cut short and reports no error. The writer must notice
    // the smaller count and offer the rest again, since only that next write brings the reason.
    const CsvWriteResult partWay = WriteFileListCsv(files, QLatin1Char(','), filling);
    QCOMPARE(partWay.failure, CsvWriteResult::Failure::Write);
    QCOMPARE(partWay.reason, QStringLiteral("No space left on device"));
    // The device was filled to the last byte, including the part of the block that still fitted,
    // so here the output may stop in the middle of a line.
    QCOMPARE(filling.written.size(), 300 * 1024 + 17);
}

PAIRSIFT_CORE_TEST_MAIN(TestCsvWriter)
#include "tst_csvwriter.moc"
