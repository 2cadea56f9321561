// Reading files leaves the page cache as it found it: the files read from the
// disk are dropped from the cache again, those the cache held before stay in
// it, whether they were read ahead or one at a time. On an ext4 of its own
// (loop-mounted), whose pages the kernel really drops.
#include "loopmount.h"
#include "reading/orderedhashpipeline.h"
#include "reading/pagecache.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::LoopMount;
using pairsift::test::TestTree;

namespace {

// The share of the file's pages the page cache holds, by mincore on a
// mapping (as root, the true state of every page); -1 when it cannot be told.
double residentShare(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    void *map = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : nullptr;
    ::close(fd);
    if (!map || map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages(size_t((size + page - 1) / page));
    double share = -1;
    if (::mincore(map, size_t(size), pages.data()) == 0) {
        qsizetype resident = 0;
        for (const unsigned char state : pages)
            resident += state & 1;
        share = double(resident) / double(pages.size());
    }
    ::munmap(map, size_t(size));
    return share;
}

// Writes the file out to the disk and asks the kernel to drop its pages.
void writeOutAndDrop(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    ::fsync(fd);
    DropCachedPages(fd);
    ::close(fd);
}

void readWhole(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    while (!file.read(1 << 20).isEmpty()) {
    }
}

} // namespace

class TestPageCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchLeavesThePageCacheAsFound_data();
    void searchLeavesThePageCacheAsFound();
};

void TestPageCache::searchLeavesThePageCacheAsFound_data()
{
    QTest::addColumn<ResidencyMethod>("method");
    QTest::addColumn<int>("depth");
    QTest::newRow("cachestat, one file at a time") << ResidencyMethod::CacheStat << 1;
    QTest::newRow("cachestat, read ahead") << ResidencyMethod::CacheStat << 8;
    QTest::newRow("first block, one file at a time") << ResidencyMethod::FirstBlock << 1;
    QTest::newRow("first block, read ahead") << ResidencyMethod::FirstBlock << 8;
}

void TestPageCache::searchLeavesThePageCacheAsFound()
{
    QFETCH(ResidencyMethod, method);
    QFETCH(int, depth);
    TestTree tree;
    const QString root = tree.addFolder("mnt");
    LoopMount mount(LoopMount::Kind::Ext4, tree.root(), root, 64);
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.whyNot()));
    // Two copies of a large file among small ones: every file is read.
    QByteArray large(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype k = 0; k < large.size(); ++k)
        large[k] = char((k * 7919) >> 5);
    const QStringList cold = {tree.addFile("mnt/a/large", large),
                              tree.addFile("mnt/b/large", large),
                              tree.addFile("mnt/a/small", QByteArray(40000, 's')),
                              tree.addFile("mnt/b/small", QByteArray(40000, 's'))};
    const QString kept = tree.addFile("mnt/kept", large + "kept");
    for (const QString &path : cold + QStringList{kept})
        writeOutAndDrop(path);
    for (const QString &path : cold + QStringList{kept}) {
        if (residentShare(path) > 0.1)
            QSKIP("the kernel kept the pages of a file it was asked to drop");
    }
    if (method == ResidencyMethod::CacheStat) {
        const int fd = ::open(QFile::encodeName(kept).constData(), O_RDONLY | O_CLOEXEC);
        const Residency residency = CacheResidency(fd, method);
        ::close(fd);
        if (residency == Residency::Unknown)
            QSKIP("this kernel has no cachestat, or does not answer it");
    }
    readWhole(kept); // a file the person works with
    QCOMPARE(residentShare(kept), 1.0);

    // Read as a Content walk reads them: through their folders, the size
    // not known beforehand.
    int published = 0;
    bool allHashed = true;
    SearchControl control;
    {
        ReadOptions reads;
        reads.depth = depth;
        reads.residency = method;
        OrderedHashPipeline pipeline(
            2,
            [&](const HashJob &job) {
                ++published;
                allHashed = allHashed && job.hashed;
            },
            &control, {}, nullptr, reads);
        for (const QString &path : cold + QStringList{kept}) {
            const QFileInfo file(path);
            const int folderFd = ::open(QFile::encodeName(file.path()).constData(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(folderFd >= 0);
            pipeline.submit(std::make_shared<FolderHandle>(folderFd), 0,
                            QFile::encodeName(file.fileName()));
        }
        pipeline.finish();
    }
    QCOMPARE(published, 5);
    QVERIFY(allHashed);
    QVERIFY2(residentShare(kept) >= 0.9, qPrintable(QString::number(residentShare(kept))));
    for (const QString &path : cold)
        QVERIFY2(residentShare(path) <= 0.1,
                 qPrintable(path + QStringLiteral(": ") + QString::number(residentShare(path))));
}

PAIRSIFT_CORE_TEST_MAIN(TestPageCache)
#include "tst_pagecache.moc"
