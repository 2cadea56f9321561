// The status of many files at once: see rowstat.h.
#include "search/rowstat.h"

#include "core/uniquefd.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pairsift {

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
    std::stable_sort(asked.begin(), asked.end(),
                     [](const Asked &a, const Asked &b) { return a.folder < b.folder; });

    std::string name;
    UniqueFd folder;
    quint32 openFolder = 0;
    bool anyOpen = false;
    for (const Asked &file : asked) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        if (!anyOpen || file.folder != openFolder) {
            // The folder's path is followed, as the row's path would be.
            folder = UniqueFd(::open(files.folder(file.folder).bytes.constData(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC));
            openFolder = file.folder;
            anyOpen = true;
        }
        struct stat status
        {
        };
        bool found = false;
        if (folder) {
            const QByteArrayView bytes =
                files.row(store->entry(tableRows[file.at]).fileRow).nameBytes();
            name.assign(bytes.data(), size_t(bytes.size()));
            found = ::fstatat(folder.get(), name.c_str(), &status, 0) == 0;
        }
        take(file.at, found ? &status : nullptr);
    }
}

} // namespace pairsift
