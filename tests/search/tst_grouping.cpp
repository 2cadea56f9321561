// The tables and the duplicate grouping. The grouping goes through hash
// indexes; a literal double loop over the table's texts, with linear look-ups
// in the duplicate table, is kept here as the oracle it must agree with, row
// for row, on many random tables.
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/findduplicates.h"
#include "search/groupdigits.h"
#include "testenvironment.h"

#include <QRandomGenerator>
#include <QtTest>

#include <thread>

using namespace pairsift;

namespace {

// ---- The oracle: every ordered pair, linear look-ups, on the texts. ----

QString columnOf(const FileRecord &row, Criterion criterion)
{
    switch (criterion) {
    case Criterion::Name:
        return row.name;
    case Criterion::Size:
        return row.sizeText;
    case Criterion::Content:
        return row.sha1;
    }
    return {};
}

// The group number is dropped, so a table row and a duplicate row give the same text for the same
// criterion and can be compared directly.
QString columnOf(const DuplicateRecord &row, Criterion criterion)
{
    return columnOf(FileRecord{row.folder, row.name, row.sizeText, row.sha1}, criterion);
}

// What one run must produce: the duplicate rows in the order they were added, the number of
// groups, and the number of rows finished before a stop, which has to equal the number of progress
// reports.
struct OracleResult
{
    QList<DuplicateRecord> rows;
    qint64 groupCount = 0;
    qsizetype rowsHandled = 0;
};

// stopBefore: the stop flag is found set before that row (-1: never).
OracleResult oracleGroups(const QList<FileRecord> &files, Criterion criterion,
                          qsizetype stopBefore = -1)
{
    OracleResult result;
    QList<DuplicateRecord> &dup = result.rows;
    // Holds the next unused number, so the first group is 1, -1 stays free to mean "no group", and
    // the final count is one less.
    qint64 nextGroup = 1;
    // Takes the group of the earliest duplicate row with this value. The criterion's column is
    // compared, so the same file can stand in the table under another value.
    auto groupOf = [&](const QString &value) -> qint64 {
        for (const DuplicateRecord &row : dup) {
            if (columnOf(row, criterion) == value)
                return row.group;
        }
        return -1;
    };
    // Looks only at folder and name, over all groups and without regard to size or fingerprint. A
    // file already listed in group 1 therefore keeps a later partner with the same path out of
    // group 2.
    auto present = [&](const QString &folder, const QString &name) {
        for (const DuplicateRecord &row : dup) {
            if (row.folder == folder && row.name == name)
                return true;
        }
        return false;
    };
    auto copy = [](const FileRecord &r, qint64 group) {
        return DuplicateRecord{r.folder, r.name, r.sizeText, r.sha1, group};
    };
    // The first row with a value and a partner opens the group and brings in all other matches in
    // that same pass. Later rows with that value find their partners present and add nothing, so
    // groups are numbered by their first row.
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Neither -1 nor a value equal to the row count is ever reached by i, so both mean a
        // complete run.
        if (i == stopBefore)
            break;
        for (qsizetype j = 0; j < files.size(); ++j) {
            if (j == i)
                continue;
            const QString value = columnOf(files[i], criterion);
            if (value != columnOf(files[j], criterion))
                continue;
            // An unreadable file (no fingerprint) is equal to nothing, and so
            // is a file whose size could not be read.
            if (criterion == Criterion::Content && value.isEmpty())
                continue;
            if (criterion == Criterion::Size && value == u"-1")
                continue;
            const qint64 g = groupOf(columnOf(files[j], criterion));
            // The opening pair is added without the presence test. With /d f 9, /e g 9, /d f 9, /e
            // g 7, /h i 7 by size, row 0 opens group 1 with row 1 and row 2 is skipped as present;
            // row 3 then opens group 2 with row 4, although /e g already stands in group 1.
            if (g == -1) {
                dup.append(copy(files[i], nextGroup));
                dup.append(copy(files[j], nextGroup));
                ++nextGroup;
            } else if (!present(files[j].folder, files[j].name)) {
                dup.append(copy(files[j], g));
            }
        }
        // Set only after the inner loop, so a stop before row 2 leaves 2: rows 0 and 1 are
        // finished.
        result.rowsHandled = i + 1;
    }
    result.groupCount = nextGroup - 1;
    return result;
}

