// The folders and files a walk saw, reached again: see seenfolders.h.
#include "cleanup/seenfolders.h"

#include "core/temporaryname.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace pairsift {

namespace {

// A folder's listing read into a map (few folders ever need one).
constexpr size_t KeptListings = 8;

// Reaches recorded folders and files again through descriptors and reports whether each is still
// what was recorded. check() gets the file's folder from open(), which climbs the recorded parents
// to a folder that is still cached or has no parent, then opens its way down, handing each step to
// keep(). m_open and m_ages must list the same folders, while m_lost keeps each failure for the
// life of the object, so a lost folder is not tried again. listingGives serves check() where only
// a listing's inode number is known. SameFolderByMarker works alone, on two open folders.
bool isFolder(const struct stat &info, const SeenFolder &seen)
{
    return S_ISDIR(info.st_mode) && seen.known && quint64(info.st_dev) == seen.device &&
           quint64(info.st_ino) == seen.inode;
}

// Other errors count as a change: ENOTDIR, for a file or link at the name, but also EACCES.
SeenState lostState(int error)
{
    return error == ENOENT ? SeenState::FolderGone : SeenState::FolderChanged;
}

} // namespace

SeenFolders::SeenFolders(std::shared_ptr<const RowStore> store, size_t keepOpen)
    : m_store(std::move(store))
    , m_keepOpen(std::max<size_t>(keepOpen, 1))
{
}

FolderDescriptor SeenFolders::cached(quint32 index)
{
    const auto found = m_open.find(index);
    if (found == m_open.end())
        return {};
    // splice moves the list node without invalidating iterators, so the stored `age` stays good.
    m_ages.splice(m_ages.begin(), m_ages, found->second.age);
    return found->second.fd;
}

void SeenFolders::keep(quint32 index, FolderDescriptor fd)
{
    if (m_open.contains(index))
        return;
    m_ages.push_front(index);
    m_open.emplace(index, Cached{std::move(fd), m_ages.begin()});
    // The least recently used go first: with room for 2, keeping 1, 2 and 3 drops 1. A caller that
    // still holds the dropped descriptor keeps it open.
    while (m_open.size() > m_keepOpen) {
        m_open.erase(m_ages.back());
        m_ages.pop_back();
    }
}

