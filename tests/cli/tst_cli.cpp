// pairsift-cli from the outside: its CSV files are byte for byte what the
// engine's writer makes of the same search run in this process, its exit
// statuses and messages follow its help text, a stopped run still writes what
// it holds, and its JSON gives back the exact bytes of every path.
#include "anotheruser.h"
#include "core/filename.h"
#include "csv/csvwriter.h"
#include "fingerprintcache/fingerprintcache.h"
#include "loopmount.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/searchrun.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::AnotherUser;
using pairsift::test::FindAnotherUser;
using pairsift::test::LoopMount;
using pairsift::test::SetProcessUser;
using pairsift::test::TestTree;

namespace {

// Runs the command-line program as a child process on small trees made for each test, and checks
// its exit status, its two output streams and what it left on disk. Most tests go through runCli;
// those that must act while the program runs call startCli and finishCli themselves, or set up
// QProcess on their own. Data functions use "@" in arguments and messages for a folder known only
// once the test has made it, and the test replaces it before the run. Tests of actions take a
// listing of the files before and after to prove what changed.
struct CliRun
{
    // Stays -1 when the program did not finish in time or was ended by a signal, a value no test
    // expects.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Messages in English and no progress line (standard error is a pipe).
void startCli(QProcess &process, const QStringList &arguments,
              const QMap<QString, QString> &variables = {})
{
    // The locale is fixed because tests compare message texts, such as "Permission denied", word
    // for word. The caller's variables go in last and so win over both the inherited ones and
    // LC_ALL.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PAIRSIFT_CLI), arguments);
    // The program finds its standard input at its end at once. A test that feeds a report through
    // standard input therefore has to start the process itself.
    process.closeWriteChannel();
}

// Waits up to 60 seconds. On a timeout the result is the untouched CliRun, with -1 and no output.
// When the program was ended by a signal, the status is -1 too, but what it wrote is still
// returned. QProcess collects both streams while it waits, so a long output does not block the
// program.
CliRun finishCli(QProcess &process)
{
    CliRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

CliRun runCli(const QStringList &arguments, const QMap<QString, QString> &variables = {})
{
    QProcess process;
    startCli(process, arguments, variables);
    return finishCli(process);
}

// True once the process has the file open (it is being hashed).
bool holdsOpen(qint64 pid, const QByteArray &path)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    QDirIterator it(fds, QDir::Files | QDir::System);
    while (it.hasNext()) {
        // Each entry in the fd folder is a symbolic link to what is open under that number. The
        // comparison is by exact path bytes, so the path must be spelled as the kernel knows it,
        // without links on the way.
        if (QFile::encodeName(QFile::symLinkTarget(it.next())) == path)
            return true;
    }
    return false;
}

// The marker keeps a missing output from comparing equal to an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every option that --help names, long and short.
QStringList helpOptions(const QByteArray &help)
{
    // The lookbehind refuses a hyphen inside a word: "shortest-path" gives no "-path". From "-0
    // (--null)" it takes both "-0" and "--null". It searches the whole text, prose included,
    // unlike listedOptions, which keeps to the usage line and the option table.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z0-9][a-z-]*"));
    QStringList options;
    for (const QRegularExpressionMatch &match : option.globalMatch(QString::fromUtf8(help))) {
        if (!options.contains(match.captured()))
            options.append(match.captured());
    }
    return options;
}

// The options --help lists: those its usage line names, and each at the
// start of a line of its option table ("  -q, --quiet", "      --version").
QStringList listedOptions(const QByteArray &help)
{
    // Exactly two or six spaces may stand before the option. "  -q, --quiet" gives both spellings
    // and "      --version" gives one. An option named in the middle of a description line is not
    // taken.
    static const QRegularExpression tableLine(
        QStringLiteral("^(?:  |      )(-[\\w-]+)(?:, (--[\\w-]+))?"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression usageOption(QStringLiteral("--[\\w-]+"));
    const QString text = QString::fromUtf8(help);
    QStringList options;
    // Only the first line of the help counts as usage here. An option named there and again in the
    // table is reduced to one entry at the end.
    for (const QRegularExpressionMatch &match :
         usageOption.globalMatch(text.section(u'\n', 0, 0))) {
        options.append(match.captured());
    }
    for (const QRegularExpressionMatch &match : tableLine.globalMatch(text)) {
        options.append(match.captured(1));
        if (match.hasCaptured(2))
            options.append(match.captured(2));
    }
    options.removeDuplicates();
    return options;
}

// The values the option table spells out: "--by name|size|content".
QMap<QString, QSet<QString>> listedValues(const QByteArray &help)
{
    // At least two values joined by "|" and a space after them are required. "  --by
    // name|size|content " gives the key "--by" with the set name, size, content. An option whose
    // values are described in words does not match, and its completion is checked by hand in
    // shellCompletion.
    static const QRegularExpression valuesLine(
        QStringLiteral("^  (--[\\w-]+) ([a-z-]+(?:\\|[a-z-]+)+) "),
        QRegularExpression::MultilineOption);
    QMap<QString, QSet<QString>> values;
    for (const QRegularExpressionMatch &match : valuesLine.globalMatch(QString::fromUtf8(help))) {
        const QStringList names = match.captured(2).split(u'|');
        values.insert(match.captured(1), QSet<QString>(names.begin(), names.end()));
    }
    return values;
}

// What a shell offers on Tab after the line typed, with the completion file
// of data/completion loaded (tests/cli/completions.sh), in the folder given:
// each candidate as the word it stands for ("sub\ dir" and "sub dir/" read
// "sub dir", "--order=space" after "--order=" reads "space").
QSet<QString> completions(const QString &shell, const QString &line, const QString &folder)
{
    QProcess process;
    // The folder decides which files and folders the shell can offer, so the candidates are those
    // of the test tree.
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(PAIRSIFT_COMPLETION_HARNESS),
                  {shell, QStringLiteral(PAIRSIFT_COMPLETION_DIR), line});
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // A harness that fails gives a set no expected list equals, with its error text as a
        // warning. An empty set would pass where no candidate is expected.
        qWarning("%s: %s", qPrintable(shell), process.readAllStandardError().constData());
        return {QStringLiteral("<failed>")};
    }
    QSet<QString> words;
    static const QRegularExpression escape(QStringLiteral("\\\\(.)"));
    // The order matters: the escapes go first, then the slash that marks a folder, then the option
    // before "=". Only words that start with "-" are cut at "=", so a file name that holds one
    // stays whole. Empty lines are dropped, and the set removes repeats and order, which differ
    // between shells.
    for (QString word : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        word.replace(escape, QStringLiteral("\\1"));
        if (word.endsWith(u'/'))
            word.chop(1);
        if (word.startsWith(u'-') && word.contains(u'='))
            word = word.section(u'=', 1);
        if (!word.isEmpty())
            words.insert(word);
    }
    return words;
}

} // namespace

// The class has no fields: each test makes its own tree, which keeps one test's files out of the
// next. A slot whose name ends in _data supplies the rows for the slot named before the suffix,
// and Qt Test runs that slot once per row.
class TestCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outputsEqualTheWindowsExport_data();
    void outputsEqualTheWindowsExport();
    void standardOutput();
    void exitStatusesAndMessages_data();
    void exitStatusesAndMessages();
    void ownOutputsAreNotListed_data();
    void ownOutputsAreNotListed();
    void unreadFilesAreCountedAndNamed();
    void onlyFilesThatMayHaveACopyAreRead();
    void fewDescriptors();
    void signalWritesWhatTheRunHolds_data();
    void signalWritesWhatTheRunHolds();
    void signalAfterTheSearchChangesNothing();
    void groupsOnStandardOutputByContent();
    void nullSeparatedListing();
    void jsonGivesBackThePathBytes();
    void filtersAndBiggestGroupsFirst();
    void twoRunsAtOnceShareTheCache();
    void cacheSwitches_data();
    void cacheSwitches();
    void helpAndVersion();
    void shellCompletion_data();
    void shellCompletion();
    void actionsOnAFileSystemThatShares_data();
    void actionsOnAFileSystemThatShares();
    void cloneWhereDataCannotBeShared();
    void linkIntoAFolderThatCannotBeWritten();
    void honestReasonsAndExits_data();
    void honestReasonsAndExits();
    void actsFromAnEditedReport();
    void badReports_data();
    void badReports();
};

void TestCli::outputsEqualTheWindowsExport_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<Criterion>("criterion");
    QTest::newRow("name") << "name" << Criterion::Name;
    QTest::newRow("size") << "size" << Criterion::Size;
    QTest::newRow("content") << "content" << Criterion::Content;
}

// The same search is made twice, once by calling RunSearch here and once by the program, and the
// CSV files must be equal byte for byte. The engine's result is the reference, so the test finds
// differences in how the program reads its options and calls the engine, not errors that both
// share.
void TestCli::outputsEqualTheWindowsExport()
{
    QFETCH(QString, by);
    QFETCH(Criterion, criterion);
    TestTree tree;
    // The names and sizes are chosen to give each criterion a group: a.txt occurs in several
    // folders, and two files in "one" have 1500 equal bytes. One name holds a comma and one a byte
    // that is not UTF-8, so the writing of names is compared too.
    tree.addFile("one/a.txt", QByteArray(1500, 'a'));
    tree.addFile("one/b,c.txt", QByteArray(1500, 'a'));
    tree.addFile("one/sub/a.txt", "small");
    tree.addFile("one/caf\xe9.jpg", "small");
    tree.addFile("two/a.txt", QByteArray(2500, 'b'));
    tree.addFile("two/skip.doc", QByteArray(1500, 'a'));
    TestTree output;

    // The second folder ends with a slash and has a mask of its own. The program gets the same
    // slash, and its --mask comes after that folder, so it must apply to that folder alone.
    const FixedFolderList folders({{tree.path("one"), QStringLiteral("*.*")},
                                   {tree.path("two") + QLatin1Char('/'), QStringLiteral("*.TXT")}});
    // The table and the options both get the separator that the program receives as
    // --thousands-separator; if one of them differed, the sizes could be written differently.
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
    // Guards the comparison below: two lists without any group would be equal and prove little.
    QVERIFY(duplicates.count() > 0);

    // Some options are given as two arguments and others with "=", and --mask comes after the
    // folders, so both spellings and the free order are covered for each criterion.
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
    // Exactly one line break: the summary is the only line, with no warning and no progress beside
    // it.
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY(run.out.isEmpty());
}

