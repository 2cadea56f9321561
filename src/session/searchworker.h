// The search worker: one thread per run.
#pragma once

#include "search/folderrow.h"
#include "search/searchcontrol.h"
#include "search/searchrun.h"

#include <QThread>

namespace pairsift {

class DuplicateTable;
class FileTable;

// Runs one search on its own thread and turns the run's ordered moments into
// signals, which the session connects queued, so every effect on the lists
// happens on their thread in the run's order. It touches no widget and no
// list; the figures that change all the time stay in the control's progress
// record, read on a timer.
class SearchWorker final : public QThread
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
    ~SearchWorker() override;
    Q_DISABLE_COPY_MOVE(SearchWorker)

Q_SIGNALS:
    void statusChanged(const QString &text);
    void filesCounted(qsizetype fileCount);
    void groupingStarted();
    void groupingFinished(qint64 groupCount);
    void fillDuplicateList();
    // The run's end: what it did and how long it took, measured there.
    void runFinished(const pairsift::SearchOutcome &outcome, qint64 elapsedNanoseconds);

protected:
    void run() override;

private:
    Setup m_setup;
};

} // namespace pairsift
