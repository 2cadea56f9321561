// The folder walk: see folderscan.h.
//
// The walk reads folders through their descriptors (openat, fstatat without
// following links) and carries names as the bytes the listing returned: Qt's
// own directory classes skip names that are not valid UTF-8 and would open a
// different file for a name they had to repair.
//
// It is a loop over an explicit stack of folder levels rather than a
// recursion, so a tree thousands of levels deep needs neither a deep call
// stack nor one open folder per level. Only the deepest KeepOpen levels keep
// their folders open. A level that falls out of that window reads the rest of
// its listing into memory and closes its folder; when the walk comes back up
// to it, it opens the folder again through ".." of the level below, and checks
// that this is the same folder (a folder moved during the walk is found again
// by its names instead).
#include "walk/folderscan.h"

#include "core/filename.h"
#include "core/temporaryname.h"
#include "core/uniquefd.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pairsift {

namespace {

// Folder levels that keep their folder open: enough that an ordinary tree
// never closes one, few enough to stay far below any limit on open files.
constexpr size_t KeepOpen = 32;

// How long a walk that meets "Too many open files" waits for the hashing
// threads to let go of folders before it counts a folder as not listable.
constexpr int DescriptorRetries = 100;
constexpr auto DescriptorRetryPause = std::chrono::milliseconds(20);

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

} // namespace

QString RowFolderText(const QString &folderText)
{
    // The text with one "/" ensured, up to its last "/": the text itself
    // unless it ends with "/", which then goes (the root keeps it). Only that
    // case copies the text; otherwise the result shares it.
    if (folderText.size() > 1 && folderText.endsWith(QLatin1Char('/')))
        return folderText.chopped(1);
    return folderText;
}

struct FolderScan::Level
{
    // While the folder's entries are read from the folder itself.
    UniqueDir listing;
    // Once the listing is closed: the entries it had still to give, each as
    // its type byte, its inode number (8 bytes), its name and a NUL, and the
    // folder if it is open again.
    bool buffered = false;
    QByteArray rest;
    qsizetype restAt = 0;
    UniqueFd folder;
    // The folder's identity, taken when it is opened: to know it again, and
    // for the sink, so that a clean-up finds this very folder again.
    bool identityKnown = false;
    dev_t device = 0;
    ino_t inode = 0;
    // Its text is m_path.left(pathLength); its name ends (with a NUL) at
    // namesEnd in m_names.
    qsizetype pathLength = 0;
    qsizetype namesEnd = 0;
    qint64 folderIndex = -1;
    // The path patterns that may still match below this folder.
    ExcludePatterns::PathProgress pathProgress;
    // Shared with the queued files of this folder (Content only).
    std::shared_ptr<FolderHandle> handle;

    [[nodiscard]] int fd() const { return listing ? ::dirfd(listing.get()) : folder.get(); }
};

// What has become of a held file; kept in the low bits of its byte in
// m_heldStates, beside the flags below.
enum class FolderScan::HeldStage : quint8
{
    Alone,       // no other file has its size so far: not read
    HeadQueued,  // its first PartBytes are being read
    HeadRead,    // no other file of its size has its head so far
    TailQueued,  // its last PartBytes are being read
    TailRead,    // no other file of its size has its head and tail so far
    WholeQueued, // its whole content is being read
    Done,        // read as far as it can be: its row is settled
};

namespace {
constexpr quint8 StageBits = 0x7;
// Its digest came from the fingerprint cache.
constexpr quint8 FromCacheFlag = 0x8;
// Another name of it was met after it.
constexpr quint8 HasLinksFlag = 0x10;
// It is another name of a file met before it (m_heldPrimary).
constexpr quint8 IsLinkFlag = 0x20;
} // namespace

struct FolderScan::Entry
{
    const char *name = nullptr; // NUL-terminated
    qsizetype length = 0;
    unsigned char type = DT_UNKNOWN;
    ino_t inode = 0; // as the listing gives it

    [[nodiscard]] QByteArrayView bytes() const { return {name, length}; }
};

