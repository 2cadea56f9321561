// Start-up: the window's command line, the folders it hands the folder list,
// and the general error handler (an error that escapes an event handler is
// shown in a message box with its text, and the program goes on).
#include "app/application.h"
#include "app/mainwindow.h"
#include "app/windowcommandline.h"
#include "core/error.h"
#include "core/filename.h"
#include "fakeplatform.h"
#include "localdeployment.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <vector>

using namespace pairsift;
using pairsift::test::FakePlatform;
using pairsift::test::localDeployment;
using pairsift::test::TestTree;

namespace {

// The command line "pairsift ARGUMENTS...", as main() receives it.
WindowCommandLine parse(const QList<QByteArray> &arguments)
{
    // The program's own name takes the first place, as in a real argv; no expected folder list
    // contains it, so the parser has to start at the second entry.
    std::vector<const char *> argv{"pairsift"};
    // The pointers borrow the bytes of the caller's list, which outlives the parse. No null
    // pointer ends the array, so the parser has to go by the count.
    for (const QByteArray &argument : arguments)
        argv.push_back(argument.constData());
    return ParseWindowCommandLine(int(argv.size()), argv.data());
}

// What one run of the program left behind. An exit code of -1 means there was no normal exit: not
// started, timed out or crashed. The tests expect 0 or 2, so -1 fails them.
struct WindowRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The program itself, with the given variables (an empty value removes one).
WindowRun runWindow(const QStringList &arguments, const QMap<QString, QString> &variables)
{
    // Starts from the test's own environment, so a variable not named in the map reaches the
    // program unchanged.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        // Because an empty value removes the variable, this helper cannot set one to an empty
        // string.
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PAIRSIFT_WINDOW), arguments);
    // Standard input ends at once, so a program that reads it gets end of file instead of waiting
    // until the time limit.
    process.closeWriteChannel();
    WindowRun run;
    // False after 60 seconds, and also when the program could not be started; either way the
    // untouched result with -1 and no output goes back.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to end, so the QProcess is not destroyed with its program
        // still running.
        process.waitForFinished();
        return run;
    }
    // After a crash the exit code means nothing, so it is replaced by -1 here.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

// The tests share the one application object that main() builds. The two error tests lend it a
// platform of their own and take it back before they end.
class TestApplication : public QObject
{
    Q_OBJECT
public:
    explicit TestApplication(PairsiftApplication &app)
        : m_app(app)
    {
    }

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void commandLineFolders_data();
    void commandLineFolders();
    void answersOnTheTerminal();
    void errorFromEventHandlerIsReported();
    void errorFromStartUpStepIsReported();

private:
    // Not owned: main() declares the application before the test object, so it is still there when
    // the test object goes.
    PairsiftApplication &m_app;
};