void TestCli::standardOutput()
{
    TestTree tree;
    tree.addFile("a", "1");
    tree.addFile("sub/a", "2");
    // The "--" ends the options, and "-" as the path sends the file list to standard output.
    const CliRun run =
        runCli({QStringLiteral("--by=name"), QStringLiteral("--files-csv"), QStringLiteral("-"),
                QStringLiteral("--list-separator=,"), QStringLiteral("--"), tree.root()});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("\xEF\xBB\xBF"));
    // Two files give two line ends, so the list has no heading line.
    QCOMPARE(run.out.count("\r\n"), 2);
    // The row ends with an empty field. A search by name reads no content, so there is no digest
    // to put there.
    const QByteArray line = FileName::toBytes(tree.root()) + ",a,1,\r\n";
    QVERIFY(run.out.contains(line));
}

void TestCli::exitStatusesAndMessages_data()
{
    // "@" stands for the test tree: it holds a/1, a/2 (the same bytes), the
    // empty folder "empty", the file "plain", the link "link.csv" to
    // "out.csv", and the folder "real" with the link "lnk" to it. Each
    // message must be on standard error; "written" names an output that must
    // exist afterwards, "absent" one that must not.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("absent");
    const QString summary = QStringLiteral("Files (2)  Duplicates (1)  Finished");
    // In each row the columns are the arguments, the status, the messages, the output that must
    // exist and the one that must not. Here a and its two equal files give "Files (2)  Duplicates
    // (1)".
    QTest::newRow("complete") << QStringList{"--files-csv", "@/f.csv", "@/a"} << 0
                              << QStringList{summary} << "@/f.csv"
                              << "";
    QTest::newRow("content, one file read at a time")
        << QStringList{"--by", "content", "--io-depth", "1", "--files-csv", "@/f.csv", "@/a"} << 0
        << QStringList{summary} << "@/f.csv"
        << "";
    QTest::newRow("read depth out of range")
        << QStringList{"--by", "content", "--io-depth", "-1", "--files-csv", "@/f.csv", "@/a"} << 2
        << QStringList{"--io-depth takes a number from 0 to 256"} << ""
        << "@/f.csv";
    // A folder that cannot be listed does not stop the run: the other folder is searched, the
    // summary and the output are written, and only the status of 1 says that something was left
    // out.
    QTest::newRow("missing folder")
        << QStringList{"--files-csv", "@/f.csv", "@/missing", "@/a"} << 1
        << QStringList{"cannot list \"@/missing\": No such file or directory", summary} << "@/f.csv"
        << "";
    QTest::newRow("not a folder") << QStringList{"@/plain", "@/a"} << 1
                                  << QStringList{"cannot list \"@/plain\": Not a directory"} << ""
                                  << "";
    QTest::newRow("empty folder: a warning") << QStringList{"@/empty", "@/a"} << 0
                                             << QStringList{"warning: no file in \"@/empty\""} << ""
                                             << "";
    // A mask that matches every name is not named: the line ends there.
    QTest::newRow("empty folder, a mask of stars")
        << QStringList{"@/empty", "--mask", "**", "@/a"} << 0
        << QStringList{"warning: no file in \"@/empty\"\n"} << ""
        << "";
    QTest::newRow("no match for the mask")
        << QStringList{"@/a", "--mask", "*.txt"} << 0
        << QStringList{"warning: no file in \"@/a\" matches \"*.txt\""} << ""
        << "";
    // With the tree at /tmp/t, the second path becomes "/tmp/t/../t/o.csv". It is another spelling
    // of the first, so a comparison of the texts would miss that both outputs go to one file. That
    // file does not exist yet, and must not exist afterwards either.
    QTest::newRow("same output twice")
        << QStringList{"--files-csv", "@/o.csv", "--json",
                       "@/../" + QStringLiteral("@name") + "/o.csv", "@/a"}
        << 2 << QStringList{"--files-csv and --json name the same file"} << ""
        << "@/o.csv";
    QTest::newRow("same output through a link")
        << QStringList{"--files-csv", "@/out.csv", "--duplicates-csv", "@/link.csv", "@/a"} << 2
        << QStringList{"--files-csv and --duplicates-csv name the same file"} << ""
        << "";
    // Neither output exists, so there is no file to compare by. The two folders have to be
    // recognised as one, through the link "lnk".
    QTest::newRow("same output through a linked folder")
        << QStringList{"--files-csv", "@/real/x.csv", "--duplicates-csv", "@/lnk/x.csv", "@/a"} << 2
        << QStringList{"--files-csv and --duplicates-csv name the same file"} << ""
        << "@/real/x.csv";
    QTest::newRow("empty path") << QStringList{"--files-csv", "", "@/a"} << 2
                                << QStringList{"option '--files-csv' needs a path"} << ""
                                << "";
    QTest::newRow("empty path after =")
        << QStringList{"--json=", "@/a"} << 2 << QStringList{"option '--json' needs a path"} << ""
        << "";
    // Writing twice to the null device loses nothing, so the rule against one file for two outputs
    // does not apply to it.
    QTest::newRow("the null device twice")
        << QStringList{"--files-csv", "/dev/null", "--duplicates-csv", "/dev/null", "@/a"} << 0
        << QStringList{summary} << ""
        << "";
    QTest::newRow("-0 with an output file")
        << QStringList{"--null", "--json", "@/j.json", "@/a"} << 2
        << QStringList{"-0 (--null) applies to the listing on standard output"} << ""
        << "@/j.json";
    QTest::newRow("two outputs on standard output")
        << QStringList{"--files-csv", "-", "--duplicates-csv", "-", "@/a"} << 2
        << QStringList{"only one output can go to standard output"} << ""
        << "";
    const QString badSeparator = QStringLiteral("--list-separator takes one ASCII character");
    QTest::newRow("quote as separator")
        << QStringList{"--list-separator", "\"", "@/a"} << 2 << QStringList{badSeparator} << ""
        << "";
    QTest::newRow("CR as separator")
        << QStringList{"--list-separator", "\r", "@/a"} << 2 << QStringList{badSeparator} << ""
        << "";
    QTest::newRow("LF as separator")
        << QStringList{"--list-separator=\n", "@/a"} << 2 << QStringList{badSeparator} << ""
        << "";
    QTest::newRow("non-ASCII separator")
        << QStringList{"--list-separator", "\u00a7", "@/a"} << 2 << QStringList{badSeparator} << ""
        << "";
    QTest::newRow("long separator")
        << QStringList{"--list-separator", ";;", "@/a"} << 2 << QStringList{badSeparator} << ""
        << "";
    // The thousands separator may lie outside ASCII, as this one does, while the list separator
    // above is refused for the same reason.
    QTest::newRow("narrow no-break space groups digits")
        << QStringList{"--thousands-separator", "\u202f", "--files-csv", "@/f.csv", "@/a"} << 0
        << QStringList{summary} << "@/f.csv"
        << "";
    // The status is 1 and not 2, since the arguments are valid. The outputs are opened ahead of
    // the search, so the failure shows before any folder is read.
    QTest::newRow("unwritable path: fails before the search")
        << QStringList{"--duplicates-csv", "@/no such folder/d.csv", "@/a"} << 1
        << QStringList{"cannot write \"@/no such folder/d.csv\": No such file or directory"} << ""
        << "";
    // Every write to /dev/full fails for lack of space although it opens without error. The search
    // has therefore run, and the summary appears beside the message.
    QTest::newRow("full disk") << QStringList{"--files-csv", "/dev/full", "@/a"} << 1
                               << QStringList{"cannot write \"/dev/full\": No space left on device",
                                              summary}
                               << ""
                               << "";
    QTest::newRow("no folder") << QStringList{"--by", "size"} << 2 << QStringList{"no folder given"}
                               << ""
                               << "";
    QTest::newRow("unknown criterion")
        << QStringList{"--by", "colour", "@/a"} << 2 << QStringList{"--by takes"} << ""
        << "";
    QTest::newRow("mask before a folder")
        << QStringList{"--mask", "*.txt", "@/a"} << 2 << QStringList{"--mask must follow"} << ""
        << "";
    QTest::newRow("missing value")
        << QStringList{"@/a", "--files-csv"} << 2 << QStringList{"needs a value"} << ""
        << "";
    QTest::newRow("unknown option")
        << QStringList{"--fast", "@/a"} << 2 << QStringList{"unknown option"} << ""
        << "";
    // Filters: a value that is none stops the run before it starts; one that
    // leaves a folder empty is said.
    QTest::newRow("filters leave nothing")
        << QStringList{"--min-size", "1K", "--skip-hidden", "@/a"} << 0
        << QStringList{"warning: no file in \"@/a\" passes the filters"} << ""
        << "";
    QTest::newRow("filters and a mask leave nothing")
        << QStringList{"--exclude", "?", "@/a", "--mask", "1"} << 0
        << QStringList{"warning: no file in \"@/a\" matches \"1\" and passes the filters"} << ""
        << "";
    // Each pair holds the options and the message they must give. 9223372036854775808 is 2 to the
    // power of 63, one more than a signed 64-bit size can hold. In the pair 8K and 4K each value
    // is valid alone, and only their order is refused.
    const QList<QPair<QStringList, QString>> badFilters = {
        {{"--min-size", "12Q"}, "--min-size: \"12Q\" is not a size"},
        {{"--max-size=-5"}, "--max-size: \"-5\" is below zero"},
        {{"--max-size", "9223372036854775808"}, "--max-size: \"9223372036854775808\" is too large"},
        {{"--min-size", "8K", "--max-size", "4K"},
         "--min-size: the minimum size 8K is above the maximum size 4K."},
        {{"--min-size="}, "--min-size: \"\" is not a size"},
        {{"--exclude", ""}, "--exclude: an exclude pattern cannot be empty"},
        {{"--exclude", "//"}, "--exclude: \"//\" names no file or folder"},
        {{"--exclude", "a/../b"}, "--exclude: \"a/../b\" holds \".\" or \"..\""},
        {{"--order", "size"}, "--order takes found or space, not 'size'"},
    };
    // An output is asked for in each of these rows, and it must not exist afterwards: a bad value
    // has to be found before any output is put in place.
    for (const auto &[options, message] : badFilters)
        QTest::newRow(qPrintable(options.join(u' ')))
            << QStringList{"--files-csv", "@/f.csv"} + options + QStringList{"@/a"} << 2
            << QStringList{message} << ""
            << "@/f.csv";
    QTest::newRow("a keep rule without an action")
        << QStringList{"--keep", "newest", "@/a"} << 2
        << QStringList{"--keep needs an action: --trash, --link or --clone"} << ""
        << "";
    QTest::newRow("a dry run without an action")
        << QStringList{"--dry-run", "@/a"} << 2 << QStringList{"--dry-run needs an action"} << ""
        << "";
    QTest::newRow("two actions") << QStringList{"--trash", "--clone", "@/a"} << 2
                                 << QStringList{"--trash, --link and --clone go one at a time"}
                                 << ""
                                 << "";
    QTest::newRow("unknown keep rule")
        << QStringList{"--trash", "--keep", "largest", "@/a"} << 2
        << QStringList{"--keep takes first, newest, oldest or shortest-path, not 'largest'"} << ""
        << "";
    // Two files of 4 bytes form one group. One of them stays, so one file and 4 bytes are moved.
    QTest::newRow("trash: a copy stays")
        << QStringList{"--trash", "@/a"} << 0
        << QStringList{summary, "moved 1 file to the trash, 4 bytes\n"} << ""
        << "";
}

