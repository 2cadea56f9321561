// The trash folders among a table's folders: see trashfolders.h.
#include "cleanup/trashfolders.h"

#include <QDir>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace pairsift {

namespace {

// Empty text counts as no number, so a folder named just ".Trash-" is not taken for a trash.
bool allDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// realpath() allocates the buffer, so it is handed to std::free. A path that cannot be resolved
// comes back as an empty array, which the callers take as "not known".
QByteArray resolved(const QByteArray &path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr),
                                                           &std::free);
    return real ? QByteArray(real.get()) : QByteArray();
}

} // namespace

bool IsTrashFolderName(QByteArrayView name, QByteArrayView parent, QByteArrayView grandparent)
{
    // The prefix is 7 characters long, so the slice stays in range once startsWith() holds.
    // ".Trash-1000" passes, ".Trash-1000x" does not.
    if (name.startsWith(".Trash-") && allDigits(name.sliced(7)))
        return true;
    if (parent == ".Trash" && allDigits(name))
        return true;
    return name == "Trash" && parent == "share" && grandparent == ".local";
}

QByteArray TrashFolders::homeTrashPath()
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    // A relative value is passed over like an unset one, as the XDG base directory rules ask.
    if (data.isEmpty() || !data.startsWith('/'))
        data = QFile::encodeName(QDir::homePath()) + "/.local/share";
    return data + "/Trash";
}

TrashFolders::TrashFolders(const RowStore &store)
    : m_store(store)
{
    const QByteArray home = homeTrashPath();
    struct stat info
    {
    };
    // Without a home trash on disk both members stay empty, and isTrash() and rootInTrash() go by
    // the names alone.
    if (::stat(home.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        m_homeTrash = {quint64(info.st_dev), quint64(info.st_ino)};
        m_homeTrashResolved = resolved(home);
    }
}

// Resolves each listed folder once and keeps the answer, an empty list when the path cannot be
// resolved. The returned reference stays good when more folders are added, as an unordered_map
// does not move its elements.
const QList<QByteArray> &TrashFolders::rootNames(quint32 index) const
{
    auto found = m_rootNames.find(index);
    if (found == m_rootNames.end()) {
        const QByteArray real = resolved(m_store.folder(index).bytes);
        QList<QByteArray> names;
        for (const QByteArray &name : real.split('/')) {
            if (!name.isEmpty())
                names.append(name);
        }
        found = m_rootNames.emplace(index, std::move(names)).first;
    }
    return found->second;
}

bool TrashFolders::rootInTrash(quint32 index) const
{
    // A listed folder: the names of the path it stands for, links resolved.
    const QList<QByteArray> &names = rootNames(index);
    const QByteArray real = '/' + names.join('/');
    // The slash is added before comparing beginnings, so that ".../Trash2" is not taken to lie
    // inside ".../Trash".
    if (!m_homeTrashResolved.isEmpty() &&
        (real == m_homeTrashResolved || real.startsWith(QByteArray(m_homeTrashResolved + '/'))))
        return true;
    // The listed folder may itself lie deep inside a trash, so each name on its path is tried:
    // "/mnt/.Trash-1000/files/a" matches at k = 1.
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (IsTrashFolderName(names[k], k > 0 ? QByteArrayView(names[k - 1]) : QByteArrayView(),
                              k > 1 ? QByteArrayView(names[k - 2]) : QByteArrayView()))
            return true;
    }
    return false;
}

bool TrashFolders::isTrash(quint32 index) const
{
    const SeenFolder &seen = m_store.folder(index).seen;
    // Device and inode find the home trash whatever name or link the search reached it by.
    if (m_homeTrash && seen.known && seen.device == m_homeTrash->first &&
        seen.inode == m_homeTrash->second)
        return true;
    if (seen.parent == SeenFolder::NoParent)
        return rootInTrash(index);
    // The names of the folder, its parent and its grandparent; a listed
    // folder's name is the last of its path.
    QByteArrayView names[3];
    quint32 at = index;
    for (int k = 0; k < 3; ++k) {
        const StoredFolder &folder = m_store.folder(at);
        if (folder.seen.parent == SeenFolder::NoParent) {
            // The listed folder and those above it: the last names of the
            // path it stands for.
            const QList<QByteArray> &path = rootNames(at);
            // Goes on with the same k, so the listed path fills only the slots still free. With
            // "/home/u/.local" listed and "share/Trash" found below it, the walk gives "Trash" and
            // "share", and this loop adds ".local". Slots left over stay empty.
            for (qsizetype n = path.size() - 1; k < 3 && n >= 0; --n, ++k)
                names[k] = path[n];
            break;
        }
        names[k] = folder.seen.name;
        at = folder.seen.parent;
    }
    return IsTrashFolderName(names[0], names[1], names[2]);
}

bool TrashFolders::holds(quint32 index)
{
    // The folder and those above it not yet known, from the top down.
    std::vector<quint32> chain;
    for (quint32 at = index;;) {
        if (m_known.contains(at))
            break;
        chain.push_back(at);
        const quint32 parent = m_store.folder(at).seen.parent;
        if (parent == SeenFolder::NoParent)
            break;
        at = parent;
    }
    // From the top down, so that the parent's answer is in m_known before at() asks for it. A
    // folder below a trash takes over that answer without a look at its own names.
    for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
        const quint32 parent = m_store.folder(*folder).seen.parent;
        const bool above = parent != SeenFolder::NoParent && m_known.at(parent);
        m_known.emplace(*folder, above || isTrash(*folder));
    }
    return m_known.at(index);
}

std::vector<char> TableRowsInTrash(const DuplicateTableSnapshot &table)
{
    std::vector<char> inTrash(size_t(table.count()), 0);
    // A snapshot without a store still gets one entry per row, all 0.
    if (!table.store())
        return inTrash;
    const RowStore &files = *table.store()->source().store();
    TrashFolders trash(files);
    for (qsizetype k = 0; k < table.count(); ++k)
        inTrash[size_t(k)] = trash.holds(files.row(table.store()->entry(k).fileRow).folder) ? 1 : 0;
    return inTrash;
}

} // namespace pairsift
