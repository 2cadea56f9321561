// The grouping alone: FindDuplicates over tables of 250,000, 500,000 and
// 1,000,000 rows under each criterion. Names and sizes come from pools so that
// about a third of the rows match; a third of the digests repeat.
//   pairsift-bench-grouping [MAX_ROWS]
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/findduplicates.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

using namespace pairsift;

// Builds a synthetic file table in memory for each row count, then times one grouping pass per
// criterion over that same table and prints a line for each. The row count starts at a quarter of
// the maximum and doubles. Only the grouping call and its snapshot argument are timed, not the
// filling.
int main(int argc, char **argv)
{
    const qsizetype maxRows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    // Indexed by int(criterion) below, so the order must follow the values of Criterion.
    const char *names[] = {"Name", "Size", "Content"};
    std::printf("%10s %8s %10s %8s %10s\n", "rows", "by", "seconds", "groups", "ns/row");
    for (qsizetype rows = maxRows / 4; rows <= maxRows; rows *= 2) {
        FileTable files;
        quint64 state = 7;
        // A linear congruential generator has weak low bits; the shift drops them because the
        // remainders taken below depend on them.
        auto next = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return state >> 17;
        };
        for (qsizetype i = 0; i < rows; ++i) {
            const quint64 r = next();
            const bool repeat = r % 3 == 0;
            const QByteArray name =
                "IMG_" + QByteArray::number(repeat ? r % (rows / 6 + 1) : i) + ".jpg";
            // Repeated sizes stay below 50,000 and the others start at 100,000, 13 apart, so the
            // two kinds never match.
            const qint64 size = repeat ? qint64(r % 50000) : qint64(100000 + i * 13);
            Sha1Digest digest{};
            // Bit 40 keeps unique keys clear of the repeated ones: row 5 gives digest[0] = 5 and
            // digest[5] = 1.
            const quint64 key = repeat ? r % (rows / 6 + 1) : quint64(i) + (1ULL << 40);
            for (int b = 0; b < 8; ++b)
                digest[b] = quint8(key >> (8 * b));
            files.append(QStringLiteral("/bench/folder") + QString::number(i / 1000), name, size,
                         &digest);
        }
        for (Criterion criterion : {Criterion::Name, Criterion::Size, Criterion::Content}) {
            DuplicateTable duplicates;
            std::atomic<bool> stop{false};
            qsizetype progress = 0;
            GroupingHooks hooks;
            hooks.rowDone = [&progress](qsizetype done, qsizetype) {
                progress = done;
            };
            QElapsedTimer timer;
            timer.start();
            const GroupingResult result =
                FindDuplicates(files.snapshot(), criterion, duplicates, stop, hooks);
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            std::printf("%10lld %8s %10.3f %8lld %10.1f\n", static_cast<long long>(rows),
                        names[int(criterion)], seconds, static_cast<long long>(result.groupCount),
                        seconds * 1e9 / double(rows));
        }
    }
    return 0;
}