void TestCli::exitStatusesAndMessages()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, messages);
    QFETCH(QString, written);
    QFETCH(QString, absent);
    TestTree tree;
    tree.addFile("a/1", "same");
    tree.addFile("a/2", "same");
    tree.addFolder("empty");
    tree.addFile("plain", "x");
    tree.addSymlink("link.csv", "out.csv");
    tree.addFile("out.csv", "old");
    tree.addFolder("real");
    tree.addSymlink("lnk", "real");
    const QString name = tree.root().section(QLatin1Char('/'), -1);
    // "@name" must be replaced before "@". The other way round, "@name" would become the root path
    // followed by "name".
    auto place = [&](QString text) {
        return text.replace(QStringLiteral("@name"), name).replace(QLatin1Char('@'), tree.root());
    };
    for (QString &argument : arguments)
        argument = place(argument);

    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, status);
    for (const QString &message : messages)
        QVERIFY2(run.err.contains(place(message).toUtf8()), run.err.constData());
    // A status of 2 stands for arguments that cannot be used, so no summary may appear. The
    // unwritable output ends with 1 but is found just as early, and is checked with them.
    if (status == 2 || arguments.contains(place("@/no such folder/d.csv")))
        QVERIFY2(!run.err.contains("Files ("), "no search may start");
    if (!written.isEmpty())
        QVERIFY(QFile::exists(place(written)));
    if (!absent.isEmpty())
        QVERIFY(!QFile::exists(place(absent)));
    // Nothing is left beside the outputs.
    QDir root(tree.root());
    // An output in progress has a hidden name built from its own, such as ".f.csv." and more. None
    // may remain, whether the run succeeded or was refused.
    QCOMPARE(root.entryList({QStringLiteral(".*.csv.*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestCli::ownOutputsAreNotListed_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("content") << "content";
    QTest::newRow("size") << "size";
}

void TestCli::ownOutputsAreNotListed()
{
    // The outputs go into the folder searched: while the walk runs they are
    // empty files under temporary names, which no list may show (they are
    // gone once the run ends).
    QFETCH(QString, by);
    TestTree tree;
    tree.addFile("a/1", "same");
    tree.addFile("a/2", "same");
    // Both outputs lie in the folder being searched. Counted as files, the two temporary ones
    // would be equal in size and content and would raise the count from two files to four.
    const CliRun run =
        runCli({QStringLiteral("--by"), by, QStringLiteral("--files-csv"), tree.path("files.csv"),
                QStringLiteral("--duplicates-csv"), tree.path("dups.csv"),
                QStringLiteral("--list-separator=,"), tree.root()});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("Files (2)  Duplicates (1)  Finished"), run.err.constData());
    const QByteArray files = readFile(tree.path("files.csv"));
    QCOMPARE(files.count("\r\n"), 2);
    QVERIFY2(!files.contains(".files.csv.") && !files.contains(".dups.csv."), files.constData());
    QCOMPARE(readFile(tree.path("dups.csv")).count("\r\n"), 2);
}

void TestCli::unreadFilesAreCountedAndNamed()
{
    // A file the user may not read, and a folder that can be listed but not
    // searched: under content the file is named and counted and the run is
    // incomplete; under size the file's size is read, the folder alone makes
    // the run incomplete. As root the run is made as the user nobody.
    std::optional<AnotherUser> user;
    // Root may read a file whatever its permissions, so the refusals this test needs would not
    // occur. Without another user to run as, the test is skipped.
    if (::geteuid() == 0) {
        QString why;
        if (!(user = FindAnotherUser(&why)))
            QSKIP(qPrintable(why));
    }
    TestTree tree;
    tree.addFile("t/readable", "same");
    tree.addFile("t/locked", "same");
    tree.addFile("t/listed-only/inside", "same");
    // The other user has to get through the root of the tree to reach the files below it.
    QCOMPARE(::chmod(tree.rootBytes().constData(), 0755), 0);
    QCOMPARE(::chmod(tree.bytes("t/locked").constData(), 0), 0);
    // Read permission without search permission: the names in the folder can be listed, but no
    // file in it can be examined. "inside" therefore does not appear among the rows.
    QCOMPARE(::chmod(tree.bytes("t/listed-only").constData(), 0444), 0);
    const QByteArray listedOnly =
        QByteArray("cannot list \"") + tree.bytes("t/listed-only") + "\": Permission denied";
    for (const char *by : {"content", "size"}) {
        QProcess process;
        if (user)
            SetProcessUser(process, *user);
        // The cache is left out, so that a stored digest cannot stand in for a file that has to be
        // read now.
        startCli(process, {QStringLiteral("--by"), QLatin1String(by), QStringLiteral("--no-cache"),
                           QStringLiteral("--files-csv=-"), QStringLiteral("--list-separator=,"),
                           tree.path("t")});
        const CliRun run = finishCli(process);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(listedOnly), run.err.constData());
        QCOMPARE(run.out.count("\r\n"), 2);
        if (QByteArray(by) == "content") {
            // The text spans two lines, so it also checks that the file is named directly before
            // the count.
            const QByteArray named = "cannot read \"" + tree.bytes("t/locked") +
                                     "\": Permission denied\npairsift-cli: 1 file could not be "
                                     "read\n";
            QVERIFY2(run.err.contains(named), run.err.constData());
            // The size of 4 is known without reading the content; the empty last field shows that
            // the digest is missing.
            QVERIFY(run.out.contains("/t,locked,4,\r\n"));
        } else {
            QVERIFY2(!run.err.contains("could not be read"), run.err.constData());
        }
    }
}

void TestCli::onlyFilesThatMayHaveACopyAreRead()
{
    // A file nobody else may read, of a size no other file has: a search for
    // groups never opens it, so it finishes complete; --read-every-file and
    // --files-csv read it, and report it unread. The groups are the same.
    // As root the run is made as the user nobody.
    std::optional<AnotherUser> user;
    if (::geteuid() == 0) {
        QString why;
        if (!(user = FindAnotherUser(&why)))
            QSKIP(qPrintable(why));
    }
    TestTree tree;
    tree.addFile("t/a", "same");
    tree.addFile("t/sub/b", "same");
    // This file has the size of the two equal ones, so its size alone does not rule it out, and
    // only its bytes keep it from their group. The locked file below is 20 bytes, a size no other
    // file has.
    tree.addFile("t/c", "diff");
    tree.addFile("t/locked", "of a size of its own");
    // The placeholder file makes the folder, which is then opened to everyone so that the other
    // user can write outputs there. It lies outside "t" so that the outputs stay out of the
    // search.
    tree.addFile("out/.keep");
    QCOMPARE(::chmod(tree.rootBytes().constData(), 0755), 0);
    QCOMPARE(::chmod(tree.bytes("out").constData(), 0777), 0);
    QCOMPARE(::chmod(tree.bytes("t/locked").constData(), 0), 0);
    struct Case
    {
        QStringList options;
        bool everyFileRead;
    };
    // The first two rows ask for groups only, where a file with no possible partner need not be
    // read. The last two need a digest for every file, so the locked one is tried, reported, and
    // turns the status to 1.
    const QList<Case> cases = {
        {{}, false},
        {{QStringLiteral("--json=") + tree.path("out/groups.json")}, false},
        {{QStringLiteral("--read-every-file")}, true},
        {{QStringLiteral("--files-csv=") + tree.path("out/files.csv")}, true},
    };
    QByteArray firstGroups;
    for (const Case &test : cases) {
        QProcess process;
        if (user)
            SetProcessUser(process, *user);
        startCli(process, test.options +
                              QStringList({QStringLiteral("--no-cache"),
                                           QStringLiteral("--duplicates-csv=-"),
                                           QStringLiteral("--list-separator=,"), tree.path("t")}));
        const CliRun run = finishCli(process);
        const QByteArray what = test.options.join(u' ').toUtf8() + ": " + run.err;
        QCOMPARE(run.exitCode, test.everyFileRead ? 1 : 0);
        QVERIFY2(run.err.contains("1 file could not be read") == test.everyFileRead,
                 what.constData());
        QCOMPARE(run.out.count("\r\n"), 2); // one group of two
        // The first case sets the reference and the later ones must print the same bytes: reading
        // more files may not change the groups.
        if (firstGroups.isNull())
            firstGroups = run.out;
        QCOMPARE(run.out, firstGroups);
    }
    // Every file's row, the one not read without its SHA-1.
    const QByteArray files = readFile(tree.path("out/files.csv"));
    QVERIFY2(files.contains("/t,locked,20,\r\n"), files.constData());
}

void TestCli::fewDescriptors()
{
    // At most 16 open files, set by the shell the program runs in: the run
    // manages what it holds open and reads every file. Whatever it reads, a
    // file without a digest never goes unsaid: the run would count those
    // files and end with exit status 1.
    TestTree tree;
    // Content i % 50 gives 50 different contents with 60 files each, hence the 50 groups expected
    // below. The files are spread over 100 folders, so the walk needs descriptors as well as the
    // reading.
    for (int i = 0; i < 3000; ++i)
        tree.addFile("t/d" + QByteArray::number(i % 100) + "/f" + QByteArray::number(i),
                     QByteArray::number(i % 50));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), tree.path("cache"));
    process.setProcessEnvironment(environment);
    // With -c, the argument after the script becomes $0 and the rest "$@". So the shell lowers its
    // own limit and then replaces itself with the program, which inherits the limit and leaves its
    // exit status to be read directly.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("ulimit -n 16 && exec \"$0\" \"$@\""),
                   QStringLiteral(PAIRSIFT_CLI), QStringLiteral("--list-separator=,"),
                   QStringLiteral("--files-csv"), tree.path("files.csv"),
                   QStringLiteral("--duplicates-csv"), tree.path("dups.csv"), tree.path("t")});
    const CliRun run = finishCli(process);
    const QByteArray files = readFile(tree.path("files.csv"));
    // A row that ends in a comma has an empty digest field, so this counts the files without one.
    const qsizetype withoutDigest = files.count(",\r\n");
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("(\\d+) files? could not be read"))
            .match(QString::fromUtf8(run.err));
    // No message counts as zero. First the number said must match the number found in the list;
    // the checks below then ask for that number to be zero.
    QCOMPARE(said.hasMatch() ? said.captured(1).toLongLong() : 0, withoutDigest);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(files.count("\r\n"), 3000);
    QCOMPARE(withoutDigest, 0);
    QVERIFY2(run.err.contains("Files (3000)  Duplicates (50)  Finished"), run.err.constData());
}