FolderScan::FolderScan(FileSink &sink, Criterion criterion, SearchControl &control,
                       std::function<void()> interrupted, int hashThreads, FileHashFunction hash,
                       FingerprintStore *cache, ReadOptions reads)
    : m_sink(sink)
    , m_criterion(criterion)
    , m_control(control)
    , m_interrupted(std::move(interrupted))
{
    if (m_criterion == Criterion::Content) {
        m_pipeline = std::make_unique<OrderedHashPipeline>(
            hashThreads,
            [this](const HashJob &job) {
                // A file given up because the run was stopped is no
                // unreadable file: it and the files after it were not reached.
                if (!job.hashed && m_control.abandon.load(std::memory_order_relaxed))
                    m_abandonedPublish = true;
                if (m_abandonedPublish)
                    return;
                if (m_candidatesOnly) {
                    heldReadingDone(job);
                    return;
                }
                // Only regular files make rows: this entry became something
                // else between the listing and the open.
                if (!job.regularFile)
                    return;
                if (job.fromCache)
                    ++m_fromCache;
                SeenFile seen;
                if (job.seenByStat) {
                    seen.source = SeenFile::Source::Stat;
                    seen.device = job.seen.device;
                    seen.inode = job.seen.inode;
                } else {
                    seen.source = SeenFile::Source::Listing;
                    seen.inode = job.listingInode;
                }
                publish(job.folderIndex, job.nameBytes(), job.size,
                        job.hashed ? &job.digest : nullptr, seen);
                if (!job.hashed)
                    noteUnread(job.folderIndex, job.nameBytes(), job.error);
            },
            &m_control, std::move(hash), cache, std::move(reads));
        m_pipeline->setDescriptorRelease([this] {
            if (!m_levels.empty())
                closeLevelsAbove(m_levels.size() - 1);
        });
    }
}

void FolderScan::noteUnread(quint32 folderIndex, QByteArrayView name, int error)
{
    ++m_unreadCount;
    if (m_unread.size() < KeptUnreadFiles)
        m_unread.append({FileName::fromBytes(m_sink.pathBytes(folderIndex, name)), error});
}

void FolderScan::publish(quint32 folderIndex, QByteArrayView name, qint64 size,
                         const Sha1Digest *digest, const SeenFile &seen)
{
    m_sink.append(folderIndex, name, size, digest, seen);
    m_control.progress.filesFound.fetch_add(1, std::memory_order_relaxed);
}

FolderScan::~FolderScan() = default;