// ---- Helpers. ----

Sha1Digest digestNumber(int n)
{
    Sha1Digest digest{};
    // The first byte keeps numbers from 0 to 255 apart, and the last one makes sure the far end of
    // the digest is read too. For 0xAB, which is 171, the last byte is 171 * 7 + 1 = 1198, cut to
    // 174, so the text starts with AB and ends with AE.
    digest[0] = quint8(n);
    digest[19] = quint8(n * 7 + 1);
    return digest;
}

QList<FileRecord> rowsOf(const FileTable &table)
{
    QList<FileRecord> rows;
    for (qsizetype k = 0; k < table.count(); ++k)
        rows.append(table.row(k));
    return rows;
}

QList<DuplicateRecord> rowsOf(const DuplicateTable &table)
{
    QList<DuplicateRecord> rows;
    for (qsizetype k = 0; k < table.count(); ++k) {
        rows.append(table.row(k));
        // The single-value accessor has to agree with the group inside the full row.
        Q_ASSERT(table.group(k) == rows.last().group);
    }
    return rows;
}

// The returned result together with what the hooks saw: the done count of each progress report,
// and how often an interruption was reported.
struct Grouped
{
    GroupingResult result;
    QList<qsizetype> progress;
    int interruptions = 0;
};

// Runs the real grouping with the same meaning of stopBefore as the oracle, so both can be given
// the same number and compared.
Grouped groupTable(const FileTable &files, Criterion criterion, DuplicateTable &duplicates,
                   qsizetype stopBefore = -1)
{
    Grouped grouped;
    // No progress report comes before row 0, so a stop at that point must be set before the call.
    std::atomic<bool> stop{stopBefore == 0};
    GroupingHooks hooks;
    hooks.rowDone = [&](qsizetype done, qsizetype total) {
        Q_ASSERT(total == files.count());
        grouped.progress.append(done);
        // A report of done means rows 0 to done - 1 are finished. With stopBefore 2, the flag goes
        // up on the second report and row 2 must not be handled; -1 never equals a count.
        if (done == stopBefore)
            stop.store(true);
    };
    hooks.interrupted = [&] {
        ++grouped.interruptions;
    };
    grouped.result = FindDuplicates(files.snapshot(), criterion, duplicates, stop, hooks);
    return grouped;
}

// The worked example: four files, 5 and 7 bytes, names x.txt and y.txt.
void fillExample(FileTable &files)
{
    // Three files share the size 5 and one has 7, while the names form two pairs, so the two
    // criteria give different groups from the same rows.
    files.append(QStringLiteral("/A"), "x.txt", 5);
    files.append(QStringLiteral("/A"), "y.txt", 7);
    files.append(QStringLiteral("/B"), "y.txt", 5);
    files.append(QStringLiteral("/C"), "x.txt", 5);
}

} // namespace

// Qt Test runs a slot once for each row that its partner ending in _data adds. The class has no
// fields; each test builds its own tables, so the tests do not depend on their order.
class TestGrouping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void groupDigits_data();
    void groupDigits();
    void tableTextsFromStoredForm();
    void readersNeverSeeHalfBuiltRows();
    void duplicatesOutliveTheNextScan();
    void workedExample_data();
    void workedExample();
    void edgeCases_data();
    void edgeCases();
    void agreesWithDoubleLoopOnRandomTables();
    void stopBeforeFirstRowAndEmptyTable();
};

