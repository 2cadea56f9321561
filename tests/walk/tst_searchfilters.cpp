// The filters' own rules, apart from the walk: sizes as people write them,
// the checks both front ends apply, and exclude patterns on names and paths.
// What the walk leaves out with them is tested in tst_folderscan.
#include "testenvironment.h"
#include "walk/excludepatterns.h"
#include "walk/searchfilters.h"

#include <QtTest>

using namespace pairsift;

// Qt Test cases that feed size texts, filter settings and exclude patterns to the library and
// compare the results with fixed expectations. Two tests are table-driven: Qt runs the function
// with the _data suffix first, then the test once for each row, which reads its columns with
// QFETCH. The others build their own input, and the last one passes the progress returned for one
// folder into the check of the next, as a walk down a tree would. No state is shared between
// tests. The metatype declaration lets a table column hold a FilterProblem.
Q_DECLARE_METATYPE(pairsift::FilterProblem)

class TestSearchFilters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt pairs a table with its test by name, so renaming sizeText means renaming this slot with
    // it.
    void sizeText_data();
    void sizeText();
    void sizeTextRoundTrip();
    void localeDecimalPoint();
    void filterChecks();
    void patterns_data();
    void patterns();
    void pathPatternsFollowTheWalkDown();
};

void TestSearchFilters::sizeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<FilterProblem>("problem");
    // Short name for the last column of the rows that must parse.
    const auto ok = FilterProblem::None;
    QTest::newRow("bytes") << "500" << qint64(500) << ok;
    QTest::newRow("zero") << "0" << qint64(0) << ok;
    QTest::newRow("K") << "8K" << qint64(8192) << ok;
    QTest::newRow("k with spaces") << " 8 k " << qint64(8192) << ok;
    QTest::newRow("KiB") << "8KiB" << qint64(8192) << ok;
    QTest::newRow("KB") << "8kb" << qint64(8192) << ok;
    QTest::newRow("B") << "12B" << qint64(12) << ok;
    QTest::newRow("fraction of M") << "1.5M" << qint64(1572864) << ok;
    // 1.3 * 1024 is 1331.2, and the part of a byte is dropped.
    QTest::newRow("fraction rounds down") << "1.3K" << qint64(1331) << ok;
    QTest::newRow("no whole part") << ".5K" << qint64(512) << ok;
    // One more than a signed 32-bit integer holds, so this row fails if the size passes through an
    // int.
    QTest::newRow("G") << "2G" << qint64(2147483648) << ok;
    // The parentheses keep the shift apart from the << that fills the row; without them 1 and 40
    // would go in as two values. The cast makes the shift 64 bits wide.
    QTest::newRow("T") << "1T" << (qint64(1) << 40) << ok;
    QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max() << ok;
    QTest::newRow("2^63") << "9223372036854775808" << qint64(0) << FilterProblem::SizeTooLarge;
    // 8388608 is 2^23 and T multiplies by 2^40. The number alone fits easily, so the overflow has
    // to be noticed when the unit is applied.
    QTest::newRow("8388608T is 2^63") << "8388608T" << qint64(0) << FilterProblem::SizeTooLarge;
    QTest::newRow("far above") << "99999999999999999999999999G" << qint64(0)
                               << FilterProblem::SizeTooLarge;
    QTest::newRow("unknown unit") << "12Q" << qint64(0) << FilterProblem::NotASize;
    QTest::newRow("negative") << "-5" << qint64(0) << FilterProblem::NegativeSize;
    QTest::newRow("negative with unit") << "-1K" << qint64(0) << FilterProblem::NegativeSize;
    QTest::newRow("empty") << "" << qint64(0) << FilterProblem::NotASize;
    QTest::newRow("spaces") << "   " << qint64(0) << FilterProblem::NotASize;
    QTest::newRow("unit alone") << "K" << qint64(0) << FilterProblem::NotASize;
    // A fraction is accepted only with a unit here: 1.5M is a whole number of bytes, 1.5 alone is
    // not.
    QTest::newRow("half a byte") << "1.5" << qint64(0) << FilterProblem::NotASize;
    QTest::newRow("two units") << "1KM" << qint64(0) << FilterProblem::NotASize;
    QTest::newRow("comma") << "1,5M" << qint64(0) << FilterProblem::NotASize;
    // Sixty-five digits are refused as no size at all, while the shorter number in the "far above"
    // row still counts as a size that is too large.
    QTest::newRow("overlong") << QString(65, QLatin1Char('1')) << qint64(0)
                              << FilterProblem::NotASize;
}

