// The first phase of a search: walking the folders of the folder list and
// handing every file found to a sink (the file table, in a search), read
// first under Content.
#pragma once

#include "reading/filestamp.h"
#include "reading/orderedhashpipeline.h"
#include "reading/searchcontrol.h"
#include "walk/criterion.h"
#include "walk/excludepatterns.h"
#include "walk/filemask.h"
#include "walk/filesink.h"
#include "walk/folderrow.h"
#include "walk/headsfirst.h"
#include "walk/searchfilters.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace pairsift {

class FingerprintStore;

// The folder column of the files directly in a folder walked as `folderText`:
// the path of such a file (the text, one "/" ensured, the name) up to its last
// "/", so without a trailing "/", except that the root keeps its "/".
// "/data/" gives "/data", "/" gives "/".
[[nodiscard]] QString RowFolderText(const QString &folderText);

// A folder the walk could not list, wholly or in part.
struct UnlistedFolder
{
    // As the walk reached it: the folder-list row's text, then "/" and the
    // names below it.
    QString path;
    // The system's error number (errno).
    int error = 0;
};

// A file whose content could not be read (Content).
struct UnreadFile
{
    // The row's path: its folder text, "/", its name.
    QString path;
    // Why (FileReading::error: errno, or FileChangedWhileRead).
    int error = 0;
};

// What the walk of one folder-list row met.
struct FolderRowScan
{
    // Why the row's own folder could not be opened or listed to its end
    // (errno: ENOENT for a missing folder, ENOTDIR for one that is not a
    // folder, ...); 0 when it was listed in full.
    int error = 0;
    // Files the walk met below it (rows made or queued for hashing).
    qsizetype filesMet = 0;
};

class FolderScan
{
public:
    // The folders inside a walk that could not be listed are all counted, but
    // only this many are kept by name.
    static constexpr qsizetype KeptUnlistedFolders = 200;
    // The same for the files whose content could not be read.
    static constexpr qsizetype KeptUnreadFiles = 200;
    // With setCandidatesOnly(): the bytes read of a file's head, then of its
    // tail, before its whole content. One page each: where files of one size
    // differ, they mostly differ in their first page already.
    static constexpr qint64 PartBytes = 4096;
    // Only a file larger than this has its tail read: a smaller one costs
    // about as much read whole as by its tail and then whole.
    static constexpr qint64 TailReadAbove = 64 * 1024;

    // `interrupted` is the interruption report, made by every folder level that
    // meets the control's stop flag. Under Content, `hashThreads` threads hash
    // (0: one per core), each file read by `hash` (Sha1FileHasher::readAt
    // unless given) unless `cache` knows it, with `reads.depth` files read
    // ahead of the hashing threads, and a file's size is the one it had when
    // opened; under Name and Size no file is opened. Rows published
    // and bytes read are counted in the control's progress record.
    FolderScan(FileSink &sink, Criterion criterion, SearchControl &control,
               std::function<void()> interrupted, int hashThreads = 0, FileHashFunction hash = {},
               FingerprintStore *cache = nullptr, ReadOptions reads = {});
    ~FolderScan();
    Q_DISABLE_COPY_MOVE(FolderScan)

    // Files the run itself is writing (pairsift-cli's outputs under their
    // temporary names): the walk passes over them wherever it meets them.
    void setOwnFiles(std::vector<FileIdentity> files) { m_ownFiles = std::move(files); }

    // Walks one folder-list row: the folder text exactly as typed or picked
    // (relative texts resolve against the working folder), depth first in the
    // order the folder listing returns its entries. Files and subfolders alike
    // are taken only when their names match the mask. Only regular files become
    // rows; symbolic links are neither followed nor listed; FIFOs, sockets and
    // devices are never opened. A folder that cannot be listed adds nothing, nor
    // does one that can be listed but not searched (its files could be neither
    // opened nor sized); the row's own folder is reported in the result, those
    // below it are counted.
    //
    // The walk holds a bounded number of descriptors however deep the tree
    // goes, and its memory per level is a few words plus the names still to be
    // read there. The rows made take the folder-list row's role, and their
    // folders record the walk: the first call of a scan is walk 0, the next
    // walk 1, and so on (StoredFolder::walk).
    FolderRowScan ScanFolder(const QString &folder, const QString &mask,
                             FolderRole role = FolderRole::Search);

    // What the walks of the rows after this call leave out: a hidden entry, a
    // file or folder an exclude pattern matches, a folder on another file
    // system than its row's folder (none of them is entered) and a file
    // outside the size limits get no row and are never opened; their files
    // are not counted as met. The filters decide before any file is read:
    // the size comes from the walk's stat of the file, the only one it takes
    // (under Content, also the one the fingerprint cache looks the file up
    // by). The filters are expected to pass CheckFilters().
    void setFilters(const SearchFilters &filters);