void TestApplication::commandLine_data()
{
    // Arguments are bytes, not QString, since a row below passes names that are not valid UTF-8.
    QTest::addColumn<QList<QByteArray>>("arguments");
    // "R " before a folder: a reference row.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("unknownOption");

    using Args = QList<QByteArray>;
    QTest::newRow("none") << Args{} << QStringList{} << false << false << QString() << false;
    // Six arguments give five rows: both spellings of --reference take one folder each, the order
    // stays, and the second "b" is kept as a row of its own.
    QTest::newRow("folders and references in order")
        << Args{"b", "--reference", "a", "c", "--reference=d", "b"}
        << QStringList{"b", "R a", "c", "R d", "b"} << false << false << QString() << false;
    QTest::newRow("a reference's folder may begin with a dash")
        << Args{"--reference", "-x"} << QStringList{"R -x"} << false << false << QString() << false;
    // Past the "--" even --reference is a plain name, so it and "b" become two search rows instead
    // of one reference row. The "--" itself gives no row.
    QTest::newRow("after --, every argument is a folder")
        << Args{"a", "--", "--help", "-", "--reference", "b"}
        << QStringList{"a", "--help", "-", "--reference", "b"} << false << false << QString()
        << false;
    // Asking for help does not drop the folders: "a" is still in the result.
    QTest::newRow("help") << Args{"a", "--help"} << QStringList{"a"} << true << false << QString()
                          << false;
    QTest::newRow("help, short") << Args{"-h"} << QStringList{} << true << false << QString()
                                 << false;
    QTest::newRow("version") << Args{"--version"} << QStringList{} << false << true << QString()
                             << false;
    // Two unknown options, one message: the first is named, "-style" is neither reported nor taken
    // for a folder, and "b" after them is still read.
    QTest::newRow("an unknown option")
        << Args{"a", "--bogus", "-style", "b"} << QStringList{"a", "b"} << false << false
        << QStringLiteral("unknown option '--bogus'") << true;
    // An error with unknownOption false: callers can tell this error from an unknown option, which
    // Qt may yet recognise as its own.
    QTest::newRow("--reference without a folder")
        << Args{"a", "--reference"} << QStringList{"a"} << false << false
        << QStringLiteral("option '--reference' needs a folder") << false;
    QTest::newRow("a name that is not UTF-8")
        << Args{"caf\xe9", "--reference", "\xff"}
        << QStringList{FileName::fromBytes("caf\xe9"), u"R " + FileName::fromBytes("\xff")} << false
        << false << QString() << false;
}

void TestApplication::commandLine()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QStringList, folders);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(QString, error);
    QFETCH(bool, unknownOption);

    const WindowCommandLine parsed = parse(arguments);
    QStringList shown;
    for (const FolderRow &row : parsed.folders) {
        // The command line has no way to give a mask in these rows, so each folder carries the
        // default one.
        QCOMPARE(row.mask, DefaultFileMask);
        // Folding the role into the text lets one list comparison check folders, roles and order
        // together.
        shown.append(row.role == FolderRole::Reference ? u"R " + row.folder : row.folder);
    }
    QCOMPARE(shown, folders);
    QCOMPARE(parsed.help, help);
    QCOMPARE(parsed.version, version);
    QCOMPARE(parsed.error, error);
    QCOMPARE(parsed.unknownOption, unknownOption);
}

void TestApplication::commandLineFolders_data()
{
    // "@" stands for the test tree's root, which holds the folders a, b and
    // "c d", the file file.txt, a link to a and a folder whose name is not
    // UTF-8; the program runs in the root.
    QTest::addColumn<QList<QByteArray>>("arguments");
    // "R " before a folder: a reference row.
    QTest::addColumn<QList<QByteArray>>("rows");
    QTest::addColumn<QList<QByteArray>>("leftOut");

    using Paths = QList<QByteArray>;
    QTest::newRow("none") << Paths{} << Paths{} << Paths{};
    QTest::newRow("folders, in the order given")
        << Paths{"@/b", "@/a", "@/c d", "@/b"} << Paths{"@/b", "@/a", "@/c d", "@/b"} << Paths{};
    // Four paths, two rows: what is not a folder is skipped without ending the list, so "@/b"
    // after it still gets in.
    QTest::newRow("a file and a missing path are left out, the rest kept")
        << Paths{"@/a", "@/file.txt", "@/gone", "@/b"} << Paths{"@/a", "@/b"}
        << Paths{"@/file.txt", "@/gone"};
    QTest::newRow("reference folders") << Paths{"@/a", "--reference", "@/b", "--reference=@/c d"}
                                       << Paths{"@/a", "R @/b", "R @/c d"} << Paths{};
    // The option uses up the file's path although it is refused; "@/a" after it is a search row
    // and does not inherit the reference role.
    QTest::newRow("a reference that is not a folder")
        << Paths{"--reference", "@/file.txt", "@/a"} << Paths{"@/a"} << Paths{"@/file.txt"};
    // "~" in a row: the folder started in, as the system names it.
    QTest::newRow("relative to the folder started in")
        << Paths{".", "a", "./b/", "c d"} << Paths{"~", "~/a", "~/b/", "~/c d"} << Paths{};
    // The link keeps its own path in the row; it is not replaced by the folder it points to.
    QTest::newRow("a link to a folder, a name that is not UTF-8")
        << Paths{"@/link", "@/\xff\xfe"} << Paths{"@/link", "@/\xff\xfe"} << Paths{};
}

