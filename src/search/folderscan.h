// The first phase of a search: walking the folders of the folder list and
// appending one row to the file table for every file found.
#pragma once

#include "search/filemask.h"
#include "search/orderedhashpipeline.h"
#include "search/records.h"
#include "search/searchcontrol.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace pairsift {

class FileTable;

// The folder column of the files directly in a folder walked as `folderText`:
// the path of such a file (the text, one "/" ensured, the name) up to its last
// "/", so without a trailing "/", except that the root keeps its "/".
// "/data/" gives "/data", "/" gives "/".
[[nodiscard]] QString RowFolderText(const QString &folderText);

class FolderScan
{
public:
    // `interrupted` is the interruption report, made by every folder level that
    // meets the control's stop flag. Under Content, `hashThreads` threads hash
    // (0: one per core), each file read by `hash` (Sha1FileHasher::hashAt
    // unless given); under Name and Size no file is opened. Rows published and
    // bytes read are counted in the control's progress record.
    FolderScan(FileTable &table, Criterion criterion, SearchControl &control,
               std::function<void()> interrupted, int hashThreads = 0, FileHashFunction hash = {});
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
    void walk(int folderFd, const QString &folderText, const FileMask &mask);
    void publish(quint32 folderIndex, QByteArrayView name, qint64 size, const Sha1Digest *digest);
    bool stopRequested() const { return m_control.stopRequested(); }

    FileTable &m_table;
    const Criterion m_criterion;
    SearchControl &m_control;
    std::function<void()> m_interrupted;
    std::unique_ptr<OrderedHashPipeline> m_pipeline;
};

} // namespace pairsift
