// The locking shared by the file table and the duplicate table.
//
// Each table keeps its rows in a store that one writer appends to and that
// never moves a row (StableVector). A row is published by raising the table's
// count under the lock once the row is complete; a reader takes the store and
// the count together under the lock and may then read those rows without it,
// for as long as it holds the store. Emptying the table puts a fresh store in
// place: the old one lives on while a snapshot still holds it, and is freed by
// whoever lets go of it last, outside the lock.
#pragma once

#include <QMutex>

#include <memory>
#include <utility>

namespace pairsift {

template<class Store> class PublishedStore
{
public:
    // The store and its published count, taken together.
    struct View
    {
        std::shared_ptr<const Store> store;
        qsizetype count = 0;
    };

    explicit PublishedStore(std::shared_ptr<Store> store)
        : m_store(std::move(store))
        , m_writer(m_store.get())
    {
    }
    Q_DISABLE_COPY_MOVE(PublishedStore)

    // Readers, any thread.
    [[nodiscard]] View view() const
    {
        QMutexLocker locker(&m_lock);
        return {m_store, m_count};
    }
    [[nodiscard]] qsizetype count() const
    {
        QMutexLocker locker(&m_lock);
        return m_count;
    }
    // Runs `read(store, count)` under the lock.
    template<class Read> auto read(Read &&read) const
    {
        QMutexLocker locker(&m_lock);
        return read(std::as_const(*m_store), m_count);
    }

    // Runs `read(store)` under the lock for one published row.
    template<class Read> auto readRow(qsizetype k, Read &&read) const
    {
        QMutexLocker locker(&m_lock);
        Q_ASSERT(k >= 0 && k < m_count);
        return read(std::as_const(*m_store));
    }

    // Writer only: the current store, read without the lock (only the writer
    // replaces it).
    [[nodiscard]] Store &writer() { return *m_writer; }
    [[nodiscard]] const Store &writer() const { return *m_writer; }
    // Writer only: puts a fresh store in place with nothing published.
    void replace(std::shared_ptr<Store> fresh)
    {
        std::shared_ptr<Store> old;
        QMutexLocker locker(&m_lock);
        old = std::exchange(m_store, std::move(fresh));
        m_writer = m_store.get();
        m_count = 0;
        locker.unlock();
        // `old` (and the rows it held) is freed here, outside the lock.
    }
    // Writer only: publishes the rows written so far.
    void publish(qsizetype count)
    {
        QMutexLocker locker(&m_lock);
        m_count = count;
    }

private:
    mutable QMutex m_lock;
    std::shared_ptr<Store> m_store;
    Store *m_writer;
    qsizetype m_count = 0;
};

} // namespace pairsift