void TestCli::signalWritesWhatTheRunHolds_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestCli::signalWritesWhatTheRunHolds()
{
    // Small files first, then a file far too big to read in the time the test
    // allows (sparse: it takes no room): the signal comes while it is being
    // hashed, and the run must give it up at once and write the small files.
    QFETCH(int, signal);
    TestTree tree;
    for (int i = 0; i < 20; ++i)
        tree.addFile("small/" + QByteArray::number(i), QByteArray::number(i % 5));
    tree.addFile("big/huge");
    // 2 to the power of 40 bytes, 1 TiB, all of it a hole that takes no disk space.
    QCOMPARE(::truncate(tree.bytes("big/huge").constData(), qint64(1) << 40), 0);

    QProcess process;
    // One thread and the small folder first put the small files ahead of the huge one. The
    // --files-csv output makes the program read every file; searching for groups alone, it would
    // leave the huge file unread because no other has its size.
    startCli(process,
             {QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--files-csv"),
              tree.path("files.csv"), QStringLiteral("--duplicates-csv"), tree.path("dups.csv"),
              tree.path("small"), tree.path("big")});
    QVERIFY(process.waitForStarted());
    // Signalling as soon as the process starts could catch it before any file was hashed. The open
    // descriptor shows that it has reached the huge file.
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(process.processId(), tree.bytes("big/huge")), 20000);
    ::kill(pid_t(process.processId()), signal);
    const CliRun run = finishCli(process);

    // The shell's convention for a program ended by a signal: 130 for SIGINT and 143 for SIGTERM.
    // The program exits normally with that number; had the signal killed it, finishCli would give
    // -1.
    QCOMPARE(run.exitCode, 128 + signal);
    QVERIFY2(run.err.contains("Files (20)  Duplicates (0)  Interrupted by user"),
             run.err.constData());
    // The files found, whole lines, each with its digest; no grouping ran.
    const QByteArray fileList = readFile(tree.path("files.csv"));
    // The 20 small files hold five different contents, so they would form groups. The summary
    // still says none, and the huge file is not listed.
    QCOMPARE(fileList.count("\r\n"), 20);
    QVERIFY(fileList.endsWith("\r\n"));
    // mid(3) skips the byte order mark. Each row must still end in "\r" after the split at "\n",
    // and its last field must be the 40 hexadecimal digits of a SHA-1.
    for (const QByteArray &line : fileList.mid(3).split('\n').mid(0, 20))
        QVERIFY2(line.endsWith("\r") && line.chopped(1).split(',').last().size() == 40,
                 line.constData());
    QCOMPARE(readFile(tree.path("dups.csv")), QByteArray("\xEF\xBB\xBF"));
}

void TestCli::signalAfterTheSearchChangesNothing()
{
    // The file list goes to a FIFO the test does not read at first: once its
    // buffer is full, the search has ended and the run is writing its
    // outputs. A SIGINT then stops nothing: every output is whole, the JSON
    // says so, and the exit status agrees.
    TestTree tree;
    // Each name is over 60 bytes long, so 2000 rows come to more than 120,000 bytes. That exceeds
    // the usual pipe capacity of 65,536, so the program has to stop in the middle of writing the
    // list.
    for (int i = 0; i < 2000; ++i)
        tree.addFile("files/" + QByteArray(60, 'n') + QByteArray::number(i),
                     QByteArray::number(i % 3));
    tree.addFifo("list");
    // The reading end is opened before the program starts, since opening a FIFO for writing waits
    // for a reader. O_NONBLOCK lets this open return without a writer, and lets the reads below
    // return when the FIFO is empty.
    const int reader = ::open(tree.bytes("list").constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    // Closes the descriptor on each way out, including a check that fails and returns early.
    auto closeReader = qScopeGuard([reader] { ::close(reader); });

    QProcess process;
    startCli(process, {QStringLiteral("--files-csv"), tree.path("list"), QStringLiteral("--json"),
                       tree.path("groups.json"), tree.path("files")});
    QVERIFY(process.waitForStarted());
    // FIONREAD gives the bytes waiting in the FIFO without taking any, so the program stays
    // blocked while the test looks.
    const auto buffered = [reader] {
        int bytes = 0;
        return ::ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(buffered() >= ::fcntl(reader, F_GETPIPE_SZ), 30000);
    ::kill(pid_t(process.processId()), SIGINT);
    QByteArray list;
    bool finished = false;
    // Reads while there is data and otherwise gives the program 10 ms to end. The list must be
    // emptied here, or the program would wait for room for good. With nothing to read, 6000 rounds
    // come to about a minute.
    for (int i = 0; i < 6000 && !finished; ++i) {
        char chunk[65536];
        const ssize_t got = ::read(reader, chunk, sizeof chunk);
        if (got > 0)
            list.append(chunk, size_t(got));
        else
            finished = process.waitForFinished(10);
    }
    QVERIFY(finished);
    // The program may have written its last bytes between the final read and its end, so what is
    // left in the FIFO is taken now.
    for (char chunk[65536];;) {
        const ssize_t got = ::read(reader, chunk, sizeof chunk);
        if (got <= 0)
            break;
        list.append(chunk, size_t(got));
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains("Files (2000)  Duplicates (3)  Finished"), err.constData());
    QCOMPARE(list.count("\r\n"), 2000);
    const QJsonObject document =
        QJsonDocument::fromJson(readFile(tree.path("groups.json"))).object();
    // The default of true makes a missing "interrupted" fail the check as well.
    QCOMPARE(document.value(QLatin1String("interrupted")).toBool(true), false);
    QCOMPARE(document.value(QLatin1String("groups")).toArray().size(), 3);
}

void TestCli::groupsOnStandardOutputByContent()
{
    // Without outputs asked for: the groups on standard output, by content.
    TestTree tree;
    tree.addFile("x/one", "alike");
    tree.addFile("x/sub/two", "alike");
    tree.addFile("x/sub/one", "other");
    tree.addFile("x/bad\xff", "third");
    tree.addFile("x/sub/bad\xff", "third");
    const CliRun run = runCli({tree.path("x")});
    QCOMPARE(run.exitCode, 0);
    // Two groups printed as "a\nb\n\nc\nd\n\n" split into a, b, empty, c, d, empty, empty: seven
    // parts, with the blank lines at 2 and 5. The order of the groups is left open, so the paths
    // are compared as a set.
    const QList<QByteArray> groups = run.out.split('\n');
    // Two groups of two paths, each followed by a blank line.
    QCOMPARE(groups.size(), 7);
    QCOMPARE(groups[2], QByteArray());
    QCOMPARE(groups[5], QByteArray());
    QSet<QByteArray> paths(groups.begin(), groups.end());
    for (const char *path : {"x/one", "x/sub/two", "x/bad\xff", "x/sub/bad\xff"})
        QVERIFY2(paths.contains(tree.bytes(path)), path);
    // The file left out has the same length as the others, 5 bytes, so its absence shows that the
    // default criterion compares content and not size.
    QVERIFY(!paths.contains(tree.bytes("x/sub/one")));
}

void TestCli::nullSeparatedListing()
{
    // A folder named "a" and a line break holds "victim": read line by line,
    // its path is two. With -0 each path ends with NUL and each group with
    // one more.
    TestTree tree;
    tree.addFile("x/a\n/victim", "alike");
    tree.addFile("x/b/victim", "alike");
    tree.addFile("x/c/one", "other");
    tree.addFile("x/d/one", "other");
    const CliRun run = runCli({QStringLiteral("-0"), tree.path("x")});
    QCOMPARE(run.exitCode, 0);
    // The length of 2 is given because a QByteArray made from the literal alone would end at its
    // first NUL.
    QVERIFY(run.out.endsWith(QByteArray("\0\0", 2)));
    QSet<QSet<QByteArray>> groups;
    QByteArray rest = run.out;
    // For "p1\0p2\0\0" the first double NUL begins where p2 ends: the part before it splits into
    // p1 and p2, and the next group starts two bytes later. The check on `end` stops the test if
    // the pair of NULs is missing or the group is empty, and each round shortens the rest.
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf(QByteArray("\0\0", 2));
        QVERIFY(end > 0);
        const QList<QByteArray> paths = rest.left(end).split('\0');
        groups.insert(QSet<QByteArray>(paths.begin(), paths.end()));
        rest = rest.mid(end + 2);
    }
    const QSet<QSet<QByteArray>> expected = {{tree.bytes("x/a\n/victim"), tree.bytes("x/b/victim")},
                                             {tree.bytes("x/c/one"), tree.bytes("x/d/one")}};
    QCOMPARE(groups, expected);
}

void TestCli::filtersAndBiggestGroupsFirst()
{
    // One folder per group, given in order, so the groups are numbered as the
    // folders: 1 frees 100 bytes, 2 frees 5000, 3 frees 6000; group "d"
    // holds 10-byte files (left out by --min-size), and the copies in hidden
    // or excluded places are left out too; group 4 ("e") is a file and its
    // hard link, which free nothing.
    TestTree tree;
    for (const char *name : {"a/1", "a/2", "a/.hidden"})
        tree.addFile(name, QByteArray(100, 'a'));
    for (const char *name : {"b/1", "b/2", "b/cache/3"})
        tree.addFile(name, QByteArray(5000, 'b'));
    for (const char *name : {"c/1", "c/2", "c/3"})
        tree.addFile(name, QByteArray(3000, 'c'));
    for (const char *name : {"d/1", "d/2"})
        tree.addFile(name, QByteArray(10, 'd'));
    tree.addFile("e/1", QByteArray(9000, 'e'));
    QCOMPARE(::link(tree.bytes("e/1").constData(), tree.bytes("e/2").constData()), 0);
    // The hidden copy in "a", the one in "b/cache" and all of "d" fall away, which leaves groups
    // of 2, 2, 3 and 2 files. If the cache copy stayed, "b" would free 10,000 bytes and come
    // before "c".
    const QStringList filters = {"--min-size", "11", "--skip-hidden", "--exclude", "cache"};
    const QStringList folders = {tree.path("a"), tree.path("b"), tree.path("c"), tree.path("d"),
                                 tree.path("e")};

    const CliRun listing = runCli(filters + QStringList{"--order", "space"} + folders);
    QCOMPARE(listing.exitCode, 0);
    QList<QByteArray> blocks = listing.out.split('\n');
    QStringList heads;
    // A line that follows a blank one, or the very first, opens a group. Its next to last path
    // part is the folder, and so the name of the group.
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        if (!blocks[k].isEmpty() && (k == 0 || blocks[k - 1].isEmpty()))
            heads.append(QFile::decodeName(blocks[k]).section(QLatin1Char('/'), -2, -2));
    }
    QCOMPARE(heads, (QStringList{"c", "b", "a", "e"}));
    // Nine paths and a blank line after each of the four groups make 13 line breaks.
    QCOMPARE(listing.out.count('\n'), 3 + 2 + 2 + 2 + 4);

    const CliRun written = runCli(filters +
                                  QStringList{"--order", "space", "--json", tree.path("g.json"),
                                              "--duplicates-csv", tree.path("d.csv")} +
                                  folders);
    QCOMPARE(written.exitCode, 0);
    QList<qint64> jsonGroups;
    const QJsonArray groups =
        QJsonDocument::fromJson(readFile(tree.path("g.json"))).object().value("groups").toArray();
    for (const QJsonValue &group : groups)
        jsonGroups.append(group.toObject().value("group").toInteger());
    // The groups keep the numbers they got when found, and only their order changes. So 3, 2, 1, 4
    // shows the sort, and the CSV has to follow it with one row per file.
    QCOMPARE(jsonGroups, (QList<qint64>{3, 2, 1, 4}));
    QList<QByteArray> csvGroups;
    for (const QByteArray &line : readFile(tree.path("d.csv")).mid(3).split('\n')) {
        if (!line.isEmpty())
            csvGroups.append(line.left(line.indexOf(',')));
    }
    QCOMPARE(csvGroups, (QList<QByteArray>{"3", "3", "3", "2", "2", "1", "1", "4", "4"}));

    // The order found is the default, and the files are the same.
    const CliRun found = runCli(filters + folders);
    QCOMPARE(found.exitCode, 0);
    // The same paths in another order take the same number of bytes. By default the listing begins
    // with the first folder given, although its group frees little.
    QCOMPARE(found.out.size(), listing.out.size());
    QVERIFY(found.out.startsWith(tree.bytes("a")));
}

