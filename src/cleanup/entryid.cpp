// Directory entries: see entryid.h.
#include "cleanup/entryid.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace pairsift {

// Tells directory entries apart by the device and inode of their folder plus the name in it, as
// the disk gives them now. EntryIdentities::of stats a row's folder once and keeps the result in
// m_folders, a failure included, so later rows of that folder need no further stat.
// HoldsCopyApartFrom starts from a path instead and follows a link to its end before comparing.
EntryIdentities::EntryIdentities(DuplicateTableSnapshot table)
    : m_table(std::move(table))
{
}

std::optional<EntryId> EntryIdentities::of(qsizetype tableRow)
{
    const DuplicateStore &store = *m_table.store();
    const RowStore &files = *store.source().store();
    const StoredRow &file = files.row(store.entry(tableRow).fileRow);
    auto known = m_folders.find(file.folder);
    if (known == m_folders.end()) {
        struct stat info
        {
        };
        std::optional<EntryId> folder;
        if (::stat(files.folder(file.folder).bytes.constData(), &info) == 0)
            folder = EntryId{info.st_dev, info.st_ino, {}};
        known = m_folders.emplace(file.folder, folder).first;
    }
    if (!known->second)
        return std::nullopt;
    // The name is a view into the row store that m_table refers to, not a copy.
    return EntryId{known->second->device, known->second->inode, file.nameBytes()};
}

bool HoldsCopyApartFrom(const QByteArray &path, const EntryId &checked)
{
    struct stat entry
    {
    };
    struct stat target
    {
    };
    if (path.isEmpty() || ::lstat(path.constData(), &entry) != 0 ||
        ::stat(path.constData(), &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    if (!S_ISLNK(entry.st_mode))
        return true;
    // A symbolic link: the entry it ends at, its folder and its name.
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(path.constData(), nullptr), &std::free);
    if (!resolved)
        return false;
    const QByteArray end(resolved.get());
    const qsizetype slash = end.lastIndexOf('/');
    // "/data/a.txt" has its last slash at 5 and gives "/data" and "a.txt"; "/a.txt" has it at 0,
    // where left(0) would be empty, so the root is named outright.
    const QByteArray folder = slash > 0 ? end.left(slash) : QByteArray("/");
    struct stat folderInfo
    {
    };
    if (::stat(folder.constData(), &folderInfo) != 0)
        return false;
    const EntryId reached{folderInfo.st_dev, folderInfo.st_ino,
                          QByteArrayView(end).sliced(slash + 1)};
    return reached != checked;
}

} // namespace pairsift
