// One file's SHA-1 on real temporary files: the known test vectors and a
// large file of many read blocks, names that are not valid UTF-8, entries
// that cannot be read to their end, and a file given up when the program is
// closing.
#include "core/filename.h"
#include "reading/hashfile.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QCryptographicHash>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

QString sha1Of(const QByteArray &content)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().toUpper());
}

} // namespace

class TestHashFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sha1KnownVectors();
    void namesThatAreNotValidUtf8();
    void unreadableEntriesHashToNothing();
    void partOfAFile_data();
    void partOfAFile();
};

void TestHashFile::sha1KnownVectors()
{
    TestTree tree;
    QCOMPARE(HashFile(tree.addFile("empty", "")),
             QStringLiteral("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
    QCOMPARE(HashFile(tree.addFile("abc", "abc")),
             QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    QCOMPARE(HashFile(tree.addFile("million-a", QByteArray(1000000, 'a'))),
             QStringLiteral("34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"));
    // Several read blocks and a ragged end, against Qt's own SHA-1.
    QByteArray large(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    quint32 seed = 12345;
    for (char &c : large) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    QCOMPARE(HashFile(tree.addFile("large", large)), sha1Of(large));
}

void TestHashFile::namesThatAreNotValidUtf8()
{
    // The one-file form reaches files through their texts, a byte that is
    // not UTF-8 in the name or in a folder's included.
    TestTree tree;
    tree.addFile("caf\xe9.txt", "latin-1 e acute");
    tree.addFile("caf\xe8.txt", "latin-1 e grave");
    tree.addFile("dir\xff/inner.txt", "inside a folder with a bad byte");
    QCOMPARE(HashFile(tree.path("caf\xe9.txt")), sha1Of("latin-1 e acute"));
    QCOMPARE(HashFile(tree.path("caf\xe8.txt")), sha1Of("latin-1 e grave"));
    QCOMPARE(HashFile(tree.path("dir\xff/inner.txt")), sha1Of("inside a folder with a bad byte"));
}

void TestHashFile::partOfAFile_data()
{
    // A part within the file is hashed alone; one that is all of the file,
    // or reaches past its end (the file is shorter than the search thought),
    // gives the whole file's digest.
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("part");
    QTest::newRow("head") << qint64(0) << qint64(4096) << true;
    QTest::newRow("tail") << qint64(300000 - 4096) << qint64(4096) << true;
    QTest::newRow("across read blocks") << qint64(100) << qint64(200000) << true;
    QTest::newRow("whole") << qint64(0) << qint64(0) << false;
    QTest::newRow("all of it") << qint64(0) << qint64(300000) << false;
    QTest::newRow("past the end") << qint64(300000 - 100) << qint64(4096) << false;
}

void TestHashFile::partOfAFile()
{
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QFETCH(bool, part);
    QByteArray content(300000, Qt::Uninitialized);
    for (qsizetype k = 0; k < content.size(); ++k)
        content[k] = char(k * 7 + k / 4096);
    TestTree tree;
    tree.addFile("f", content);
    const int fd = ::open(tree.bytes("f").constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    struct stat info = {};
    QCOMPARE(::fstat(fd, &info), 0);
    std::atomic<qint64> bytesRead{0};
    Sha1FileHasher hasher;
    hasher.setBytesReadCounter(&bytesRead);
    const FileReading reading = hasher.readPart(fd, info, {start, length}, Residency::NotAsked);
    ::close(fd);
    QVERIFY(reading.digest.has_value());
    QCOMPARE(reading.size, content.size());
    QCOMPARE(reading.part.isWhole(), !part);
    const QByteArray hashed = part ? content.mid(start, length) : content;
    QCOMPARE(Sha1Hex(*reading.digest), sha1Of(hashed));
    QCOMPARE(bytesRead.load(), hashed.size());
}

void TestHashFile::unreadableEntriesHashToNothing()
{
    // Entries the walk lists as files but that cannot be read to their end
    // give no digest, and nothing ever waits on them.
    TestTree tree;
    tree.addFifo("fifo");
    tree.addFolder("folder");
    tree.addSymlink("link", "target");
    tree.addFile("target", "t");
    Sha1FileHasher hasher;
    const int root = ::open(tree.rootBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(root >= 0);
    QVERIFY(!hasher.hashAt(root, "vanished"));
    QVERIFY(!hasher.hashAt(root, "fifo"));
    QVERIFY(!hasher.hashAt(root, "folder"));
    QVERIFY(!hasher.hashAt(root, "link"));
    QVERIFY(hasher.hashAt(root, "target"));

    // A program that is closing gives up the file in hand at once.
    tree.addFile("big", QByteArray(4 * 1024 * 1024, 'b'));
    std::atomic<bool> abandon{true};
    hasher.setAbandonFlag(&abandon);
    QVERIFY(!hasher.hashAt(root, "big"));
    abandon = false;
    QVERIFY(hasher.hashAt(root, "big"));
    ::close(root);
    QCOMPARE(HashFile(tree.path("vanished")), QString());
}

PAIRSIFT_CORE_TEST_MAIN(TestHashFile)
#include "tst_hashfile.moc"