void TestCli::jsonGivesBackThePathBytes()
{
    // Names that are not UTF-8, one that really holds U+FFFD, line breaks.
    TestTree tree;
    // The first two names tell a faulty writer apart: if the byte E9 were replaced by U+FFFD, both
    // would turn into the same text and one path would be lost. The size of `found` at the end
    // shows that all stay distinct.
    const QList<QByteArray> names = {"caf\xe9", "caf\xef\xbf\xbd", "line\nbreak\r", "\xff\xfe"};
    for (const QByteArray &name : names) {
        tree.addFile("one/" + name, "content of " + name);
        tree.addFile("two/" + name, "content of " + name);
    }
    const CliRun run =
        runCli({QStringLiteral("--json"), QStringLiteral("-"), tree.path("one"), tree.path("two")});
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(run.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.value(QLatin1String("criterion")).toString(), QStringLiteral("content"));
    QCOMPARE(document.value(QLatin1String("interrupted")).toBool(true), false);
    const QJsonArray groups = document.value(QLatin1String("groups")).toArray();
    QCOMPARE(groups.size(), names.size());
    QSet<QByteArray> found;
    for (const QJsonValue &value : groups) {
        const QJsonObject group = value.toObject();
        const QJsonArray paths = group.value(QLatin1String("paths")).toArray();
        QCOMPARE(paths.size(), 2);
        const QByteArray first = FileName::toBytes(paths[0].toString());
        const QByteArray name = first.mid(first.lastIndexOf('/') + 1);
        // "content of " is 11 bytes and the name follows it. The sum is right only if the name
        // came back with its original length in bytes.
        QCOMPARE(group.value(QLatin1String("size")).toInteger(), qint64(11 + name.size()));
        QCOMPARE(group.value(QLatin1String("sha1")).toString().size(), 40);
        for (const QJsonValue &path : paths) {
            const QByteArray bytes = FileName::toBytes(path.toString());
            struct stat info = {};
            // The bytes taken from the JSON must name a file that exists on disk, which is the
            // proof that nothing was altered on the way.
            QVERIFY2(::lstat(bytes.constData(), &info) == 0, bytes.constData());
            found.insert(bytes);
        }
    }
    QCOMPARE(found.size(), 2 * names.size());
}

void TestCli::twoRunsAtOnceShareTheCache()
{
    // Two runs search the same tree at the same moment with one cache file:
    // both give what a run without the cache gives, and the cache ends up
    // holding every file, which a third run uses to the same result.
    TestTree tree;
    // The digit string of i % 40 is repeated 1 + i % 40 times, so files 3 and 43 both hold "3333".
    // This gives 40 different contents among 300 files, so many files share their size and bytes.
    for (int i = 0; i < 300; ++i)
        tree.addFile("tree/" + QByteArray::number(i % 7) + "/f" + QByteArray::number(i),
                     QByteArray::number(i % 40).repeated(1 + i % 40));
    const QMap<QString, QString> cache = {{QStringLiteral("XDG_CACHE_HOME"), tree.path("cache")}};
    auto arguments = [&tree](const QByteArray &name) {
        return QStringList({QStringLiteral("--files-csv"), tree.path(name + ".files.csv"),
                            QStringLiteral("--duplicates-csv"), tree.path(name + ".dups.csv"),
                            tree.path("tree")});
    };
    // This run without the cache sets the reference that the three runs with it are compared
    // against.
    QCOMPARE(runCli(arguments("uncached") << QStringLiteral("--no-cache")).exitCode, 0);
    QVERIFY(!QFileInfo::exists(tree.path("cache")));
    // Files changed in the last two seconds are not stored.
    QTest::qSleep(2100);

    // Both are started before either is waited for, so they run side by side on a cache file that
    // does not exist yet.
    QProcess first, second;
    startCli(first, arguments("first"), cache);
    startCli(second, arguments("second"), cache);
    QCOMPARE(finishCli(first).exitCode, 0);
    QCOMPARE(finishCli(second).exitCode, 0);
    QCOMPARE(runCli(arguments("third"), cache).exitCode, 0);
    for (const char *run : {"first", "second", "third"}) {
        QVERIFY2(readFile(tree.path(QByteArray(run) + ".files.csv")) ==
                     readFile(tree.path("uncached.files.csv")),
                 run);
        QVERIFY2(readFile(tree.path(QByteArray(run) + ".dups.csv")) ==
                     readFile(tree.path("uncached.dups.csv")),
                 run);
    }
    struct stat info = {};
    QCOMPARE(::stat(tree.bytes("tree").constData(), &info), 0);
    FingerprintCache stored(tree.path("cache/pairsift/fingerprints.sqlite"));
    // Fingerprints are loaded by device number, here that of the file system holding the tree.
    // Loading has to be waited for before the count can be read. All 300 files are expected, since
    // --files-csv has each of them read.
    stored.startLoading({quint64(info.st_dev)});
    stored.waitLoaded();
    QCOMPARE(stored.loadedCount(), 300);
}

void TestCli::cacheSwitches_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("cacheMade");
    QTest::newRow("content") << QStringList() << QByteArray() << true;
    QTest::newRow("--no-cache") << QStringList({QStringLiteral("--no-cache")}) << QByteArray()
                                << false;
    QTest::newRow("UseFingerprintCache=false")
        << QStringList() << QByteArray("[Settings]\nUseFingerprintCache=false\n") << false;
    QTest::newRow("UseFingerprintCache=true")
        << QStringList() << QByteArray("[Settings]\nUseFingerprintCache=true\n") << true;
    // A search by size computes no digest, so it has nothing to store and makes no cache file.
    QTest::newRow("by size") << QStringList({QStringLiteral("--by=size")}) << QByteArray() << false;
}

void TestCli::cacheSwitches()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, settings);
    QFETCH(bool, cacheMade);
    TestTree tree;
    tree.addFile("tree/a", "same");
    tree.addFile("tree/b", "same");
    // A settings file is written only for the rows that bring one; the others run with the
    // defaults. Cache and settings folders are both moved into the tree, so the user's own neither
    // affect the result nor are changed.
    if (!settings.isEmpty())
        tree.addFile("config/QUORBEL/Pairsift.conf", settings);
    const CliRun run = runCli(options << QStringLiteral("-q") << tree.path("tree"),
                              {{QStringLiteral("XDG_CACHE_HOME"), tree.path("cache")},
                               {QStringLiteral("XDG_CONFIG_HOME"), tree.path("config")}});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count('\n'), 3); // one group of two
    QCOMPARE(QFileInfo::exists(tree.path("cache/pairsift/fingerprints.sqlite")), cacheMade);
}