void TestSearchFilters::sizeText()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    QFETCH(FilterProblem, problem);
    const ParsedSize parsed = ParseSizeText(text);
    QCOMPARE(parsed.problem, problem);
    // Rows that expect a problem carry 0 in the bytes column only to fill it; it is not compared.
    if (problem == FilterProblem::None)
        QCOMPARE(parsed.bytes, bytes);
}

void TestSearchFilters::sizeTextRoundTrip()
{
    // The settings keep sizes in this form and the window shows it: it reads
    // back as the very same number of bytes.
    const QList<QPair<qint64, QString>> cases = {
        {0, "0"},       {1000, "1000"},          {1024, "1K"},
        {8192, "8K"},   {1572864, "1.5M"},       {1280, "1.25K"},
        {1331, "1331"}, {qint64(3) << 40, "3T"}, {std::numeric_limits<qint64>::max(), ""}};
    for (const auto &[bytes, text] : cases) {
        // The empty text beside the largest value means that its written form is not pinned down,
        // only that it reads back unchanged. 1331 stays in plain bytes because 1331 / 1024 has no
        // short exact decimal, whereas 1280 is exactly 1.25K.
        if (!text.isEmpty())
            QCOMPARE(SizeText(bytes), text);
        const ParsedSize back = ParseSizeText(SizeText(bytes));
        QCOMPARE(back.problem, FilterProblem::None);
        QCOMPARE(back.bytes, bytes);
    }
}

