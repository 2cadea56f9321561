// The search worker: see searchworker.h.
#include "session/searchworker.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace pairsift {

namespace {

// QThread::wait() orders everything the run did before what follows the wait,
// through a lock inside Qt that ThreadSanitizer cannot see (Qt is not built
// with it); without these two it takes the tables and the session's memory,
// reused after the wait, for memory the worker still uses. Nothing in other
// builds.
void MarkRunEnded([[maybe_unused]] SearchWorker *worker)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(worker);
#endif
}

void MarkRunJoined([[maybe_unused]] SearchWorker *worker)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(worker);
#endif
}

// The run's ordered moments, as the worker's signals.
class SignalObserver final : public SearchObserver
{
public:
    explicit SignalObserver(SearchWorker &searcher)
        : m_searcher(searcher)
    {
    }

    void statusChanged(const QString &text) override { Q_EMIT m_searcher.statusChanged(text); }
    void filesCounted(qsizetype fileCount) override { Q_EMIT m_searcher.filesCounted(fileCount); }
    void groupingStarted() override { Q_EMIT m_searcher.groupingStarted(); }
    void groupingFinished(qint64 groupCount) override
    {
        Q_EMIT m_searcher.groupingFinished(groupCount);
    }
    void fillDuplicateList() override { Q_EMIT m_searcher.fillDuplicateList(); }

private:
    SearchWorker &m_searcher;
};

} // namespace

SearchWorker::SearchWorker(const Setup &setup, QObject *parent)
    : SearchEvents(parent)
    , m_setup(setup)
{
}

SearchWorker::~SearchWorker()
{
    // Whoever releases the worker first asks it to stop; never leave a thread
    // running over freed tables.
    wait();
    MarkRunJoined(this);
}

void SearchWorker::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

bool SearchWorker::wait(QDeadlineTimer deadline)
{
    return !m_thread || m_thread->wait(deadline);
}

void SearchWorker::run()
{
    SignalObserver observer(*this);
    const SearchOutcome outcome = RunSearch(m_setup.options, *m_setup.folders, *m_setup.files,
                                            *m_setup.duplicates, *m_setup.control, observer);
    Q_EMIT runFinished(outcome, m_setup.options.stopwatch.nsecsElapsed());
    MarkRunEnded(this);
}

} // namespace pairsift
