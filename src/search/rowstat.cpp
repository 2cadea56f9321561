// The status of many files at once: see rowstat.h.
#include "search/rowstat.h"

#include "core/uniquefd.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace pairsift {

// Rows are grouped by folder and cut into runs of whole folders, which at most four threads, the
// calling one among them, stat through one open descriptor per folder. Rows outside the table are
// answered first, on the calling thread, with no status. The helpers are joined before the return,
// so what the lambda captures by reference outlives them.
void StatTableRows(const DuplicateTableSnapshot &table, std::span<const qsizetype> tableRows,
                   const std::function<void(size_t at, const struct stat *status)> &take,
                   const std::atomic<bool> *stop)
{
    const DuplicateStore *store = table.store();
    if (!store || tableRows.empty())
        return;
    const RowStore &files = *store->source().store();

    struct Asked
    {
        quint32 folder;
        size_t at;
    };
    std::vector<Asked> asked;
    asked.reserve(tableRows.size());
    for (size_t at = 0; at < tableRows.size(); ++at) {
        const qsizetype row = tableRows[at];
        if (row >= 0 && row < table.count())
            asked.push_back({files.row(store->entry(row).fileRow).folder, at});
        else
            take(at, nullptr);
    }
    // Sorting brings the files of one folder together, which both the cutting into runs and the
    // reuse of the open folder below rely on.
    std::stable_sort(asked.begin(), asked.end(),
                     [](const Asked &a, const Asked &b) { return a.folder < b.folder; });

    // The folders are shared out among a few threads, each a run of whole
    // folders: the system's lookups take most of the time, and they run side
    // by side.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    // Rounded up, so there are never more runs than threads: 10 files in 10 folders on 4 threads
    // give a share of 3 and runs of 3, 3, 3 and 1.
    const size_t share = (asked.size() + threads - 1) / threads;
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t begin = 0; begin < asked.size();) {
        size_t end = std::min(asked.size(), begin + share);
        // A run grows past its share until the folder changes, so no folder is split between two
        // threads.
        while (end < asked.size() && asked[end].folder == asked[end - 1].folder)
            ++end;
        runs.emplace_back(begin, end);
        begin = end;
    }
    auto statRun = [&](size_t begin, size_t end) {
        std::string name;
        UniqueFd folder;
        for (size_t k = begin; k < end; ++k) {
            const Asked &file = asked[k];
            if (stop && stop->load(std::memory_order_relaxed))
                return;
            if (k == begin || file.folder != asked[k - 1].folder) {
                // The folder's path is followed, as the row's path would be.
                folder = UniqueFd(::open(files.folder(file.folder).bytes.constData(),
                                         O_PATH | O_DIRECTORY | O_CLOEXEC));
            }
            struct stat status
            {
            };
            bool found = false;
            if (folder) {
                const QByteArrayView bytes =
                    files.row(store->entry(tableRows[file.at]).fileRow).nameBytes();
                // Stored names have no terminator, which fstatat() needs, hence the copy.
                name.assign(bytes.data(), size_t(bytes.size()));
                found = ::fstatat(folder.get(), name.c_str(), &status, 0) == 0;
            }
            // The status lives in this loop turn only: `take` has to copy what it wants to keep.
            take(file.at, found ? &status : nullptr);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t run = 1; run < runs.size(); ++run)
        helpers.emplace_back(statRun, runs[run].first, runs[run].second);
    if (!runs.empty())
        statRun(runs[0].first, runs[0].second);
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace pairsift