void TestGrouping::groupDigits_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("grouped");
    const QChar comma = QLatin1Char(','), point = QLatin1Char('.');
    QTest::newRow("0") << "0" << comma << "0";
    QTest::newRow("999") << "999" << comma << "999";
    // The sign must not be followed by a separator or counted as a digit.
    QTest::newRow("-1") << "-1" << comma << "-1";
    QTest::newRow("1000") << "1000" << comma << "1,000";
    QTest::newRow("12345") << "12345" << comma << "12,345";
    // A digit count divisible by three must not produce a separator in front.
    QTest::newRow("123456") << "123456" << comma << "123,456";
    QTest::newRow("1234567 comma") << "1234567" << comma << "1,234,567";
    QTest::newRow("1234567 point") << "1234567" << point << "1.234.567";
    // The largest qint64, so the conversion back to a number in the test still fits.
    QTest::newRow("largest size") << "9223372036854775807" << point << "9.223.372.036.854.775.807";
    QTest::newRow("no-break space") << "1234" << QChar(0x00A0) << "1\u00A0234";
}

void TestGrouping::groupDigits()
{
    QFETCH(QString, digits);
    QFETCH(QChar, separator);
    QFETCH(QString, grouped);
    QCOMPARE(GroupDigits(digits, separator), grouped);
    // The same expectation is checked from the number, so the size text and the digit grouping
    // cannot drift apart.
    QCOMPARE(FileSizeText(digits.toLongLong(), separator), grouped);
}

void TestGrouping::tableTextsFromStoredForm()
{
    FileTable table(QLatin1Char('.'));
    QCOMPARE(table.count(), 0);
    const Sha1Digest digest = digestNumber(0xAB);
    table.append(QStringLiteral("/data"), "Photo.JPG", 1234567, &digest);
    // Without a digest the fingerprint text is empty, and an unknown size keeps the plain text -1.
    table.append(QStringLiteral("/"), "at root", -1);
    QCOMPARE(table.count(), 2);
    QCOMPARE(table.row(0),
             (FileRecord{QStringLiteral("/data"), QStringLiteral("Photo.JPG"),
                         QStringLiteral("1.234.567"),
                         QStringLiteral("AB000000000000000000000000000000000000AE")}));
    QCOMPARE(table.row(1), (FileRecord{QStringLiteral("/"), QStringLiteral("at root"),
                                       QStringLiteral("-1"), QString()}));
    for (int column = 0; column < 4; ++column)
        QCOMPARE(table.field(1, column), table.snapshot().field(1, column));

    // Emptying starts a new table; the separator may change with it; a
    // snapshot still reads the old rows.
    const FileTableSnapshot before = table.snapshot();
    table.clear(QLatin1Char(','));
    QCOMPARE(table.count(), 0);
    table.append(QStringLiteral("/x"), "y", 1000);
    QCOMPARE(table.field(0, 2), QStringLiteral("1,000"));
    QCOMPARE(before.count(), 2);
    QCOMPARE(before.field(0, 2), QStringLiteral("1.234.567"));
}

void TestGrouping::readersNeverSeeHalfBuiltRows()
{
    // A reader polls the newest row while the writer appends; every row it
    // sees must be complete and consistent with its index.
    FileTable table;
    const int rowCount = 200000;
    std::atomic<bool> done{false};
    // Failures are counted, not checked in the thread: QCOMPARE returns from the function it
    // stands in, which here would only end the lambda.
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            // The count is read once and its last row fetched afterwards, so a row must be
            // complete by the time the count includes it.
            const qsizetype n = table.count();
            // With no rows yet, n - 1 would be -1.
            if (n == 0)
                continue;
            const FileRecord row = table.row(n - 1);
            // Each column can be worked out from the index alone. Row 1234 must read as name 1234,
            // size 1,234 and folder /folder/12; any mixture of old and new data breaks one of the
            // three.
            if (row.name != QString::number(n - 1) ||
                row.sizeText != FileSizeText(n - 1, QLatin1Char(',')) ||
                row.folder != QStringLiteral("/folder/") + QString::number((n - 1) / 100))
                bad.fetch_add(1);
        }
    });
    for (int i = 0; i < rowCount; ++i) {
        table.append(QStringLiteral("/folder/") + QString::number(i / 100), QByteArray::number(i),
                     i);
    }
    // The reader loops until this is set, so it must come before join, or join would never return.
    // The checks follow the join because an early return with the thread still joinable would
    // terminate the program.
    done.store(true);
    reader.join();
    QCOMPARE(bad.load(), 0);
    QCOMPARE(table.count(), rowCount);
    QCOMPARE(table.field(rowCount - 1, 1), QString::number(rowCount - 1));
}

