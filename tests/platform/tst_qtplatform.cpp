// The real desktop layer, for the parts that need no person: the trash (in
// the test's own XDG_DATA_HOME), file addresses and message texts.
#include "platform/qtplatform.h"
#include "platform/shell.h"
#include "testtree.h"
#include "widgettest.h"

#include <QtTest>

#include <sys/stat.h>

using namespace pairsift;
using pairsift::test::TestTree;

class TestQtPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trashMovesTheExactFile();
    void fileAddressesKeepTheBytes();
    void messageLineBreaks();
};

void TestQtPlatform::trashMovesTheExactFile()
{
    QtPlatform platform;
    TestTree tree;
    tree.addFile("bad \xff name.txt", "x");
    const TrashOutcome moved = platform.moveToTrash(tree.bytes("bad \xff name.txt"));
    QVERIFY2(moved.moved, qPrintable(moved.error));
    struct stat info
    {
    };
    QVERIFY(::lstat(tree.bytes("bad \xff name.txt").constData(), &info) != 0);
    const QByteArray trashed = qgetenv("XDG_DATA_HOME") + "/Trash/files/bad \xff name.txt";
    QVERIFY(::lstat(trashed.constData(), &info) == 0);

    const TrashOutcome missing = platform.moveToTrash(tree.bytes("missing"));
    QVERIFY(!missing.moved);
    QVERIFY(!missing.error.isEmpty());
}

void TestQtPlatform::fileAddressesKeepTheBytes()
{
    QCOMPARE(fileUri("/data/caf\xe9 #%.txt"), QByteArray("file:///data/caf%E9%20%23%25.txt"));
    QCOMPARE(fileUri("/data/\xc3\xa9t\xc3\xa9"), QByteArray("file:///data/%C3%A9t%C3%A9"));
}

void TestQtPlatform::messageLineBreaks()
{
    QCOMPARE(messageTextForDisplay(QStringLiteral("One.\r\rTwo.\r\nThree")),
             QStringLiteral("One.\n\nTwo.\nThree"));
}

PAIRSIFT_WIDGET_TEST_MAIN(TestQtPlatform)
#include "tst_qtplatform.moc"