void TestCli::helpAndVersion()
{
    const CliRun help = runCli({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Usage: pairsift-cli"));
    QVERIFY(help.out.contains("A mask also filters subfolders"));
    const CliRun version = runCli({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("pairsift-cli 1.2.0.0\n"));
    // The manual page names every option the help names (in troff, "-" is
    // written "\-").
    const QByteArray manPage = readFile(QStringLiteral(PAIRSIFT_CLI_MAN_PAGE)).replace("\\-", "-");
    // The options come from the help itself, so one that is added there without a word in the
    // manual fails this test. The two checks below make sure that the pattern finds a long and a
    // short option before the list is trusted.
    const QStringList options = helpOptions(help.out);
    QVERIFY(options.contains(QStringLiteral("--thousands-separator")));
    QVERIFY(options.contains(QStringLiteral("-0")));
    for (const QString &name : options)
        QVERIFY2(manPage.contains(name.toUtf8()), qPrintable(name));
}

void TestCli::shellCompletion_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("file");
    QTest::newRow("bash") << "bash"
                          << "pairsift-cli.bash";
    QTest::newRow("zsh") << "zsh"
                         << "_pairsift-cli";
    QTest::newRow("fish") << "fish"
                          << "pairsift-cli.fish";
}

void TestCli::shellCompletion()
{
    QFETCH(QString, shell);
    QFETCH(QString, file);
    // The shells are not needed to build or run the program, so a missing one skips its row only.
    if (QStandardPaths::findExecutable(shell).isEmpty())
        QSKIP("the shell is not installed (scripts/deps.sh installs it)");
    const QString path = QStringLiteral(PAIRSIFT_COMPLETION_DIR) + u'/' + file;

    QProcess syntax;
    // With -n the shell parses the file without running it, so a syntax error is reported by
    // itself, before any completion is tried.
    syntax.start(shell, {QStringLiteral("-n"), path});
    QVERIFY(syntax.waitForFinished(60000));
    QVERIFY2(syntax.exitStatus() == QProcess::NormalExit && syntax.exitCode() == 0,
             syntax.readAllStandardError().constData());
    if (shell == QLatin1String("bash")) {
        // As bash-completion loads it, the first time pairsift-cli is completed.
        QProcess bash;
        // After the -c script, "bash" becomes $0 and the path $1. Sourcing the file must register
        // the function for pairsift-cli, which `complete -p` then prints.
        bash.start(shell, {QStringLiteral("--norc"), QStringLiteral("-c"),
                           QStringLiteral("source \"$1\" && complete -p pairsift-cli"),
                           QStringLiteral("bash"), path});
        QVERIFY(bash.waitForFinished(60000));
        QCOMPARE(bash.readAllStandardOutput(),
                 QByteArray("complete -F _pairsift_cli pairsift-cli\n"));
    }

    TestTree tree;
    tree.addFolder("sub dir");
    tree.addFile("file.txt");
    const QString here = tree.root();

    // Every option --help lists, and every value it spells out, a new one
    // included.
    const QByteArray help = runCli({QStringLiteral("--help")}).out;
    // What the shell offers is compared with the help text in one direction only: each listed
    // option must be offered, while the shell may offer more.
    const QSet<QString> offered = completions(shell, QStringLiteral("pairsift-cli -"), here);
    const QStringList options = listedOptions(help);
    // Were the help laid out differently, the pattern might match nothing and the loop below would
    // pass without checking anything. The minimum and the two named options prevent that.
    QVERIFY(options.size() > 25);
    QVERIFY(options.contains(QStringLiteral("--mask")));
    QVERIFY(options.contains(QStringLiteral("-0")));
    for (const QString &option : options)
        QVERIFY2(offered.contains(option), qPrintable(option));
    const QMap<QString, QSet<QString>> values = listedValues(help);
    // QMap returns its keys sorted. An option newly given a "a|b" list in the help changes this
    // list and so draws attention here; its values are then compared exactly, with neither missing
    // nor extra ones.
    QCOMPARE(values.keys(), (QStringList{QStringLiteral("--by"), QStringLiteral("--order")}));
    for (auto it = values.begin(); it != values.end(); ++it)
        QCOMPARE(completions(shell, u"pairsift-cli " + it.key() + u' ', here), it.value());

    const QSet<QString> none;
    // Each line is typed as far as shown, and the offer must match exactly. "file.txt" tells the
    // cases apart: it must be missing where a folder goes and present where an output is named.
    // After --min-size nothing may be offered, not even files.
    const struct
    {
        const char *line;
        QSet<QString> offered;
    } lines[] = {
        // --help spells these out in words.
        {"pairsift-cli --keep ", {"first", "newest", "oldest", "shortest-path"}},
        {"pairsift-cli --keep n", {"newest"}},
        {"pairsift-cli --order=s", {"space"}},
        // Folders only where a FOLDER goes, files where a file is written.
        {"pairsift-cli ", {"sub dir"}},
        {"pairsift-cli /tmp --reference ", {"sub dir"}},
        {"pairsift-cli --exclude ", {"sub dir"}},
        {"pairsift-cli --json ", {"sub dir", "file.txt"}},
        {"pairsift-cli --files-csv ", {"sub dir", "file.txt"}},
        {"pairsift-cli --min-size ", none},
    };
    for (const auto &[line, expected] : lines)
        QCOMPARE(completions(shell, QString::fromLatin1(line), here), expected);
}

namespace {

// Every regular file below a folder: its path below the folder, inode, size,
// modification time and SHA-1, one line each, sorted.
QStringList listing(const QString &root)
{
    // Two listings are compared as a whole, so any new inode, changed byte or touched time shows
    // up as a difference. The lines are sorted because a folder gives its entries in no fixed
    // order.
    QStringList lines;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // What lies in a trash folder is left out, so a file moved there simply disappears from
        // the listing. Names ending in ".img" are left out as well.
        if (path.contains(QStringLiteral("/.Trash")) || path.endsWith(QStringLiteral(".img")))
            continue;
        struct stat info
        {
        };
        ::lstat(QFile::encodeName(path).constData(), &info);
        const QByteArray sha1 =
            QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex();
        lines.append(QStringLiteral("%1 %2 %3 %4.%5 %6")
                         .arg(path.mid(root.size()))
                         .arg(info.st_ino)
                         .arg(info.st_size)
                         .arg(info.st_mtim.tv_sec)
                         .arg(info.st_mtim.tv_nsec)
                         .arg(QString::fromLatin1(sha1)));
    }
    lines.sort();
    return lines;
}

// The seed picks the content: the same size and seed give equal files, another seed different
// ones. The size must be a multiple of 4, since whole 32-bit words are filled.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The megabytes a summary line that begins with `opening` says were freed;
// -1 when there is no such line.
double freedMegabytes(const QByteArray &err, const char *opening)
{
    // The opening is escaped, so that a character with a meaning in patterns is taken literally.
    // With "shared 3 files, " the line "shared 3 files, 6.6 MB freed" gives 6.6. An amount in kB
    // or bytes does not match and gives -1.
    const QRegularExpression line(QRegularExpression::escape(QString::fromLatin1(opening)) +
                                  QStringLiteral("([0-9.]+) MB freed"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(err));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// The number identifies a file whatever its name: equal ones within a file system mean one file
// with two names. It is 0 when the path cannot be examined.
ino_t inodeOf(const QString &path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// Tells how many names the file has: 1 for a file that was not linked. A path that cannot be
// examined gives 0.
nlink_t linksOf(const QString &path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_nlink;
}

} // namespace

void TestCli::actionsOnAFileSystemThatShares_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("trash") << "--trash";
    QTest::newRow("link") << "--link";
    QTest::newRow("clone") << "--clone";
}

void TestCli::actionsOnAFileSystemThatShares()
{
    // On btrfs: x three times (once in the reference folder), y twice, and w
    // twice with other bytes of the same size. A dry run changes nothing;
    // the action changes the copies of x (but a link, which would change
    // the reference file) and y, never the reference file, and leaves w,
    // whose bytes differ, under --by size.
    QFETCH(QString, action);
    TestTree tree;
    const QString root = tree.addFolder("mnt");
    LoopMount mount(LoopMount::Kind::Btrfs, tree.root(), root);
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    const QByteArray x = randomBytes(3 * 1024 * 1024, 1);
    for (const char *path : {"mnt/ref/x", "mnt/a/x", "mnt/b/x"})
        tree.addFile(path, x);
    tree.addFile("mnt/a/y", randomBytes(256 * 1024, 2));
    tree.addFile("mnt/b/y", randomBytes(256 * 1024, 2));
    tree.addFile("mnt/a/w", "same size, a");
    tree.addFile("mnt/b/w", "same size, b");
    tree.addFile("mnt/c/z", "only once");
    ::sync();
    // Under --by size the two w files form a group, so it is left to the action to find that their
    // bytes differ. The reference folder is named first, then a before b, so in the groups of y
    // and w the file in a is the one that stays.
    const QStringList arguments = {action,
                                   QStringLiteral("--by"),
                                   QStringLiteral("size"),
                                   QStringLiteral("--reference"),
                                   tree.path("mnt/ref"),
                                   tree.path("mnt/a"),
                                   tree.path("mnt/b"),
                                   tree.path("mnt/c")};

    // Inodes, times and digests are recorded before the dry run, so the comparison after it shows
    // even a file rewritten with the same bytes.
    const QStringList before = listing(root);
    const CliRun dry = runCli(arguments + QStringList{QStringLiteral("--dry-run")});
    QCOMPARE(dry.exitCode, 0);
    QCOMPARE(listing(root), before);
    const bool link = action == QLatin1String("--link");
    const QList<QByteArray> planned = dry.out.trimmed().split('\n');
    // Three changes are planned: x in a, x in b, and y in b. With --link only y is left, because
    // the only file x could be linked to lies in the reference folder.
    QCOMPARE(planned.size(), link ? 1 : 3);
    for (const QByteArray &line : planned)
        QVERIFY2(line.startsWith("would "), line.constData());
    const QByteArray verb = action == QLatin1String("--trash")  ? "moved"
                            : action == QLatin1String("--link") ? "linked"
                                                                : "shared";
    const QByteArray refused =
        QByteArray("Not ") + verb + ", its content differs from its copy: " + tree.bytes("mnt/b/w");
    QVERIFY2(dry.err.contains(refused), dry.err.constData());

    const ino_t referenceInode = inodeOf(tree.path("mnt/ref/x"));
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed().split('\n').size(), link ? 1 : 3);
    const QStringList after = listing(root);
    // The reference file, the kept y, both w and z: as they were.
    for (const char *kept : {"/ref/x ", "/a/y ", "/a/w ", "/b/w ", "/c/z "}) {
        // Each name ends with the space that follows the path in a listing line, so it matches
        // that one file. The whole line must come back, with inode, time and digest.
        const QStringList was = before.filter(QString::fromLatin1(kept));
        QCOMPARE(was.size(), 1);
        QVERIFY2(after.contains(was.first()), kept);
    }
    if (action == QLatin1String("--trash")) {
        QCOMPARE(after.size(), before.size() - 3);
        // Two files of 3 MiB and one of 256 KiB make 6,553,600 bytes, which is 6.6 MB in units of
        // a million.
        QVERIFY2(run.err.contains("moved 3 files to the trash, 6.6 MB"), run.err.constData());
    } else if (link) {
        // The reference file stays as it was: one link, its own.
        QVERIFY(inodeOf(tree.path("mnt/a/x")) != referenceInode);
        QVERIFY(inodeOf(tree.path("mnt/b/x")) != referenceInode);
        QCOMPARE(linksOf(tree.path("mnt/ref/x")), nlink_t(1));
        for (const char *path : {"mnt/a/x", "mnt/b/x"}) {
            const QByteArray line =
                "Not linked, its only copies are in reference folders: " + tree.bytes(path);
            QVERIFY2(run.err.contains(line), run.err.constData());
        }
        QCOMPARE(inodeOf(tree.path("mnt/b/y")), inodeOf(tree.path("mnt/a/y")));
        // The three that are not linked are x in a and in b, whose only copy is a reference file,
        // and w in b, whose bytes differ. The amount is in kB because only the 256 KiB file is
        // freed.
        static const QRegularExpression summary(
            QStringLiteral("linked 1 file, [0-9.]+ kB freed; 3 not linked"));
        QVERIFY2(summary.match(QString::fromUtf8(run.err)).hasMatch(), run.err.constData());
        // Ends here because the last check of the test expects one refusal, while linking has
        // three.
        return;
    } else {
        // Every file keeps its inode and bytes; the space comes back.
        QStringList unchanged = before;
        // Sharing data leaves even the inode and the modification time alone, so the listings must
        // be identical. Only the free space tells that something happened.
        QCOMPARE(after, unchanged);
        QVERIFY2(freedMegabytes(run.err, "shared 3 files, ") > 5.0, run.err.constData());
    }
    QVERIFY2(run.err.contains("; 1 not "), run.err.constData());
}

void TestCli::cloneWhereDataCannotBeShared()
{
    // A tmpfs: the file system is named once, nothing changes, and the run
    // ends with status 1.
    TestTree tree;
    const QString root = tree.addFolder("mnt");
    LoopMount mount(LoopMount::Kind::Tmpfs, tree.root(), root, 16);
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    for (const char *path : {"mnt/a/x", "mnt/b/x", "mnt/c/x"})
        tree.addFile(path, "the same bytes");
    const QStringList before = listing(root);
    const CliRun run = runCli({QStringLiteral("--clone"), root});
    QCOMPARE(run.exitCode, 1);
    const QByteArray named =
        QByteArray("This file system cannot share data between files: ") + QFile::encodeName(root);
    // The line must end right after the mount point, and must appear once although two files
    // failed for the same reason.
    QCOMPARE(run.err.count(QByteArray(named + '\n')), 1);
    QVERIFY2(run.err.contains("shared 0 files, 0 bytes freed; 2 not shared"), run.err.constData());
    QCOMPARE(listing(root), before);
}

void TestCli::linkIntoAFolderThatCannotBeWritten()
{
    // A file system mounted read-only after the files were made: each link
    // fails with the system's reason, nothing changes, and the status is 1.
    TestTree tree;
    const QString root = tree.addFolder("mnt");
    LoopMount mount(LoopMount::Kind::Tmpfs, tree.root(), root, 16);
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    tree.addFile("mnt/a/x", "the same bytes");
    tree.addFile("mnt/b/x", "the same bytes");
    // The files have to be written first, because after the remount nothing on the file system can
    // be changed. The test is skipped where the remount is not allowed.
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-o"), QStringLiteral("remount,ro"), root}) != 0)
        QSKIP("this machine cannot mount a file system read-only");
    const QStringList before = listing(root);
    const CliRun run = runCli({QStringLiteral("--link"), tree.path("mnt/a"), tree.path("mnt/b")});
    QCOMPARE(run.exitCode, 1);
    // The folder a is given first, so its x stays and the one in b is to be replaced. The message
    // names that file together with the system's own reason.
    const QByteArray failed =
        QByteArray("pairsift-cli: not linked (Read-only file system): ") + tree.bytes("mnt/b/x");
    QVERIFY2(run.err.contains(failed), run.err.constData());
    QVERIFY2(run.err.contains("linked 0 files, 0 bytes freed; 1 not linked"), run.err.constData());
    QCOMPARE(listing(root), before);
}

void TestCli::honestReasonsAndExits_data()
{
    // "@" is the test's folder: a/1 and a/2 of the same bytes, hl/1 and its
    // hard link hl/2. `place` is where it lies: "tree", "tmpfs" (a file
    // system that cannot share data), or "read-only" (a tmpfs mounted
    // read-only once the files are made). `out` is where standard output
    // goes: "" (a pipe the test reads), "full" (/dev/full) or "closed" (a
    // pipe nobody reads). Each message must be on standard error.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("unchanged");
    // A dry run must foresee the failure: it gives the status 1 that the real run would end with,
    // and not 0 because nothing was tried.
    QTest::newRow("dry run: clones where data cannot be shared")
        << QStringList{"--clone", "--dry-run", "@/a"} << "tmpfs"
        << "" << 1
        << QStringList{"would fail: This file system cannot share data between files: @\n",
                       "would share 0 files"}
        << true;
    QTest::newRow("dry run: a move from a folder that cannot be written")
        << QStringList{"--trash", "--dry-run", "@/a"} << "read-only"
        << "" << 1
        << QStringList{"would fail: not moved (Read-only file system): @/a/",
                       "would move 0 files to the trash, 0 bytes; 1 not moved"}
        << true;
    QTest::newRow("dry run: a link in a folder that cannot be written")
        << QStringList{"--link", "--dry-run", "@/a"} << "read-only"
        << "" << 1 << QStringList{"would fail: not linked (Read-only file system): @/a/"} << true;
    // Two names of one file have nothing to gain from a link. This is a refusal and not a failure,
    // so the status stays 0.
    QTest::newRow("dry run: two names of one file")
        << QStringList{"--link", "--dry-run", "@/hl"} << "tree"
        << "" << 0 << QStringList{"Not linked, it is one file with its copy already: @/hl/"}
        << true;
    // A missing folder among those searched costs only a status of 1, but a missing reference
    // folder stops the action altogether. Its files would otherwise be absent from the groups, and
    // copies could be chosen without them.
    QTest::newRow("a reference folder that is missing")
        << QStringList{"--trash", "--reference", "@/missing", "@/a"} << "tree"
        << "" << 2
        << QStringList{"no action taken: the reference folder \"@/missing\" cannot be listed"}
        << true;
    // The file has been moved by the time its line cannot be written, so `unchanged` is false. The
    // status of 1 and the message tell that the record of the changes is incomplete.
    QTest::newRow("change lines to a full disk")
        << QStringList{"--trash", "@/a"} << "tree"
        << "full" << 1
        << QStringList{"cannot write the changes to standard output: No space left on device"}
        << false;
    QTest::newRow("change lines to a closed pipe")
        << QStringList{"--trash", "@/a"} << "tree"
        << "closed" << 1 << QStringList{"cannot write the changes to standard output: Broken pipe"}
        << false;
    // "-" and "/dev/stdout" are two spellings of the same stream, so comparing the paths as text
    // would let both outputs mix.
    QTest::newRow("- and /dev/stdout")
        << QStringList{"--files-csv", "-", "--json", "/dev/stdout", "@/a"} << "tree"
        << "" << 2 << QStringList{"--files-csv and --json both write to standard output"} << true;
    QTest::newRow("/dev/fd/1 and -")
        << QStringList{"--duplicates-csv", "/dev/fd/1", "--json", "-", "@/a"} << "tree"
        << "" << 2 << QStringList{"--duplicates-csv and --json both write to standard output"}
        << true;
    QTest::newRow("an output on standard output beside the changes")
        << QStringList{"--trash", "--json", "-", "@/a"} << "tree"
        << "" << 2 << QStringList{"--json and the changes of --trash both write to standard output"}
        << true;
    QTest::newRow("owners given away without --link")
        << QStringList{"--trash", "--link-any-owner", "@/a"} << "tree"
        << "" << 2 << QStringList{"--link-any-owner goes with --link"} << true;
}

void TestCli::honestReasonsAndExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, place);
    QFETCH(QString, out);
    QFETCH(int, status);
    QFETCH(QStringList, messages);
    QFETCH(bool, unchanged);
    TestTree tree;
    // The files go directly into the tree, or into a tmpfs mounted below it. From here on `root`
    // is what "@" stands for, so it has to be settled before the arguments and messages are filled
    // in.
    QString root = tree.root();
    std::unique_ptr<LoopMount> mount;
    if (place != QLatin1String("tree")) {
        root = tree.addFolder("mnt");
        mount = std::make_unique<LoopMount>(LoopMount::Kind::Tmpfs, tree.root(), root, 16);
        if (!mount->isMounted())
            QSKIP(qPrintable(mount->whyNot()));
    }
    QVERIFY(QDir().mkpath(root + QStringLiteral("/a")) &&
            QDir().mkpath(root + QStringLiteral("/hl")));
    for (const char *name : {"/a/1", "/a/2", "/hl/1"}) {
        QFile file(root + QLatin1String(name));
        // "the same bytes" is 14 bytes long; a shorter write fails the test.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the same bytes") == 14);
    }
    QVERIFY(::link(QFile::encodeName(root + QStringLiteral("/hl/1")).constData(),
                   QFile::encodeName(root + QStringLiteral("/hl/2")).constData()) == 0);
    // Must come after the last file is made, and before the listing that the result is compared
    // with.
    if (place == QLatin1String("read-only") &&
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-o"), QStringLiteral("remount,ro"), root}) != 0)
        QSKIP("this machine cannot mount a file system read-only");
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), root);
    const QStringList before = listing(root);

    QProcess process;
    if (out == QLatin1String("full"))
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    if (out == QLatin1String("closed")) {
        // The function runs in the child before the program starts. It makes a pipe, closes the
        // reading end and puts the writing end in place of standard output, so each write there
        // fails with "Broken pipe". To exit with status 1, the program must not be ended by the
        // SIGPIPE that comes with it.
        process.setChildProcessModifier([] {
            int ends[2];
            if (::pipe(ends) == 0) {
                ::close(ends[0]);
                ::dup2(ends[1], STDOUT_FILENO);
            }
        });
    }
    startCli(process, arguments);
    const CliRun run = finishCli(process);
    QCOMPARE(run.exitCode, status);
    for (QString message : messages) {
        message.replace(QLatin1Char('@'), root);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    }
    if (status == 2)
        QVERIFY2(!run.err.contains("Files ("), "no search may start");
    // Where a change is expected, it is one file fewer: one of the two in a went to the trash and
    // its copy stayed.
    if (unchanged)
        QCOMPARE(listing(root), before);
    else
        QCOMPARE(listing(root).size(), before.size() - 1);
}

