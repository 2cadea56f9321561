// The clean-up walk: see cleanupwalk.h.
#include "cleanup/cleanupwalk.h"

#include "cleanup/clone.h"
#include "cleanup/hardlink.h"
#include "core/temporaryname.h"
#include "fingerprintcache/cachedfilesystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pairsift {

// Both inner switches name every reason without a default, so a compiler that warns about
// unhandled enum values points here when a Refusal is added. Reasons that an action cannot tell
// apart for the reader share one text: a Trash row with OtherOwner reads as "no other copy is left
// on disk". The empty string at the end is reached only by a value outside the listed ones.
QString RefusalText(Refusal reason, CleanupAction action)
{
    switch (action) {
    case CleanupAction::Trash:
        switch (reason) {
        case Refusal::InReferenceFolder:
            return QStringLiteral("Not moved, it is in a reference folder:");
        case Refusal::SameFileUnchecked:
            return QStringLiteral("Not moved, the same file is listed unchecked:");
        // The four reasons after this one come from replace(), which a Trash walk does not enter;
        // they are listed to keep the switch complete.
        case Refusal::NoOtherCopy:
        case Refusal::OtherFileSystem:
        case Refusal::OtherOwner:
        case Refusal::CopyInReferenceFolder:
        case Refusal::AlreadyOneFile:
            return QStringLiteral("Not moved, no other copy is left on disk:");
        case Refusal::ContentDiffers:
            return QStringLiteral("Not moved, its content differs from its copy:");
        case Refusal::InTrash:
            return QStringLiteral("Not moved, it is in the trash already:");
        case Refusal::FolderChanged:
            return QStringLiteral("Not moved, its folder changed since the search:");
        case Refusal::FileChanged:
        case Refusal::ChangedWhileCompared:
            return QStringLiteral("Not moved, it changed since the search:");
        case Refusal::MaybeOneFile:
            return QStringLiteral(
                "Not moved, it and its copy may be one file seen through two paths:");
        case Refusal::CopyGoneAfterMove:
            return QStringLiteral(
                "Not moved, its copy was gone once it had moved, so it was put back:");
        }
        break;
    case CleanupAction::HardLink:
        switch (reason) {
        case Refusal::InReferenceFolder:
            return QStringLiteral("Not linked, it is in a reference folder:");
        case Refusal::SameFileUnchecked:
            return QStringLiteral("Not linked, the same file is listed unchecked:");
        case Refusal::NoOtherCopy:
        case Refusal::MaybeOneFile:
        case Refusal::CopyGoneAfterMove:
            return QStringLiteral("Not linked, no copy of it stays:");
        case Refusal::ContentDiffers:
            return QStringLiteral("Not linked, its content differs from its copy:");
        case Refusal::OtherFileSystem:
            return QStringLiteral("Not linked, its copies are on another file system:");
        case Refusal::InTrash:
            return QStringLiteral("Not linked, it is in the trash:");
        case Refusal::FolderChanged:
            return QStringLiteral("Not linked, its folder changed since the search:");
        case Refusal::FileChanged:
            return QStringLiteral("Not linked, it changed since the search:");
        case Refusal::ChangedWhileCompared:
            return QStringLiteral("Not linked, it changed while being compared:");
        case Refusal::OtherOwner:
            return QStringLiteral("Not linked, its copy has another owner, group or permissions:");
        case Refusal::CopyInReferenceFolder:
            return QStringLiteral("Not linked, its only copies are in reference folders:");
        case Refusal::AlreadyOneFile:
            return QStringLiteral("Not linked, it is one file with its copy already:");
        }
        break;
    case CleanupAction::Clone:
        switch (reason) {
        case Refusal::InReferenceFolder:
            return QStringLiteral("Not shared, it is in a reference folder:");
        case Refusal::SameFileUnchecked:
            return QStringLiteral("Not shared, the same file is listed unchecked:");
        case Refusal::NoOtherCopy:
        case Refusal::MaybeOneFile:
        case Refusal::CopyGoneAfterMove:
        case Refusal::OtherOwner:
        case Refusal::CopyInReferenceFolder:
            return QStringLiteral("Not shared, no copy of it stays:");
        case Refusal::ContentDiffers:
            return QStringLiteral("Not shared, its content differs from its copy:");
        case Refusal::OtherFileSystem:
            return QStringLiteral("Not shared, its copies are on another file system:");
        case Refusal::InTrash:
            return QStringLiteral("Not shared, it is in the trash:");
        case Refusal::FolderChanged:
            return QStringLiteral("Not shared, its folder changed since the search:");
        case Refusal::FileChanged:
        case Refusal::ChangedWhileCompared:
            return QStringLiteral("Not shared, it changed since the search:");
        case Refusal::AlreadyOneFile:
            return QStringLiteral("Not shared, it is one file with its copy already:");
        }
        break;
    }
    return {};
}