SeenFolders::Folder SeenFolders::open(quint32 index)
{
    if (FolderDescriptor fd = cached(index))
        return {std::move(fd), SeenState::Same};
    if (const auto lost = m_lost.find(index); lost != m_lost.end())
        return {{}, lost->second};

    // Up to the nearest folder open already, or to the listed folder.
    std::vector<quint32> chain{index};
    // The chain runs upwards: for b in /data/a/b with nothing cached it becomes b, a, /data, and
    // the descent reads it backwards. `from` stays null when the climb ends at the listed folder,
    // which tells the descent to open by path.
    FolderDescriptor from;
    for (;;) {
        const SeenFolder &seen = m_store->folder(chain.back()).seen;
        if (seen.parent == SeenFolder::NoParent)
            break;
        if (const auto lost = m_lost.find(seen.parent); lost != m_lost.end()) {
            // Everything in the chain lies below the lost folder, so each gets its reason and
            // later calls return at once.
            for (const quint32 folder : chain)
                m_lost.emplace(folder, lost->second);
            return {{}, lost->second};
        }
        if ((from = cached(seen.parent)))
            break;
        chain.push_back(seen.parent);
    }

    // Down again, each step checked.
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        const StoredFolder &folder = m_store->folder(*step);
        int fd = -1;
        if (!from) {
            // The listed folder is opened as the walk opened it: as given,
            // a link included, since that is what the person chose. It must
            // still be the folder the walk found there.
            fd = ::open(folder.bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } else {
            fd = ::openat(from->get(), folder.seen.name.constData(),
                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        SeenState problem = SeenState::Same;
        struct stat info
        {
        };
        // errno is read before any other call can change it. A folder whose identity the walk did
        // not record fails isFolder and so counts as changed.
        if (fd < 0)
            problem = lostState(errno);
        else if (::fstat(fd, &info) != 0 || !isFolder(info, folder.seen))
            problem = SeenState::FolderChanged;
        if (problem != SeenState::Same) {
            if (fd >= 0)
                ::close(fd);
            // From this step down to the folder asked for, all are lost for one reason; the steps
            // above it have passed and stay usable.
            for (auto below = step; below != chain.rend(); ++below)
                m_lost.emplace(*below, problem);
            return {{}, problem};
        }
        // The shared descriptor owns fd from here on. The parent's may close now, since an open
        // descriptor does not depend on the one it was opened through.
        from = std::make_shared<const UniqueFd>(fd);
        keep(*step, from);
    }
    return {std::move(from), SeenState::Same};
}

SeenFolders::File SeenFolders::check(qsizetype fileRow)
{
    const StoredRow &row = m_store->row(fileRow);
    File file;
    Folder folder = open(row.folder);
    if (folder.state != SeenState::Same) {
        file.state = folder.state;
        return file;
    }
    file.folder = std::move(folder.fd);
    // fstatat needs a terminating null, which a view does not promise.
    const std::string name(row.nameBytes().data(), size_t(row.nameBytes().size()));
    if (::fstatat(file.folder->get(), name.c_str(), &file.info, AT_SYMLINK_NOFOLLOW) != 0) {
        file.state = errno == ENOENT ? SeenState::Gone : SeenState::Changed;
        return file;
    }
    const SeenFile seen = m_store->seenFile(fileRow);
    if (!S_ISREG(file.info.st_mode) || seen.source == SeenFile::Source::None) {
        file.state = SeenState::Changed;
        return file;
    }
    // A recorded device of 0 never matches here; such a file can still pass through the listing
    // below.
    const bool same = quint64(file.info.st_ino) == seen.inode &&
                      quint64(file.info.st_dev) == seen.device && seen.device != 0;
    if (same) {
        file.state = SeenState::Same;
    } else if (seen.source == SeenFile::Source::Listing) {
        // The walk had the listing's number only, which a file system may
        // give otherwise than its stat does: asked the same way again.
        file.state = listingGives(row.folder, file.folder, row.nameBytes(), seen.inode)
                         ? SeenState::Same
                         : SeenState::Changed;
    } else {
        file.state = SeenState::Changed;
    }
    return file;
}

bool SeenFolders::listingGives(quint32 folder, const FolderDescriptor &fd, QByteArrayView name,
                               quint64 inode)
{
    auto listing = m_listings.find(folder);
    if (listing == m_listings.end()) {
        // The whole cache is emptied when a ninth folder comes, before the new listing goes in.
        if (m_listings.size() >= KeptListings)
            m_listings.clear();
        std::unordered_map<std::string, quint64> names;
        // The folder's own descriptor is O_PATH, which cannot be read, so "." is opened again for
        // reading.
        const int readable = ::openat(fd->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // On success fdopendir takes the descriptor over and `owned` closes both; on failure it
        // must be closed by hand.
        if (DIR *dir = readable >= 0 ? ::fdopendir(readable) : nullptr) {
            const UniqueDir owned(dir);
            while (const dirent *entry = ::readdir(dir))
                names.emplace(entry->d_name, quint64(entry->d_ino));
        } else if (readable >= 0) {
            ::close(readable);
        }
        // A folder that could not be read is stored with no names, so its files are answered
        // false.
        listing = m_listings.emplace(folder, std::move(names)).first;
    }
    const auto found = listing->second.find(std::string(name.data(), size_t(name.size())));
    return found != listing->second.end() && found->second == inode;
}

std::optional<bool> SameFolderByMarker(int first, int second)
{
    QByteArray marker;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        marker = NewTemporaryName("mark");
        fd = ::openat(first, marker.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is tried again, up to 16 names; any other error means no
        // marker can be made.
        if (fd < 0 && errno != EEXIST)
            return std::nullopt;
    }
    if (fd < 0)
        return std::nullopt;
    struct stat made
    {
    };
    struct stat seen
    {
    };
    const bool madeOk = ::fstat(fd, &made) == 0;
    ::close(fd);
    // Only the kind and the empty size are compared, not device and inode, which may differ
    // between two views of one folder.
    const bool found = ::fstatat(second, marker.constData(), &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
                       madeOk && S_ISREG(seen.st_mode) && seen.st_size == 0;
    ::unlinkat(first, marker.constData(), 0);
    // `found` is false here whatever the lookup gave, and returning it would claim two different
    // folders.
    if (!madeOk)
        return std::nullopt;
    return found;
}

} // namespace pairsift