void TestApplication::commandLineFolders()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QList<QByteArray>, rows);
    QFETCH(QList<QByteArray>, leftOut);

    TestTree tree;
    tree.addFolder("a");
    tree.addFolder("b");
    tree.addFolder("c d");
    tree.addFolder("\xff\xfe");
    tree.addFile("file.txt", "not a folder");
    tree.addSymlink("link", "a");
    const QString started = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tree.root()));
    // Goes back even when a failed check leaves the function early. Declared after the tree, it
    // runs before the tree is destroyed, so the program has left that folder by then.
    const auto back = qScopeGuard([&started] { QDir::setCurrent(started); });
    // Works on a copy, as replace() changes its object. "~" becomes the current folder as Qt
    // reports it, so "~/b/" turns into that path followed by "/b/"; this holds only while the root
    // is the current folder.
    const auto inTree = [&tree](QByteArray path) {
        path.replace('@', tree.rootBytes());
        return FileName::fromBytes(path.replace('~', QFile::encodeName(QDir::currentPath())));
    };
    for (QByteArray &argument : arguments)
        argument.replace('@', tree.rootBytes());

    FakePlatform platform;
    MainWindow form(platform, localDeployment());
    // Parsing keeps the paths as typed; this call makes them absolute, checks them and reports
    // those it refuses through the platform.
    AddCommandLineFolders(form.folderList(), parse(arguments).folders, platform, &form);

    QList<FolderRow> expected;
    for (const QByteArray &row : rows) {
        // The two characters "R " are cut off again with mid(2), and the role is set from them.
        const bool reference = row.startsWith("R ");
        expected.append({inTree(reference ? row.mid(2) : row), DefaultFileMask,
                         reference ? FolderRole::Reference : FolderRole::Search});
    }
    QCOMPARE(form.folderList().rows(), expected);
    // With nothing refused there must be no message at all, not an empty one.
    if (leftOut.isEmpty()) {
        QVERIFY(platform.messages.isEmpty());
        return;
    }
    // One message names every path left out.
    QCOMPARE(platform.messages.size(), 1);
    QStringList lines{QStringLiteral("Not a folder, left out of the folder list:")};
    for (const QByteArray &path : leftOut)
        lines.append(inTree(path));
    // The heading and the paths are joined by carriage returns, in the order of the command line.
    QCOMPARE(platform.messages[0].text, lines.join(u'\r'));
    QCOMPARE(platform.messages[0].caption, QStringLiteral("Pairsift"));
    QCOMPARE(platform.messages[0].icon, MessageIcon::Warning);
}

