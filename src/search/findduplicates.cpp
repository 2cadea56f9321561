// Duplicate grouping: see findduplicates.h.
#include "search/findduplicates.h"

#include <QHashFunctions>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace pairsift {

namespace {

quint64 mix64(quint64 x)
{
    // The finaliser of splitmix64: every input bit moves every output bit.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

quint64 hashBytes(QByteArrayView bytes)
{
    return mix64(quint64(qHashBits(bytes.data(), size_t(bytes.size()), 0)));
}

// The value each criterion compares. Equal keys are exactly equal column texts
// (a name's bytes map one to one onto its text; the size text is a one-to-one
// function of the size).
struct NameKey
{
    static bool has(const StoredRow &) { return true; }
    static quint64 hash(const StoredRow &row) { return hashBytes(row.nameBytes()); }
    static bool equal(const StoredRow &a, const StoredRow &b)
    {
        return a.nameBytes() == b.nameBytes();
    }
};

struct SizeKey
{
    // A size that could not be read ("-1") says nothing about the file: two
    // such files are not of the same size.
    static bool has(const StoredRow &row) { return row.size >= 0; }
    static quint64 hash(const StoredRow &row) { return mix64(quint64(row.size)); }
    static bool equal(const StoredRow &a, const StoredRow &b) { return a.size == b.size; }
};

struct ContentKey
{
    static bool has(const StoredRow &row) { return row.hasDigest; }
    static quint64 hash(const StoredRow &row)
    {
        quint64 start = 0;
        std::memcpy(&start, row.digest.data(), sizeof start);
        // A real digest is evenly spread already; mixing keeps the table fast
        // for any other bytes too.
        return mix64(start);
    }
    static bool equal(const StoredRow &a, const StoredRow &b) { return a.digest == b.digest; }
};

// Folder and name: the pair the presence test looks for. Folder indexes are
// equal exactly when the folder texts and roles are: a file met by a search
// row and by a reference row stands in its group under both.
struct PlaceKey
{
    static quint64 hash(const StoredRow &row)
    {
        return hashBytes(row.nameBytes()) ^ mix64(row.folder + 0x9e3779b97f4a7c15ULL);
    }
    static bool equal(const StoredRow &a, const StoredRow &b)
    {
        return a.folder == b.folder && a.nameBytes() == b.nameBytes();
    }
};

qsizetype tableCapacityFor(qsizetype entries)
{
    return qsizetype(std::bit_ceil(quint64(std::max<qsizetype>(entries, 4) * 2)));
}

// Rows with equal values chained in table order: next[] per row, and whether a
// row is the first of its value.
template<class Index> struct ValueChains
{
    static constexpr Index None = std::numeric_limits<Index>::max();
    std::vector<Index> next;
    std::vector<bool> isFirstOfValue;

    // A row that begins a chain of two rows or more.
    bool startsGroup(qsizetype row) const
    {
        return isFirstOfValue[size_t(row)] && next[size_t(row)] != None;
    }
};

// Head and tail per distinct value in an open-addressing table; each row is
// appended to its value's chain.
template<class Index, class Key>
ValueChains<Index> chainEqualValues(const RowStore &store, qsizetype rowCount)
{
    constexpr Index None = ValueChains<Index>::None;
    struct ValueSlot
    {
        Index head;
        Index tail;
        quint32 hashTag;
    };
    ValueChains<Index> chains{std::vector<Index>(size_t(rowCount), None),
                              std::vector<bool>(size_t(rowCount), false)};
    const qsizetype capacity = tableCapacityFor(rowCount);
    const quint64 mask = quint64(capacity) - 1;
    std::vector<ValueSlot> slots(size_t(capacity), ValueSlot{None, None, 0});
    for (qsizetype i = 0; i < rowCount; ++i) {
        const StoredRow &row = store.row(i);
        if (!Key::has(row))
            continue;
        const quint64 hash = Key::hash(row);
        const auto tag = quint32(hash >> 32);
        for (quint64 s = hash & mask;; s = (s + 1) & mask) {
            ValueSlot &slot = slots[s];
            if (slot.head == None) {
                slot = {Index(i), Index(i), tag};
                chains.isFirstOfValue[size_t(i)] = true;
                break;
            }
            if (slot.hashTag == tag && Key::equal(store.row(slot.head), row)) {
                chains.next[size_t(slot.tail)] = Index(i);
                slot.tail = Index(i);
                break;
            }
        }
    }
    return chains;
}

// The presence test: folder and name pairs already in the duplicate table,
// over all groups, sized for the rows that can join one.
template<class Index> class PlaceSet
{
public:
    PlaceSet(const RowStore &store, const ValueChains<Index> &chains, qsizetype rowCount)
        : m_store(store)
    {
        qsizetype candidates = 0;
        for (qsizetype i = 0; i < rowCount; ++i) {
            if (chains.startsGroup(i)) {
                for (Index r = Index(i); r != None; r = chains.next[size_t(r)])
                    ++candidates;
            }
        }
        const qsizetype capacity = tableCapacityFor(candidates);
        m_mask = quint64(capacity) - 1;
        m_places.assign(size_t(capacity), None);
    }

    // Inserts the row's place; false when it was there already.
    bool add(Index row)
    {
        const StoredRow &stored = m_store.row(row);
        for (quint64 s = PlaceKey::hash(stored) & m_mask;; s = (s + 1) & m_mask) {
            Index &slot = m_places[s];
            if (slot == None) {
                slot = row;
                return true;
            }
            if (PlaceKey::equal(m_store.row(slot), stored))
                return false;
        }
    }

private:
    static constexpr Index None = ValueChains<Index>::None;
    const RowStore &m_store;
    quint64 m_mask = 0;
    std::vector<Index> m_places;
};

template<class Index, class Key>
GroupingResult groupRows(const FileTableSnapshot &files, DuplicateTable &duplicates,
                         const std::atomic<bool> &stop, const GroupingHooks &hooks)
{
    constexpr Index None = ValueChains<Index>::None;
    const RowStore &store = *files.store();
    const qsizetype rowCount = files.count();
    const ValueChains<Index> chains = chainEqualValues<Index, Key>(store, rowCount);
    PlaceSet<Index> places(store, chains, rowCount);

    // One pass in table order. A group is complete at its first row: its
    // first partner joins unconditionally, later ones when their place is
    // new; later rows of the value find everything present and add nothing.
    GroupingResult result;
    qint64 nextGroup = 1;
    if (hooks.progress) {
        hooks.progress->rowsGrouped.store(0, std::memory_order_relaxed);
        hooks.progress->rowsToGroup.store(rowCount, std::memory_order_relaxed);
    }
    std::vector<qsizetype> members;
    for (qsizetype i = 0; i < rowCount; ++i) {
        if (stop.load(std::memory_order_relaxed)) {
            result.interrupted = true;
            if (hooks.interrupted)
                hooks.interrupted();
            break;
        }
        if (chains.startsGroup(i)) {
            members.clear();
            const Index first = Index(i);
            const Index partner = chains.next[size_t(i)];
            members.push_back(first);
            members.push_back(partner);
            places.add(first);
            places.add(partner);
            for (Index r = chains.next[size_t(partner)]; r != None; r = chains.next[size_t(r)]) {
                if (places.add(r))
                    members.push_back(r);
            }
            duplicates.appendGroup(members, nextGroup);
            ++nextGroup;
        }
        if (hooks.progress)
            hooks.progress->rowsGrouped.store(i + 1, std::memory_order_relaxed);
        if (hooks.rowDone)
            hooks.rowDone(i + 1, rowCount);
    }
    result.groupCount = nextGroup - 1;
    return result;
}

template<class Index>
GroupingResult groupBy(Criterion criterion, const FileTableSnapshot &files,
                       DuplicateTable &duplicates, const std::atomic<bool> &stop,
                       const GroupingHooks &hooks)
{
    switch (criterion) {
    case Criterion::Name:
        return groupRows<Index, NameKey>(files, duplicates, stop, hooks);
    case Criterion::Size:
        return groupRows<Index, SizeKey>(files, duplicates, stop, hooks);
    case Criterion::Content:
        break;
    }
    return groupRows<Index, ContentKey>(files, duplicates, stop, hooks);
}

} // namespace

GroupingResult FindDuplicates(const FileTableSnapshot &files, Criterion criterion,
                              DuplicateTable &duplicates, const std::atomic<bool> &stop,
                              const GroupingHooks &hooks)
{
    duplicates.start(files);
    if (files.count() == 0)
        return {};
    // 32-bit row indexes halve the index memory; larger tables use 64 bits.
    if (files.count() < qsizetype(std::numeric_limits<quint32>::max()))
        return groupBy<quint32>(criterion, files, duplicates, stop, hooks);
    return groupBy<quint64>(criterion, files, duplicates, stop, hooks);
}

} // namespace pairsift
