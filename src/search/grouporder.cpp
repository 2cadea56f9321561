// Group order: see grouporder.h.
#include "search/grouporder.h"

#include "search/duplicatetable.h"

#include <algorithm>
#include <numeric>

namespace pairsift {

void OrderGroupSpans(std::vector<GroupSpan> &spans, GroupOrder order)
{
    if (order == GroupOrder::Found) {
        std::sort(spans.begin(), spans.end(),
                  [](const GroupSpan &a, const GroupSpan &b) { return a.group < b.group; });
        return;
    }
    std::sort(spans.begin(), spans.end(), [](const GroupSpan &a, const GroupSpan &b) {
        return a.extraBytes != b.extraBytes ? a.extraBytes > b.extraBytes : a.group < b.group;
    });
}

std::vector<qsizetype> OrderedDuplicateRows(const DuplicateTableSnapshot &duplicates,
                                            GroupOrder order)
{
    const qsizetype count = duplicates.count();
    std::vector<qsizetype> rows(size_t(count), 0);
    if (order == GroupOrder::Found || count == 0) {
        std::iota(rows.begin(), rows.end(), qsizetype(0));
        return rows;
    }
    const DuplicateStore &store = *duplicates.store();
    const RowStore &files = *store.source().store();
    std::vector<GroupSpan> spans;
    for (qsizetype k = 0; k < count; ++k) {
        const DuplicateEntry &entry = store.entry(k);
        if (spans.empty() || spans.back().group != entry.group) {
            spans.push_back({k, k + 1, entry.group, 0});
            continue;
        }
        // A size not known adds nothing.
        spans.back().extraBytes += std::max<qint64>(files.row(entry.fileRow).size, 0);
        spans.back().end = k + 1;
    }
    OrderGroupSpans(spans, order);
    auto out = rows.begin();
    for (const GroupSpan &span : spans) {
        const qsizetype length = span.end - span.first;
        std::iota(out, out + length, span.first);
        out += length;
    }
    return rows;
}

} // namespace pairsift
