// The walk over the checked files of a list of duplicates, with the rules
// that keep the last copy of every file's data: moving them to the trash, or
// replacing them with hard links or clones of a copy that stays.
#pragma once

#include "cleanup/bytecomparer.h"
#include "cleanup/entryid.h"
#include "cleanup/trash.h"
#include "search/duplicatefigures.h"
#include "search/duplicatetable.h"

#include <QSet>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pairsift {

// One file row as a clean-up sees it: where it stands in the list the person
// sees (on the command line, its table row), the table row it shows, its
// group, its check box, and whether a reference folder holds it.
struct CleanupRow
{
    int listRow = 0;
    qsizetype tableRow = 0;
    qint64 group = 0;
    bool checked = false;
    bool reference = false;
};

// What a walk does to the checked files it may change.
enum class CleanupAction
{
    // Moves them to the freedesktop.org trash.
    Trash,
    // Replaces each with a hard link to a byte-identical copy that stays, on
    // the same file system (ReplaceWithHardLink).
    HardLink,
    // Shares each one's data with a copy that stays (ShareData).
    Clone,
};

// Why the rules kept a checked file as it is.
enum class Refusal
{
    // The file is in a reference folder, or the same entry is listed there.
    InReferenceFolder,
    // The same entry is listed unchecked.
    SameFileUnchecked,
    // No other copy of it is left on disk.
    NoOtherCopy,
    // Its bytes differ from those of every copy left on disk.
    ContentDiffers,
    // Links and clones: every copy that stays lies on another file system.
    OtherFileSystem,
};

// The reason as the window and the command line list it, in English (the key
// of its translation): "Not moved, ...:", "Not linked, ...:" or "Not shared,
// ...:", followed there by the path.
[[nodiscard]] QString RefusalText(Refusal reason, CleanupAction action);

// What the walk did with one checked row.
struct RowOutcome
{
    enum class Kind
    {
        // Moved, linked or shared (on a dry run: would be).
        Done,
        // Its entry went with another row this walk moved, or was linked or
        // shared through another row.
        WentWithAnother,
        // Kept by the rules.
        Refused,
        // Nothing is there any more.
        NotFound,
        // The system refused; `error` says why.
        Failed,
    };
    Kind kind = Kind::Refused;
    Refusal refusal = Refusal::NoOtherCopy;
    QByteArray path;
    // Done by a link or a clone: the copy that stays.
    QByteArray copyPath;
    // Failed: the system's reason, and its error number.
    QString error;
    int systemError = 0;
    // Failed because the file system cannot share data between files: its
    // mount point, and whether an earlier row of this walk met it already.
    QByteArray unsupportedFileSystem;
    bool reportedBefore = false;
    // Done: the file's size.
    qint64 bytes = 0;
};

// Moves checked files to the trash, or replaces them with links or clones of
// a copy that stays, one row at a time, in the order the caller chooses (the
// list's), never the last copy of a file's data:
//
// - a file of a reference folder, and any entry a reference row or an
//   unchecked row names, stays as it is (rows can name one entry: moving it
//   takes every such row's file at once);
// - a checked file moves only while its group keeps another copy: a row that
//   names another entry, whose data is still on disk (a regular file, links
//   followed) and which is not the checked file itself reached through a
//   symbolic link; or, when the person checked every copy, one this walk has
//   moved;
// - when bytes are compared, that copy must hold the same bytes, read now
//   (a digest can collide and a file can change after the search): first the
//   copies that stay, then the others. A copy that moved counts when its
//   bytes were seen equal to this file's;
// - a link or a clone needs a copy that stays (an unchecked or a reference
//   row's) on the same file system with the same bytes, always compared: by
//   the walk for a link (and once more by the link itself), by the kernel for
//   a clone.
//
// Reads and moves happen on the calling thread; the caller keeps the window
// painting.
class CleanupWalk
{
public:
    struct Settings
    {
        CleanupAction action = CleanupAction::Trash;
        // Compare bytes before a file moves. The window's trash does under
        // Content; under Name and Size its question warns instead. Links and
        // clones always compare.
        bool compareBytes = true;
        // Only a copy that stays counts, never one this walk has moved. Links
        // and clones always need one.
        bool needsStayingCopy = false;
        // Hands one file to the trash: MoveFileToTrash unless given.
        std::function<TrashOutcome(const QByteArray &)> moveToTrash;
        // Decides every row but changes nothing.
        bool dryRun = false;
    };

