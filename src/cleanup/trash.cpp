// The freedesktop.org trash through folder descriptors: see trash.h.
#include "cleanup/trash.h"

#include "cleanup/trashfolders.h"

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace pairsift {

namespace {

using SharedFd = std::shared_ptr<const UniqueFd>;

// How many names "NAME.2", "NAME.3"... are tried when NAME is taken.
constexpr int NameAttempts = 1000;
// A name and ".trashinfo" must fit in one name of 255 bytes, with room for
// the number that tells it from others.
constexpr qsizetype LongestTrashName = 255 - 10 - 8;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

TrashOutcome failure(int error)
{
    TrashOutcome outcome;
    outcome.systemError = error;
    outcome.error = systemReason(error);
    return outcome;
}

// The trash chosen for a file: its folder, and its files/ and info/.
struct TrashPlace
{
    SharedFd files;
    SharedFd info;
    // Not the home trash: the record's path is relative to this folder (the
    // file system's top) where it lies below it.
    QByteArray top;
};

bool ownedFolder(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// `name` in `parent`, made 0700 when missing, opened without following a
// link; none unless it is a folder of this user.
UniqueFd ownedSubfolder(int parent, const char *name, bool make)
{
    if (make && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return UniqueFd();
    UniqueFd fd(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd && !ownedFolder(fd.get())) {
        errno = EPERM;
        return UniqueFd();
    }
    return fd;
}

// files/ and info/ of a trash folder.
std::optional<TrashPlace> placeIn(int trash, bool make)
{
    UniqueFd files = ownedSubfolder(trash, "files", make);
    UniqueFd info = files ? ownedSubfolder(trash, "info", make) : UniqueFd();
    if (!info)
        return std::nullopt;
    TrashPlace place;
    place.files = std::make_shared<const UniqueFd>(std::move(files));
    place.info = std::make_shared<const UniqueFd>(std::move(info));
    return place;
}

// The folder path as the kernel names it now, for the record's relative path.
QByteArray pathOfDescriptor(int fd)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    if (length <= 0 || length >= ssize_t(sizeof buffer) || buffer[0] != '/')
        return {};
    return QByteArray(buffer, length);
}

// The top of the file system (the mount) that holds the open folder: up
// through ".." until a folder is the root of its mount.
UniqueFd topOf(int folderFd)
{
    UniqueFd here(::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; here && depth < 4096; ++depth) {
        struct statx mine
        {
        };
        if (::statx(here.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO,
                    &mine) != 0)
            return UniqueFd();
        const bool knowsRoots = (mine.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
        if (knowsRoots && (mine.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            return here;
        UniqueFd parent(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above
        {
        };
        if (!parent || ::fstat(parent.get(), &above) != 0)
            return UniqueFd();
        const bool root = quint64(above.st_ino) == mine.stx_ino &&
                          above.st_dev == makedev(mine.stx_dev_major, mine.stx_dev_minor);
        const bool otherDevice = above.st_dev != makedev(mine.stx_dev_major, mine.stx_dev_minor);
        if (root || (!knowsRoots && otherDevice))
            return here;
        here = std::move(parent);
    }
    return UniqueFd();
}

// "$top/.Trash/UID" where an administrator made "$top/.Trash" for everyone
// (a sticky folder, no link), else "$top/.Trash-UID"; made when `make`.
std::optional<TrashPlace> topTrash(int folderFd, bool make, int *error)
{
    UniqueFd top = topOf(folderFd);
    if (!top) {
        *error = errno ? errno : ENOENT;
        return std::nullopt;
    }
    const QByteArray uid = QByteArray::number(::geteuid());
    struct stat shared
    {
    };
    if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const UniqueFd sharedFd(
            ::openat(top.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened
        {
        };
        if (sharedFd && ::fstat(sharedFd.get(), &opened) == 0 && opened.st_ino == shared.st_ino &&
            opened.st_dev == shared.st_dev) {
            if (const UniqueFd mine = ownedSubfolder(sharedFd.get(), uid.constData(), make)) {
                if (std::optional<TrashPlace> place = placeIn(mine.get(), make)) {
                    place->top = pathOfDescriptor(top.get());
                    return place;
                }
            }
        }
    }
    const QByteArray own = ".Trash-" + uid;
    UniqueFd mine = ownedSubfolder(top.get(), own.constData(), make);
    struct stat info
    {
    };
    if (mine && (::fstat(mine.get(), &info) != 0 || (info.st_mode & 0022))) {
        // Writable by others: anyone could put a link where a file goes.
        errno = EPERM;
        mine.reset();
    }
    std::optional<TrashPlace> place = mine ? placeIn(mine.get(), make) : std::nullopt;
    if (!place) {
        *error = errno ? errno : EACCES;
        return std::nullopt;
    }
    place->top = pathOfDescriptor(top.get());
    return place;
}

// Makes the folders of `path` that are missing, 0700.
void makePath(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        ::mkdir(part.constData(), 0700);
        if (slash < 0)
            return;
    }
}

// The home trash, when it lies on `device`.
std::optional<TrashPlace> homeTrash(quint64 device, bool make)
{
    const QByteArray path = TrashFolders::homeTrashPath();
    if (make)
        makePath(path);
    const UniqueFd trash(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info
    {
    };
    if (!trash || ::fstat(trash.get(), &info) != 0 || quint64(info.st_dev) != device ||
        !ownedFolder(trash.get()))
        return std::nullopt;
    return placeIn(trash.get(), make);
}

QByteArray absolutePath(const QByteArray &path)
{
    if (path.startsWith('/'))
        return path;
    QByteArray absolute = QFile::encodeName(QDir::currentPath());
    if (!absolute.endsWith('/'))
        absolute += '/';
    return absolute + path;
}

QByteArray trashInfo(const QByteArray &path)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // Each byte outside the unreserved characters and "/" as %XX: a name that
    // is not UTF-8 is recorded byte for byte.
    return "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate=" + date + '\n';
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

bool sameFile(int folderFd, const char *name, quint64 device, quint64 inode)
{
    struct stat info
    {
    };
    return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           quint64(info.st_dev) == device && quint64(info.st_ino) == inode;
}

// Records and moves the file into one trash; EXDEV when it is on another
// mount than that trash.
TrashOutcome moveInto(const TrashPlace &place, const TrashRequest &request)
{
    const QByteArray original = absolutePath(request.path);
    QByteArray recorded = original;
    if (!place.top.isEmpty()) {
        const QByteArray top = place.top.endsWith('/') ? place.top : place.top + '/';
        if (original.startsWith(top) && original.size() > top.size())
            recorded = original.mid(top.size());
    }
    const QByteArray record = trashInfo(recorded);
    const QByteArray base = request.name.left(LongestTrashName);
    for (int attempt = 1; attempt <= NameAttempts; ++attempt) {
        const QByteArray name = attempt == 1 ? base : base + '.' + QByteArray::number(attempt);
        const QByteArray infoName = name + ".trashinfo";
        const int infoFd = ::openat(place.info->get(), infoName.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (infoFd < 0) {
            if (errno == EEXIST)
                continue;
            return failure(errno);
        }
        const bool written = writeAll(infoFd, record);
        const int writeError = errno;
        const bool closed = ::close(infoFd) == 0;
        if (!written || !closed) {
            ::unlinkat(place.info->get(), infoName.constData(), 0);
            return failure(written ? EIO : writeError);
        }
        // The entry checked a moment ago, or nothing: a file that has
        // become something else stays where it is.
        if (!sameFile(request.folderFd, request.name.constData(), request.device, request.inode)) {
            ::unlinkat(place.info->get(), infoName.constData(), 0);
            return failure(ESTALE);
        }
        if (::renameat2(request.folderFd, request.name.constData(), place.files->get(),
                        name.constData(), RENAME_NOREPLACE) != 0) {
            const int error = errno;
            ::unlinkat(place.info->get(), infoName.constData(), 0);
            if (error == EEXIST)
                continue; // a file without a record holds the name
            return failure(error);
        }
        TrashOutcome outcome;
        outcome.trashed = {place.files, place.info, name};
        // What moved must be the file checked; anything else goes back.
        if (!sameFile(place.files->get(), name.constData(), request.device, request.inode)) {
            if (PutBackFromTrash(outcome.trashed, request.folderFd, request.name))
                return failure(ESTALE);
            // The file checked did not move; what did is in the trash, whole.
            outcome.error = QStringLiteral("Another file took its place while it was moved; it "
                                           "is in the trash.");
            return outcome;
        }
        outcome.moved = true;
        return outcome;
    }
    return failure(EEXIST);
}

} // namespace

TrashOutcome MoveEntryToTrash(const TrashRequest &request)
{
    if (!sameFile(request.folderFd, request.name.constData(), request.device, request.inode))
        return failure(ESTALE);
    if (std::optional<TrashPlace> home = homeTrash(request.device, true)) {
        TrashOutcome outcome = moveInto(*home, request);
        // The same device seen through another mount: the file system's own
        // trash takes it.
        if (outcome.systemError != EXDEV)
            return outcome;
    }
    int error = 0;
    const std::optional<TrashPlace> top = topTrash(request.folderFd, true, &error);
    if (!top)
        return failure(error);
    return moveInto(*top, request);
}

bool PutBackFromTrash(const TrashedFile &trashed, int folderFd, const QByteArray &name)
{
    if (!trashed.files || ::renameat2(trashed.files->get(), trashed.name.constData(), folderFd,
                                      name.constData(), RENAME_NOREPLACE) != 0)
        return false;
    const QByteArray infoName = trashed.name + ".trashinfo";
    ::unlinkat(trashed.info->get(), infoName.constData(), 0);
    return true;
}

int TrashRefusal(int folderFd, quint64 device)
{
    const QByteArray home = TrashFolders::homeTrashPath();
    struct stat info
    {
    };
    if (::stat(home.constData(), &info) == 0 && quint64(info.st_dev) == device)
        return 0;
    int error = 0;
    if (topTrash(folderFd, false, &error))
        return 0;
    // No trash there yet: the file system's top must take a new one.
    const UniqueFd top = topOf(folderFd);
    if (!top)
        return errno ? errno : ENOENT;
    const QByteArray own = ".Trash-" + QByteArray::number(::geteuid());
    if (::fstatat(top.get(), own.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return error ? error : EPERM; // there, but not a trash of this user's
    if (::faccessat(top.get(), ".", W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

TrashOutcome MoveFileToTrash(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : path.left(slash);
    const UniqueFd folderFd(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd)
        return failure(errno);
    TrashRequest request;
    request.folderFd = folderFd.get();
    request.name = path.mid(slash + 1);
    request.path = path;
    struct stat info
    {
    };
    if (::fstatat(folderFd.get(), request.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno);
    if (!S_ISREG(info.st_mode))
        return failure(EINVAL);
    request.device = quint64(info.st_dev);
    request.inode = quint64(info.st_ino);
    return MoveEntryToTrash(request);
}

} // namespace pairsift