void TestSearchFilters::localeDecimalPoint()
{
    // The window's fields take the locale's separator as well as a point;
    // the command line and the settings file a point only.
    const QChar comma = SizeDecimalPoint(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(comma, QLatin1Char(','));
    QCOMPARE(SizeDecimalPoint(QLocale(QLocale::English, QLocale::UnitedStates)), QLatin1Char('.'));
    QCOMPARE(ParseSizeText(u"1,5M", comma).bytes, qint64(1572864));
    QCOMPARE(ParseSizeText(u"1.5M", comma).bytes, qint64(1572864));
    QCOMPARE(ParseSizeText(u",5 K", comma).bytes, qint64(512));
    QCOMPARE(ParseSizeText(u"1,5M").problem, FilterProblem::NotASize);
    // One separator in a number, and never half a byte.
    QCOMPARE(ParseSizeText(u"1,5.5M", comma).problem, FilterProblem::NotASize);
    QCOMPARE(ParseSizeText(u"1,5", comma).problem, FilterProblem::NotASize);
}

void TestSearchFilters::filterChecks()
{
    using Field = FilterCheck::Field;
    SearchFilters filters;
    QVERIFY(filters.isEmpty());
    QVERIFY(CheckFilters(filters).ok());

    filters.minimumSize = 8192;
    filters.maximumSize = 8192; // equal limits: files of exactly that size
    QVERIFY(!filters.isEmpty());
    QVERIFY(CheckFilters(filters).ok());
    QVERIFY(filters.admitsSize(8192));
    QVERIFY(!filters.admitsSize(8191));
    QVERIFY(!filters.admitsSize(8193));

    // One below the minimum of 8192 still in place. The conflict involves both limits but is
    // reported against the minimum.
    filters.maximumSize = 8191;
    FilterCheck check = CheckFilters(filters);
    QCOMPARE(check.field, Field::MinimumSize);
    QCOMPARE(check.problem, FilterProblem::MinimumAboveMaximum);

    // Start afresh, or the minimum of 8192 would still be set and could decide the result instead
    // of the negative maximum.
    filters = {};
    filters.maximumSize = -1;
    check = CheckFilters(filters);
    QCOMPARE(check.field, Field::MaximumSize);
    QCOMPARE(check.problem, FilterProblem::NegativeSize);

    filters = {};
    filters.excludePatterns = {QStringLiteral(".git"), QStringLiteral("//"),
                               QStringLiteral("a/../b"), QString()};
    check = CheckFilters(filters);
    QCOMPARE(check.field, Field::Exclude);
    // Index 0 is valid and 1 to 3 are all faulty, so this pins that the first faulty pattern is
    // the one reported.
    QCOMPARE(check.patternIndex, 1);
    QCOMPARE(check.problem, FilterProblem::PatternWithoutName);

    QCOMPARE(CheckExcludePattern(QString()), FilterProblem::EmptyPattern);
    QCOMPARE(CheckExcludePattern(u"/"), FilterProblem::PatternWithoutName);
    QCOMPARE(CheckExcludePattern(u"./photos"), FilterProblem::PatternWithDotFolder);
    QCOMPARE(CheckExcludePattern(u"photos/.."), FilterProblem::PatternWithDotFolder);
    QCOMPARE(CheckExcludePattern(QString(4097, QLatin1Char('a'))), FilterProblem::PatternTooLong);
    QCOMPARE(CheckExcludePattern(u".git"), FilterProblem::None);
    QCOMPARE(CheckExcludePattern(u".*"), FilterProblem::None);
    QCOMPARE(CheckExcludePattern(u"/photos/raw/"), FilterProblem::None);

    // Every problem has its text, with the value where it names one.
    for (int p = int(FilterProblem::NotASize); p <= int(FilterProblem::PatternTooLong); ++p) {
        // The loop turns plain integers back into FilterProblem, so the enumerators between the
        // two ends must be consecutive. A problem added outside that range would not be checked
        // here.
        const QString text = QString::fromUtf8(FilterProblemText(FilterProblem(p)));
        QVERIFY(!text.isEmpty());
        QCOMPARE(text.contains(QLatin1String("%1")),
                 FilterProblem(p) != FilterProblem::EmptyPattern);
    }
}

void TestSearchFilters::patterns_data()
{
    // One entry directly in the row's folder against one pattern.
    QTest::addColumn<QString>("pattern");
    // Names are raw bytes while patterns are QString. The rows wrap each name in QByteArray
    // because Qt stores a bare literal as a QString, which would not match this column's type.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("name") << ".git" << QByteArray(".git") << true << true;
    QTest::newRow("name matches files too")
        << "notes.txt" << QByteArray("notes.txt") << false << true;
    QTest::newRow("letter case counts") << "Thumbs.db" << QByteArray("thumbs.db") << false << false;
    QTest::newRow("star") << "*.tmp" << QByteArray("a.b.tmp") << false << true;
    QTest::newRow("star needs the rest") << "*.tmp" << QByteArray("a.tmpx") << false << false;
    QTest::newRow("star matches none") << "a*b" << QByteArray("ab") << false << true;
    QTest::newRow("dot star is not every name") << "*.*" << QByteArray("README") << false << false;
    QTest::newRow("question mark") << "?.log" << QByteArray("a.log") << false << true;
    // The name starts with one character that takes two bytes in UTF-8, so matching byte by byte
    // would fail this row.
    QTest::newRow("question mark is one character")
        << "?.log" << QByteArray("\xc3\xa9.log") << false << true;
    QTest::newRow("question mark is not two") << "?.log" << QByteArray("ab.log") << false << false;
    // The byte 0xff never occurs in valid UTF-8; it still counts as one character for the question
    // mark.
    QTest::newRow("question mark on a stray byte") << "?x" << QByteArray("\xffx") << false << true;
    QTest::newRow("star steps over characters")
        << "*\xc3\xa9" << QByteArray("a\xc3\xa9") << false << true;
    QTest::newRow("name as bytes")
        << QString::fromUtf8("caf\xc3\xa9") << QByteArray("caf\xc3\xa9") << true << true;
    QTest::newRow("path at the top") << "photos/" << QByteArray("photos") << true << true;
    QTest::newRow("folder path leaves files")
        << "photos/" << QByteArray("photos") << false << false;
    // Without a trailing slash a path pattern also excludes files, unlike "photos/" above.
    QTest::newRow("leading slash") << "/build" << QByteArray("build") << false << true;
    QTest::newRow("deeper path not at the top") << "a/b" << QByteArray("b") << false << false;
}

void TestSearchFilters::patterns()
{
    QFETCH(QString, pattern);
    QFETCH(QByteArray, name);
    QFETCH(bool, isFolder);
    QFETCH(bool, excluded);
    const ExcludePatterns patterns({pattern});
    // start() stands for the top folder, so path patterns are tried from their first part.
    QCOMPARE(patterns.excludes(patterns.start(), name, isFolder), excluded);
}

void TestSearchFilters::pathPatternsFollowTheWalkDown()
{
    const ExcludePatterns patterns(
        {QStringLiteral("photos/201?/raw"), QStringLiteral("node_modules"), QStringLiteral("x/")});
    QVERIFY(patterns.hasPathPatterns());
    // Checks one folder and returns both the verdict and the progress to use for its children. The
    // parent's progress is taken as const, so several children can be tried from the same one.
    auto descend = [&](const ExcludePatterns::PathProgress &from, const char *folder) {
        ExcludePatterns::PathProgress child;
        const bool excluded = patterns.excludes(from, folder, true, &child);
        return std::make_pair(excluded, child);
    };
    const ExcludePatterns::PathProgress top = patterns.start();
    const auto [photosOut, photos] = descend(top, "photos");
    QVERIFY(!photosOut);
    // Only "photos/201?/raw" is still under way: "x/" did not match this folder, and
    // "node_modules" has no path to follow, so it is not counted.
    QCOMPARE(photos.patterns.size(), size_t(1));
    const auto [yearOut, year] = descend(photos, "2019");
    QVERIFY(!yearOut);
    QVERIFY(patterns.excludes(year, "raw", true));
    QVERIFY(patterns.excludes(year, "raw", false));
    QVERIFY(!patterns.excludes(year, "jpeg", true));
    // Another year's folder, and the same names elsewhere, are not the path.
    const auto [oldOut, old] = descend(photos, "1999");
    QVERIFY(!oldOut);
    // "1999" does not fit "201?", so the path pattern drops out and nothing below this folder can
    // complete it.
    QVERIFY(old.patterns.empty());
    QVERIFY(!patterns.excludes(old, "raw", true));
    QVERIFY(!patterns.excludes(top, "raw", true));
    const auto [otherOut, other] = descend(top, "other");
    QVERIFY(!otherOut);
    const auto [nestedOut, nested] = descend(other, "photos");
    QVERIFY(!nestedOut);
    // Progress was already lost at "other", so a folder named "photos" below it does not start the
    // path again.
    QVERIFY(nested.patterns.empty());
    // A name pattern holds at every depth; "x/" only at the top.
    QVERIFY(patterns.excludes(year, "node_modules", true));
    QVERIFY(patterns.excludes(top, "x", true));
    QVERIFY(!patterns.excludes(other, "x", true));
}

// The moc include has to follow because a class with Q_OBJECT is defined in this source file, not
// in a header.
PAIRSIFT_CORE_TEST_MAIN(TestSearchFilters)
#include "tst_searchfilters.moc"
