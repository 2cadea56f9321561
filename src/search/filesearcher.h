// The search worker: one thread per run.
#pragma once

#include "search/folderrow.h"
#include "search/searchrun.h"

#include <QThread>

#include <atomic>

namespace pairsift {

class DuplicateTable;
class FileTable;

// Runs one search on its own thread and reports to the window through its
// signals, which the window connects queued, so every effect on the window
// happens on the user-interface thread in the run's order. It touches no
// widget and no list.
//
// The high-rate reports are coalesced: the grouping's per-row progress is kept
// in atomics and announced by at most one pending groupingProgressed() at a
// time, so a million rows never become a million queued events.
class TFileSearcher final : public QThread
{
    Q_OBJECT
public:
    struct Setup
    {
        SearchOptions options;
        FileTable *files = nullptr;
        DuplicateTable *duplicates = nullptr;
        std::atomic<bool> *stopFlag = nullptr;
        // The folder list, read at the moment the worker moves to each row.
        FolderSource *folders = nullptr;
    };

    explicit TFileSearcher(const Setup &setup, QObject *parent = nullptr);
    ~TFileSearcher() override;
    Q_DISABLE_COPY_MOVE(TFileSearcher)

    // The latest grouping progress; read after groupingProgressed().
    [[nodiscard]] QString takeProgressText();

Q_SIGNALS:
    void statusChanged(const QString &text);
    void filesCounted(qsizetype fileCount);
    void groupingStarted();
    void groupingProgressed();
    void groupingFinished(qint64 groupCount);
    void fillDuplicateList();
    // The run's end: what it did and how long it took, measured there.
    void runFinished(const pairsift::SearchOutcome &outcome, qint64 elapsedNanoseconds);

protected:
    void run() override;

private:
    class Observer;
    friend class Observer;

    Setup m_setup;
    std::atomic<qsizetype> m_rowsDone{0};
    std::atomic<qsizetype> m_rowCount{0};
    std::atomic<bool> m_progressPending{false};
};

} // namespace pairsift
