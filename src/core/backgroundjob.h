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

} // namespace pairsift
