// Keep rules: see keeprule.h.
#include "cleanup/keeprule.h"

#include "core/uniquefd.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace pairsift {

void CheckAllButOne(KeepRule rule, std::span<const KeepCandidate> group, std::vector<bool> &checked)
{
    checked.assign(group.size(), false);
    const bool weighsTimes = KeepRuleReadsTimes(rule);
    // A file that may be kept or checked: not a reference file, and under
    // the time rules one whose time is known.
    auto eligible = [weighsTimes](const KeepCandidate &file) {
        return !file.reference && (!weighsTimes || file.modified != NoModificationTime);
    };
    // True when `file` beats `kept`; a tie keeps the earlier one.
    auto better = [rule](const KeepCandidate &file, const KeepCandidate &kept) {
        switch (rule) {
        case KeepRule::First:
            return false;
        case KeepRule::Newest:
            return file.modified > kept.modified;
        case KeepRule::Oldest:
            return file.modified < kept.modified;
        case KeepRule::ShortestPath:
            return file.pathLength < kept.pathLength;
        }
        return false;
    };

    bool hasReference = false;
    qsizetype kept = -1;
    for (size_t k = 0; k < group.size(); ++k) {
        hasReference = hasReference || group[k].reference;
        if (eligible(group[k]) && (kept < 0 || better(group[k], group[size_t(kept)])))
            kept = qsizetype(k);
    }
    // The reference files are the ones kept.
    if (hasReference)
        kept = -1;
    else if (kept < 0)
        return; // nothing can be kept: nothing is checked
    for (size_t k = 0; k < group.size(); ++k)
        checked[k] = eligible(group[k]) && qsizetype(k) != kept;
}

std::vector<qint64> ReadModificationTimes(const DuplicateTableSnapshot &table,
                                          std::span<const qsizetype> tableRows)
{
    std::vector<qint64> times(size_t(table.count()), NoModificationTime);
    const DuplicateStore *store = table.store();
    if (!store || tableRows.empty())
        return times;
    const RowStore &files = *store->source().store();

    // Folder by folder: a folder's files are read relative to it, so the
    // system walks each folder's path once, not once per file.
    struct Asked
    {
        quint32 folder;
        qsizetype tableRow;
    };
    std::vector<Asked> asked;
    asked.reserve(tableRows.size());
    for (const qsizetype row : tableRows) {
        if (row >= 0 && row < table.count())
            asked.push_back({files.row(store->entry(row).fileRow).folder, row});
    }
    std::sort(asked.begin(), asked.end(),
              [](const Asked &a, const Asked &b) { return a.folder < b.folder; });

    std::string name;
    UniqueFd folder;
    quint32 openFolder = 0;
    bool anyOpen = false;
    for (const Asked &file : asked) {
        if (!anyOpen || file.folder != openFolder) {
            // The folder's path is followed as the row's path is.
            folder = UniqueFd(::open(files.folder(file.folder).bytes.constData(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC));
            openFolder = file.folder;
            anyOpen = true;
        }
        if (!folder)
            continue;
        const QByteArrayView bytes = files.row(store->entry(file.tableRow).fileRow).nameBytes();
        name.assign(bytes.data(), size_t(bytes.size()));
        struct stat info
        {
        };
        if (::fstatat(folder.get(), name.c_str(), &info, 0) == 0)
            times[size_t(file.tableRow)] =
                qint64(info.st_mtim.tv_sec) * 1'000'000'000 + qint64(info.st_mtim.tv_nsec);
    }
    return times;
}

} // namespace pairsift
