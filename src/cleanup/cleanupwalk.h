// The walk over the checked files of a list of duplicates, with the rules
// that keep the last copy of every file's data.
#pragma once

#include "cleanup/bytecomparer.h"
#include "cleanup/entryid.h"
#include "cleanup/trash.h"
#include "search/duplicatefigures.h"
#include "search/duplicatetable.h"

#include <QSet>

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

// Why the rules kept a checked file where it is.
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
};

// The reason as the window lists it, in English (the key of its
// translation): "Not moved, ...:", followed there by the path.
[[nodiscard]] QString RefusalText(Refusal reason);

// What the walk did with one checked row.
struct RowOutcome
{
    enum class Kind
    {
        // Moved (on a dry run: would be moved).
        Done,
        // Its entry went with another row this walk moved.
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
    QString error;
    // Done: the file's size.
    qint64 bytes = 0;
};

// Moves checked files to the trash, one row at a time, in the order the
// caller chooses (the list's), never the last copy of a file's data:
//
// - a file of a reference folder, and any entry a reference row or an
//   unchecked row names, stays (rows can name one entry: moving it takes every
//   such row's file at once);
// - a checked file moves only while its group keeps another copy: a row that
//   names another entry, whose data is still on disk (a regular file, links
//   followed) and which is not the checked file itself reached through a
//   symbolic link; or, when the person checked every copy, one this walk has
//   moved;
// - when bytes are compared, that copy must hold the same bytes, read now
//   (a digest can collide and a file can change after the search): first the
//   copies that stay, then the others. A copy that moved counts when its
//   bytes were seen equal to this file's.
//
// Reads and moves happen on the calling thread; the caller keeps the window
// painting.
class CleanupWalk
{
public:
    struct Settings
    {
        // Compare bytes before a file moves. The window's trash does under
        // Content; under Name and Size its question warns instead.
        bool compareBytes = true;
        // Only a copy that stays counts, never one this walk has moved.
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
    // Entries this walk has moved.
    QSet<EntryId> m_moved;
    // Entries whose bytes were seen equal to a file that then moved.
    QSet<EntryId> m_matched;
    // Rows whose file left, and the groups of the rows stepped through.
    std::vector<bool> m_left;
    QSet<qint64> m_walkedGroups;
    ByteComparer m_comparer;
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
