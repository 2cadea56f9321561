// What a running search shares with the threads that watch it: the requests to
// stop, and the figures of its progress.
//
// Every member is an atomic: the worker writes the figures as it goes (a
// relaxed store costs it nothing measurable) and the window's timer or the
// command line's progress line reads them whenever it likes; neither waits for
// the other.
#pragma once

#include <QtGlobal>

#include <atomic>

namespace pairsift {

struct SearchProgress
{
    // Rows the walk has published into the file table.
    std::atomic<qsizetype> filesFound{0};
    // Files the walk has met so far. Under Content a file's row is published
    // only once it is read, so this runs ahead of filesFound by the files
    // queued and in hand: the count a person watching the run wants to see.
    std::atomic<qsizetype> filesMet{0};
    // Bytes the content fingerprints have read (Content only).
    std::atomic<qint64> bytesRead{0};
    // Grouping: rows of the file table handled so far, and how many there are.
    std::atomic<qsizetype> rowsGrouped{0};
    std::atomic<qsizetype> rowsToGroup{0};

    // Back to zero for a new run.
    void reset()
    {
        filesFound.store(0, std::memory_order_relaxed);
        filesMet.store(0, std::memory_order_relaxed);
        bytesRead.store(0, std::memory_order_relaxed);
        rowsGrouped.store(0, std::memory_order_relaxed);
        rowsToGroup.store(0, std::memory_order_relaxed);
    }
};

struct SearchControl
{
    // The run is to end: the walk polls it before every entry and the
    // grouping before every row. Alone it lets the files already being hashed
    // be finished and kept.
    std::atomic<bool> stop{false};
    // Set before `stop` when the files being hashed are to be given up too, at
    // their next block, and not waited for (a read may block in the kernel):
    // "STOP" in the window, Ctrl-C in pairsift-cli and the program closing all
    // set it, since a large file in hand can take minutes. Nothing read after
    // it is kept.
    std::atomic<bool> abandon{false};
    SearchProgress progress;

    [[nodiscard]] bool stopRequested() const { return stop.load(std::memory_order_relaxed); }
};

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

} // namespace pairsift