void TestGrouping::duplicatesOutliveTheNextScan()
{
    FileTable files;
    DuplicateTable duplicates;
    fillExample(files);
    groupTable(files, Criterion::Size, duplicates);
    const QList<DuplicateRecord> before = rowsOf(duplicates);
    QCOMPARE(before.size(), 3);

    // The next run empties the file table and is stopped during its scan.
    files.clear();
    files.append(QStringLiteral("/other"), "new.txt", 99);
    // The records must read the same after their source rows are gone, so they cannot depend on
    // the file table's current contents.
    QCOMPARE(rowsOf(duplicates), before);
    QCOMPARE(duplicates.groupCount(), 1);
    duplicates.clear();
    QCOMPARE(duplicates.count(), 0);
    QCOMPARE(duplicates.groupCount(), 0);
}

void TestGrouping::workedExample_data()
{
    QTest::addColumn<Criterion>("criterion");
    QTest::addColumn<QList<int>>("fileRows");
    QTest::addColumn<QList<qint64>>("groups");
    // Row 0 passes over row 1 with its 7 bytes, opens group 1 with row 2, and row 3 then joins.
    QTest::newRow("Size") << Criterion::Size << QList<int>{0, 2, 3} << QList<qint64>{1, 1, 1};
    // Row 0 pairs with row 3 as group 1, then row 1 with row 2 as group 2. The result follows the
    // opening of groups, not the order of the table.
    QTest::newRow("Name") << Criterion::Name << QList<int>{0, 3, 1, 2} << QList<qint64>{1, 1, 2, 2};
}

void TestGrouping::workedExample()
{
    QFETCH(Criterion, criterion);
    QFETCH(QList<int>, fileRows);
    QFETCH(QList<qint64>, groups);
    FileTable files;
    fillExample(files);
    DuplicateTable duplicates;
    const Grouped grouped = groupTable(files, criterion, duplicates);

    QList<DuplicateRecord> expected;
    for (int i = 0; i < fileRows.size(); ++i) {
        const FileRecord file = files.row(fileRows[i]);
        expected.append({file.folder, file.name, file.sizeText, file.sha1, groups[i]});
    }
    QCOMPARE(rowsOf(duplicates), expected);
    // Groups are listed in rising order, so the last number is also the count.
    QCOMPARE(grouped.result.groupCount, groups.last());
    QCOMPARE(duplicates.groupCount(), groups.last());
    // One report follows each finished row, carrying the number done so far, even when the row
    // added nothing.
    QCOMPARE(grouped.progress, QList<qsizetype>({1, 2, 3, 4}));
    QVERIFY(!grouped.result.interrupted);
}

