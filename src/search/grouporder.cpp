// Group order: see grouporder.h.
#include "search/grouporder.h"

#include "search/duplicatetable.h"

#include <algorithm>
#include <numeric>

namespace pairsift {

// Orders groups by sorting spans of rows rather than single rows. The duplicate table is cut into
// runs of equal group number, the runs are sorted, and their row indexes are written out run by
// run.
void OrderGroupSpans(std::vector<GroupSpan> &spans, GroupOrder order)
{
    if (order == GroupOrder::Found) {
        std::sort(spans.begin(), spans.end(),
                  [](const GroupSpan &a, const GroupSpan &b) { return a.group < b.group; });
        return;
    }
    std::sort(spans.begin(), spans.end(), [](const GroupSpan &a, const GroupSpan &b) {
        // std::sort is not stable, so the group number has to break ties between equal byte
        // counts.
        return a.extraBytes != b.extraBytes ? a.extraBytes > b.extraBytes : a.group < b.group;
    });
}

std::vector<qsizetype> OrderedDuplicateRows(const DuplicateTableSnapshot &duplicates,
                                            GroupOrder order, std::span<const GroupFigures> figures)
{
    const qsizetype count = duplicates.count();
    std::vector<qsizetype> rows(size_t(count), 0);
    if (order == GroupOrder::Found || count == 0) {
        std::iota(rows.begin(), rows.end(), qsizetype(0));
        return rows;
    }
    std::vector<GroupSpan> spans;
    for (qsizetype k = 0; k < count; ++k) {
        const qint64 group = duplicates.group(k);
        // Only neighbouring rows are joined, so a group's rows must stand together in the table:
        // groups 0, 0, 1 give [0, 2) and [2, 3).
        if (!spans.empty() && spans.back().group == group) {
            spans.back().end = k + 1;
            continue;
        }
        const qint64 extra =
            group >= 0 && size_t(group) < figures.size() ? figures[size_t(group)].extraBytes : 0;
        spans.push_back({k, k + 1, group, extra});
    }
    OrderGroupSpans(spans, order);
    auto out = rows.begin();
    for (const GroupSpan &span : spans) {
        const qsizetype length = span.end - span.first;
        // If [2, 3) sorts before [0, 2), the rows come out as 2, 0, 1.
        std::iota(out, out + length, span.first);
        out += length;
    }
    return rows;
}

} // namespace pairsift
