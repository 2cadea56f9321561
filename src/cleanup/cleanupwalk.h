// The walk over the checked files of a list of duplicates, with the rules
// that keep a copy of each on disk: moving them to the trash, or replacing
// them with hard links or clones of a copy that stays.
#pragma once

#include "cleanup/bytecomparer.h"
#include "cleanup/cleanupplan.h"
#include "cleanup/seenfolders.h"
#include "cleanup/trash.h"
#include "search/duplicatefigures.h"
#include "search/duplicatetable.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pairsift {

struct LinkRequest;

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
    // It lies in a trash folder: it was thrown away already.
    InTrash,
    // A folder on its way is not the folder the search walked through any
    // more (moved, replaced, or a link now).
    FolderChanged,
    // It is not the file the search saw any more (replaced, or a link now).
    FileChanged,
    // Links: it or its copy was written while they were compared.
    ChangedWhileCompared,
    // Links: its copy has another owner, group or permissions, and the
    // person did not agree to give them to it.
    OtherOwner,
    // Links: the copies that stay are files of reference folders, which a
    // link would change.
    CopyInReferenceFolder,
    // Links and clones: it is one file with its copy already.
    AlreadyOneFile,
    // It and its copy may be one file seen through two paths (a network or
    // FUSE view of a listed folder): a marker made beside it was found
    // beside the copy, or none could be made.
    MaybeOneFile,
    // Trash: its copy was gone or changed once it had moved, so it was put
    // back.
    CopyGoneAfterMove,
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
        // The system refused (on a dry run: would refuse); `error` says why.
        Failed,
        // A stop came while it was being compared: nothing changed.
        Stopped,
    };
    Kind kind = Kind::Refused;
    Refusal refusal = Refusal::NoOtherCopy;
    // An earlier row named the same entry and this one only repeats its
    // outcome: the file is counted once, with that row.
    bool repeated = false;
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
// list's), never a file without a copy that stays. What that copy holds
// depends on the comparison: when bytes are compared (Content, and every
// link and clone) the same bytes, so no data leaves the disk; when they are
// not (the window's trash under Name and Size) only the same name or size,
// and a file of other bytes goes to the trash with them:
//
// - a file of a reference folder, and any entry a reference row or an
//   unchecked row names, stays as it is (rows can name one entry: moving it
//   takes every such row's file at once); a file in a trash is neither
//   changed nor taken as a copy;
// - every file, and every folder on the way to it, must be the one the
//   search saw (SeenFolders): the walk acts through the folders' descriptors
//   and never follows a link the search did not;
// - a checked file moves only while its group keeps a copy that stays: an
//   unchecked (or reference) row's entry, on disk now as the regular file the
//   search saw. Only where the person checked every copy of a group and
//   agreed to that (Settings::allCopiesAgreed) may a file another row moves
//   (or is about to) count as its copy;
// - when bytes are compared, that copy must hold the same bytes, read now
//   (a digest can collide and a file can change after the search);
// - a link or a clone needs a copy that stays on the same file system with
//   the same bytes, always compared (by the link itself, which also refuses
//   a file written meanwhile, or by the kernel for a clone); a link never
//   goes to a file of a reference folder, nor gives a file another owner,
//   group or permissions unless agreed;
// - after a move, the copy relied on must still be there: if it is not (the
//   two paths were one file), the file comes back from the trash at once.
//
// Each row costs its own checks and those of the copies it tries, however
// large its group. Reads and moves happen on the calling thread; the caller
// keeps the window painting.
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
        // Hands one file to the trash: MoveEntryToTrash unless given.
        std::function<TrashOutcome(const TrashRequest &)> moveToTrash;
        // Decides every row but changes nothing.
        bool dryRun = false;
        // Trash: the groups whose every copy the person checked, and agreed
        // that none stays on disk (the question's warning answered Yes).
        QSet<qint64> allCopiesAgreed;
        // Links: a copy with another owner, group or permissions than the
        // file it replaces may take its place.
        bool allowOtherOwner = false;
        // Test every pair of folders with a marker before a file moves on
        // the strength of a copy of the same name (as the walk does where
        // a file system's device and inode numbers cannot be trusted).
        bool markEveryFileSystem = false;
        // For the tests: runs during every byte comparison (ByteComparer).
        std::function<void()> duringComparison;
    };

    CleanupWalk(DuplicateTableSnapshot table, std::vector<CleanupRow> rows, Settings settings,
                const std::atomic<bool> &cancelled);
    Q_DISABLE_COPY_MOVE(CleanupWalk)

    [[nodiscard]] const std::vector<CleanupRow> &rows() const { return m_plan.rows(); }
    // True for a checked row the walk takes up (CleanupPlan::takesUp): the
    // others, files of reference folders and of the trash, are left out
    // before it starts.
    [[nodiscard]] bool takesUp(size_t index) { return m_plan.takesUp(index); }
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
    struct Copy
    {
        size_t member = 0;
        SeenFolders::File file;
    };
    struct GroupState
    {
        // Where the checked files of a group whose copies are all checked
        // begin to be worth trying as another's copy (moved ones before).
        size_t agreedCursor = 0;
        // Stayers by device, for links and clones.
        bool byDeviceMade = false;
        std::unordered_map<quint64, std::vector<size_t>> stayersOnDevice;
        // What the walk saw of the group's files, for its leftovers.
        QHash<QPair<quint64, quint64>, size_t> identities;
    };

    // The copy that lets a checked file go to the trash, and what the search
    // for it met.
    struct CopyThatStays
    {
        std::optional<Copy> chosen;
        bool stopped = false;
        bool differs = false;
        bool oneFile = false;
        // No copy is left, as the person agreed for the group, and this
        // file's bytes were seen equal to one that moved.
        bool leavesNone = false;
    };
    // What became of one try at replacing a file by a copy.
    enum class Attempt
    {
        Ended,   // the row's outcome is final
        Differs, // the copy's content differs: try the next one
    };

    RowOutcome act(size_t index, RowOutcome outcome);
    RowOutcome moveToTrash(size_t index, const SeenFolders::File &file, RowOutcome outcome);
    [[nodiscard]] CopyThatStays copyThatStays(size_t index, const SeenFolders::File &file,
                                              QByteArrayView name);
    // Dry runs: the system error the move would meet, or 0.
    [[nodiscard]] int trashRefusal(const SeenFolders::File &file);
    RowOutcome trashAndCheck(const SeenFolders::File &file, const QByteArray &name,
                             const std::optional<Copy> &chosen, RowOutcome outcome);
    RowOutcome replace(size_t index, const SeenFolders::File &file, RowOutcome outcome);
    Attempt replaceDryRun(const LinkRequest &request, const SeenFolders::File &file,
                          QByteArrayView name, const Copy &copy, RowOutcome &outcome);
    Attempt replaceWith(size_t index, const LinkRequest &request, const SeenFolders::File &file,
                        RowOutcome &outcome);
    RowOutcome unsupportedHere(RowOutcome outcome, int error);
    [[nodiscard]] std::optional<Copy> copyOnDisk(size_t member);
    [[nodiscard]] Comparison compare(const SeenFolders::File &file, QByteArrayView name,
                                     const Copy &copy);
    [[nodiscard]] bool maybeOneFile(size_t index, const SeenFolders::File &file, const Copy &copy);
    [[nodiscard]] bool copyStillThere(const Copy &copy);
    [[nodiscard]] int folderRefusal(const SeenFolders::File &file) const;
    void removeLeftovers(size_t index, const SeenFolders::File &file);
    void noteFreeSpace(quint64 device, int folderFd);
    [[nodiscard]] QByteArray nameOf(size_t index) const;
    GroupState &stateOf(qint64 group) { return m_states[group]; }

    CleanupPlan m_plan;
    const Settings m_settings;
    const std::atomic<bool> &m_cancelled;
    SeenFolders m_folders;

    std::unordered_map<qint64, GroupState> m_states;
    // What became of each entry handled, for the rows that name it again.
    struct Handled
    {
        RowOutcome::Kind kind = RowOutcome::Kind::Refused;
        Refusal refusal = Refusal::NoOtherCopy;
        int systemError = 0;
        QString error;
    };
    QHash<EntryId, Handled> m_handled;
    // Rows found gone or changed when tried as a copy.
    std::vector<bool> m_noCopy;
    // Entries this walk has moved; those whose bytes were seen equal to a
    // file that then moved.
    QSet<EntryId> m_moved;
    QSet<EntryId> m_matched;
    // Rows whose file no longer counts in the figures (moved, or sharing its
    // copy's data), and the groups of the rows stepped through.
    std::vector<bool> m_uncounted;
    QSet<qint64> m_walkedGroups;
    ByteComparer m_comparer;
    // Dry runs: whether a trash would take a file of a device.
    std::unordered_map<quint64, int> m_trashRefusals;
    // Pairs of folders a marker found to be one, or not.
    QHash<QPair<quint32, quint32>, bool> m_sameFolders;
    // The leftovers of a run that was killed, in the folders acted in.
    struct Leftover
    {
        QByteArray name;
        quint64 device = 0;
        quint64 inode = 0;
        bool marker = false;
    };
    std::unordered_map<quint32, std::vector<Leftover>> m_leftovers;
    // File systems that cannot share data, and the free space of those the
    // walk has changed as it was before.
    QSet<quint64> m_unsupported;
    struct FreeSpace
    {
        UniqueFd folder;
        qint64 before = 0;
    };
    std::unordered_map<quint64, FreeSpace> m_freeSpace;
};

// The checked files of a list as its question counts them, and as the walk
// then counts them in its progress and its summary.
struct CheckedFiles
{
    // The files the walk takes up: distinct entries (a file listed twice is
    // one file) of checked rows, neither of a reference folder nor in a
    // trash.
    qsizetype files = 0;
    // Checked files left out before the walk: of reference folders or in a
    // trash.
    qsizetype leftOut = 0;
    // Trash: the groups where two or more files are taken up and no copy
    // that stays is on disk now: moving them leaves no copy.
    std::vector<qint64> allCopiesGroups;
    // Links: the files whose copy has another owner, group or permissions,
    // and their owners ("user:group"), the first few.
    qsizetype otherOwnerFiles = 0;
    QStringList otherOwners;
};

// Looks at the disk (a stat for each copy that stays until one is found in
// each group, and for links each file taken up): for a thread of its own.
[[nodiscard]] CheckedFiles CountCheckedFiles(const DuplicateTableSnapshot &table,
                                             std::span<const CleanupRow> rows,
                                             CleanupAction action = CleanupAction::Trash);

} // namespace pairsift