    // Under Content: read only the files that may have a copy. The walk then
    // stats every file and holds its row back; the rows are listed in the
    // walk's order. A file whose size no other file listed shares is never
    // opened (it cannot have a copy). The others are read in stages as soon
    // as a second file of their size is met: their first PartBytes; their
    // last PartBytes once another file of their size has the same first
    // (only when larger than TailReadAbove); the whole content once another
    // has the same first and last (a file of one part is read whole at
    // once; so are the files of a size shared where most heads read so far
    // matched another, HeadsFirst).
    // A file under several names (hard links) is read once, whole. What no
    // other file matched is listed without a digest once the walk and the
    // reads are over (finish()); rows are listed as soon as every row before
    // them is settled.
    // A file read then that is no longer the one the walk stat'ed (another
    // file in its place, another size) is listed unread: its content is not
    // that of the row the walk made. Set before the first walk.
    void setCandidatesOnly(bool on) { m_candidatesOnly = on && m_pipeline; }

    // Publishes the files still being hashed. After a stop, files no thread
    // has started are dropped (and the interruption reported); the sink then
    // ends with the files in hand.
    void finish();

    // Folders below the folder-list rows that exist but could not be listed,
    // wholly or in part, and the first KeptUnlistedFolders of them.
    [[nodiscard]] qsizetype unlistedFolderCount() const { return m_unlistedCount; }
    [[nodiscard]] const QList<UnlistedFolder> &unlistedFolders() const { return m_unlisted; }
    // Files listed under Content whose content could not be read (they have a
    // row without a digest), and the first KeptUnreadFiles of them. Files
    // given up because the run was stopped are not among them.
    [[nodiscard]] qsizetype unreadFileCount() const { return m_unreadCount; }
    [[nodiscard]] const QList<UnreadFile> &unreadFiles() const { return m_unread; }
    // Rows whose digest came from the fingerprint cache.
    [[nodiscard]] qsizetype fingerprintsFromCache() const { return m_fromCache; }
    // Rows listed without a digest because no other file listed shares
    // their size, or their head or tail (setCandidatesOnly); not among the
    // unread files.
    [[nodiscard]] qsizetype filesLeftUnread() const { return m_leftUnread; }

private:
    struct Level;
    struct Entry;

    void walk(int rootFd, const QString &folder, const FileMask &mask, FolderRowScan &result);
    // One entry of the deepest level (`top`), by its kind: a folder is
    // entered, a regular file makes a row, anything else is passed over.
    void visitEntry(size_t top, const Entry &entry, const FileMask &mask);
    // `nameText`: the name as text when the mask needed it, else null.
    void visitFolder(size_t top, int folderFd, const Entry &entry, QString nameText);
    // `info`: the entry's stat when the walk had to take it, else null.
    void visitFile(size_t top, int folderFd, const Entry &entry, const struct stat *info);
    [[nodiscard]] bool isOwnFile(int folderFd, const Entry &entry, const struct stat *info) const;
    // Whether an open folder lies on another file system than the row's.
    [[nodiscard]] bool onAnotherFileSystem(int folderFd) const;
    bool nextEntry(size_t index, Entry &entry);
    bool pushLevel(int fd, QByteArrayView name, const QString &nameText);
    void popLevel();
    void closeListing(size_t index);
    void closeLevelsAbove(size_t keep);
    int levelFd(size_t index);
    int reopenLevel(size_t index, int childFd);
    int openRetrying(const std::function<int()> &open);
    void releaseDescriptors();
    void noteUnread(quint32 folderIndex, QByteArrayView name, int error);
    void unlisted(size_t levelIndex, int error, QByteArrayView childName = {});
    void publish(quint32 folderIndex, QByteArrayView name, qint64 size, const Sha1Digest *digest,
                 const SeenFile &seen);
    // Reading only the files that may have a copy (setCandidatesOnly). The
    // rows are held back in the sink (FileSink::appendHeld); a held file is
    // known by its place among them.
    enum class HeldStage : quint8;
    // `info`: the walk's stat of the file, if it could take one.
    void hold(quint32 folderIndex, QByteArrayView name, const struct stat *info,
              const SeenFile &seen);
    [[nodiscard]] HeldStage heldStage(size_t index) const;
    void setHeldStage(size_t index, HeldStage stage);
    [[nodiscard]] qint64 heldSize(size_t index) const;
    // The held file read for this one: itself, or the first name of its file.
    [[nodiscard]] size_t heldPrimary(size_t index) const;
    // Another name of the held file `primary` was met.
    void addLink(size_t primary);
    // A held file's size is known: it is read once another file shares it.
    void sizeMet(size_t index);
    // A part of a held file is read (its head or its tail, by its stage):
    // its next part is read once another file of its size has the same.
    void partMet(size_t index, const Sha1Digest &digest);
    // Files of that size are told apart by whole digests only: a file of
    // that size was given its whole digest where a part was asked (the
    // fingerprint cache knew it).
    void wholeSizeOnly(qint64 size);
    // Marks a held file for reading (`read`: HeadQueued, TailQueued or
    // WholeQueued; the whole where the part would cost as much), unless it
    // is marked already.
    void queueRead(size_t index, HeldStage read);
    // Hands the marked files to the pipeline.
    void queuePending();
    // The folder of the sink's index, open for the files queued from it.
    std::shared_ptr<FolderHandle> heldFolder(quint32 folder);
    // The pipeline's publication of a held file read (HashJob::tag: its
    // index).
    void heldReadingDone(const HashJob &job);
    [[nodiscard]] bool heldSettled(size_t index) const;
    // Lists the held files from the first not listed, up to the first not
    // settled.
    void listHeld();
    // The sink's index of the level's folder, made (with those of the
    // levels above it) when its first file is met.
    quint32 sinkFolder(size_t top);
    bool stopRequested() const { return m_control.stopRequested(); }