namespace {

// The report at `path` rewritten by `edit`, as a person's tool would.
void editReport(const QString &path, const std::function<void(QJsonObject &)> &edit)
{
    // The file is closed and opened again with Truncate, since an edited report may be shorter and
    // would otherwise keep the end of the old one.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    edit(top);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(top).toJson());
}

// The groups of a report, without the path `drop` and without the group
// holding `dropGroupOf`.
QJsonArray editedGroups(const QJsonObject &top, const QString &drop, const QString &dropGroupOf)
{
    // A group is dropped whole when it holds `dropGroupOf`. In the others only the path `drop` is
    // removed, so a group may be left with a single path.
    QJsonArray groups;
    for (const QJsonValue &value : top.value(QLatin1String("groups")).toArray()) {
        QJsonObject group = value.toObject();
        QJsonArray paths = group.value(QLatin1String("paths")).toArray();
        if (paths.contains(dropGroupOf))
            continue;
        // Runs from the end, because removing an entry moves those after it down by one.
        for (qsizetype k = paths.size() - 1; k >= 0; --k) {
            if (paths[k].toString() == drop)
                paths.removeAt(k);
        }
        // Values taken from a QJsonObject are copies, so the shortened list has to be put back
        // into the group.
        group.insert(QLatin1String("paths"), paths);
        groups.append(group);
    }
    return groups;
}

} // namespace