void TestGrouping::edgeCases_data()
{
    // Each file: folder, name, size, digest number (0: no digest).
    QTest::addColumn<Criterion>("criterion");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<int>>("fileRows");
    QTest::addColumn<QList<qint64>>("groups");
    QTest::newRow("names differing in case")
        << Criterion::Name << QStringList{"/a|Photo.JPG|1|0", "/b|photo.jpg|1|0"} << QList<int>{}
        << QList<qint64>{};
    QTest::newRow("same name, any size")
        << Criterion::Name << QStringList{"/a|n|1|0", "/b|n|2|0", "/c|n|3|0"} << QList<int>{0, 1, 2}
        << QList<qint64>{1, 1, 1};
    QTest::newRow("sizes not found never match")
        << Criterion::Size << QStringList{"/a|x|-1|0", "/a|y|5|0", "/b|z|-1|0", "/c|w|5|0"}
        << QList<int>{1, 3} << QList<qint64>{1, 1};
    // An unknown size rules a file out only when sizes are compared; by name the two still match.
    QTest::newRow("size not found, same name")
        << Criterion::Name << QStringList{"/a|x|-1|0", "/b|x|-1|0"} << QList<int>{0, 1}
        << QList<qint64>{1, 1};
    QTest::newRow("unreadable files never match")
        << Criterion::Content << QStringList{"/a|x|5|0", "/a|y|5|0", "/b|z|5|3", "/b|w|5|3"}
        << QList<int>{2, 3} << QList<qint64>{1, 1};
    // The same file reached twice: its second row is the first partner, so
    // both rows join without the presence test.
    QTest::newRow("a file standing twice")
        << Criterion::Size << QStringList{"/d|f|9|0", "/d|f|9|0", "/e|g|9|0"} << QList<int>{0, 1, 2}
        << QList<qint64>{1, 1, 1};
    // A later partner whose folder and name are already present (in any
    // group) is not added again.
    QTest::newRow("a later partner already present")
        << Criterion::Size
        << QStringList{"/d|f|9|0", "/e|g|9|0", "/d|f|9|0", "/e|g|7|0", "/h|i|7|0"}
        << QList<int>{0, 1, 3, 4} << QList<qint64>{1, 1, 2, 2};
    // Rows 0 and 1 form group 1, rows 2 and 3 group 2. Row 4 has the size of group 2, but /a and x
    // are already listed in group 1, so it is left out.
    QTest::newRow("present in another group")
        << Criterion::Size
        << QStringList{"/a|x|1|0", "/b|y|1|0", "/c|z|2|0", "/d|w|2|0", "/a|x|2|0"}
        << QList<int>{0, 1, 2, 3} << QList<qint64>{1, 1, 2, 2};
    QTest::newRow("one file") << Criterion::Name << QStringList{"/a|x|1|0"} << QList<int>{}
                              << QList<qint64>{};
}

void TestGrouping::edgeCases()
{
    QFETCH(Criterion, criterion);
    QFETCH(QStringList, files);
    QFETCH(QList<int>, fileRows);
    QFETCH(QList<qint64>, groups);
    FileTable table;
    for (const QString &file : files) {
        const QStringList parts = file.split(QLatin1Char('|'));
        // For number 0 a digest is built but not passed on; the null pointer below stands for an
        // unreadable file.
        const Sha1Digest digest = digestNumber(parts[3].toInt());
        table.append(parts[0], parts[1].toUtf8(), parts[2].toLongLong(),
                     parts[3] == u"0" ? nullptr : &digest);
    }
    DuplicateTable duplicates;
    const Grouped grouped = groupTable(table, criterion, duplicates);
    QList<DuplicateRecord> expected;
    for (int i = 0; i < fileRows.size(); ++i) {
        const FileRecord file = table.row(fileRows[i]);
        expected.append({file.folder, file.name, file.sizeText, file.sha1, groups[i]});
    }
    QCOMPARE(rowsOf(duplicates), expected);
    // The hand-written rows also test the oracle here, which the random comparison relies on.
    QCOMPARE(rowsOf(duplicates), oracleGroups(rowsOf(table), criterion).rows);
    // An empty list has no last element, so no groups is handled separately.
    QCOMPARE(grouped.result.groupCount, groups.isEmpty() ? 0 : groups.last());
    QCOMPARE(grouped.progress.size(), files.size());
}

