// Hard links through folder descriptors: see hardlink.h.
#include "cleanup/hardlink.h"

#include "core/temporaryname.h"
#include "core/uniquefd.h"
#include "reading/filestamp.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pairsift {

namespace {

// Puts a hard link to the copy in the place of a checked file, keeping the old entry until the
// last step. ReplaceWithHardLink makes the link under a temporary name, opens both files with
// openChecked, compares them between two rounds of stampOf, and looks at the checked name again
// before the rename. Once the temporary name exists, each early return goes through the undo
// lambda, which removes it.
UniqueFd openChecked(int folder, const QByteArray &name, const struct stat &expected)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that now stands at the name, and O_NOCTTY
    // from taking a terminal as the controlling one; the fstat below then turns both away.
    UniqueFd fd(::openat(folder, name.constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info
    {
    };
    if (fd &&
        (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !SameFile(info, expected)))
        fd.reset();
    return fd;
}

bool stampOf(int fd, FileStamp &stamp)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return false;
    stamp = StampOf(info);
    return true;
}

} // namespace

HardLinkOutcome ReplaceWithHardLink(const LinkRequest &request, ByteComparer &comparer,
                                    const std::atomic<bool> &cancelled)
{
    HardLinkOutcome outcome;
    if (!S_ISREG(request.checked.st_mode) || !S_ISREG(request.copy.st_mode)) {
        outcome.kind = HardLinkOutcome::Kind::Changed;
        return outcome;
    }
    // A hard link cannot cross file systems. The kind stays at its default, Failed.
    if (request.checked.st_dev != request.copy.st_dev) {
        outcome.error = EXDEV;
        return outcome;
    }

    // A name of its own beside the checked file, in the same folder, so the
    // rename replaces the entry in one step. linkat without
    // AT_SYMLINK_FOLLOW links the copy's entry itself: were it a link by
    // now, the check below finds a link, not the copy.
    QByteArray temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = NewTemporaryName("link");
        if (::linkat(request.copyFolder, request.copyName.constData(), request.checkedFolder,
                     temporary.constData(), 0) == 0)
            break;
        // Only a taken name is worth another try: attempts 0 to 100 make 101 names at most.
        if (errno != EEXIST || attempt == 100) {
            outcome.error = errno;
            return outcome;
        }
    }
    // Callers pass errno as an argument, so it is read before unlinkat can overwrite it.
    auto undo = [&](HardLinkOutcome::Kind kind, int error = 0) {
        ::unlinkat(request.checkedFolder, temporary.constData(), 0);
        outcome.kind = kind;
        outcome.error = error;
        return outcome;
    };

    const UniqueFd checked =
        openChecked(request.checkedFolder, request.checkedName, request.checked);
    // Opened by the temporary name, so the inode checked is the one the rename will put in place.
    const UniqueFd copy = openChecked(request.checkedFolder, temporary, request.copy);
    if (!checked || !copy)
        return undo(HardLinkOutcome::Kind::Changed);
    // Taken after linkat, since adding a link moves the copy's status-change time; an earlier
    // stamp would differ without any write.
    FileStamp checkedBefore;
    FileStamp copyBefore;
    if (!stampOf(checked.get(), checkedBefore) || !stampOf(copy.get(), copyBefore))
        return undo(HardLinkOutcome::Kind::Failed, errno);
    switch (comparer.compare(checked.get(), copy.get(), cancelled)) {
    case Comparison::Same:
        break;
    case Comparison::Differs:
        return undo(HardLinkOutcome::Kind::Differs);
    case Comparison::Stopped:
        return undo(HardLinkOutcome::Kind::Stopped);
    case Comparison::Failed:
        return undo(HardLinkOutcome::Kind::Failed, errno);
    }
    // A write during the comparison would be lost with the replaced file.
    FileStamp checkedAfter;
    FileStamp copyAfter;
    if (!stampOf(checked.get(), checkedAfter) || !stampOf(copy.get(), copyAfter))
        return undo(HardLinkOutcome::Kind::Failed, errno);
    if (checkedAfter != checkedBefore || copyAfter != copyBefore)
        return undo(HardLinkOutcome::Kind::ChangedWhileCompared);
    // The open descriptor stays on the old file even when its name has been given to another, so
    // the name itself is looked at again.
    struct stat now
    {
    };
    if (::fstatat(request.checkedFolder, request.checkedName.constData(), &now,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(now.st_mode) || !SameFile(now, request.checked))
        return undo(HardLinkOutcome::Kind::Changed);
    if (::renameat(request.checkedFolder, temporary.constData(), request.checkedFolder,
                   request.checkedName.constData()) != 0)
        return undo(HardLinkOutcome::Kind::Failed, errno);
    outcome.kind = HardLinkOutcome::Kind::Linked;
    return outcome;
}

} // namespace pairsift