void TestApplication::answersOnTheTerminal()
{
    // --help and --version need no display: none is given here, and none
    // is made up.
    const QMap<QString, QString> noDisplay = {{QStringLiteral("DISPLAY"), QString()},
                                              {QStringLiteral("WAYLAND_DISPLAY"), QString()},
                                              {QStringLiteral("QT_QPA_PLATFORM"), QString()}};
    // All three variables are removed, QT_QPA_PLATFORM too, so a platform set for the tests cannot
    // hide a need for a display.
    const WindowRun help = runWindow({QStringLiteral("--help")}, noDisplay);
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.startsWith("Usage: pairsift [OPTION]..."), help.out.constData());
    QCOMPARE(help.err, QByteArray());
    const WindowRun version = runWindow({QStringLiteral("--version")}, noDisplay);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("pairsift 1.2.0.0\n"));

    // Usage errors, once Qt has taken its own options (here -platform).
    const QMap<QString, QString> offscreen = {{QStringLiteral("QT_QPA_PLATFORM"), QString()}};
    // Qt uses up -platform and its value, which leaves "--bogus" as the first unknown option. This
    // run needs a platform to get that far.
    const WindowRun unknown = runWindow(
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--bogus")},
        offscreen);
    QCOMPARE(unknown.exitCode, 2);
    QCOMPARE(unknown.out, QByteArray());
    QVERIFY2(unknown.err.startsWith("pairsift: unknown option '--bogus'\n"),
             unknown.err.constData());
    // A missing folder is an error whatever Qt's options are, so it is reported without a display,
    // unlike the unknown option above.
    const WindowRun noFolder = runWindow({QStringLiteral("--reference")}, noDisplay);
    QCOMPARE(noFolder.exitCode, 2);
    QVERIFY2(noFolder.err.startsWith("pairsift: option '--reference' needs a folder\n"),
             noFolder.err.constData());

    // The manual page names every option the help names (in troff, "-" is
    // written "\-").
    QFile manFile(QStringLiteral(PAIRSIFT_WINDOW_MAN_PAGE));
    QVERIFY(manFile.open(QIODevice::ReadOnly));
    const QByteArray manPage = manFile.readAll().replace("\\-", "-");
    // The lookbehind refuses a dash that follows a letter, digit or another dash: "--help" is
    // found whole, while the hyphen in a word such as "left-out" finds nothing.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z0-9][a-z-]*"));
    int options = 0;
    for (const QRegularExpressionMatch &match : option.globalMatch(QString::fromUtf8(help.out))) {
        QVERIFY2(manPage.contains(match.captured().toUtf8()), qPrintable(match.captured()));
        ++options;
    }
    // Keeps the loop from passing on nothing: an empty help text, or a pattern that no longer
    // matches it, would otherwise go unnoticed.
    QVERIFY(options >= 4);
}

void TestApplication::errorFromEventHandlerIsReported()
{
    FakePlatform platform;
    m_app.setPlatform(&platform);
    bool laterHandlerRan = false;
    // Both zero timers throw inside the event loop, in this order, and the third fires after them.
    // It can run only if the loop survived both errors.
    QTimer::singleShot(0, this,
                       [] { throw Error(QStringLiteral("Cannot open file \"x\". Gone")); });
    QTimer::singleShot(0, this, [] { throw std::runtime_error("plain failure"); });
    QTimer::singleShot(5, this, [&laterHandlerRan] { laterHandlerRan = true; });
    QTRY_VERIFY(laterHandlerRan);
    QCOMPARE(platform.messages.size(), 2);
    QCOMPARE(platform.messages[0].caption, QStringLiteral("Pairsift"));
    QCOMPARE(platform.messages[0].text, QStringLiteral("Cannot open file \"x\". Gone"));
    QCOMPARE(platform.messages[0].icon, MessageIcon::Error);
    // An exception of a standard type is reported with its what() text, just like the program's
    // own Error.
    QCOMPARE(platform.messages[1].text, QStringLiteral("plain failure"));
    // The fake ends with this function while the application lives on, so its pointer is taken
    // back first.
    m_app.setPlatform(nullptr);
}

void TestApplication::errorFromStartUpStepIsReported()
{
    FakePlatform platform;
    m_app.setPlatform(&platform);
    bool after = false;
    // No event loop runs here: runGuarded itself has to catch the error and report it, and the
    // next step then runs as usual.
    m_app.runGuarded([] { throw Error(QStringLiteral("No mapping")); });
    m_app.runGuarded([&after] { after = true; });
    QVERIFY(after);
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].text, QStringLiteral("No mapping"));
    m_app.setPlatform(nullptr);
}

int main(int argc, char **argv)
{
    // Comes before the application object, because Qt reads its environment variables while that
    // object is built.
    pairsift::test::sealEnvironment();
    PairsiftApplication app(argc, argv);
    TestApplication test(app);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