void TestGrouping::agreesWithDoubleLoopOnRandomTables()
{
    // Small pools of values so that values, folder and name pairs, whole rows
    // and empty fingerprints repeat often; now and then a stop before a row.
    QRandomGenerator random(20260101);
    const QStringList folders = {QStringLiteral("/a"), QStringLiteral("/a/b"), QStringLiteral("/"),
                                 QStringLiteral("/c")};
    // The byte e9 alone is not valid UTF-8, and ef bf bd encodes U+FFFD, the character decoders
    // commonly put in place of bad bytes. Two names with different bytes can thus read as the same
    // text, and the grouping must agree with an oracle that compares texts.
    const QList<QByteArray> names = {"x", "y", "X", "z.txt", "caf\xe9", "caf\xef\xbf\xbd"};
    const QList<qint64> sizes = {-1, 0, 5, 1000, 1000000};
    int tables = 0, stopped = 0, groupsSeen = 0;
    for (int round = 0; round < 1500; ++round) {
        FileTable table(round % 2 ? QLatin1Char(',') : QLatin1Char('.'));
        // The upper bound is exclusive: 0 to 7 rows in the first 100 rounds, 0 to 39 afterwards,
        // so empty and one-row tables occur as well.
        const int rowCount = int(random.bounded(0, round < 100 ? 8 : 40));
        // Each pool holds at least one value, which keeps the later draws valid. A pool of one
        // gives every row the same value in that column.
        const int folderPool = int(random.bounded(1, folders.size() + 1));
        const int namePool = int(random.bounded(1, names.size() + 1));
        const int sizePool = int(random.bounded(1, sizes.size() + 1));
        const int digestPool = int(random.bounded(1, 6));
        for (int r = 0; r < rowCount; ++r) {
            const int d = int(random.bounded(0, digestPool)); // 0: unreadable
            const Sha1Digest digest = digestNumber(d);
            table.append(folders[random.bounded(folderPool)], names[random.bounded(namePool)],
                         sizes[random.bounded(sizePool)], d == 0 ? nullptr : &digest);
        }
        const QList<FileRecord> rows = rowsOf(table);
        for (Criterion criterion : {Criterion::Name, Criterion::Size, Criterion::Content}) {
            // About one run in four gets a stop, drawn from 0 to rowCount inclusive. The value
            // rowCount falls after the last row and must count as a complete run.
            const qsizetype stopBefore =
                random.bounded(4) == 0 ? random.bounded(0, rowCount + 1) : -1;
            DuplicateTable duplicates;
            const Grouped grouped = groupTable(table, criterion, duplicates, stopBefore);
            const OracleResult expected = oracleGroups(rows, criterion, stopBefore);
            // The generator has a fixed seed, so the round, criterion and stop given here are
            // enough to find the failing case again.
            const QByteArray where = "round " + QByteArray::number(round) + " criterion " +
                                     QByteArray::number(int(criterion)) + " stop " +
                                     QByteArray::number(stopBefore);
            QVERIFY2(rowsOf(duplicates) == expected.rows, where.constData());
            QVERIFY2(grouped.result.groupCount == expected.groupCount, where.constData());
            QVERIFY2(duplicates.groupCount() == expected.groupCount, where.constData());
            QVERIFY2(grouped.progress.size() == expected.rowsHandled, where.constData());
            // An empty table with a stop at 0 is not interrupted, since there is no row to stop
            // before.
            const bool interrupted = stopBefore >= 0 && stopBefore < rowCount;
            QVERIFY2(grouped.result.interrupted == interrupted, where.constData());
            QVERIFY2(grouped.interruptions == (interrupted ? 1 : 0), where.constData());
            ++tables;
            stopped += interrupted;
            groupsSeen += int(expected.groupCount);
        }
    }
    // The random tables did exercise what they are for.
    QVERIFY(stopped > 200);
    // These lower bounds keep the test from passing on tables that hardly ever stop or form
    // groups; 1500 rounds with three criteria make 4500 runs.
    QVERIFY(groupsSeen > 5000);
    QCOMPARE(tables, 4500);
}

void TestGrouping::stopBeforeFirstRowAndEmptyTable()
{
    FileTable files;
    DuplicateTable duplicates;
    // Empty: no pass, no progress, no group, no report even when stopped.
    Grouped grouped = groupTable(files, Criterion::Name, duplicates, 0);
    QVERIFY(grouped.progress.isEmpty());
    QCOMPARE(grouped.result.groupCount, 0);
    QCOMPARE(grouped.interruptions, 0);

    fillExample(files);
    // Fills the duplicate table with two pairs, so the next call has old rows to remove.
    groupTable(files, Criterion::Name, duplicates);
    QCOMPARE(duplicates.count(), 4);
    // The flag is set before the call, yet the old rows must go: a stopped run may not leave the
    // previous result standing as its own.
    grouped = groupTable(files, Criterion::Name, duplicates, 0);
    QCOMPARE(duplicates.count(), 0); // emptied when grouping starts
    QCOMPARE(grouped.interruptions, 1);
    QVERIFY(grouped.progress.isEmpty());
}

// The test class is declared in this source file, so the moc output is included at the end, after
// the full class definition it needs.
PAIRSIFT_CORE_TEST_MAIN(TestGrouping)
#include "tst_grouping.moc"
