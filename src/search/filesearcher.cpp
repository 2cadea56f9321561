// The search worker: see filesearcher.h.
#include "search/filesearcher.h"

namespace pairsift {

// Carries the run's reports out of RunSearch: ordered effects as queued
// signals, the grouping progress through atomics and one pending signal.
class TFileSearcher::Observer final : public SearchObserver
{
public:
    explicit Observer(TFileSearcher &searcher)
        : m_searcher(searcher)
    {
    }

    int folderCount() override { return m_searcher.m_setup.folders->folderCount(); }

    FolderRow folderAt(int index) override
    {
        // A row removed between the count and this read walks nothing: an
        // empty mask matches no name.
        return m_searcher.m_setup.folders->folderAt(index).value_or(FolderRow{});
    }

    void statusChanged(const QString &text) override { Q_EMIT m_searcher.statusChanged(text); }
    void filesCounted(qsizetype fileCount) override { Q_EMIT m_searcher.filesCounted(fileCount); }
    void groupingStarted() override { Q_EMIT m_searcher.groupingStarted(); }

    void groupingProgress(qsizetype rowsDone, qsizetype rowCount) override
    {
        m_searcher.m_rowCount.store(rowCount, std::memory_order_relaxed);
        m_searcher.m_rowsDone.store(rowsDone, std::memory_order_release);
        if (!m_searcher.m_progressPending.exchange(true, std::memory_order_acq_rel))
            Q_EMIT m_searcher.groupingProgressed();
    }

    void groupingFinished(qint64 groupCount) override
    {
        Q_EMIT m_searcher.groupingFinished(groupCount);
    }

    void fillDuplicateList() override { Q_EMIT m_searcher.fillDuplicateList(); }

private:
    TFileSearcher &m_searcher;
};

TFileSearcher::TFileSearcher(const Setup &setup, QObject *parent)
    : QThread(parent)
    , m_setup(setup)
{
}

TFileSearcher::~TFileSearcher()
{
    // Whoever releases the worker first asks it to stop; never leave a thread
    // running over freed tables.
    wait();
}

QString TFileSearcher::takeProgressText()
{
    m_progressPending.store(false, std::memory_order_release);
    const qsizetype done = m_rowsDone.load(std::memory_order_acquire);
    const qsizetype total = m_rowCount.load(std::memory_order_relaxed);
    return GroupingProgressText(done, total, m_setup.options.locale);
}

void TFileSearcher::run()
{
    Observer observer(*this);
    const SearchOutcome outcome = RunSearch(m_setup.options, *m_setup.files, *m_setup.duplicates,
                                            *m_setup.stopFlag, observer);
    Q_EMIT runFinished(outcome, m_setup.options.stopwatch.nsecsElapsed());
}

} // namespace pairsift
