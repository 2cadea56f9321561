// The first phase of a search: walking the folders of the folder list and
// appending one row to the file table for every file found.
#pragma once

#include "search/filemask.h"
#include "search/records.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace pairsift {

class FileTable;
class OrderedHashPipeline;

// The folder column of the files directly in a folder walked as `folderText`:
// the path of such a file (the text, one "/" ensured, the name) up to its last
// "/", so without a trailing "/", except that the root keeps its "/".
// "/data/" gives "/data", "/" gives "/".
[[nodiscard]] QString RowFolderText(const QString &folderText);

class FolderScan
{
public:
    // `interrupted` is the interruption report, made by every folder level that
    // meets the stop flag. Under Content, `hashThreads` threads hash (0: one per
    // core); under Name and Size no file is opened. `abandon` (if given) gives
    // up the files being hashed too: the program is closing.
    FolderScan(FileTable &table, Criterion criterion, const std::atomic<bool> &stop,
               std::function<void()> interrupted, int hashThreads = 0,
               const std::atomic<bool> *abandon = nullptr);
    ~FolderScan();
    Q_DISABLE_COPY_MOVE(FolderScan)

    // Walks one folder-list row: the folder text exactly as typed or picked
    // (relative texts resolve against the working folder), depth first in the
    // order the folder listing returns its entries. Files and subfolders alike
    // are taken only when their names match the mask. Only regular files become
    // rows; symbolic links are neither followed nor listed; FIFOs, sockets and
    // devices are never opened. A folder that cannot be listed adds nothing.
    void ScanFolder(const QString &folder, const QString &mask);

    // Publishes the files still being hashed. After a stop, files no thread
    // has started are dropped (and the interruption reported); the table then
    // ends with the files in hand.
    void finish();

private:
    struct Level;
    void walk(int folderFd, const QString &folderText, const FileMask &mask);
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }

    FileTable &m_table;
    const Criterion m_criterion;
    const std::atomic<bool> &m_stop;
    std::function<void()> m_interrupted;
    std::unique_ptr<OrderedHashPipeline> m_pipeline;
};

} // namespace pairsift
