// The search worker: see searchworker.h.
#include "session/searchworker.h"

namespace pairsift {

namespace {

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
}

void SearchWorker::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

void SearchWorker::wait()
{
    if (m_thread)
        m_thread->wait();
}

void SearchWorker::run()
{
    SignalObserver observer(*this);
    const SearchOutcome outcome = RunSearch(m_setup.options, *m_setup.folders, *m_setup.files,
                                            *m_setup.duplicates, *m_setup.control, observer);
    Q_EMIT runFinished(outcome, m_setup.options.stopwatch.nsecsElapsed());
}

} // namespace pairsift
