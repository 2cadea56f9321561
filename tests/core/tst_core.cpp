// File-name bytes, the file system's existence tests and non-blocking open, the
// data folder, the settings store and its switches, the deployment settings,
// the plain-text rules and the huge-page allocator.
#include "core/datafolder.h"
#include "core/deploymentsettings.h"
#include "core/error.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "core/hugepageallocator.h"
#include "core/plaintext.h"
#include "core/settingsstore.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pairsift;

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data fills a
// table first, and the slot without that ending then runs once per row, reading the columns by
// name with QFETCH. The class has no data members, so whatever a test needs it builds for itself,
// mostly as locals that clean up when the slot returns.
class TestCore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void invalidBytesStayDistinct();
    void displayText();
    void typedLoneSurrogate();
    void existenceTests_data();
    void existenceTests();
    void openForReading();
    void dataFolderChoice();
    void deploymentOverrides();
    void settingsStoreLocation();
    void settingsSwitch_data();
    void settingsSwitch();
    void errorMessages();
    void splitLines_data();
    void splitLines();
    void textRules_data();
    void textRules();
    void hugePageArraysGrowAndShrink();
};

// Each row is a file name as raw bytes and whether those bytes are well-formed UTF-8. The invalid
// rows cover different ways a decoder can be misled, since each may take another path through it.
void TestCore::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << QByteArray("photo 01.jpg") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("two-byte") << QByteArray("caf\xc3\xa9") << true;
    QTest::newRow("three-byte") << QByteArray("\xe2\x82\xac.txt") << true;
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x98\x80") << true;
    // The literal is split because a hex escape takes in every hex digit that follows, so "b"
    // would join \xbd. The row is valid: a name that really holds U+FFFD must not be mistaken for
    // one with a bad byte.
    QTest::newRow("real U+FFFD") << QByteArray("a\xef\xbf\xbd"
                                               "b")
                                 << true;
    // 0xE9 opens a three-byte sequence, but the name ends there.
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80x") << false;
    QTest::newRow("truncated sequence") << QByteArray("x\xe2\x82") << false;
    // Decoded loosely, C0 AF gives 0x2F, the slash, which UTF-8 allows only as a single byte.
    // Accepting it would put a path separator into a name.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    // These bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    // The arithmetic gives 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    // U+10000 becomes a genuine surrogate pair in UTF-16. The escape for the bad byte right behind
    // it must not be confused with a half of that pair.
    QTest::newRow("pair then bad byte") << QByteArray("\xf0\x90\x80\x80\xff") << false;
    // The bytes rise from 0x80 to 0xFF, so no lead byte is followed by a continuation byte and all
    // 128 are invalid. The counter is an int because an 8-bit one could never exceed 0xFF and the
    // loop would not end.
    QTest::newRow("every high byte") << [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xFF; ++b)
            all.append(char(b));
        return all;
    }() << false;
}

// The way back to bytes must be exact for valid and invalid names alike, or a file could be listed
// but not opened again. The escape test must answer yes for exactly the invalid rows.
void TestCore::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const QString text = FileName::fromBytes(bytes);
    QCOMPARE(FileName::toBytes(text), bytes);
    QCOMPARE(FileName::hasEscapedBytes(text), !valid);
    // Invalid rows are left out because Qt puts U+FFFD where the bad bytes were, so its text has
    // to differ from the escaped one.
    if (valid)
        QCOMPARE(text, QString::fromUtf8(bytes));
}

void TestCore::invalidBytesStayDistinct()
{
    // Qt's own decoding makes all three the same text; the program's does not.
    const QByteArray first("file\xfe.txt");
    const QByteArray second("file\xff.txt");
    const QByteArray third("file\xef\xbf\xbd.txt");
    // Checks the premise on Qt itself, so that the comparisons below show a real difference
    // between the two decoders.
    QCOMPARE(QString::fromUtf8(first), QString::fromUtf8(third));
    const QString a = FileName::fromBytes(first);
    const QString b = FileName::fromBytes(second);
    const QString c = FileName::fromBytes(third);
    // If two of these texts were equal, two different files would share one name and toBytes could
    // lead back to only one of them.
    QVERIFY(a != b);
    QVERIFY(a != c);
    QVERIFY(b != c);
}

