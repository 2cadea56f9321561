// The folders and files of a search's table reached again the way its walk
// reached them, for a clean-up that must change only what the walk saw.
//
// A path resolved again after the search follows whatever stands at each of
// its names by then: a subfolder swapped for a symbolic link leads outside
// the listed folders, a copy swapped for a link leads to the checked file
// itself. So nothing is resolved by path here. A folder is opened from its
// listed folder down, each step with openat(O_NOFOLLOW | O_DIRECTORY) on the
// descriptor of the step before, and each must have the device and inode the
// walk recorded; a file is looked at through its folder's descriptor with
// fstatat(AT_SYMLINK_NOFOLLOW) and must be the regular file the walk saw. A
// change then acts through those descriptors (linkat, renameat, openat), on
// the objects checked, whatever happens to the paths meanwhile.
#pragma once

#include "core/uniquefd.h"
#include "search/rowstore.h"

#include <QByteArray>
#include <QHash>

#include <list>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace pairsift {

// An open folder (O_PATH), shared by whoever acts in it; it stays open while
// held, also after the cache has let go of it.
using FolderDescriptor = std::shared_ptr<const UniqueFd>;

// What became of a folder or a file since the walk saw it.
enum class SeenState
{
    // It is what the walk saw.
    Same,
    // Nothing stands at its name any more.
    Gone,
    // Something else stands there now: another folder or file, a link, or
    // (for a file) something that is no regular file.
    Changed,
    // A folder on the way to it is gone.
    FolderGone,
    // A folder on the way to it is another folder now, or a link.
    FolderChanged,
};

class SeenFolders
{
public:
    // Keeps at most `keepOpen` folders open between calls.
    explicit SeenFolders(std::shared_ptr<const RowStore> store, size_t keepOpen = 64);
    Q_DISABLE_COPY_MOVE(SeenFolders)

    struct Folder
    {
        FolderDescriptor fd; // set for SeenState::Same only
        SeenState state = SeenState::Same;
    };
    // Folder `index` of the store, opened and checked from its listed folder
    // down (through folders already open when it can).
    [[nodiscard]] Folder open(quint32 index);

    struct File
    {
        SeenState state = SeenState::Gone;
        FolderDescriptor folder; // its folder, when that is the same
        struct stat info
        {
        };
    };
    // Row `fileRow` of the store: its folder opened as open() does, then its
    // entry stat'ed through it without following a link. Same only for the
    // regular file the walk saw (by device and inode; where the walk had the
    // folder listing's inode number alone, by that number).
    [[nodiscard]] File check(qsizetype fileRow);

    [[nodiscard]] const RowStore &store() const { return *m_store; }

private:
    struct Cached
    {
        FolderDescriptor fd;
        std::list<quint32>::iterator age;
    };
    FolderDescriptor cached(quint32 index);
    void keep(quint32 index, FolderDescriptor fd);
    [[nodiscard]] bool listingGives(quint32 folder, const FolderDescriptor &fd, QByteArrayView name,
                                    quint64 inode);

    std::shared_ptr<const RowStore> m_store;
    const size_t m_keepOpen;
    std::unordered_map<quint32, Cached> m_open;
    std::list<quint32> m_ages; // most recently used first
    // Folders found not to be what the walk saw, and why.
    std::unordered_map<quint32, SeenState> m_lost;
    // The inode numbers of the names of a few folders, as their listing
    // gives them now: read only where a file's stat does not say the number
    // its listing gave during the walk.
    std::unordered_map<quint32, std::unordered_map<std::string, quint64>> m_listings;
};

// Whether the two open folders are one folder: a marker made under a name of
// its own in `first` is looked for through `second`. For file systems whose
// device and inode numbers cannot be trusted to tell two folders apart (a
// network or FUSE view of a folder listed beside it). Empty when no marker
// can be made in `first`.
[[nodiscard]] std::optional<bool> SameFolderByMarker(int first, int second);

} // namespace pairsift