void TestCli::actsFromAnEditedReport()
{
    // A report written one day, edited by hand and acted on the next: the
    // group the person took out and the path taken out of another stay as
    // they are; a file replaced since, one behind a folder swapped for a
    // link, and one written since are refused with the reason; the rest is
    // linked.
    TestTree tree;
    for (const char *name : {"a", "b", "c", "d", "e", "f"})
        tree.addFile(QByteArray("one/") + name, QByteArray("same ") + name);
    // The last letter of the path decides the content: "two/sub/d" holds "same d", like "one/d".
    // Each file in "one" thus has exactly one copy under "two".
    for (const char *name : {"two/a", "two/b", "two/c", "two/sub/d", "two/e", "two/f"})
        tree.addFile(name, "same " + QByteArray(name).right(1));
    const QString report = tree.path("report.json");
    QCOMPARE(
        runCli({QStringLiteral("--json"), report, tree.path("one"), tree.path("two")}).exitCode, 0);
    // After the edit, the group of a is gone and that of b holds only one/b. Neither two/a nor
    // two/b is named in the report any more, so neither may be touched.
    editReport(report, [&tree](QJsonObject &top) {
        top.insert(QLatin1String("groups"),
                   editedGroups(top, tree.path("two/b"), tree.path("two/a")));
    });
    // Taken before the run, to show afterwards that both files are still the same ones and were
    // not replaced by links.
    const ino_t a = inodeOf(tree.path("two/a")), b = inodeOf(tree.path("two/b"));
    // The old file lives on under another name, so its inode stays in use and the new two/c is
    // sure to get a different one. Its bytes are the same as before, so only the identity of the
    // file gives the change away.
    QVERIFY(QFile::rename(tree.path("two/c"), tree.path("two/c.old")));
    tree.addFile("two/c", "same c");
    // The path two/sub/d still leads to the same file, now through a link. The action must refuse
    // it because of the folder, although the file itself did not change.
    QVERIFY(QFile::rename(tree.path("two/sub"), tree.path("two/elsewhere")));
    tree.addSymlink("two/sub", "elsewhere");
    // The new text is as long as the old one, 6 bytes, and differs only in its letters.
    tree.addFile("two/e", "SAME E");

    // Printed, the report names what changed since.
    const CliRun listed = runCli({QStringLiteral("--from"), report});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY(listed.out.contains(tree.bytes("two/e")));
    QVERIFY(!listed.out.contains(tree.bytes("two/a")));
    QVERIFY(listed.err.contains(QByteArray("changed since the report: " + tree.bytes("two/c"))));
    QVERIFY(listed.err.contains(
        QByteArray("its folder changed since the report: " + tree.bytes("two/sub/d"))));

    const CliRun linked = runCli({QStringLiteral("--from"), report, QStringLiteral("--link")});
    QCOMPARE(linked.exitCode, 0);
    // The comparison is with the whole output, so f is the only pair linked: of the six, a and b
    // were edited out and c, d and e are refused below.
    QCOMPARE(linked.out, "linked: " + tree.bytes("two/f") + " -> " + tree.bytes("one/f") + "\n");
    for (const QByteArray &line :
         {QByteArray("Not linked, it changed since the search: " + tree.bytes("two/c")),
          QByteArray("Not linked, its folder changed since the search: " + tree.bytes("two/sub/d")),
          QByteArray("Not linked, its content differs from its copy: " + tree.bytes("two/e"))})
        QVERIFY2(linked.err.contains(line), linked.err.constData());
    QCOMPARE(inodeOf(tree.path("two/f")), inodeOf(tree.path("one/f")));
    QCOMPARE(inodeOf(tree.path("two/a")), a);
    QCOMPARE(inodeOf(tree.path("two/b")), b);
    // The file behind the swapped folder has kept its single name.
    QCOMPARE(linksOf(tree.path("two/elsewhere/d")), nlink_t(1));
    QCOMPARE(readFile(tree.path("two/e")), QByteArray("SAME E"));

    // Read from standard input, its own report holds the same groups.
    QFile input(report);
    QVERIFY(input.open(QIODevice::ReadOnly));
    QProcess fromInput;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    fromInput.setProcessEnvironment(environment);
    // Started directly and not through startCli, which closes standard input before a report could
    // be written to it.
    fromInput.start(QStringLiteral(PAIRSIFT_CLI), {QStringLiteral("--from"), QStringLiteral("-"),
                                                   QStringLiteral("--json"), QStringLiteral("-")});
    fromInput.write(input.readAll());
    fromInput.closeWriteChannel();
    QVERIFY(fromInput.waitForFinished(60000));
    QCOMPARE(fromInput.exitCode(), 0);
    // Gathers the paths of all groups into one set. That leaves out how they are grouped, but
    // shows that none was lost or added between the two reports.
    const auto groupsOf = [](const QByteArray &json) {
        QSet<QString> paths;
        const QJsonObject top = QJsonDocument::fromJson(json).object();
        for (const QJsonValue &group : top.value(QLatin1String("groups")).toArray()) {
            for (const QJsonValue &path : group.toObject().value(QLatin1String("paths")).toArray())
                paths.insert(path.toString());
        }
        return paths;
    };
    QCOMPARE(groupsOf(fromInput.readAllStandardOutput()), groupsOf(readFile(report)));
}

void TestCli::badReports_data()
{
    // "@" is the test's folder, which holds a report of @/a and @/b.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << QStringList{"--from", "@/r"} << QByteArray("\x89PNG\r\n")
                              << "cannot take the groups from \"@/r\": it is not a Pairsift "
                                 "results file";
    // The text stops inside a string after 17 bytes, and the message must give exactly that
    // position.
    QTest::newRow("cut off") << QStringList{"--from", "@/r"} << QByteArray("{\"criterion\": \"na")
                             << "it is cut off at byte 17";
    QTest::newRow("missing") << QStringList{"--from", "@/none"} << QByteArray()
                             << "cannot take the groups from \"@/none\": it cannot be read: No "
                                "such file or directory";
    QTest::newRow("a newer version")
        << QStringList{"--from", "@/r"}
        << QByteArray(
               R"({"format": "pairsift-results", "version": 9, "criterion": "size", "groups": []})")
        << "written by a newer version of Pairsift (format 9;";
    // The value of "paths" begins after 55 bytes. The "@" comes later in the text, so the position
    // stays right however long the test's folder is.
    QTest::newRow("a wrong kind of value")
        << QStringList{"--from", "@/r"}
        << QByteArray(R"({"criterion": "size", "groups": [{"group": 1, "paths": "@/a/x"}]})")
        << "groups[0].paths at byte 55 is not valid: a list was expected";
    // An empty report column has the test write a real report first. The rows about options need
    // one, so that the fault lies in the arguments and not in the file.
    QTest::newRow("a folder beside it") << QStringList{"--from", "@/r", "@/a"} << QByteArray()
                                        << "--from takes the place of the FOLDERs";
    QTest::newRow("a search's option beside it")
        << QStringList{"--from", "@/r", "--min-size", "8K"} << QByteArray()
        << "--min-size applies to a search, not to --from";
    QTest::newRow("a reference folder of none of its files")
        << QStringList{"--from", "@/r", "--reference", "@/elsewhere"} << QByteArray()
        << "--reference: no file of \"@/r\" lies in \"@/elsewhere\"";
    // The report itself is valid, but a search stopped early may not know all copies, so no action
    // is based on it.
    QTest::newRow("an action on a stopped search's report")
        << QStringList{"--from", "@/r", "--trash"}
        << QByteArray(
               R"({"criterion": "size", "interrupted": true, "groups": [{"group": 1, "paths": ["@/a/x", "@/b/x"]}]})")
        << "no action taken: the report is of a search that was stopped before its end";
}

void TestCli::badReports()
{
    // Each exits 2, with the reason on standard error, and changes nothing.
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, report);
    QFETCH(QString, message);
    TestTree tree;
    tree.addFile("a/x", "same");
    tree.addFile("b/x", "same");
    const QString root = tree.root();
    // Either the program makes the report from the two files, or the text of the row is stored
    // with "@" replaced by the folder, so that its paths are real ones.
    if (report.isEmpty())
        QCOMPARE(runCli({QStringLiteral("--json"), tree.path("r"), tree.path("a"), tree.path("b")})
                     .exitCode,
                 0);
    else
        tree.addFile("r", report.replace("@", root.toUtf8()));
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), root);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QString(message).replace(QLatin1Char('@'), root).toUtf8()),
             run.err.constData());
    QVERIFY(run.out.isEmpty());
    // The one link and the existing file show that neither a link nor a move to the trash took
    // place, also in the row that asks for --trash.
    QCOMPARE(linksOf(tree.path("b/x")), nlink_t(1));
    QVERIFY(QFile::exists(tree.path("b/x")));
}

PAIRSIFT_CORE_TEST_MAIN(TestCli)
#include "tst_cli.moc"