namespace {

// strerror() gives text in the locale's encoding and may reuse its buffer on the next call, so it
// is converted and copied at once.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

CleanupWalk::Settings normalized(CleanupWalk::Settings settings)
{
    // A link or a clone is only ever made to a copy that stays, of the same
    // bytes.
    if (settings.action != CleanupAction::Trash) {
        settings.compareBytes = true;
        settings.allCopiesAgreed.clear();
    }
    return settings;
}

// Sets only the verdict. Whatever the outcome already holds, such as its path, copyPath or bytes,
// stays in it, so a caller that wants those empty must clear them first, as the end of replace()
// does.
RowOutcome refused(RowOutcome outcome, Refusal reason)
{
    outcome.kind = RowOutcome::Kind::Refused;
    outcome.refusal = reason;
    return outcome;
}

// Takes an errno value and keeps both the number and its text, since step() hands both on to other
// rows of the same file. Pass a saved errno, not one that a later call may have overwritten.
RowOutcome failed(RowOutcome outcome, int error)
{
    outcome.kind = RowOutcome::Kind::Failed;
    outcome.systemError = error;
    outcome.error = systemReason(error);
    return outcome;
}

// What a file's or folder's state since the search means for a checked row.
RowOutcome notAsSeen(RowOutcome outcome, SeenState state)
{
    switch (state) {
    case SeenState::Gone:
    case SeenState::FolderGone:
        outcome.kind = RowOutcome::Kind::NotFound;
        return outcome;
    case SeenState::FolderChanged:
        return refused(std::move(outcome), Refusal::FolderChanged);
    // act() calls this only for states other than Same; Same is listed to complete the switch and
    // would read as a changed file.
    case SeenState::Changed:
    case SeenState::Same:
        break;
    }
    return refused(std::move(outcome), Refusal::FileChanged);
}

// Opens a name in a folder that is already open and hands it back only if it is still the file
// that was checked; otherwise the descriptor is empty. O_NOFOLLOW rejects a symbolic link put in
// its place, and O_NONBLOCK keeps the open from hanging should the name now be a pipe. The fstat()
// after the open matters, because the name may have been given to another file between the check
// and here.
UniqueFd openFile(const SeenFolders::File &file, QByteArrayView name)
{
    // A view need not end in a null byte, which openat() needs.
    const QByteArray terminated = name.toByteArray();
    UniqueFd fd(::openat(file.folder->get(), terminated.constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info
    {
    };
    if (fd && (::fstat(fd.get(), &info) != 0 || !SameFile(info, file.info)))
        fd.reset();
    return fd;
}

// A hard link leaves one inode with one owner and one mode, so the checked name would take on
// those of the copy. The mask 07777 keeps the permission bits with setuid, setgid and sticky and
// drops the file type: modes 0100644 and 0100600 compare as 0644 and 0600, which differ.
bool sameOwnership(const struct stat &a, const struct stat &b)
{
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
           (a.st_mode & 07777) == (b.st_mode & 07777);
}

// Gives "user:group" for display. An id without a name, or one whose entry does not fit the
// buffer, is shown as its number, so uid 1000 and gid 100 without entries read "1000:100". The
// names found point into the local buffers and are copied into the QString before those go away.
QString ownerText(uid_t uid, gid_t gid)
{
    auto userName = [](uid_t id) {
        struct passwd entry
        {
        };
        struct passwd *found = nullptr;
        char buffer[1024];
        if (::getpwuid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found)
            return QString::fromLocal8Bit(found->pw_name);
        return QString::number(id);
    };
    auto groupName = [](gid_t id) {
        struct group entry
        {
        };
        struct group *found = nullptr;
        char buffer[1024];
        if (::getgrgid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found)
            return QString::fromLocal8Bit(found->gr_name);
        return QString::number(id);
    };
    return userName(uid) + QLatin1Char(':') + groupName(gid);
}

// Whether device and inode numbers tell this folder's files apart for sure:
// the file systems whose kernel driver keeps them (the fingerprint cache's).
// The copies a row may try, in order. Those found gone or changed are passed
// over, and leave the list once they make up half of it: each then costs
// its check once, not once for every row of its group.
class SpentCandidates
{
public:
    SpentCandidates(std::vector<size_t> &candidates, const std::vector<bool> &spent)
        : m_candidates(candidates)
        , m_spent(spent)
    {
    }
    // The list is trimmed here and not in skip(), because callers are looping over that same
    // vector; an object of this class must therefore outlive the loop, and it also covers early
    // returns. With 4 candidates, 2 passed over leave the list alone (4 > 4 is false), while 3
    // trigger the trim (6 > 4). The trim drops every spent member, including those found spent
    // during this very loop.
    ~SpentCandidates()
    {
        if (m_passed * 2 > m_candidates.size())
            std::erase_if(m_candidates, [this](size_t member) { return bool(m_spent[member]); });
    }
    Q_DISABLE_COPY_MOVE(SpentCandidates)

    [[nodiscard]] bool skip(size_t member)
    {
        // Only members that were spent before this loop reached them are counted; one found gone
        // just now has cost its check already and counts from the next row on.
        if (!m_spent[member])
            return false;
        ++m_passed;
        return true;
    }

private:
    std::vector<size_t> &m_candidates;
    const std::vector<bool> &m_spent;
    size_t m_passed = 0;
};

// The folder of a path, for naming its file system (display only).
QByteArray folderOf(const QByteArray &path)
{
    // "/a/b" gives "/a". A slash at position 0, as in "/b", gives "/" and not an empty name.
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

// A folder whose file system cannot be read counts as no, which sends maybeOneFile() on to its
// marker test instead of relying on the numbers.
bool trustedIdentities(int folderFd)
{
    struct statfs info
    {
    };
    return ::fstatfs(folderFd, &info) == 0 && IsCachedFileSystemType(quint64(info.f_type));
}

} // namespace

// Members are initialised in the order the class declares them, so m_plan has to be declared
// before m_folders, m_noCopy and m_uncounted, which read it. The two flag vectors hold one entry
// for each row of the plan and are indexed like its rows. An atomic cannot be copied, so
// m_cancelled refers to the caller's flag, which must outlive the walk.
CleanupWalk::CleanupWalk(DuplicateTableSnapshot table, std::vector<CleanupRow> rows,
                         Settings settings, const std::atomic<bool> &cancelled)
    : m_plan(std::move(table), std::move(rows), settings.action)
    , m_settings(normalized(std::move(settings)))
    , m_cancelled(cancelled)
    , m_folders(m_plan.sharedFiles())
    , m_noCopy(m_plan.rows().size(), false)
    , m_uncounted(m_plan.rows().size(), false)
{
    if (m_settings.duringComparison)
        m_comparer.setDuringComparison(m_settings.duringComparison);
}

// Takes an index into the plan's rows, not into the file table; fileRow() translates. The name
// stays as raw bytes, so one that is not valid text still reaches the system calls unchanged, and
// the copy ends in a null byte as they need.
QByteArray CleanupWalk::nameOf(size_t index) const
{
    return m_plan.files().row(m_plan.fileRow(index)).nameBytes().toByteArray();
}

// Settles one row. The tests that need only the plan come first, then the memory of files already
// handled, and only then act(), which looks at the disk and goes on to moveToTrash() or replace().
// Rows refused by the first two tests are not remembered, so such a refusal is not passed on to
// another path of the same file.
RowOutcome CleanupWalk::step(size_t index)
{
    const CleanupRow &row = m_plan.rows()[index];
    // Noted before any refusal, so recountFigures() reports this row's group even when nothing in
    // it changed.
    m_walkedGroups.insert(row.group);
    RowOutcome outcome;
    outcome.path = m_plan.pathOf(index);
    if (row.reference)
        return refused(std::move(outcome), Refusal::InReferenceFolder);
    if (m_plan.inTrash(index))
        return refused(std::move(outcome), Refusal::InTrash);
    // A row without an entry id cannot be matched with other rows; it is judged on its own and not
    // remembered.
    const std::optional<EntryId> id = m_plan.entryOf(index);
    if (id) {
        if (const auto handled = m_handled.constFind(*id); handled != m_handled.cend()) {
            // Another row of this entry went first: its outcome is this one's.
            RowOutcome again;
            // Only the verdict is copied, not bytes or copyPath, so the size of one file does not
            // turn up a second time. With two checked rows for one file, the first ends as Done
            // and the second as WentWithAnother; a refusal or failure is repeated as it was.
            again.kind = handled->kind;
            again.refusal = handled->refusal;
            again.systemError = handled->systemError;
            again.error = handled->error;
            again.path = outcome.path;
            again.repeated = true;
            if (again.kind == RowOutcome::Kind::Done) {
                again.kind = RowOutcome::Kind::WentWithAnother;
                // A row that was trashed or cloned drops out of its group's later figures, while a
                // hard-linked one goes on being counted.
                m_uncounted[index] = m_settings.action != CleanupAction::HardLink;
            }
            return again;
        }
    }
    // The row itself is not marked as reference or unchecked, but another row of the same file may
    // be. Acting through this path would still touch that file, so the entry is tested as well as
    // the row.
    if (id && m_plan.isReferenceEntry(*id))
        outcome = refused(std::move(outcome), Refusal::InReferenceFolder);
    else if (id && m_plan.isKeptEntry(*id))
        outcome = refused(std::move(outcome), Refusal::SameFileUnchecked);
    else
        outcome = act(index, std::move(outcome));
    if (outcome.kind == RowOutcome::Kind::Done) {
        m_uncounted[index] = m_settings.action != CleanupAction::HardLink;
        // copyThatStays() reads this set so that it does not rely on a file this walk has already
        // moved.
        if (id)
            m_moved.insert(*id);
    }
    // A stopped row has no verdict yet, so nothing is stored that another row of the same file
    // would repeat.
    if (id && outcome.kind != RowOutcome::Kind::Stopped)
        m_handled.insert(*id, {outcome.kind, outcome.refusal, outcome.systemError, outcome.error});
    return outcome;
}

// The file is checked right before it is acted on, since earlier steps or other programs may have
// changed it after the search. The checked folder descriptor and file data are then passed along,
// so later steps work on that folder and compare against that state.
RowOutcome CleanupWalk::act(size_t index, RowOutcome outcome)
{
    const SeenFolders::File file = m_folders.check(m_plan.fileRow(index));
    if (file.state != SeenState::Same)
        return notAsSeen(std::move(outcome), file.state);
    if (m_settings.action == CleanupAction::Trash)
        return moveToTrash(index, file, std::move(outcome));
    return replace(index, file, std::move(outcome));
}

// Gives the row's file as a usable copy, or nothing when it is gone or no longer as the search saw
// it. A failed check is final for this walk: the flag set in m_noCopy is also what SpentCandidates
// uses to skip and trim its lists.
std::optional<CleanupWalk::Copy> CleanupWalk::copyOnDisk(size_t member)
{
    if (m_noCopy[member])
        return std::nullopt;
    Copy copy{member, m_folders.check(m_plan.fileRow(member))};
    if (copy.file.state != SeenState::Same) {
        m_noCopy[member] = true;
        return std::nullopt;
    }
    return copy;
}

// A file that cannot be opened, or is no longer the checked one, gives Failed. The callers read
// that differently: copyThatStays() passes the copy over without calling it different, while
// replaceDryRun() treats it like a copy with other bytes.
Comparison CleanupWalk::compare(const SeenFolders::File &file, QByteArrayView name,
                                const Copy &copy)
{
    const UniqueFd checked = openFile(file, name);
    const UniqueFd other = openFile(copy.file, nameOf(copy.member));
    if (!checked || !other)
        return Comparison::Failed;
    return m_comparer.compare(checked.get(), other.get(), m_cancelled);
}

// Guards against trashing the only file because it is listed under two paths, for example through
// two mounts. An uncertain answer counts as yes, so the copy is not relied on; only a dry run,
// which may not write the marker, lets an untested pair pass as no.
bool CleanupWalk::maybeOneFile(size_t index, const SeenFolders::File &file, const Copy &copy)
{
    // Only an entry of the same name can be the checked file itself, seen
    // through another path; elsewhere the numbers tell.
    if (nameOf(index) != nameOf(copy.member))
        return false;
    // Both folders must be on such a file system; one is not enough to compare numbers across the
    // two. markEveryFileSystem skips this shortcut and asks for the marker test everywhere.
    if (!m_settings.markEveryFileSystem && trustedIdentities(file.folder->get()) &&
        trustedIdentities(copy.file.folder->get()))
        return false;
    const quint32 here = m_plan.files().row(m_plan.fileRow(index)).folder;
    const quint32 there = m_plan.files().row(m_plan.fileRow(copy.member)).folder;
    // The answer is kept for each pair of folders, so 20 equally named files in folders 3 and 7
    // cost one marker test. The pair is ordered: (3, 7) and (7, 3) are separate entries.
    const QPair<quint32, quint32> key{here, there};
    if (const auto known = m_sameFolders.constFind(key); known != m_sameFolders.cend())
        return *known;
    // A dry run makes nothing, not even a marker: it cannot tell.
    if (m_settings.dryRun)
        return false;
    const std::optional<bool> same =
        SameFolderByMarker(file.folder->get(), copy.file.folder->get());
    // No answer from the marker test is taken as "may be one folder".
    const bool maybe = !same || *same;
    m_sameFolders.insert(key, maybe);
    return maybe;
}

// Looks the copy up again by name after the checked file has moved. Had both paths led to one
// file, its name would be gone now and fstatat() would fail. A link, another file or another size
// under that name also counts as gone; the bytes are not read again.
bool CleanupWalk::copyStillThere(const Copy &copy)
{
    const QByteArray name = nameOf(copy.member);
    struct stat now
    {
    };
    return ::fstatat(copy.file.folder->get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(now.st_mode) && SameFile(now, copy.file.info) &&
           now.st_size == copy.file.info.st_size;
}

// Returns 0 or the errno the real action would be expected to meet, without changing anything.
// Only dry runs ask.
int CleanupWalk::folderRefusal(const SeenFolders::File &file) const
{
    // What the rename or the link would meet: a folder that cannot be
    // written (permissions, a read-only mount), or a sticky one where this
    // user may not replace another's file.
    if (::faccessat(file.folder->get(), ".", W_OK, AT_EACCESS) != 0)
        return errno;
    struct stat folder
    {
    };
    const uid_t me = ::geteuid();
    // Example: in a folder of mode 1777 owned by root, user 1000 gets EPERM for a file of user
    // 1001 but 0 for an own file. Root and the folder's owner are exempt. If fstat() fails, no
    // refusal is reported.
    if (::fstat(file.folder->get(), &folder) == 0 && (folder.st_mode & S_ISVTX) && me != 0 &&
        folder.st_uid != me && file.info.st_uid != me)
        return EPERM;
    return 0;
}

// Needs either a copy to rely on or leavesNone, the agreed case in which no copy remains; without
// one of them the file stays where it is.
RowOutcome CleanupWalk::moveToTrash(size_t index, const SeenFolders::File &file, RowOutcome outcome)
{
    const QByteArray name = nameOf(index);
    const CopyThatStays stays = copyThatStays(index, file, name);
    if (stays.stopped) {
        outcome.kind = RowOutcome::Kind::Stopped;
        return outcome;
    }
    if (!stays.chosen && !stays.leavesNone) {
        // When several copies failed for different reasons, differing content is reported first,
        // then a possible single file, and a missing copy last.
        if (stays.differs)
            return refused(std::move(outcome), Refusal::ContentDiffers);
        return refused(std::move(outcome),
                       stays.oneFile ? Refusal::MaybeOneFile : Refusal::NoOtherCopy);
    }
    outcome.bytes = qint64(file.info.st_size);
    if (m_settings.dryRun) {
        if (const int error = trashRefusal(file); error != 0)
            return failed(std::move(outcome), error);
        outcome.kind = RowOutcome::Kind::Done;
        return outcome;
    }
    // Comes after the dry run has returned, because it deletes names on disk.
    removeLeftovers(index, file);
    return trashAndCheck(file, name, stays.chosen, std::move(outcome));
}

// Looks for what allows this file to go, in two passes: first the group's stayers, then, only if
// no stayer is on disk and the group is in allCopiesAgreed, its other checked files. On return,
// chosen holds the copy found, stopped means the comparison was cancelled, and differs and oneFile
// tell why candidates were turned down.
CleanupWalk::CopyThatStays CleanupWalk::copyThatStays(size_t index, const SeenFolders::File &file,
                                                      QByteArrayView name)
{
    const qint64 groupNumber = m_plan.rows()[index].group;
    // Held by reference, since the trim below shortens the group's own list for the rows that
    // follow.
    CleanupPlan::Group &group = *m_plan.group(groupNumber);
    const std::optional<EntryId> id = m_plan.entryOf(index);
    CopyThatStays stays;
    bool stayerOnDisk = false;
    // Tries one row as the copy that lets this file go; false when the walk
    // must stop.
    auto consider = [&](size_t member) {
        // A true result means only "go on"; whether this member was accepted is read from
        // stays.chosen.
        std::optional<Copy> copy = copyOnDisk(member);
        if (!copy)
            return true;
        // Set before the other tests: a stayer that is on disk but differs, or may be the file
        // itself, still rules out the second pass. The agreement covers only groups with no stayer
        // left.
        stayerOnDisk = true;
        if (maybeOneFile(index, file, *copy)) {
            stays.oneFile = true;
            return true;
        }
        if (m_settings.compareBytes) {
            switch (compare(file, name, *copy)) {
            case Comparison::Same:
                break;
            case Comparison::Stopped:
                return false;
            case Comparison::Differs:
                stays.differs = true;
                return true;
            case Comparison::Failed:
                return true;
            }
        }
        stays.chosen = std::move(copy);
        return true;
    };
    {
        // The extra block ends this object's life right after the loop, so the list is trimmed
        // once nothing iterates over it.
        SpentCandidates spent(group.stayers, m_noCopy);
        for (const size_t member : group.stayers) {
            if (spent.skip(member))
                continue;
            if (!consider(member)) {
                stays.stopped = true;
                return stays;
            }
            if (stays.chosen)
                return stays;
        }
    }
    if (stayerOnDisk || !m_settings.allCopiesAgreed.contains(groupNumber))
        return stays;
    // No copy that stays on disk, and the person agreed to that: another
    // checked file still on disk will do, or one this walk moved once this
    // file's bytes were seen equal to it.
    GroupState &state = stateOf(groupNumber);
    // The cursor skips the run of spent members at the front, so later rows of a large group do
    // not walk it again. With members 10, 11, 12 and 13, of which 10 and 11 have been moved, it
    // goes from 0 to 2 and the next row starts at 12. It stops at the first member that is not
    // spent, even if later ones are.
    for (size_t k = state.agreedCursor; k < group.members.size() && !stays.chosen; ++k) {
        const size_t member = group.members[k];
        const std::optional<EntryId> other = m_plan.entryOf(member);
        const bool spent =
            m_noCopy[member] || !other || m_moved.contains(*other) || !m_plan.takesUp(member);
        if (spent && k == state.agreedCursor)
            ++state.agreedCursor;
        // Another path to the same file is no second copy of it, so it is passed over like the row
        // itself.
        if (spent || member == index || (id && *other == *id))
            continue;
        if (!consider(member)) {
            stays.stopped = true;
            return stays;
        }
        // Records that the chosen file was matched by one about to go, which lets the last file of
        // an agreed group go too. With A and B checked and no stayer, A picks B and moves, and B
        // is noted here. When B's turn comes, A is spent and no candidate is left, but B is in the
        // set, so leavesNone is true and B goes as well.
        if (stays.chosen && other)
            m_matched.insert(*other);
    }
    stays.leavesNone = !stays.chosen && id && m_matched.contains(*id);
    return stays;
}

// The folder is tested for each file, while the answer about the trash is asked once for each
// device and kept, including a 0 for "no refusal".
int CleanupWalk::trashRefusal(const SeenFolders::File &file)
{
    if (const int error = folderRefusal(file); error != 0)
        return error;
    // Which trash takes a file depends on its file system alone.
    const auto device = quint64(file.info.st_dev);
    auto known = m_trashRefusals.find(device);
    if (known == m_trashRefusals.end())
        known = m_trashRefusals.emplace(device, TrashRefusal(file.folder->get(), device)).first;
    return known->second;
}

// The device and inode travel with the name so that the mover can tell when the name has come to
// hold another file; ESTALE is read as that case and becomes a refusal rather than a failure. A
// moveToTrash function in the settings replaces the built-in mover and must report in the same
// way.
RowOutcome CleanupWalk::trashAndCheck(const SeenFolders::File &file, const QByteArray &name,
                                      const std::optional<Copy> &chosen, RowOutcome outcome)
{
    TrashRequest request;
    request.folderFd = file.folder->get();
    request.name = name;
    request.path = outcome.path;
    request.device = quint64(file.info.st_dev);
    request.inode = quint64(file.info.st_ino);
    const TrashOutcome moved =
        m_settings.moveToTrash ? m_settings.moveToTrash(request) : MoveEntryToTrash(request);
    if (!moved.moved) {
        if (moved.systemError == ESTALE)
            return refused(std::move(outcome), Refusal::FileChanged);
        outcome.kind = RowOutcome::Kind::Failed;
        outcome.systemError = moved.systemError;
        outcome.error = moved.error;
        return outcome;
    }
    // The copy relied on must still be there: were the two paths one file,
    // it went with this one, which comes back at once.
    if (chosen && !copyStillThere(*chosen)) {
        if (PutBackFromTrash(moved.trashed, file.folder->get(), name))
            return refused(std::move(outcome), Refusal::CopyGoneAfterMove);
        outcome.kind = RowOutcome::Kind::Failed;
        // No system call gave a reason here, so only the text is set and systemError is left as it
        // was.
        outcome.error = QStringLiteral("Its copy was gone once it had moved, and it could not "
                                       "be put back: it is in the trash.");
        return outcome;
    }
    outcome.kind = RowOutcome::Kind::Done;
    return outcome;
}

// Tries the stayers on the checked file's own file system one after another until an attempt ends
// the row, because neither a hard link nor shared data can reach across file systems. Only a copy
// whose bytes differ, or that cannot be used, leads on to the next one.
RowOutcome CleanupWalk::replace(size_t index, const SeenFolders::File &file, RowOutcome outcome)
{
    const bool link = m_settings.action == CleanupAction::HardLink;
    const qint64 groupNumber = m_plan.rows()[index].group;
    CleanupPlan::Group &group = *m_plan.group(groupNumber);
    GroupState &state = stateOf(groupNumber);
    // The lists are made once for each group, from the identities in the plan; whether a member is
    // still on disk is checked later, in copyOnDisk(). A separate flag is needed because a group
    // without stayers leaves the map empty.
    if (!state.byDeviceMade) {
        state.byDeviceMade = true;
        for (const size_t member : group.stayers)
            state.stayersOnDevice[m_plan.identityOf(member).device].push_back(member);
    }
    const auto device = quint64(file.info.st_dev);
    const auto here = state.stayersOnDevice.find(device);
    if (here == state.stayersOnDevice.end()) {
        return refused(std::move(outcome),
                       group.stayers.empty() ? Refusal::NoOtherCopy : Refusal::OtherFileSystem);
    }
    // Filled by clone attempts only. Once a file system has turned down sharing, its later rows
    // fail here without another try, and reportedBefore marks them so that they can be told from
    // the first.
    if (m_unsupported.contains(device)) {
        outcome = unsupportedHere(std::move(outcome), EOPNOTSUPP);
        outcome.reportedBefore = true;
        return outcome;
    }
    const QByteArray name = nameOf(index);
    bool differs = false;
    bool otherOwner = false;
    bool onlyReference = true;
    // Declared outside the loop, so the device's list is trimmed when the function returns,
    // whichever way it does.
    SpentCandidates spent(here->second, m_noCopy);
    for (const size_t member : here->second) {
        // After a hard link, writing through the checked name would also change the file in the
        // reference folder, so such copies are not used. A clone keeps two separate files and may
        // take its data from there.
        if (link && m_plan.isReferenceFile(member))
            continue;
        onlyReference = false;
        if (spent.skip(member))
            continue;
        std::optional<Copy> copy = copyOnDisk(member);
        if (!copy)
            continue;
        // Ends the whole row, not just this copy: the two names already share one inode, so there
        // is nothing to gain.
        if (SameFile(copy->file.info, file.info))
            return refused(std::move(outcome), Refusal::AlreadyOneFile);
        if (link && !m_settings.allowOtherOwner && !sameOwnership(copy->file.info, file.info)) {
            otherOwner = true;
            continue;
        }
        const QByteArray copyName = nameOf(member);
        LinkRequest request;
        request.checkedFolder = file.folder->get();
        request.checkedName = name;
        request.checked = file.info;
        request.copyFolder = copy->file.folder->get();
        request.copyName = copyName;
        request.copy = copy->file.info;
        // Filled before the attempt so that any outcome that ends the row, a failure included,
        // names the copy that was tried. Both fields are emptied after the loop when no attempt
        // ended it.
        outcome.copyPath = m_plan.pathOf(member);
        outcome.bytes = qint64(file.info.st_size);
        const Attempt attempt = m_settings.dryRun
                                    ? replaceDryRun(request, file, name, *copy, outcome)
                                    : replaceWith(index, request, file, outcome);
        if (attempt == Attempt::Ended)
            return outcome;
        differs = true;
    }
    outcome.copyPath.clear();
    outcome.bytes = 0;
    // A copy that was tried and had other bytes is reported before one that was passed over for
    // its owner.
    if (differs)
        return refused(std::move(outcome), Refusal::ContentDiffers);
    if (otherOwner)
        return refused(std::move(outcome), Refusal::OtherOwner);
    if (onlyReference)
        return refused(std::move(outcome), Refusal::CopyInReferenceFolder);
    return refused(std::move(outcome), Refusal::NoOtherCopy);
}

// Returns Differs to have replace() try the next copy; with Ended the verdict is in outcome. The
// file system is asked about sharing before the bytes are compared, so an unsupported one does not
// cost reading both files.
CleanupWalk::Attempt CleanupWalk::replaceDryRun(const LinkRequest &request,
                                                const SeenFolders::File &file, QByteArrayView name,
                                                const Copy &copy, RowOutcome &outcome)
{
    // What the real run checks before it changes anything: the bytes, the
    // folder, and whether the file system shares data.
    const bool link = m_settings.action == CleanupAction::HardLink;
    if (!link) {
        if (const int error = ShareRefusal(request); error != 0) {
            if (IsUnsupportedSharing(error)) {
                // Only an answer that speaks for the whole file system is remembered; other errors
                // end just this row.
                m_unsupported.insert(quint64(file.info.st_dev));
                outcome = unsupportedHere(std::move(outcome), error);
            } else {
                outcome = failed(std::move(outcome), error);
            }
            return Attempt::Ended;
        }
    }
    switch (compare(file, name, copy)) {
    case Comparison::Same:
        break;
    case Comparison::Stopped:
        outcome.kind = RowOutcome::Kind::Stopped;
        return Attempt::Ended;
    case Comparison::Differs:
    case Comparison::Failed:
        return Attempt::Differs;
    }
    if (link) {
        if (const int error = folderRefusal(file); error != 0) {
            outcome = failed(std::move(outcome), error);
            return Attempt::Ended;
        }
    }
    outcome.kind = RowOutcome::Kind::Done;
    return Attempt::Ended;
}

// Does the real replacement, with the same meaning of Differs and Ended as in replaceDryRun().
// Every result except Differs is final for the row, even a failure, so no second copy is tried
// after one.
CleanupWalk::Attempt CleanupWalk::replaceWith(size_t index, const LinkRequest &request,
                                              const SeenFolders::File &file, RowOutcome &outcome)
{
    const auto device = quint64(file.info.st_dev);
    // Has to come before the first change on this device, or the space freed by that change would
    // be missing from freedBytes().
    noteFreeSpace(device, file.folder->get());
    if (m_settings.action == CleanupAction::HardLink) {
        removeLeftovers(index, file);
        const HardLinkOutcome linked = ReplaceWithHardLink(request, m_comparer, m_cancelled);
        switch (linked.kind) {
        case HardLinkOutcome::Kind::Linked:
            outcome.kind = RowOutcome::Kind::Done;
            break;
        case HardLinkOutcome::Kind::Differs:
            return Attempt::Differs;
        case HardLinkOutcome::Kind::Changed:
            outcome = refused(std::move(outcome), Refusal::FileChanged);
            break;
        case HardLinkOutcome::Kind::ChangedWhileCompared:
            outcome = refused(std::move(outcome), Refusal::ChangedWhileCompared);
            break;
        case HardLinkOutcome::Kind::Stopped:
            outcome.kind = RowOutcome::Kind::Stopped;
            break;
        case HardLinkOutcome::Kind::Failed:
            outcome = failed(std::move(outcome), linked.error);
            break;
        }
        return Attempt::Ended;
    }
    const CloneOutcome shared = ShareData(request, m_cancelled);
    switch (shared.kind) {
    // Data that was shared already is also Done, since the state asked for is reached.
    case CloneOutcome::Kind::Shared:
    case CloneOutcome::Kind::AlreadyShared:
        outcome.kind = RowOutcome::Kind::Done;
        break;
    case CloneOutcome::Kind::Differs:
        return Attempt::Differs;
    case CloneOutcome::Kind::Unsupported:
        m_unsupported.insert(device);
        outcome = unsupportedHere(std::move(outcome), shared.error);
        break;
    case CloneOutcome::Kind::Failed:
        // A cancelled clone arrives as an error number, unlike a cancelled link, which has a kind
        // of its own. It must become Stopped here, or step() would remember it as a failure.
        if (shared.error == ECANCELED)
            outcome.kind = RowOutcome::Kind::Stopped;
        else if (shared.error == ESTALE)
            outcome = refused(std::move(outcome), Refusal::FileChanged);
        else
            outcome = failed(std::move(outcome), shared.error);
        break;
    }
    return Attempt::Ended;
}

// Adds the mount point to the failure so that the message can name the file system and not only
// the file.
RowOutcome CleanupWalk::unsupportedHere(RowOutcome outcome, int error)
{
    outcome = failed(std::move(outcome), error);
    outcome.unsupportedFileSystem = MountPointOf(folderOf(outcome.path));
    return outcome;
}

// Clears temporary names that remain in the file's folder. Empty marker files go without further
// proof; a leftover link goes only if this group has a file of the same device and inode that the
// check still finds unchanged. What cannot be proved stays on disk.
void CleanupWalk::removeLeftovers(size_t index, const SeenFolders::File &file)
{
    const quint32 folder = m_plan.files().row(m_plan.fileRow(index)).folder;
    auto found = m_leftovers.find(folder);
    if (found == m_leftovers.end()) {
        // The folder's names of a moment, once per walk.
        std::vector<Leftover> leftovers;
        // fdopendir() takes over the descriptor it is given, so a new one is opened and the shared
        // folder descriptor stays usable.
        const int readable = ::openat(file.folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR *dir = readable >= 0 ? ::fdopendir(readable) : nullptr) {
            const UniqueDir owned(dir);
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArrayView entryName(entry->d_name);
                if (!IsTemporaryName(entryName))
                    continue;
                struct stat info
                {
                };
                if (::fstatat(file.folder->get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(info.st_mode))
                    continue;
                // A "mark" name with content in it is not taken for a marker, and as it is no
                // "link" name either, it is left out of the list.
                const bool marker = IsTemporaryName(entryName, "mark") && info.st_size == 0;
                if (!marker && !IsTemporaryName(entryName, "link"))
                    continue;
                leftovers.push_back(
                    {entryName.toByteArray(), quint64(info.st_dev), quint64(info.st_ino), marker});
            }
        } else if (readable >= 0) {
            ::close(readable);
        }
        // Stored even when the folder could not be read; the empty list then keeps later rows from
        // trying again.
        found = m_leftovers.emplace(folder, std::move(leftovers)).first;
    }
    std::vector<Leftover> &leftovers = found->second;
    if (leftovers.empty())
        return;
    // A leftover link goes only when it is another name of a file of this
    // group that is on disk under its own name now: nothing is lost with it.
    const qint64 groupNumber = m_plan.rows()[index].group;
    GroupState &state = stateOf(groupNumber);
    // Filled on the first need and shared by the group's later rows. It comes from the plan, so a
    // match is only a hint until the holder has been checked on disk below.
    if (state.identities.isEmpty()) {
        for (const size_t member : m_plan.group(groupNumber)->members) {
            const FileIdentity identity = m_plan.identityOf(member);
            state.identities.insert({identity.device, identity.inode}, member);
        }
    }
    for (auto leftover = leftovers.begin(); leftover != leftovers.end();) {
        bool remove = leftover->marker;
        if (!remove) {
            const auto member = state.identities.constFind({leftover->device, leftover->inode});
            if (member != state.identities.cend()) {
                const SeenFolders::File holder = m_folders.check(m_plan.fileRow(*member));
                // The numbers are compared again with those just read, because the plan's identity
                // dates from before this check.
                remove = holder.state == SeenState::Same &&
                         quint64(holder.info.st_ino) == leftover->inode &&
                         quint64(holder.info.st_dev) == leftover->device;
            }
        }
        // The list may be many rows old, so the name is looked up once more right before it is
        // removed; if it now belongs to another file, it is left alone.
        struct stat now
        {
        };
        if (remove &&
            ::fstatat(file.folder->get(), leftover->name.constData(), &now, AT_SYMLINK_NOFOLLOW) ==
                0 &&
            quint64(now.st_ino) == leftover->inode && quint64(now.st_dev) == leftover->device &&
            ::unlinkat(file.folder->get(), leftover->name.constData(), 0) == 0) {
            leftover = leftovers.erase(leftover);
            continue;
        }
        // Kept in the list, since the leftover may belong to a group whose rows come later.
        ++leftover;
    }
}

// Only the first call for a device takes a reading. The folder is kept open so that freedBytes()
// can ask the same file system again. A failed reading is stored as -1, which stops further tries
// and makes freedBytes() skip the device.
void CleanupWalk::noteFreeSpace(quint64 device, int folderFd)
{
    if (m_freeSpace.contains(device))
        return;
    UniqueFd folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    qint64 before = -1;
    struct statvfs info
    {
    };
    // A file system such as btrfs releases shared blocks only once what is
    // pending has been written.
    if (folder && ::syncfs(folder.get()) == 0 && ::fstatvfs(folder.get(), &info) == 0)
        before = qint64(info.f_bavail) * qint64(info.f_frsize);
    m_freeSpace.emplace(device, FreeSpace{std::move(folder), before});
}

// Sums up, over the devices that replaceWith() noted, how much the available space has grown. From
// 4096000 bytes before to 1500 blocks of 4096 now, a device adds 2048000. Other programs' writes
// count too, so the result can be negative. Trash walks and dry runs note no device and get 0.
qint64 CleanupWalk::freedBytes() const
{
    qint64 freed = 0;
    for (const auto &[device, space] : m_freeSpace) {
        struct statvfs info
        {
        };
        if (space.before < 0 || !space.folder || ::syncfs(space.folder.get()) != 0 ||
            ::fstatvfs(space.folder.get(), &info) != 0)
            continue;
        freed += qint64(info.f_bavail) * qint64(info.f_frsize) - space.before;
    }
    return freed;
}

// Counts the groups this walk has touched anew, from the rows still standing in them.
// CountGroupFigures() gives a list indexed by group number that may be shorter than the highest
// number: for group 5 and a list of 3 entries, the group gets empty figures instead of a read past
// the end.
std::vector<std::pair<qint64, GroupFigures>> CleanupWalk::recountFigures()
{
    std::vector<qsizetype> remaining;
    const std::vector<CleanupRow> &rows = m_plan.rows();
    for (size_t index = 0; index < rows.size(); ++index) {
        if (m_walkedGroups.contains(rows[index].group) && !m_uncounted[index])
            remaining.push_back(rows[index].tableRow);
    }
    const std::vector<GroupFigures> counted =
        CountGroupFigures(m_plan.table(), remaining, &m_cancelled);
    std::vector<std::pair<qint64, GroupFigures>> figures;
    for (const qint64 group : std::as_const(m_walkedGroups)) {
        figures.emplace_back(group, size_t(group) < counted.size() ? counted[size_t(group)]
                                                                   : GroupFigures());
    }
    return figures;
}

// Works out, before a walk, what it would take up. It builds a plan of its own with the same rules
// as CleanupWalk and only looks at the disk. Files are counted, not rows: two checked paths to one
// file add 1. A table without a store gives all zeros.
CheckedFiles CountCheckedFiles(const DuplicateTableSnapshot &table,
                               std::span<const CleanupRow> rows, CleanupAction action)
{
    CheckedFiles counted;
    if (!table.store())
        return counted;
    CleanupPlan plan(table, std::vector<CleanupRow>(rows.begin(), rows.end()), action);
    SeenFolders folders(plan.sharedFiles());
    QSet<EntryId> takenUp;
    QSet<EntryId> leftOut;
    std::set<QString> owners;
    constexpr size_t ListedOwners = 5;
    // The groups in the order of their rows.
    std::vector<qint64> order;
    for (const CleanupRow &row : plan.rows()) {
        if (order.empty() || order.back() != row.group)
            order.push_back(row.group);
    }
    std::set<qint64> countedGroups;
    for (const qint64 number : order) {
        CleanupPlan::Group *group = plan.group(number);
        // The list above joins only neighbouring rows of a group. Rows of groups 1, 1, 2, 1 give
        // 1, 2, 1, and the second 1 is dropped here so that its files are not counted twice.
        if (!group || !countedGroups.insert(number).second)
            continue;
        // The distinct files the walk takes up in this group.
        QSet<EntryId> inGroup;
        qsizetype unidentified = 0;
        for (const size_t index : group->members) {
            if (!plan.rows()[index].checked)
                continue;
            const std::optional<EntryId> id = plan.entryOf(index);
            if (!plan.takesUp(index)) {
                // Not counted yet, because another row may still take the same file up; that is
                // settled after all groups have been seen. A row without an id cannot be matched
                // and counts at once.
                if (id)
                    leftOut.insert(*id);
                else
                    ++counted.leftOut;
                continue;
            }
            if (!id) {
                // A folder gone: each such row counts as a file of its own.
                ++counted.files;
                ++unidentified;
                continue;
            }
            // Comes before the test for files counted in an earlier group, since the size check
            // below needs all of this group's files.
            inGroup.insert(*id);
            if (takenUp.contains(*id))
                continue;
            takenUp.insert(*id);
            ++counted.files;
            if (action != CleanupAction::HardLink)
                continue;
            // The copy a link would take: the first that stays on its file
            // system, not of a reference folder.
            const SeenFolders::File file = folders.check(plan.fileRow(index));
            if (file.state != SeenState::Same)
                continue;
            for (const size_t member : group->stayers) {
                if (plan.isReferenceFile(member) ||
                    plan.identityOf(member).device != quint64(file.info.st_dev))
                    continue;
                const SeenFolders::File copy = folders.check(plan.fileRow(member));
                if (copy.state != SeenState::Same)
                    continue;
                if (!sameOwnership(copy.info, file.info)) {
                    ++counted.otherOwnerFiles;
                    owners.insert(ownerText(file.info.st_uid, file.info.st_gid));
                }
                // The first fitting copy on disk decides, so one file adds at most 1 to
                // otherOwnerFiles.
                break;
            }
        }
        // Only a group that would lose two or more files can lose all its copies by agreement.
        // Files without an id count too: one known file and one without an id make 2, so the group
        // is looked at further.
        if (action != CleanupAction::Trash || inGroup.size() + unidentified < 2)
            continue;
        // A copy that stays is one on disk now.
        bool copyLeft = false;
        for (const size_t member : group->stayers) {
            if (folders.check(plan.fileRow(member)).state == SeenState::Same) {
                copyLeft = true;
                break;
            }
        }
        if (!copyLeft)
            counted.allCopiesGroups.push_back(number);
    }
    for (const EntryId &id : std::as_const(leftOut)) {
        // A file left out through one path but taken up through another has been counted in files
        // already.
        if (!takenUp.contains(id))
            ++counted.leftOut;
    }
    for (const QString &owner : owners) {
        // The set is sorted, so the names shown do not depend on the order of the rows. With 7
        // owners the first 5 are listed, while otherOwnerFiles still covers them all.
        if (size_t(counted.otherOwners.size()) == ListedOwners)
            break;
        counted.otherOwners.append(owner);
    }
    return counted;
}

} // namespace pairsift