void TestCore::displayText()
{
    // An escaped byte is shown as one U+FFFD, which loses its value, so a text made for display
    // cannot be turned back into the file's name. The second check shows that a name without
    // escapes passes through unchanged.
    QCOMPARE(FileName::forDisplay(FileName::fromBytes("a\xff"
                                                      "b")),
             QStringLiteral(u"a\uFFFDb"));
    QCOMPARE(FileName::forDisplay(QStringLiteral(u"caf\u00e9")), QStringLiteral(u"caf\u00e9"));
}

void TestCore::typedLoneSurrogate()
{
    // A lone high surrogate cannot come from a file name; it is written as U+FFFD.
    const QString typed = QStringLiteral("x") + QChar(0xD800);
    QCOMPARE(FileName::toBytes(typed), QByteArray("x\xef\xbf\xbd"));
}

// The four flags are the expected answers of FileExists, DirectoryExists, RegularFileExists and
// EntryExists, in that order. The first three judge what a link leads to; the last asks only
// whether the entry itself is there, which is why a dangling link counts for it alone.
void TestCore::existenceTests_data()
{
    QTest::addColumn<QByteArray>("entry"); // below the test tree; empty: the path ""
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("regularFile");
    QTest::addColumn<bool>("entryExists");
    QTest::newRow("file") << QByteArray("file") << true << false << true << true;
    QTest::newRow("folder") << QByteArray("folder") << false << true << false << true;
    QTest::newRow("link to a file") << QByteArray("to file") << true << false << true << true;
    QTest::newRow("link to a folder") << QByteArray("to folder") << false << true << false << true;
    QTest::newRow("link to nothing") << QByteArray("dangling") << false << false << false << true;
    // FileExists accepts a FIFO, since it is not a folder, while RegularFileExists turns it down.
    // This row is what separates the two.
    QTest::newRow("FIFO") << QByteArray("fifo") << true << false << false << true;
    QTest::newRow("invalid UTF-8 name") << QByteArray("caf\xe9") << true << false << true << true;
    QTest::newRow("missing") << QByteArray("missing") << false << false << false << false;
    // The path runs through something that is not a folder, so the lookup fails with another error
    // than for a missing name. The answer is still no in all four.
    QTest::newRow("below a file") << QByteArray("file/x") << false << false << false << false;
    QTest::newRow("empty path") << QByteArray() << false << false << false << false;
}

void TestCore::existenceTests()
{
    QFETCH(QByteArray, entry);
    test::TestTree tree;
    tree.addFile("file", "x");
    tree.addFolder("folder");
    tree.addSymlink("to file", "file");
    tree.addSymlink("to folder", "folder");
    // The target is never created, so the link stays broken. The "missing" row relies on the same
    // absent name.
    tree.addSymlink("dangling", "missing");
    tree.addFifo("fifo");
    tree.addFile("caf\xe9");
    // The empty row has to pass a truly empty path, not the path of the tree's root, which does
    // exist.
    const QByteArray path = entry.isEmpty() ? QByteArray() : tree.bytes(entry);
    // QTEST compares with the named column of the current row, so the expected values need no
    // QFETCH.
    QTEST(FileExists(path), "file");
    QTEST(DirectoryExists(path), "folder");
    QTEST(RegularFileExists(path), "regularFile");
    QTEST(EntryExists(path), "entryExists");
}

