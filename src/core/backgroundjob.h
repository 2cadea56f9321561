// Work that must not hold up the window: run on a thread of its own, then
// heard of back on the thread that started it.
#pragma once

#include <QObject>

#include <functional>

class QThread;

namespace pairsift {

class BackgroundJob final : public QObject
{
    Q_OBJECT
public:
    // Starts `work` on a new thread at once.
    explicit BackgroundJob(std::function<void()> work, QObject *parent = nullptr);
    // Waits for the work if it is still going.
    ~BackgroundJob() override;
    Q_DISABLE_COPY_MOVE(BackgroundJob)

    // Blocks until the work has ended.
    void wait();

Q_SIGNALS:
    // The work has ended; emitted on the thread that made the job.
    void finished();

private:
    QThread *m_thread;
};

// Runs `work` on a thread of its own while the calling thread's event loop goes
// on with every event but user input, so a window keeps painting; returns once
// the work is done. For a short step that a command must wait for before it
// goes on.
void RunBesideEventLoop(const std::function<void()> &work);

} // namespace pairsift
