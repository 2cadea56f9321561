// The search worker: one thread per run.
#pragma once

#include "reading/searchcontrol.h"
#include "search/searchrun.h"
#include "session/searchevents.h"
#include "walk/folderrow.h"

#include <QDeadlineTimer>
#include <QThread>

#include <memory>

namespace pairsift {

class DuplicateTable;
class FileTable;

// Runs one search on a thread of its own and turns the run's ordered moments
// into signals, which the session connects queued. It touches no widget and no
// list; the figures that change all the time stay in the control's progress
// record, read on a timer.
class SearchWorker final : public SearchEvents
{
    Q_OBJECT
public:
    struct Setup
    {
        SearchOptions options;
        // The folder list, read at the moment the worker moves to each row.
        const FolderSource *folders = nullptr;
        FileTable *files = nullptr;
        DuplicateTable *duplicates = nullptr;
        SearchControl *control = nullptr;
    };

    explicit SearchWorker(const Setup &setup, QObject *parent = nullptr);
    // Waits for the run's thread.
    ~SearchWorker() override;
    Q_DISABLE_COPY_MOVE(SearchWorker)

    // Starts the run's thread; once only.
    void start();
    // Returns once the run's thread has ended (at once when it never started),
    // or false when the deadline came first.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

Q_SIGNALS:
    // The Duplicates list is to be built from the duplicate table now.
    void fillDuplicateList();
    // The run's end: what it did and how long it took, measured there.
    void runFinished(const pairsift::SearchOutcome &outcome, qint64 elapsedNanoseconds);

private:
    void run();

    Setup m_setup;
    std::unique_ptr<QThread> m_thread;
};

} // namespace pairsift
