// How many files a Content search reads ahead of its hashing threads, chosen
// per device by measuring it.
//
// Reading a file that is not in the page cache costs mostly the device's
// latency; an SSD or a virtual disk serves many reads side by side, so the
// time of a first search falls with the reads in flight (a virtual disk that
// calls itself rotational served 32 reads ahead about five times as fast as
// one). A spinning disk or a USB stick gains nothing from them, or loses: it
// reads one file at a time. The device's "rotational" flag says neither (that
// virtual disk sets it), so the first files a run reads from each device that
// were not cached are read at one depth and then at the other, and the device
// keeps the depth that read them faster.
#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace pairsift {

class ReadDepth
{
public:
    using Clock = std::chrono::steady_clock;

    // The two depths a device is measured at, and how much faster the deeper
    // one must read to be kept: a device on which it gains less is as well
    // served by one, with fewer files held open and fewer pages in flight.
    static constexpr int Shallow = 1;
    static constexpr int Deep = 32;
    static constexpr double DeepGain = 1.25;
    // The most a person may ask for.
    static constexpr int MaxDepth = 256;

    // `fixed` > 0: that depth on every device, nothing measured. 0: measured.
    explicit ReadDepth(int fixed = 0);
    Q_DISABLE_COPY_MOVE(ReadDepth)

    // The depth for files of `device` now: while a device is measured, the
    // depth of the measurement in hand. Any thread; never blocks.
    [[nodiscard]] int depthFor(quint64 device) const;
    // A file of `device` that was not in the page cache has been read in full
    // (`bytes`), at `when`. Any thread.
    void coldFileRead(quint64 device, qint64 bytes, Clock::time_point when);
    // No file waits to be read, on any device: a measurement in hand would
    // time the supply of files rather than the device, so it starts again
    // with the next file read. Any thread.
    void starved();
    // The depth chosen for `device` once it is measured; 0 before.
    [[nodiscard]] int chosenDepth(quint64 device) const;

    // Work of a measurement: each file counts as this many bytes on top of
    // its own, about what a disk transfers in the time it takes to find a
    // file, so neither many small files nor a few big ones decide alone.
    static constexpr qint64 FileCost = 256 * 1024;
    // A measurement starts after as many reads as the depth (those started
    // before it, at the other depth), and takes at least this many reads and
    // this long; or, with large files, fewer reads and longer: a measurement
    // at the shallow end of a fast disk costs time.
    static constexpr int MeasuredReads = 64;
    static constexpr std::chrono::milliseconds MeasuredTime{40};
    static constexpr int FewReads = 4;
    static constexpr std::chrono::milliseconds LongMeasuredTime{200};

private:
    enum class Stage
    {
        Shallow,
        Deep,
        Chosen,
    };
    struct Device
    {
        quint64 device = 0;
        Stage stage = Stage::Shallow;
        int skip = 0;    // reads still to pass over before measuring
        int reads = 0;   // measured so far at this stage
        qint64 work = 0; // bytes plus FileCost per file
        Clock::time_point since;
        double shallowRate = 0;
        int chosen = 0;
    };
    // The depths the threads read without a lock: a few devices per search.
    struct Published
    {
        std::atomic<quint64> device{0};
        std::atomic<int> depth{0};
        // Measured: its files read cold need no lock.
        std::atomic<bool> chosen{false};
    };
    static constexpr int PublishedDevices = 8;

    void publish(quint64 device, int depth);
    void measure(Device &state, qint64 bytes, Clock::time_point when);

    const int m_fixed;
    std::array<Published, PublishedDevices> m_published;
    std::atomic<int> m_publishedCount{0};
    // Devices measured now.
    std::atomic<int> m_measuring{0};
    mutable std::mutex m_mutex;
    std::vector<Device> m_devices; // under m_mutex
};

} // namespace pairsift
