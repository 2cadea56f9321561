// The fingerprint cache at the size of a large search: what the first run's
// commit, the next run's loading and lookups, and the first run of a new day
// (every hit marked as seen) cost, and the bytes an entry takes on disk.
//   pairsift-bench-fingerprintcache [ENTRIES] [FOLDER]
// FOLDER (default: a new temporary folder) receives the cache file.
#include "fingerprintcache/fingerprintcache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace pairsift;

namespace {

constexpr qint64 Day = 86'400'000'000'000;

double secondsOf(QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype count = argc > 1 ? std::atoll(argv[1]) : 200'000;
    QTemporaryDir scratch;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    const QString path = folder + QStringLiteral("/bench-fingerprints.sqlite");
    QFile::remove(path);

    // Files as a used file system numbers them; one device.
    std::mt19937_64 random(42);
    const qint64 today = 20'100 * Day + Day / 2;
    std::vector<std::pair<FileStamp, Sha1Digest>> files;
    files.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 mtime = today - qint64(random() % (365 * Day));
        Sha1Digest digest{};
        for (auto &byte : digest)
            byte = std::uint8_t(random());
        files.push_back({{2049, 1000 + random() % 50'000'000, qint64(random() % 100'000), mtime,
                          random() % 5 == 0 ? mtime + 1000 : mtime},
                         digest});
    }

    QElapsedTimer timer;
    {
        FingerprintCache first(path, [today] { return today; });
        first.startLoading({2049});
        first.waitLoaded();
        for (const auto &[stamp, digest] : files)
            first.remember({stamp.device, 1}, stamp, digest, today);
        timer.start();
        const FingerprintCache::CommitResult result = first.commit();
        std::printf("first run: commit of %lld new entries   %8.3f s\n",
                    static_cast<long long>(result.stored), secondsOf(timer));
    }
    std::printf("on disk: %.1f bytes per entry\n", double(QFileInfo(path).size()) / double(count));

    for (qint64 day : {today, today + Day}) {
        FingerprintCache next(path, [day] { return day; });
        timer.start();
        next.startLoading({2049});
        next.waitLoaded();
        const double loading = secondsOf(timer);
        timer.start();
        const qsizetype loaded = next.loadedCount();
        qsizetype hits = 0;
        for (const auto &[stamp, digest] : files)
            hits += next.lookup({stamp.device, 1}, stamp).has_value();
        const double lookups = secondsOf(timer);
        timer.start();
        const FingerprintCache::CommitResult result = next.commit();
        std::printf("%s: load %lld entries %8.3f s; %lld lookups %.0f ns each; commit "
                    "(%lld marked seen) %8.3f s\n",
                    day == today ? "next run, same day" : "next run, next day",
                    static_cast<long long>(loaded), loading, static_cast<long long>(hits),
                    lookups * 1e9 / double(count), static_cast<long long>(result.refreshed),
                    secondsOf(timer));
    }
    QFile::remove(path);
    return 0;
}