FolderRowScan FolderScan::ScanFolder(const QString &folder, const QString &mask, FolderRole role)
{
    const FileMask fileMask(mask);
    FolderRowScan result;
    m_role = role;
    m_walk = m_walk == NoWalk ? 0 : m_walk + 1;
    m_rowBytes = FileName::toBytes(folder);
    // The folder itself is opened as given, a link included: it is what the
    // person picked. Below it, nothing is followed.
    const int fd = openRetrying(
        [this] { return ::open(m_rowBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    if (m_filters.oneFileSystem) {
        struct stat info = {};
        m_rowDevice = ::fstat(fd, &info) == 0 ? info.st_dev : 0;
    }
    walk(fd, folder, fileMask, result);
    // The next row may be long in coming (read from the window, a slow
    // folder to open): the files queued so far need not wait for it.
    if (m_pipeline)
        m_pipeline->handOver();
    return result;
}

void FolderScan::setFilters(const SearchFilters &filters)
{
    m_filters = filters;
    m_exclude = ExcludePatterns(filters.excludePatterns);
}

int FolderScan::openRetrying(const std::function<int()> &open)
{
    int fd = open();
    if (fd >= 0 || !outOfDescriptors(errno))
        return fd;
    releaseDescriptors();
    for (int attempt = 0;; ++attempt) {
        fd = open();
        if (fd >= 0 || !outOfDescriptors(errno) || attempt == DescriptorRetries)
            return fd;
        std::this_thread::sleep_for(DescriptorRetryPause);
    }
}

void FolderScan::releaseDescriptors()
{
    // Too many open files: close every folder the walk can open again later,
    // and have the files queued so far hashed and published, which closes the
    // folders they held; the hashing threads then get time to let go of
    // theirs.
    if (!m_levels.empty())
        closeLevelsAbove(m_levels.size() - 1);
    if (m_pipeline) {
        m_pipeline->finish();
        if (!m_levels.empty())
            m_levels.back().handle.reset(); // made again for the next file
    }
}

void FolderScan::walk(int rootFd, const QString &folder, const FileMask &mask,
                      FolderRowScan &result)
{
    m_levels.clear();
    m_firstOpen = 0;
    m_path = folder;
    m_names.clear();
    m_row = &result;
    if (!pushLevel(rootFd, {}, {})) {
        result.error = errno;
        m_row = nullptr;
        return;
    }
    m_levels.front().pathProgress = m_exclude.start();

    Entry entry;
    while (!m_levels.empty()) {
        const size_t top = m_levels.size() - 1;
        if (!nextEntry(top, entry)) {
            // Reading the next folder may take a while: the files queued so
            // far are hashed meanwhile.
            if (m_pipeline)
                m_pipeline->handOver();
            popLevel();
            continue;
        }
        // Each level that meets the flag makes the report and ends; the level
        // above meets it before its own next entry and does the same.
        if (stopRequested()) {
            m_interrupted();
            popLevel();
            continue;
        }
        visitEntry(top, entry, mask);
    }
    while (!m_levels.empty())
        popLevel();
    m_row = nullptr;
}

void FolderScan::visitEntry(size_t top, const Entry &entry, const FileMask &mask)
{
    if (m_filters.skipHidden && entry.name[0] == '.')
        return;
    QString nameText;
    if (!mask.matchesEverything()) {
        nameText = FileName::fromBytes(entry.bytes());
        if (!mask.matches(nameText))
            return;
    }
    const int folderFd = levelFd(top);
    if (folderFd < 0)
        return; // reported by levelFd; the level has nothing left to read

    if (entry.type != DT_UNKNOWN) {
        if (entry.type == DT_DIR)
            visitFolder(top, folderFd, entry, nameText);
        else if (entry.type == DT_REG)
            visitFile(top, folderFd, entry, nullptr);
        return; // links, FIFOs, sockets, devices
    }
    // Some file systems do not fill in the type.
    struct stat info = {};
    if (::fstatat(folderFd, entry.name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        visitFolder(top, folderFd, entry, nameText);
    else if (S_ISREG(info.st_mode))
        visitFile(top, folderFd, entry, &info);
}

void FolderScan::visitFolder(size_t top, int folderFd, const Entry &entry, QString nameText)
{
    // An excluded folder is not even opened.
    ExcludePatterns::PathProgress progress;
    if (!m_exclude.isEmpty() &&
        m_exclude.excludes(m_levels[top].pathProgress, entry.bytes(), true, &progress))
        return;
    const int childFd = openRetrying([&] {
        return ::openat(folderFd, entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (childFd < 0) {
        // Gone, or replaced by a file or a link since it was listed: nothing
        // is lost. Anything else is a folder not listed.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            unlisted(top, errno, entry.bytes());
        return;
    }
    if (m_filters.oneFileSystem && onAnotherFileSystem(childFd)) {
        ::close(childFd);
        return;
    }
    if (nameText.isNull())
        nameText = FileName::fromBytes(entry.bytes());
    if (m_pipeline)
        m_pipeline->handOver();
    // Depth first: the subfolder is walked to its end before the next entry
    // of this folder.
    if (!pushLevel(childFd, entry.bytes(), nameText)) {
        unlisted(top, errno, entry.bytes());
        return;
    }
    m_levels.back().pathProgress = std::move(progress);
}

bool FolderScan::onAnotherFileSystem(int folderFd) const
{
    // A mount point, opened, is the root of the file system mounted on it.
    struct stat info = {};
    return ::fstat(folderFd, &info) == 0 && info.st_dev != m_rowDevice;
}

bool FolderScan::isOwnFile(int folderFd, const Entry &entry, const struct stat *info) const
{
    // The listing's inode number rules out all but a file of the same
    // number, for which alone the device is looked up.
    const auto sameInode = [&entry](const FileIdentity &own) {
        return own.inode == entry.inode;
    };
    if (std::none_of(m_ownFiles.begin(), m_ownFiles.end(), sameInode))
        return false;
    struct stat own = {};
    if (!info) {
        if (::fstatat(folderFd, entry.name, &own, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        info = &own;
    }
    const FileIdentity identity{quint64(info->st_dev), quint64(info->st_ino)};
    return std::find(m_ownFiles.begin(), m_ownFiles.end(), identity) != m_ownFiles.end();
}

void FolderScan::visitFile(size_t top, int folderFd, const Entry &entry, const struct stat *info)
{
    if (!m_exclude.isEmpty() &&
        m_exclude.excludes(m_levels[top].pathProgress, entry.bytes(), false))
        return;
    if (!m_ownFiles.empty() && isOwnFile(folderFd, entry, info))
        return;
    // A clean-up's name of a moment (one a killed run left behind) is no
    // file of the person's.
    if (IsTemporaryName(entry.bytes()))
        return;
    // Under Content the size comes from the hashing thread's stat of the
    // opened file, so the walk stats a file only for the size its row shows
    // under Name and Size, or for the size limits.
    const bool sizeLimited = m_filters.hasSizeLimit();
    struct stat own = {};
    if (!info && (sizeLimited || !m_pipeline || m_candidatesOnly)) {
        if (::fstatat(folderFd, entry.name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(own.st_mode))
                return; // replaced by something else since it was listed
            info = &own;
        } else if (sizeLimited) {
            return; // gone, or its size cannot be known to be within the limits
        }
        // else: gone since it was listed, or its folder cannot be searched;
        // the row keeps the size "-1"
    }
    const qint64 size = info ? qint64(info->st_size) : -1;
    if (sizeLimited && !m_filters.admitsSize(size))
        return;

    const quint32 folderIndex = sinkFolder(top);
    Level &level = m_levels[top];
    ++m_row->filesMet;
    m_control.progress.filesMet.fetch_add(1, std::memory_order_relaxed);
    if (!m_pipeline || m_candidatesOnly) {
        // What the walk saw of the file: its stat when it took one, else the
        // listing's inode number.
        SeenFile seen;
        if (info) {
            seen.source = SeenFile::Source::Stat;
            seen.device = quint64(info->st_dev);
            seen.inode = quint64(info->st_ino);
        } else {
            seen.source = SeenFile::Source::Listing;
            seen.inode = quint64(entry.inode);
        }
        if (m_candidatesOnly)
            hold(folderIndex, entry.bytes(), info, seen);
        else
            publish(folderIndex, entry.bytes(), size, nullptr, seen);
        return;
    }
    if (!level.handle) {
        // The queued files of this folder are opened relative to it, also
        // after the walk has moved on. Should no descriptor be had even after
        // waiting, the files read as unreadable.
        const int shared =
            openRetrying([folderFd] { return ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0); });
        level.handle = std::make_shared<FolderHandle>(shared);
    }
    m_pipeline->submit(level.handle, folderIndex, entry.bytes(), size, info, quint64(entry.inode));
}

quint32 FolderScan::sinkFolder(size_t top)
{
    if (m_levels[top].folderIndex >= 0)
        return quint32(m_levels[top].folderIndex);
    // The folder and those above it that hold no file yet enter the sink
    // together, each with the folder above it and its name there: a chain a
    // clean-up follows down from the row's folder, never through a link.
    size_t first = top;
    while (first > 0 && m_levels[first - 1].folderIndex < 0)
        --first;
    for (size_t i = first; i <= top; ++i) {
        Level &level = m_levels[i];
        SeenFolder seen;
        seen.known = level.identityKnown;
        seen.device = quint64(level.device);
        seen.inode = quint64(level.inode);
        if (i > 0) {
            seen.parent = quint32(m_levels[i - 1].folderIndex);
            const qsizetype begin = m_levels[i - 1].namesEnd;
            seen.name = m_names.mid(begin, level.namesEnd - 1 - begin);
        }
        // A text of its own for the sink: were it to share m_path, the
        // walk's next change to m_path would copy the whole path.
        QString folderText = RowFolderText(m_path.left(level.pathLength));
        folderText.detach();
        level.folderIndex = m_sink.addFolder(folderText, m_role, seen, m_walk);
    }
    return quint32(m_levels[top].folderIndex);
}

bool FolderScan::nextEntry(size_t index, Entry &entry)
{
    Level &level = m_levels[index];
    if (level.buffered) {
        if (level.restAt >= level.rest.size())
            return false;
        const char *at = level.rest.constData() + level.restAt;
        entry.type = static_cast<unsigned char>(at[0]);
        quint64 inode = 0;
        std::memcpy(&inode, at + 1, sizeof inode);
        entry.inode = ino_t(inode);
        entry.name = at + 1 + sizeof inode;
        entry.length = qsizetype(std::strlen(entry.name));
        level.restAt += 1 + qsizetype(sizeof inode) + entry.length + 1;
        return true;
    }
    for (;;) {
        errno = 0;
        const dirent *found = ::readdir(level.listing.get());
        if (!found) {
            if (errno != 0)
                unlisted(index, errno); // the listing failed part way
            return false;
        }
        if (isDotOrDotDot(found->d_name))
            continue;
        entry.name = found->d_name;
        entry.length = qsizetype(std::strlen(found->d_name));
        entry.type = found->d_type;
        entry.inode = found->d_ino;
        return true;
    }
}

bool FolderScan::pushLevel(int fd, QByteArrayView name, const QString &nameText)
{
    // A folder that can be read but not searched (no execute permission)
    // lists names whose files can be neither opened nor sized: it counts as a
    // folder that could not be listed, not as one of files of unknown size.
    DIR *dir = ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    Level level;
    level.listing.reset(dir);
    struct stat info = {};
    if (::fstat(::dirfd(dir), &info) == 0) {
        level.identityKnown = true;
        level.device = info.st_dev;
        level.inode = info.st_ino;
    }
    if (!m_levels.empty()) {
        m_levels.back().handle.reset(); // its queued files keep their own
        if (!m_path.endsWith(QLatin1Char('/')))
            m_path += QLatin1Char('/');
        m_path += nameText;
        m_names.append(name);
        m_names.append('\0');
    }
    level.pathLength = m_path.size();
    level.namesEnd = m_names.size();
    m_levels.push_back(std::move(level));
    while (m_levels.size() - m_firstOpen > KeepOpen)
        closeListing(m_firstOpen++);
    return true;
}

void FolderScan::closeListing(size_t index)
{
    Level &level = m_levels[index];
    const int fd = level.fd();
    if (fd < 0)
        return;
    if (level.listing) {
        // The rest of the listing, in its order, to be read from memory.
        for (;;) {
            errno = 0;
            const dirent *found = ::readdir(level.listing.get());
            if (!found) {
                if (errno != 0)
                    unlisted(index, errno);
                break;
            }
            if (isDotOrDotDot(found->d_name))
                continue;
            const quint64 inode = found->d_ino;
            level.rest.append(char(found->d_type));
            level.rest.append(reinterpret_cast<const char *>(&inode), sizeof inode);
            level.rest.append(found->d_name);
            level.rest.append('\0');
        }
        level.listing.reset();
        level.buffered = true;
    }
    level.folder.reset();
    level.handle.reset();
}

void FolderScan::closeLevelsAbove(size_t keep)
{
    while (m_firstOpen < keep)
        closeListing(m_firstOpen++);
}

int FolderScan::levelFd(size_t index)
{
    Level &level = m_levels[index];
    if (level.fd() >= 0)
        return level.fd();
    const int fd = reopenLevel(index, -1);
    if (fd < 0) {
        unlisted(index, errno);
        level.rest.clear();
        level.restAt = 0;
        return -1;
    }
    level.folder.reset(fd);
    return fd;
}

int FolderScan::reopenLevel(size_t index, int childFd)
{
    const Level &level = m_levels[index];
    auto isLevel = [&level](int fd) {
        struct stat info = {};
        return ::fstat(fd, &info) == 0 && info.st_dev == level.device && info.st_ino == level.inode;
    };
    if (childFd >= 0) {
        const int fd = openRetrying(
            [childFd] { return ::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd >= 0 && isLevel(fd))
            return fd;
        if (fd >= 0)
            ::close(fd);
    }
    // The level below was moved out of this folder (or nothing below is
    // open): find the folder again by its names from the row's folder.
    UniqueFd fd(openRetrying(
        [this] { return ::open(m_rowBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    for (size_t i = 1; fd && i <= index; ++i) {
        const char *name = m_names.constData() + m_levels[i - 1].namesEnd;
        const int parent = fd.get();
        fd.reset(openRetrying([parent, name] {
            return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
    }
    if (!fd)
        return -1;
    if (!isLevel(fd.get())) {
        errno = ENOENT; // another folder stands there now
        return -1;
    }
    return fd.release();
}

void FolderScan::popLevel()
{
    const size_t top = m_levels.size() - 1;
    if (top > 0) {
        Level &parent = m_levels[top - 1];
        if (top - 1 < m_firstOpen) {
            // Open the folder above again while this one still leads to it,
            // also when it has nothing left to read: the levels above it are
            // found through it in turn. A stopped walk only unwinds.
            if (!stopRequested()) {
                const int fd = reopenLevel(top - 1, m_levels[top].fd());
                if (fd >= 0) {
                    parent.folder.reset(fd);
                } else {
                    unlisted(top - 1, errno);
                    parent.rest.clear();
                    parent.restAt = 0;
                }
            }
            m_firstOpen = top - 1;
        }
        m_path.truncate(parent.pathLength);
        m_names.truncate(parent.namesEnd);
    }
    m_levels.pop_back();
    if (m_levels.empty())
        m_firstOpen = 0;
}

void FolderScan::unlisted(size_t index, int error, QByteArrayView childName)
{
    if (index == 0 && childName.isNull() && m_row) {
        // The row's own folder: its caller names it.
        if (m_row->error == 0)
            m_row->error = error;
        return;
    }
    ++m_unlistedCount;
    if (m_unlisted.size() >= KeptUnlistedFolders)
        return;
    QString path = m_path.left(m_levels[index].pathLength);
    if (!childName.isNull()) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += FileName::fromBytes(childName);
    }
    m_unlisted.append({path, error});
}

void FolderScan::finish()
{
    if (!m_pipeline)
        return;
    const auto stopped = [this] {
        return stopRequested() || m_abandonedPublish || m_control.abandon.load();
    };
    for (;;) {
        if (m_candidatesOnly)
            queuePending();
        if (stopRequested())
            m_pipeline->cancelPending();
        m_pipeline->finish();
        // The readings published may have asked for more: a tail after a
        // head, a whole read after them.
        if (m_heldToQueue.empty() || stopped())
            break;
    }
    bool unreached = m_pipeline->takeDroppedCount() > 0;
    if (m_candidatesOnly) {
        // Every file is met and read as far as it needs: those told apart
        // from every other without a whole read are settled. After a stop,
        // the rows stay a prefix of the walk: none after the last file
        // settled is listed.
        m_heldAllRead = !stopped();
        listHeld();
        if (m_heldListed < m_heldStates.size()) {
            unreached = true;
            m_sink.dropHeld(m_heldBase + qsizetype(m_heldListed));
        }
        m_heldBase = -1;
        m_heldListed = 0;
        m_heldStates = {};
        m_heldPrimary = {};
        m_heldErrors = {};
        m_heldSizes = {};
        m_heldParts = {};
        m_heldLinks = {};
        m_wholeSizes = {};
        m_toldApartByPart = {};
        m_heldToQueue = {};
        m_heldFolders = {};
    }
    if (unreached) {
        // Files the walk had queued but no thread had started count as
        // entries not yet reached when the stop came.
        m_interrupted();
    }
}

void FolderScan::hold(quint32 folderIndex, QByteArrayView name, const struct stat *info,
                      const SeenFile &seen)
{
    const qint64 size = info ? qint64(info->st_size) : -1;
    const qsizetype row = m_sink.appendHeld(folderIndex, name, size, seen);
    if (m_heldBase < 0)
        m_heldBase = row;
    const size_t index = m_heldStates.size();
    Q_ASSERT(row == m_heldBase + qsizetype(index));
    m_heldStates.push_back(quint8(HeldStage::Alone));
    if (!info) {
        queueRead(index, HeldStage::WholeQueued); // its size is not known: read it to tell
    } else {
        bool link = false;
        // A file under several names is read once, by its first name here.
        if (info->st_nlink > 1) {
            const FileIdentity identity{quint64(info->st_dev), quint64(info->st_ino)};
            const auto [first, inserted] = m_heldLinks.try_emplace(identity, index);
            if (!inserted && heldSize(first->second) == size) {
                link = true;
                m_heldPrimary.emplace(index, first->second);
                m_heldStates[index] |= IsLinkFlag;
                addLink(first->second);
            }
        }
        if (!link)
            sizeMet(index);
    }
    queuePending();
    listHeld();
}

FolderScan::HeldStage FolderScan::heldStage(size_t index) const
{
    return HeldStage(m_heldStates[index] & StageBits);
}

void FolderScan::setHeldStage(size_t index, HeldStage stage)
{
    m_heldStates[index] = quint8((m_heldStates[index] & ~StageBits) | quint8(stage));
}

qint64 FolderScan::heldSize(size_t index) const
{
    return m_sink.heldRow(m_heldBase + qsizetype(index)).size;
}

size_t FolderScan::heldPrimary(size_t index) const
{
    return (m_heldStates[index] & IsLinkFlag) ? m_heldPrimary.at(index) : index;
}

void FolderScan::addLink(size_t primary)
{
    m_heldStates[primary] |= HasLinksFlag;
    switch (heldStage(primary)) {
    case HeldStage::Alone:
        // Its size is shared now: by its other name.
        m_heldSizes[heldSize(primary)] = SharedSize;
        queueRead(primary, HeldStage::WholeQueued);
        break;
    case HeldStage::HeadRead:
    case HeldStage::TailRead:
        // Its parts match those of its other name.
        queueRead(primary, HeldStage::WholeQueued);
        break;
    default:
        break; // the link is listed with what its first name's reading gives
    }
}

void FolderScan::sizeMet(size_t index)
{
    const qint64 size = heldSize(index);
    const auto [first, inserted] = m_heldSizes.try_emplace(size, index);
    if (inserted)
        return; // HeldStage::Alone
    if (first->second != SharedSize) {
        // The size is shared from now on: its files are read by their heads
        // first, or all of them whole.
        if (size > PartBytes && !m_headsFirst.readHeads(size))
            m_wholeSizes.insert(size);
        queueRead(first->second, HeldStage::HeadQueued);
        first->second = SharedSize;
    }
    queueRead(index, HeldStage::HeadQueued);
}

void FolderScan::queueRead(size_t index, HeldStage read)
{
    const HeldStage stage = heldStage(index);
    if (stage != HeldStage::Alone && stage != HeldStage::HeadRead && stage != HeldStage::TailRead)
        return; // queued already
    // A file that costs about as much read whole as by the next part, and a
    // file known by two names, is read whole at once.
    const qint64 size = heldSize(index);
    if ((read == HeldStage::HeadQueued && (size <= PartBytes || m_wholeSizes.contains(size))) ||
        (read == HeldStage::TailQueued && size <= TailReadAbove) ||
        (m_heldStates[index] & HasLinksFlag))
        read = HeldStage::WholeQueued;
    setHeldStage(index, read);
    m_heldToQueue.push_back(index);
}

void FolderScan::queuePending()
{
    // The files are opened through their folders, opened again by the path
    // the walk took. Should a folder on that path have been replaced since,
    // its files are no longer those the walk stat'ed: heldReadingDone() tells
    // by their identity.
    for (size_t next = 0; next < m_heldToQueue.size(); ++next) {
        if (stopRequested())
            break;
        const size_t index = m_heldToQueue[next];
        const HeldRow held = m_sink.heldRow(m_heldBase + qsizetype(index));
        FilePart part;
        if (heldStage(index) == HeldStage::HeadQueued)
            part = {0, PartBytes};
        else if (heldStage(index) == HeldStage::TailQueued)
            part = {held.size - PartBytes, PartBytes};
        // Submitting may publish readings, which mark more files: they join
        // the end of the list.
        m_pipeline->submit(heldFolder(held.folder), held.folder, held.name, held.size, nullptr,
                           held.seen.inode, part, index);
    }
    m_heldToQueue.clear();
}

std::shared_ptr<FolderHandle> FolderScan::heldFolder(quint32 folder)
{
    const auto known = std::find_if(m_heldFolders.begin(), m_heldFolders.end(),
                                    [folder](const auto &held) { return held.first == folder; });
    if (known != m_heldFolders.end()) {
        std::rotate(m_heldFolders.begin(), known, known + 1);
        return m_heldFolders.front().second;
    }
    // The folder the walk is in is at hand; another is opened again by the
    // path the walk took.
    int fd = -1;
    const int walking = m_levels.empty() || m_levels.back().folderIndex != qint64(folder)
                            ? -1
                            : m_levels.back().fd();
    if (walking >= 0) {
        fd = openRetrying([walking] { return ::fcntl(walking, F_DUPFD_CLOEXEC, 0); });
    } else {
        const QByteArray path = m_sink.pathBytes(folder, {});
        fd = openRetrying(
            [&path] { return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    }
    if (m_heldFolders.size() >= HeldFolders)
        m_heldFolders.pop_back();
    m_heldFolders.insert(m_heldFolders.begin(), {folder, std::make_shared<FolderHandle>(fd)});
    return m_heldFolders.front().second;
}

void FolderScan::heldReadingDone(const HashJob &job)
{
    const auto index = size_t(job.tag);
    const qsizetype row = m_heldBase + qsizetype(index);
    const HeldRow held = m_sink.heldRow(row);
    // The walk grouped the file by the size it stat'ed: content read from
    // another file in its place (or from something else than a file), or of
    // another size, is not the row's.
    const bool sameFile =
        job.regularFile &&
        (held.seen.source != SeenFile::Source::Stat ||
         (job.seenByStat && job.seen == FileIdentity{held.seen.device, held.seen.inode} &&
          job.size == held.size));
    const bool hashed = job.hashed && sameFile;
    if (hashed && !job.part.isWhole()) {
        partMet(index, job.digest);
        return;
    }
    // Asked for a part, it was given its whole digest (by the cache): the
    // files of its size are then told apart by whole digests only.
    if (hashed && !job.partAsked.isWhole())
        wholeSizeOnly(held.size);
    setHeldStage(index, HeldStage::Done);
    if (job.fromCache)
        m_heldStates[index] |= FromCacheFlag;
    if (!hashed) {
        m_heldErrors.emplace(index,
                             job.hashed || !job.regularFile ? FileChangedWhileRead : job.error);
    }
    m_sink.setHeldReading(row, job.regularFile ? job.size : held.size,
                          hashed ? &job.digest : nullptr);
}

void FolderScan::partMet(size_t index, const Sha1Digest &digest)
{
    const bool head = heldStage(index) == HeldStage::HeadQueued;
    setHeldStage(index, head ? HeldStage::HeadRead : HeldStage::TailRead);
    const HeldStage next = head ? HeldStage::TailQueued : HeldStage::WholeQueued;
    const qint64 size = heldSize(index);
    if ((m_heldStates[index] & HasLinksFlag) || m_wholeSizes.contains(size)) {
        queueRead(index, HeldStage::WholeQueued);
        return;
    }
    PartKey key{size, head ? 0u : 1u, 0};
    std::memcpy(&key.digest, digest.data(), sizeof key.digest);
    const auto [first, inserted] = m_heldParts.try_emplace(key, index);
    if (head)
        m_headsFirst.headRead(!inserted);
    if (inserted) {
        m_toldApartByPart[size].push_back(index);
        return; // told apart from every file of its size so far
    }
    if (first->second != SharedSize) {
        queueRead(first->second, next);
        first->second = SharedSize;
    }
    queueRead(index, next);
}

void FolderScan::wholeSizeOnly(qint64 size)
{
    if (!m_wholeSizes.insert(size).second)
        return;
    const auto toldApart = m_toldApartByPart.find(size);
    if (toldApart == m_toldApartByPart.end())
        return;
    for (const size_t index : toldApart->second) {
        const HeldStage stage = heldStage(index);
        if (stage == HeldStage::HeadRead || stage == HeldStage::TailRead)
            queueRead(index, HeldStage::WholeQueued);
    }
    m_toldApartByPart.erase(toldApart);
}

bool FolderScan::heldSettled(size_t index) const
{
    switch (heldStage(heldPrimary(index))) {
    case HeldStage::Done:
        return true;
    case HeldStage::Alone:
    case HeldStage::HeadRead:
    case HeldStage::TailRead:
        return m_heldAllRead;
    default:
        return false;
    }
}

void FolderScan::listHeld()
{
    const size_t begin = m_heldListed;
    for (; m_heldListed < m_heldStates.size() && heldSettled(m_heldListed); ++m_heldListed) {
        const size_t index = m_heldListed;
        const size_t primary = heldPrimary(index);
        if (heldStage(primary) != HeldStage::Done) {
            ++m_leftUnread; // no other file has its size, or its head or tail
            continue;
        }
        const qsizetype row = m_heldBase + qsizetype(index);
        if (primary != index) {
            const HeldRow read = m_sink.heldRow(m_heldBase + qsizetype(primary));
            m_sink.setHeldReading(row, read.size, read.digest);
        }
        if (m_heldStates[primary] & FromCacheFlag)
            ++m_fromCache;
        if (const auto error = m_heldErrors.find(primary); error != m_heldErrors.end()) {
            const HeldRow held = m_sink.heldRow(row);
            noteUnread(held.folder, held.name, error->second);
        }
    }
    if (m_heldListed == begin)
        return;
    m_sink.publishHeld(m_heldBase + qsizetype(m_heldListed));
    m_control.progress.filesFound.fetch_add(qint64(m_heldListed - begin),
                                            std::memory_order_relaxed);
}

} // namespace pairsift
