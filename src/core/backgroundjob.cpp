// Work on a thread of its own: see backgroundjob.h.
#include "core/backgroundjob.h"

#include <QThread>

namespace pairsift {

BackgroundJob::BackgroundJob(std::function<void()> work, QObject *parent)
    : QObject(parent)
    , m_thread(QThread::create(std::move(work)))
{
    // The thread's finished() is emitted on the worker thread; the connection
    // to this object (living here) is queued, so finished() reaches this
    // thread's event loop.
    connect(m_thread, &QThread::finished, this, &BackgroundJob::finished);
    m_thread->start();
}

BackgroundJob::~BackgroundJob()
{
    m_thread->disconnect(this);
    m_thread->wait();
    delete m_thread;
}

void BackgroundJob::wait()
{
    m_thread->wait();
}

} // namespace pairsift
