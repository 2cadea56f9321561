// An append-only array whose elements never move once added.
//
// The tables are written by the search worker while the window and the export
// read them. With an ordinary vector every growth moves all rows, so a reader
// could never hold on to a row, and a copy of a table would have to be made
// under its lock. Here the elements live in segments that double in size and
// are never reallocated, and the directory of segments has a fixed size: an
// element below a count that a reader obtained through the table's lock can be
// read at any time afterwards, with no lock, while the writer goes on appending.
#pragma once

#include <QtGlobal>

#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace pairsift {

template<class T, int FirstSegmentBits = 8> class StableVector
{
public:
    StableVector() = default;
    ~StableVector()
    {
        for (qsizetype k = 0; k < m_size; ++k)
            at(k).~T();
        for (T *segment : m_segments)
            ::operator delete(static_cast<void *>(segment), std::align_val_t(alignof(T)));
    }
    Q_DISABLE_COPY_MOVE(StableVector)

    // Writer only.
    [[nodiscard]] qsizetype size() const { return m_size; }

    // Writer only: constructs the element at index size().
    template<class... Args> T &emplaceBack(Args &&...args)
    {
        const Place place = placeOf(m_size);
        T *&segment = m_segments[place.segment];
        if (!segment) {
            // Raw memory: pages of a large segment stay untouched until rows
            // arrive, so a small search does not pay for a big segment.
            segment = static_cast<T *>(::operator new(segmentCapacity(place.segment) * sizeof(T),
                                                      std::align_val_t(alignof(T))));
        }
        T *element = new (segment + place.offset) T(std::forward<Args>(args)...);
        ++m_size;
        return *element;
    }

    // Writer only: destroys the elements from index `size` on, which no
    // reader may see (above every count published). Their room is kept.
    void truncate(qsizetype size)
    {
        for (; m_size > size; --m_size)
            at(m_size - 1).~T();
    }

    // Any thread, for an index below a count published by the writer.
    [[nodiscard]] const T &operator[](qsizetype index) const { return at(index); }
    [[nodiscard]] T &operator[](qsizetype index) { return at(index); }

private:
    struct Place
    {
        int segment;
        qsizetype offset;
    };

    static constexpr qsizetype segmentCapacity(int segment)
    {
        return qsizetype(1) << (segment + FirstSegmentBits);
    }

    // Segment s holds 2^s * 2^FirstSegmentBits elements, starting at index
    // (2^s - 1) * 2^FirstSegmentBits.
    static Place placeOf(qsizetype index)
    {
        const auto scaled = (quint64(index) >> FirstSegmentBits) + 1;
        const int segment = std::bit_width(scaled) - 1;
        const qsizetype first = ((qsizetype(1) << segment) - 1) << FirstSegmentBits;
        return {segment, index - first};
    }

    T &at(qsizetype index) const
    {
        const Place place = placeOf(index);
        return m_segments[place.segment][place.offset];
    }

    static constexpr int SegmentCount = 63 - FirstSegmentBits;
    std::array<T *, SegmentCount> m_segments{};
    qsizetype m_size = 0;
};

} // namespace pairsift
