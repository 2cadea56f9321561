// The read depth of a device, chosen by measuring its first cold reads at the
// shallow and at the deep end, on a clock of the test's own.
#include "reading/readdepth.h"
#include "testenvironment.h"

#include <QtTest>

using namespace pairsift;
using namespace std::chrono_literals;

class TestReadDepth : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deviceKeepsTheFasterDepth_data();
    void deviceKeepsTheFasterDepth();
    void waitForFilesIsNotMeasured();
    void fixedDepthIsNotMeasured();
};

void TestReadDepth::deviceKeepsTheFasterDepth_data()
{
    QTest::addColumn<int>("shallowMicroseconds"); // between two reads
    QTest::addColumn<int>("deepMicroseconds");
    QTest::addColumn<qint64>("bytes"); // of each file
    QTest::addColumn<int>("chosen");
    QTest::newRow("solid-state disk, small files") << 1000 << 200 << qint64(8000) << 32;
    QTest::newRow("solid-state disk, large files") << 40000 << 20000 << qint64(32 << 20) << 32;
    QTest::newRow("a little faster deep: not worth it") << 1000 << 900 << qint64(8000) << 1;
    QTest::newRow("as fast") << 1000 << 1000 << qint64(8000) << 1;
    QTest::newRow("spinning disk, slower deep") << 1000 << 3000 << qint64(8000) << 1;
}

void TestReadDepth::deviceKeepsTheFasterDepth()
{
    QFETCH(int, shallowMicroseconds);
    QFETCH(int, deepMicroseconds);
    QFETCH(qint64, bytes);
    QFETCH(int, chosen);
    constexpr quint64 Device = 0x803;
    constexpr quint64 OtherDevice = 0x804;
    ReadDepth depth;
    QCOMPARE(depth.depthFor(Device), ReadDepth::Shallow);
    auto now = ReadDepth::Clock::now();
    int reads = 0;
    // Files read at the depth the device is given at each moment, until it
    // is chosen; a measurement never ends at once.
    while (depth.chosenDepth(Device) == 0) {
        QVERIFY(++reads < 10000);
        const int current = depth.depthFor(Device);
        now += std::chrono::microseconds(current == ReadDepth::Shallow ? shallowMicroseconds
                                                                       : deepMicroseconds);
        depth.coldFileRead(Device, bytes, now);
    }
    QVERIFY(reads > ReadDepth::FewReads);
    QCOMPARE(depth.chosenDepth(Device), chosen);
    QCOMPARE(depth.depthFor(Device), chosen);
    // Another device is measured on its own.
    QCOMPARE(depth.depthFor(OtherDevice), ReadDepth::Shallow);
    QCOMPARE(depth.chosenDepth(OtherDevice), 0);
}

void TestReadDepth::waitForFilesIsNotMeasured()
{
    // A solid-state disk whose reads at the deep end wait for files to read
    // for a while: had that wait been timed, the deep end would seem slower.
    constexpr quint64 Device = 0x803;
    ReadDepth depth;
    auto now = ReadDepth::Clock::now();
    int reads = 0;
    int deepReads = 0;
    while (depth.chosenDepth(Device) == 0) {
        QVERIFY(++reads < 10000);
        const bool deep = depth.depthFor(Device) == ReadDepth::Deep;
        if (deep && ++deepReads == ReadDepth::Deep + 8) {
            depth.starved();
            now += 500ms;
        }
        now += deep ? 200us : 1000us;
        depth.coldFileRead(Device, 8000, now);
    }
    QCOMPARE(depth.chosenDepth(Device), ReadDepth::Deep);
}

void TestReadDepth::fixedDepthIsNotMeasured()
{
    ReadDepth depth(4);
    auto now = ReadDepth::Clock::now();
    for (int k = 0; k < 1000; ++k)
        depth.coldFileRead(1, 4096, now += 1ms);
    QCOMPARE(depth.depthFor(1), 4);
    QCOMPARE(depth.depthFor(2), 4);
}

PAIRSIFT_CORE_TEST_MAIN(TestReadDepth)
#include "tst_readdepth.moc"
