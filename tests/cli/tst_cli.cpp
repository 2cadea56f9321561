// pairsift-cli from the outside: its CSV files are byte for byte what the
// engine's writer makes of the same search run in this process, and its exit
// statuses and messages follow its help text.
#include "core/filename.h"
#include "csv/csvwriter.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/searchrun.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QBuffer>
#include <QProcess>
#include <QtTest>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CliRun runCli(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(PAIRSIFT_CLI), arguments);
    process.closeWriteChannel();
    CliRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outputsEqualTheWindowsExport_data();
    void outputsEqualTheWindowsExport();
    void standardOutput();
    void usageErrors_data();
    void usageErrors();
    void helpAndUnwritableOutput();
};

void TestCli::outputsEqualTheWindowsExport_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<Criterion>("criterion");
    QTest::newRow("name") << "name" << Criterion::Name;
    QTest::newRow("size") << "size" << Criterion::Size;
    QTest::newRow("content") << "content" << Criterion::Content;
}

void TestCli::outputsEqualTheWindowsExport()
{
    QFETCH(QString, by);
    QFETCH(Criterion, criterion);
    TestTree tree;
    tree.addFile("one/a.txt", QByteArray(1500, 'a'));
    tree.addFile("one/b,c.txt", QByteArray(1500, 'a'));
    tree.addFile("one/sub/a.txt", "small");
    tree.addFile("one/caf\xe9.jpg", "small");
    tree.addFile("two/a.txt", QByteArray(2500, 'b'));
    tree.addFile("two/skip.doc", QByteArray(1500, 'a'));
    TestTree output;

    const FixedFolderList folders({{tree.path("one"), QStringLiteral("*.*")},
                                   {tree.path("two") + QLatin1Char('/'), QStringLiteral("*.TXT")}});
    FileTable files(QLatin1Char('.'));
    DuplicateTable duplicates;
    SearchControl control;
    SearchObserver observer;
    SearchOptions options;
    options.criterion = criterion;
    options.thousandsSeparator = QLatin1Char('.');
    options.stopwatch.start();
    RunSearch(options, folders, files, duplicates, control, observer);
    QBuffer fileList, duplicateList;
    fileList.open(QIODevice::WriteOnly);
    duplicateList.open(QIODevice::WriteOnly);
    QVERIFY(WriteFileListCsv(files, QLatin1Char(';'), fileList).ok());
    QVERIFY(WriteDuplicateListCsv(duplicates, QLatin1Char(';'), duplicateList).ok());
    QVERIFY(duplicates.count() > 0);

    const CliRun run = runCli(
        {QStringLiteral("--by"), by, QStringLiteral("--files-csv"), output.path("files.csv"),
         QStringLiteral("--duplicates-csv=") + output.path("dups.csv"),
         QStringLiteral("--list-separator"), QStringLiteral(";"),
         QStringLiteral("--thousands-separator=."), tree.path("one"),
         tree.path("two") + QLatin1Char('/'), QStringLiteral("--mask"), QStringLiteral("*.TXT")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readFile(output.path("files.csv")), fileList.data());
    QCOMPARE(readFile(output.path("dups.csv")), duplicateList.data());
    // One summary line: files, groups, seconds.
    const QByteArray summary = "Files (" + QByteArray::number(files.count()) + ")  Duplicates (" +
                               QByteArray::number(duplicates.groupCount()) +
                               ")  Finished (Elapsed Time: ";
    QVERIFY2(run.err.startsWith(summary), run.err.constData());
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY(run.out.isEmpty());
}

void TestCli::standardOutput()
{
    TestTree tree;
    tree.addFile("a", "1");
    tree.addFile("sub/a", "2");
    const CliRun run =
        runCli({QStringLiteral("--files-csv"), QStringLiteral("-"),
                QStringLiteral("--list-separator=,"), QStringLiteral("--"), tree.root()});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(run.out.count("\r\n"), 2);
    const QByteArray line = FileName::toBytes(tree.root()) + ",a,1,\r\n";
    QVERIFY(run.out.contains(line));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no folder") << QStringList{"--by", "size"} << QByteArray("no folder given");
    QTest::newRow("unknown criterion")
        << QStringList{"--by", "colour", "/tmp"} << QByteArray("--by takes");
    QTest::newRow("mask before a folder")
        << QStringList{"--mask", "*.txt", "/tmp"} << QByteArray("--mask must follow");
    QTest::newRow("long separator")
        << QStringList{"--list-separator", ";;", "/tmp"} << QByteArray("exactly one character");
    QTest::newRow("missing value")
        << QStringList{"/tmp", "--files-csv"} << QByteArray("needs a value");
    QTest::newRow("unknown option")
        << QStringList{"--fast", "/tmp"} << QByteArray("unknown option");
    QTest::newRow("both lists to one place")
        << QStringList{"--files-csv", "-", "--duplicates-csv", "-", "/tmp"}
        << QByteArray("only one of the lists");
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

void TestCli::helpAndUnwritableOutput()
{
    const CliRun help = runCli({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Usage: pairsift-cli"));

    TestTree tree;
    tree.addFile("a", "1");
    const QString target = tree.path("no such folder/out.csv");
    const CliRun run = runCli({QStringLiteral("--duplicates-csv"), target, tree.root()});
    QCOMPARE(run.exitCode, 1);
    const QByteArray message = "Cannot create file \"" + target.toUtf8() + "\". ";
    QVERIFY2(run.err.contains(message), run.err.constData());
    QVERIFY(run.err.contains("Files (1)"));
}

PAIRSIFT_CORE_TEST_MAIN(TestCli)
#include "tst_cli.moc"