    FileSink &m_sink;
    const Criterion m_criterion;
    SearchFilters m_filters;
    ExcludePatterns m_exclude;
    // The device of the row's folder, for SearchFilters::oneFileSystem.
    dev_t m_rowDevice = 0;
    SearchControl &m_control;
    std::function<void()> m_interrupted;
    std::vector<FileIdentity> m_ownFiles;
    std::unique_ptr<OrderedHashPipeline> m_pipeline;
    // A file given up unread because the program is ending: it and every
    // file after it are left out, so the sink's files stay a prefix of the walk.
    bool m_abandonedPublish = false;

    qsizetype m_fromCache = 0;
    bool m_candidatesOnly = false;
    // The sink's index of the first held row, and per held row its
    // HeldStage and flags: the walk's memory of a file while its row waits.
    qsizetype m_heldBase = -1;
    std::vector<quint8> m_heldStates;
    // Held files by size, and by size and part: the index of the only one
    // so far, or SharedSize.
    static constexpr size_t SharedSize = ~size_t(0);
    std::unordered_map<qint64, size_t> m_heldSizes;
    struct PartKey
    {
        qint64 size = 0;
        quint32 part = 0;   // 0: the head, 1: the tail
        quint64 digest = 0; // the first bytes of the part's digest
        bool operator==(const PartKey &) const = default;
    };
    struct PartKeyHash
    {
        size_t operator()(const PartKey &key) const
        {
            return size_t(key.digest ^ key.part ^ (quint64(key.size) * 0x9e3779b97f4a7c15ull));
        }
    };
    std::unordered_map<PartKey, size_t, PartKeyHash> m_heldParts;
    // Files under several names, by identity: the first name met.
    struct IdentityHash
    {
        size_t operator()(const FileIdentity &identity) const
        {
            return size_t(identity.inode ^ (identity.device * 0x9e3779b97f4a7c15ull));
        }
    };
    std::unordered_map<FileIdentity, size_t, IdentityHash> m_heldLinks;
    // Later names of a file, by the first; the files read in vain, and why.
    std::unordered_map<size_t, size_t> m_heldPrimary;
    std::unordered_map<size_t, int> m_heldErrors;
    // Sizes whose files are told apart by whole digests only.
    std::unordered_set<qint64> m_wholeSizes;
    // Held files that a part read told apart from every other file of their
    // size so far, by size: read whole should the cache give another file of
    // that size its whole digest (wholeSizeOnly()).
    std::unordered_map<qint64, std::vector<size_t>> m_toldApartByPart;
    // Whether a size just shared is read by its heads first (where they
    // mostly match, its files are read whole at once: m_wholeSizes).
    HeadsFirst m_headsFirst;
    // Held files marked for reading, not handed to the pipeline yet.
    std::vector<size_t> m_heldToQueue;
    // Held rows published so far.
    size_t m_heldListed = 0;
    // The walk and the reads are over: a file no other matched is settled.
    bool m_heldAllRead = false;
    // The folders of the files queued last, by the sink's index: a few, as
    // the files of one size are met in folders far apart.
    static constexpr size_t HeldFolders = 16;
    std::vector<std::pair<quint32, std::shared_ptr<FolderHandle>>> m_heldFolders;
    qsizetype m_leftUnread = 0;
    qsizetype m_unlistedCount = 0;
    QList<UnlistedFolder> m_unlisted;
    qsizetype m_unreadCount = 0;
    QList<UnreadFile> m_unread;

    // The walk of the row in hand: one entry per folder level from the row's
    // folder down to the folder being read. Only the deepest levels keep their
    // folder open; m_firstOpen is the first of them.
    std::vector<Level> m_levels;
    size_t m_firstOpen = 0;
    // The text of the deepest level, grown and cut as the walk moves.
    QString m_path;
    // The names of the levels below the row's folder, one after the other, to
    // open a level again by name if its ".." is not the folder it came from.
    QByteArray m_names;
    QByteArray m_rowBytes;
    FolderRole m_role = FolderRole::Search;
    // The walk under way: the calls of ScanFolder() before it.
    quint32 m_walk = NoWalk;
    FolderRowScan *m_row = nullptr;
};

} // namespace pairsift