    CleanupWalk(DuplicateTableSnapshot table, std::vector<CleanupRow> rows, Settings settings,
                const std::atomic<bool> &cancelled);
    Q_DISABLE_COPY_MOVE(CleanupWalk)

    [[nodiscard]] const std::vector<CleanupRow> &rows() const { return m_rows; }
    // Handles rows()[index], a checked row.
    [[nodiscard]] RowOutcome step(size_t index);
    // The figures of the groups this walk went through, counted now from the
    // rows it leaves (CountGroupFigures): files moved by others count too.
    // (group number, figures).
    [[nodiscard]] std::vector<std::pair<qint64, GroupFigures>> recountFigures();
    // The free space the file systems this walk has linked or shared on have
    // gained since it began there, from their own figures (statvfs after a
    // sync), not from arithmetic.
    [[nodiscard]] qint64 freedBytes() const;

private:
    void prepare();
    [[nodiscard]] std::optional<Refusal> refusalFor(size_t index, const EntryId &id,
                                                    const QByteArray &path);
    [[nodiscard]] bool staying(size_t member);
    [[nodiscard]] bool isCopy(size_t index, const EntryId &id, size_t member,
                              std::optional<EntryId> &other);
    [[nodiscard]] bool otherCopyLeft(size_t index, const EntryId &id);
    [[nodiscard]] std::optional<Refusal> compareBytesFor(size_t index, const EntryId &id,
                                                         const QByteArray &path);
    [[nodiscard]] TrashOutcome moveToTrash(const QByteArray &path);
    [[nodiscard]] RowOutcome replace(size_t index, const EntryId &id, RowOutcome outcome,
                                     const struct stat &info);
    void noteFreeSpace(dev_t device, const QByteArray &path);

    EntryIdentities m_entries;
    const std::vector<CleanupRow> m_rows;
    const Settings m_settings;
    const std::atomic<bool> &m_cancelled;

    bool m_prepared = false;
    // The rows of every group that holds a checked row.
    std::unordered_map<qint64, std::vector<size_t>> m_groups;
    // Entries an unchecked or a reference row names, and those of reference
    // rows alone.
    QSet<EntryId> m_kept;
    QSet<EntryId> m_reference;
    // Entries this walk has moved (or linked or shared).
    QSet<EntryId> m_moved;
    // Entries whose bytes were seen equal to a file that then moved.
    QSet<EntryId> m_matched;
    // Rows whose file no longer counts in the figures (moved, or sharing its
    // copy's data), and the groups of the rows stepped through.
    std::vector<bool> m_uncounted;
    QSet<qint64> m_walkedGroups;
    ByteComparer m_comparer;
    // File systems that cannot share data, and the free space of those the
    // walk has changed as it was before.
    QSet<quint64> m_unsupported;
    struct FreeSpace
    {
        QByteArray path;
        qint64 before = 0;
    };
    std::unordered_map<quint64, FreeSpace> m_freeSpace;
};

// The checked files of a list as its question counts them: distinct entries,
// not rows (a file listed twice is one file), reference files left out; and
// the groups of two or more entries in which every row is checked, so that no
// copy of them would remain.
struct CheckedFiles
{
    qsizetype files = 0;
    qsizetype allCopiesGroups = 0;
};

// Reads each folder's identity once; for a thread of its own.
[[nodiscard]] CheckedFiles CountCheckedFiles(const DuplicateTableSnapshot &table,
                                             std::span<const CleanupRow> rows);

} // namespace pairsift
