// The mount table: the mount points a mountinfo text lists, and those below a
// searched folder, whose file systems the fingerprint cache loads as well;
// the process's own table with a file system mounted for the test.
#include "fingerprintcache/mountpoints.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::TestTree;

class TestMountTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mountTable_data();
    void mountTable();
    void currentTableHasAMountBelowAFolder();
};

void TestMountTable::mountTable_data()
{
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QList<MountPoint>>("below");
    const QByteArray table = "22 1 252:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
                             "36 22 0:32 / /home/ann/My\\040Disk rw shared:20 - vfat /dev/sdb1 rw\n"
                             "37 22 8:17 / /home/ann/data rw - xfs /dev/sdb2 rw\n"
                             "38 37 0:45 / /home/ann/data/tmp rw - tmpfs tmpfs rw\n"
                             "39 22 8:33 / /home/annex rw - ext4 /dev/sdc1 rw\n"
                             "broken line\n"
                             "40 22 x:y / /odd rw - ext4 /dev/sdd rw";
    const auto device = [](uint major, uint minor) {
        return quint64(makedev(major, minor));
    };
    QTest::newRow("a home folder") << table << QByteArray("/home/ann")
                                   << QList<MountPoint>{{"/home/ann/My Disk", device(0, 32)},
                                                        {"/home/ann/data", device(8, 17)},
                                                        {"/home/ann/data/tmp", device(0, 45)}};
    QTest::newRow("with a slash at the end, not the mount itself")
        << table << QByteArray("/home/ann/data/")
        << QList<MountPoint>{{"/home/ann/data/tmp", device(0, 45)}};
    QTest::newRow("a name that only begins the same")
        << table << QByteArray("/home/an") << QList<MountPoint>{};
    QTest::newRow("the root") << table << QByteArray("/")
                              << QList<MountPoint>{{"/home/ann/My Disk", device(0, 32)},
                                                   {"/home/ann/data", device(8, 17)},
                                                   {"/home/ann/data/tmp", device(0, 45)},
                                                   {"/home/annex", device(8, 33)}};
    QTest::newRow("an empty table") << QByteArray() << QByteArray("/") << QList<MountPoint>{};
}

void TestMountTable::mountTable()
{
    QFETCH(QByteArray, mountinfo);
    QFETCH(QByteArray, folder);
    QFETCH(QList<MountPoint>, below);
    QCOMPARE(MountPointsBelow(folder, MountPointsIn(mountinfo)), below);
}

void TestMountTable::currentTableHasAMountBelowAFolder()
{
    // The table of this process, read from /proc: it always has the root, and
    // a tmpfs mounted on a folder with a space in its name shows below the
    // folder's parent under its real name, with the device its files report.
    const QList<MountPoint> current = CurrentMountPoints();
    QVERIFY(std::any_of(current.begin(), current.end(),
                        [](const MountPoint &point) { return point.path == "/"; }));
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    TestTree tree;
    const QString mounted = tree.addFolder("my disk");
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                    QStringLiteral("tmpfs"), mounted}) != 0)
        QSKIP("this machine cannot mount a tmpfs");
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mounted}); });
    tree.addFile("my disk/file", "x");
    struct stat info = {};
    QCOMPARE(::stat(tree.bytes("my disk/file").constData(), &info), 0);
    char real[PATH_MAX];
    QVERIFY(::realpath(tree.rootBytes().constData(), real));
    const QByteArray root(real);
    QCOMPARE(MountPointsBelow(root, CurrentMountPoints()),
             QList<MountPoint>({{root + "/my disk", quint64(info.st_dev)}}));
}

PAIRSIFT_CORE_TEST_MAIN(TestMountTable)
#include "tst_mounttable.moc"
