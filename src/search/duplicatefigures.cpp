// Figures by distinct files: see duplicatefigures.h.
#include "search/duplicatefigures.h"

#include "search/rowstat.h"

#include <algorithm>
#include <numeric>
#include <sys/stat.h>
#include <tuple>

namespace pairsift {

// Works out, for each group of the duplicate table, how many distinct files are left and how many
// bytes the copies beyond one take. The overloads form a chain: the whole-table form lists every
// row, this one stats the listed rows, and the last does the counting on the stat results without
// touching the disk. Results are matched to rows by position in `tableRows`, not by table row
// number. TotalOf() then adds up the groups.
std::vector<GroupFigures> CountGroupFigures(const DuplicateTableSnapshot &table,
                                            std::span<const qsizetype> tableRows,
                                            const std::atomic<bool> *stop)
{
    std::vector<FoundFile> found(tableRows.size());
    StatTableRows(
        table, tableRows,
        [&found](size_t at, const struct stat *status) {
            if (status)
                found[at] = {quint64(status->st_dev), quint64(status->st_ino),
                             qint64(status->st_size), true};
        },
        stop);
    // Rows not reached before the stop would look like files that are gone, so no figures are
    // returned rather than low ones.
    if (stop && stop->load())
        return {};
    return CountGroupFigures(table, tableRows, found);
}

std::vector<GroupFigures> CountGroupFigures(const DuplicateTableSnapshot &table,
                                            std::span<const qsizetype> tableRows,
                                            std::span<const FoundFile> found)
{
    // Group numbers index this directly, hence the one extra slot. A group with no file left keeps
    // its zeros.
    std::vector<GroupFigures> figures(size_t(table.groupCount() + 1));
    std::vector<size_t> files;
    // Each pass takes one run of equal group numbers. A group split over two runs would have a
    // file present in both counted twice.
    for (size_t first = 0; first < tableRows.size();) {
        const qint64 group = table.group(tableRows[first]);
        size_t end = first;
        files.clear();
        for (; end < tableRows.size() && table.group(tableRows[end]) == group; ++end) {
            if (found[end].exists)
                files.push_back(end);
        }
        // Must come before the `continue`, or a group with no files left would loop forever.
        first = end;
        if (files.empty())
            continue;
        // Each file once, by its first row; the group's first file is the
        // one kept.
        std::sort(files.begin(), files.end(), [&found](size_t a, size_t b) {
            // The position is the last key, so std::unique, which keeps the first of equals,
            // leaves each file's earliest row.
            return std::tie(found[a].device, found[a].inode, a) <
                   std::tie(found[b].device, found[b].inode, b);
        });
        const auto last = std::unique(files.begin(), files.end(), [&found](size_t a, size_t b) {
            return found[a].device == found[b].device && found[a].inode == found[b].inode;
        });
        GroupFigures &figure = figures[size_t(group)];
        // The order is now by device and inode, so the earliest row has to be searched for. With
        // inodes 9, 4, 9 on one device and sizes 500, 300, 500, positions 1 and 0 remain; 0 is
        // kept, and 800 - 500 leaves 300 extra bytes.
        size_t kept = *files.begin();
        for (auto file = files.begin(); file != last; ++file) {
            ++figure.distinctFiles;
            figure.extraBytes += found[*file].size;
            kept = std::min(kept, *file);
        }
        figure.extraBytes -= found[kept].size;
    }
    return figures;
}

std::vector<GroupFigures> CountGroupFigures(const DuplicateTableSnapshot &table,
                                            const std::atomic<bool> *stop)
{
    std::vector<qsizetype> rows(size_t(table.count()));
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    return CountGroupFigures(table, rows, stop);
}

DuplicateFigures TotalOf(std::span<const GroupFigures> groups)
{
    DuplicateFigures total;
    for (const GroupFigures &group : groups) {
        if (group.counts()) {
            ++total.groups;
            total.extraBytes += group.extraBytes;
        }
    }
    return total;
}

} // namespace pairsift