void TestCore::openForReading()
{
    test::TestTree tree;
    tree.addFile("file", "content");
    tree.addSymlink("link", "file");
    tree.addFifo("fifo");

    // A FIFO with no writer opens at once (a blocking open would hang here).
    const UniqueFd fifo = OpenForReading(tree.bytes("fifo"), FinalLink::Follow);
    QVERIFY(fifo);
    struct stat info = {};
    QCOMPARE(::fstat(fifo.get(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    // Without close-on-exec, a program started by this one would inherit the descriptor and keep
    // the file open.
    QVERIFY(::fcntl(fifo.get(), F_GETFD) & FD_CLOEXEC);

    // A link is followed or refused, as asked.
    const UniqueFd followed = OpenForReading(tree.bytes("link"), FinalLink::Follow);
    QVERIFY(followed);
    QCOMPARE(::fstat(followed.get(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    // Cleared first so that a value left from an earlier call cannot satisfy the check. The empty
    // UniqueFd is destroyed before errno is compared, so its destructor must leave errno alone
    // too.
    errno = 0;
    QVERIFY(!OpenForReading(tree.bytes("link"), FinalLink::Refuse));
    QCOMPARE(errno, ELOOP);

    // A name relative to an open folder.
    const UniqueFd folder(::open(tree.rootBytes().constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(folder);
    // The name is looked up in the folder behind the descriptor, not in the current directory, so
    // it works wherever the test is started.
    const UniqueFd file = OpenForReading(folder.get(), "file", FinalLink::Refuse);
    QVERIFY(file);
    // Sixteen zero bytes for a text of seven: the zeros left after the read end the string, so
    // QByteArray(bytes) stops after "content".
    char bytes[16] = {};
    QCOMPARE(::read(file.get(), bytes, sizeof bytes), ssize_t(7));
    QCOMPARE(QByteArray(bytes), QByteArray("content"));

    errno = 0;
    QVERIFY(!OpenForReading(folder.get(), "missing", FinalLink::Follow));
    QCOMPARE(errno, ENOENT);
}

namespace {

// Creates an empty file and the folders above it. QVERIFY returns from this helper only: a failure
// is recorded, but the calling test carries on. The macro also needs a function that returns void.
void makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Copies the probe program to `folder` and returns the data folder it finds
// there.
QString dataFolderOfCopyIn(const QString &folder)
{
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/pairsift");
    // QFile::copy refuses to overwrite, so a copy from an earlier call has to go first.
    QFile::remove(copy);
    // QVERIFY cannot be used in a function that returns a value. Failures come back as a text in
    // parentheses, which matches no folder and shows up in the caller's comparison.
    if (!QFile::copy(QStringLiteral(PAIRSIFT_DATAFOLDER_PROBE), copy))
        return QStringLiteral("(copy failed)");
    QProcess probe;
    probe.start(copy, {});
    // Waits at most 30 seconds. The output is later compared whole, so the probe must print the
    // folder and nothing else, not even a line break.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return QStringLiteral("(probe failed)");
    return QString::fromUtf8(probe.readAllStandardOutput());
}

} // namespace

// The steps build on one another: an empty bin, then Languages inside it, then share/pairsift
// beside it. The order matters, because once the shared folder exists it wins and the earlier
// cases can no longer be seen.
void TestCore::dataFolderChoice()
{
    QTemporaryDir root;
    const QString prefix = root.filePath(QStringLiteral("opt/x"));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString shared = prefix + QStringLiteral("/share/pairsift");

    // Nothing anywhere: the executable's folder.
    QDir().mkpath(bin);
    QCOMPARE(dataFolderFor(bin), bin);
    // The build tree and an unpacked copy keep the files beside the program.
    QVERIFY(QDir(bin).mkdir(QStringLiteral("Languages")));
    QCOMPARE(dataFolderFor(bin), bin);
    // An installed copy: share/pairsift beside bin wins.
    makeFile(shared + QStringLiteral("/license.txt"));
    // bin/Languages is still there, so this shows which place is preferred, not merely that the
    // shared one is found. The next line asks the same with a trailing slash, which must not throw
    // off the step up from bin.
    QCOMPARE(dataFolderFor(bin), shared);
    QCOMPARE(dataFolderFor(bin + QLatin1Char('/')), shared);

    // The real program, installed under one prefix and then moved to another:
    // found from where it lies now, never from where it was built.
    QCOMPARE(dataFolderOfCopyIn(bin), shared);
    const QString moved = root.filePath(QStringLiteral("moved/elsewhere"));
    // A rename does not create folders, so the parent of the new place must exist, but not the new
    // place itself.
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("moved"))));
    QVERIFY(QDir().rename(prefix, moved));
    QCOMPARE(dataFolderOfCopyIn(moved + QStringLiteral("/bin")),
             moved + QStringLiteral("/share/pairsift"));
    const QString unpacked = root.filePath(QStringLiteral("unpacked"));
    // No bin and no share here: the program and its files lie in one folder, as in an unpacked
    // archive.
    makeFile(unpacked + QStringLiteral("/Languages/LanguageCodes.csv"));
    QCOMPARE(dataFolderOfCopyIn(unpacked), unpacked);
}

void TestCore::deploymentOverrides()
{
    QTemporaryDir folder;
    QSettings store(folder.filePath(QStringLiteral("store.ini")), QSettings::IniFormat);
    // The store is still empty, so each value must fall back to its default.
    const DeploymentSettings defaults = DeploymentSettings::load(store);
    QCOMPARE(defaults.serverAddress, DeploymentSettings::defaults().serverAddress);
    // Only the form of the default is checked, so the address can change without touching this
    // test.
    QVERIFY(defaults.websiteAddress.startsWith(QStringLiteral("https://")));
    QVERIFY(defaults.websiteAddress.endsWith(QLatin1Char('/')));

    store.setValue(QStringLiteral("Deployment/ServerAddress"), QStringLiteral("127.0.0.1:8443"));
    store.setValue(QStringLiteral("Deployment/WebsiteAddress"),
                   QStringLiteral("http://127.0.0.1/"));
    store.setValue(QStringLiteral("Deployment/HomePage"), QStringLiteral("http://127.0.0.1/home"));
    // Settings are read at the moment of loading, so the changed store needs a second load. The
    // values come back as written, plain http and port included.
    const DeploymentSettings changed = DeploymentSettings::load(store);
    QCOMPARE(changed.serverAddress, QStringLiteral("127.0.0.1:8443"));
    QCOMPARE(changed.websiteAddress, QStringLiteral("http://127.0.0.1/"));
    QCOMPARE(changed.homePage, QStringLiteral("http://127.0.0.1/home"));
}

void TestCore::settingsStoreLocation()
{
    // The file the README tells people to edit, below the sealed home.
    QSettings store = OpenSettingsStore();
    // The expected path is built from the same variable that Qt consults for its configuration
    // folder, so the test depends on it being set before it runs.
    const QDir configHome(qEnvironmentVariable("XDG_CONFIG_HOME"));
    QCOMPARE(store.fileName(), configHome.filePath(QStringLiteral("QUORBEL/Pairsift.conf")));
    store.setValue(QStringLiteral("Settings/Probe"), QStringLiteral("on"));
    store.sync();
    QSettings again = OpenSettingsStore();
    // The default is false, so only the stored "on" can make this true.
    QVERIFY(ReadSettingsSwitch(again, QStringLiteral("Settings/Probe"), false));
}

void TestCore::settingsSwitch_data()
{
    QTest::addColumn<QVariant>("value"); // invalid: no value stored
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    // Mixed case and blanks around the word must make no difference: " oFf " and "\tno" count as
    // off.
    const QStringList offWords = {"false", "FALSE", "False", "0",     "no",
                                  "No",    "off",   "OFF",   " oFf ", "\tno"};
    // The default is the opposite of the expected answer in these rows and in the "on" rows below.
    // A word that is not recognised would therefore give the default and fail.
    for (const QString &word : offWords)
        QTest::addRow("off: %s", qPrintable(word)) << QVariant(word) << true << false;
    const QStringList onWords = {"true", "TRUE", "1", "yes", "Yes", "on", "ON", " on "};
    for (const QString &word : onWords)
        QTest::addRow("on: %s", qPrintable(word)) << QVariant(word) << false << true;
    QTest::newRow("stored as a boolean") << QVariant(false) << true << false;
    // Anything else leaves the switch where it would be without a value.
    for (const bool defaultValue : {true, false}) {
        const char *side = defaultValue ? "on" : "off";
        QTest::addRow("missing, default %s", side) << QVariant() << defaultValue << defaultValue;
        QTest::addRow("empty, default %s", side)
            << QVariant(QString()) << defaultValue << defaultValue;
        QTest::addRow("unknown word, default %s", side)
            << QVariant(QStringLiteral("never")) << defaultValue << defaultValue;
        // "nope" begins with "no", so a match on the start of the value would wrongly switch off.
        // Only the whole word counts.
        QTest::addRow("word inside a word, default %s", side)
            << QVariant(QStringLiteral("nope")) << defaultValue << defaultValue;
        // Of the numbers only 0 and 1 are words of the switch; another non-zero value is not read
        // as on.
        QTest::addRow("2, default %s", side)
            << QVariant(QStringLiteral("2")) << defaultValue << defaultValue;
    }
}

void TestCore::settingsSwitch()
{
    QFETCH(QVariant, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    QTemporaryDir folder;
    QSettings store(folder.filePath(QStringLiteral("store.ini")), QSettings::IniFormat);
    const QString key = QStringLiteral("Settings/Switch");
    // An invalid QVariant stands for an absent key, which is a different case from a stored empty
    // text.
    if (value.isValid())
        store.setValue(key, value);
    QCOMPARE(ReadSettingsSwitch(store, key, defaultValue), expected);
    // The same once the value has been through the file.
    store.sync();
    QSettings reread(store.fileName(), QSettings::IniFormat);
    QCOMPARE(ReadSettingsSwitch(reread, key, defaultValue), expected);
}

void TestCore::errorMessages()
{
    // An Error's text comes back exactly, even where the bytes of what() could
    // not carry it (a name's invalid byte kept as a lone surrogate).
    const QString name = FileName::fromBytes("caf\xe9 \xff.txt");
    const QString text = QStringLiteral("Cannot open file \"%1\".").arg(name);
    try {
        throw Error(text);
    } catch (const std::exception &error) {
        // ErrorMessage receives a plain std::exception reference, so it must find out from the
        // object that it is an Error and take the full text from there.
        QCOMPARE(ErrorMessage(error), text);
    }
    try {
        throw std::runtime_error("disk full");
    } catch (const std::exception &error) {
        // Any other exception has only what() to offer, and its bytes become the text.
        QCOMPARE(ErrorMessage(error), QStringLiteral("disk full"));
    }
}

// --- plain-text rules ---------------------------------------------------------

void TestCore::splitLines_data()
{
    // CR LF counts as one break, a CR or an LF alone as one each. A break ends a line instead of
    // separating two, so a final one adds no empty line and an empty text has no lines.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("one line, no break") << QStringLiteral("a") << QStringList{"a"};
    QTest::newRow("three kinds mixed")
        << QStringLiteral("a\r\nb\rc\nd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("final break adds nothing") << QStringLiteral("a\r\n") << QStringList{"a"};
    QTest::newRow("lone CR at the end") << QStringLiteral("a\r") << QStringList{"a"};
    // The pair counts as one only in the order CR LF. Here the LF ends "a" and the CR ends an
    // empty line before "b".
    QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << QStringList{"a", "", "b"};
    // The first CR is not followed by LF and ends one empty line; the CR LF after it ends a
    // second. Counting each character would give three.
    QTest::newRow("CR CR LF is two breaks") << QStringLiteral("\r\r\n") << QStringList{"", ""};
    QTest::newRow("blank lines kept") << QStringLiteral("\n\n") << QStringList{"", ""};
    // Only ReplyLines cuts the text at a NUL; the shared rule keeps it.
    QTest::newRow("NUL stays in its line")
        << QStringLiteral("a") + QChar(0) + QStringLiteral("b\nc")
        << QStringList{QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "c"};
}

void TestCore::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(SplitLines(text), lines);
}

// TrimControl ("trim") and AsciiLower ("lower"): a text in, a text out.
void TestCore::textRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The limit lies at U+0020: that character and those below it go from both ends, and the first
    // one above it stays.
    QTest::newRow("trim: U+0020 goes, U+0021 stays")
        << "trim" << QStringLiteral(" ! ") << QStringLiteral("!");
    QTest::newRow("trim: NUL and U+001F go")
        << "trim" << QChar(0) + QStringLiteral("x") + QChar(0x1F) << QStringLiteral("x");
    // Both lie above the limit. QString::trimmed would remove the no-break space, so it is no
    // substitute for this rule.
    QTest::newRow("trim: DEL and no-break space stay")
        << "trim" << QStringLiteral(u"\u007Fx\u00A0") << QStringLiteral(u"\u007Fx\u00A0");
    QTest::newRow("trim: inside untouched")
        << "trim" << QStringLiteral("\ta\r\nb\t") << QStringLiteral("a\r\nb");
    QTest::newRow("trim: only controls") << "trim" << QStringLiteral("\r\n\t ") << QString();
    QTest::newRow("trim: empty") << "trim" << QString() << QString();
    QTest::newRow("lower: A to Z")
        << "lower" << QStringLiteral("ABC xyZ 09") << QStringLiteral("abc xyz 09");
    // These are the direct neighbours of A to Z and a to z, where a range that is off by one would
    // show.
    QTest::newRow("lower: characters either side of A to Z")
        << "lower" << QStringLiteral("@[`{") << QStringLiteral("@[`{");
    QTest::newRow("lower: non-ASCII capitals stay")
        << "lower" << QStringLiteral(u"\u00C4\u0130I\u03A3")
        << QStringLiteral(u"\u00C4\u0130i\u03A3");
    QTest::newRow("lower: empty") << "lower" << QString() << QString();
}

void TestCore::textRules()
{
    QFETCH(QString, rule);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Any rule name other than "trim" runs AsciiLower, so a new rule needs a branch here as well
    // as rows above.
    QCOMPARE(rule == QLatin1String("trim") ? TrimControl(text) : AsciiLower(text), expected);
}

void TestCore::hugePageArraysGrowAndShrink()
{
    // Across the 2 MiB line both ways: the contents move intact, a large
    // array starts on a huge-page boundary, and every mapping is given back
    // at its own length (a wrong length would unmap a neighbour and crash).
    std::vector<quint64, HugePageAllocator<quint64>> values;
    // Three huge pages' worth of elements and five more: the length in bytes ends 40 past a page
    // boundary, so it is not a whole number of huge pages.
    const std::size_t large = 3 * HugePageAllocator<quint64>::HugePage / sizeof(quint64) + 5;
    // The sizes go from 8000 bytes to past three huge pages, then to three times that, and back to
    // 80 bytes.
    for (std::size_t count : {std::size_t(1000), large, large * 3, std::size_t(10)}) {
        values.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = i * 2654435761u;
        if (count * sizeof(quint64) >= HugePageAllocator<quint64>::HugePage)
            QCOMPARE(reinterpret_cast<std::uintptr_t>(values.data()) %
                         HugePageAllocator<quint64>::HugePage,
                     std::uintptr_t(0));
        // Making a vector smaller keeps its old block. The request to shrink is what moves the
        // last ten values out of the large mapping and has it released.
        values.shrink_to_fit();
        // A sample about every 32 KiB is enough to notice a block that was not copied.
        for (std::size_t i = 0; i < count; i += 4099)
            QCOMPARE(values[i], quint64(i * 2654435761u));
        // The steps above can miss the end: with 1000 elements they look at the first one only.
        QCOMPARE(values.back(), quint64((count - 1) * 2654435761u));
    }
}

// The .moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file, and it has to follow the class.
PAIRSIFT_CORE_TEST_MAIN(TestCore)
#include "tst_core.moc"
