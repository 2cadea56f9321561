// A temporary folder tree for a test: see testtree.h.
#include "testtree.h"

#include "core/filename.h"

#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift::test {

// QTemporaryDir replaces the XXXXXX with random characters, so trees that exist side by side get
// separate roots.
TestTree::TestTree()
    : m_dir(QDir::tempPath() + QStringLiteral("/pairsift-tree-XXXXXX"))
{
}

QList<QByteArray> listFolderAt(int folderFd)
{
    QList<QByteArray> names;
    // closedir() also closes the descriptor given to fdopendir(). Handing over a duplicate keeps
    // the caller's folderFd open.
    DIR *dir = ::fdopendir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return names;
    // The duplicate shares the first handle's position: start from the top.
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// A folder that cannot be opened gives an empty list, the same as an empty folder.
QList<QByteArray> listFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const QList<QByteArray> names = listFolderAt(fd);
    ::close(fd);
    return names;
}

void removeTree(const QByteArray &root)
{
    // Folders first made writable and searchable (a test may have locked one),
    // then everything removed depth first without following links.
    ::nftw(
        root.constData(),
        [](const char *path, const struct stat *info, int type, struct FTW *) {
            // FTW_DNR marks a folder that cannot be read. The mask drops the file type bits of
            // st_mode and keeps the mode: 0444 becomes 0744, and 0 becomes 0700.
            if (type == FTW_D || type == FTW_DNR)
                ::chmod(path, (info->st_mode & 07777) | S_IRWXU);
            // Any other value would end the walk at this entry.
            return 0;
        },
        32, FTW_PHYS);
    ::nftw(
        root.constData(),
        [](const char *path, const struct stat *, int type, struct FTW *) {
            // FTW_DEPTH reports a folder as FTW_DP after its contents, when rmdir() can find it
            // empty. Links arrive as entries of their own, so unlink() takes the link and not its
            // target.
            if (type == FTW_DP)
                ::rmdir(path);
            else
                ::unlink(path);
            return 0;
        },
        32, FTW_PHYS | FTW_DEPTH);
}

// This body runs before m_dir is destroyed, so removeTree() has its turn before QTemporaryDir
// tries its own removal.
TestTree::~TestTree()
{
    removeTree(rootBytes());
}

QByteArray TestTree::rootBytes() const
{
    return QFile::encodeName(m_dir.path());
}

QString TestTree::root() const
{
    return FileName::fromBytes(rootBytes());
}

// An empty `relative` gives the root itself, without a trailing slash.
QByteArray TestTree::bytes(const QByteArray &relative) const
{
    return relative.isEmpty() ? rootBytes() : rootBytes() + '/' + relative;
}

QString TestTree::path(const QByteArray &relative) const
{
    return FileName::fromBytes(bytes(relative));
}

// Makes each prefix that ends before a slash, outermost first: "sub/deeper/c.txt" makes "sub",
// then "sub/deeper", and leaves "c.txt" to the caller. For a parent that is already there mkdir()
// just fails, and the loop goes on.
void TestTree::makeParents(const QByteArray &relative)
{
    qsizetype slash = relative.indexOf('/');
    while (slash > 0) {
        const QByteArray parent = bytes(relative.left(slash));
        ::mkdir(parent.constData(), 0755);
        slash = relative.indexOf('/', slash + 1);
    }
}

QString TestTree::addFolder(const QByteArray &relative)
{
    makeParents(relative);
    const QByteArray full = bytes(relative);
    // A folder that is already there is fine, for instance one made earlier as the parent of a
    // file.
    if (::mkdir(full.constData(), 0755) != 0 && errno != EEXIST)
        qWarning("cannot make folder %s", full.constData());
    return FileName::fromBytes(full);
}

QString TestTree::addFile(const QByteArray &relative, const QByteArray &content)
{
    makeParents(relative);
    const QByteArray full = bytes(relative);
    // O_TRUNC lets a test add the same file again with new content, even if shorter.
    const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning("cannot make file %s", full.constData());
        return {};
    }
    qsizetype written = 0;
    while (written < content.size()) {
        // write() may take fewer bytes than asked, so each round goes on from what is already
        // written.
        const ssize_t n = ::write(fd, content.constData() + written, content.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    return FileName::fromBytes(full);
}

// The target is stored as given and need not exist. A relative one is resolved from the link's own
// folder, not from the root.
QString TestTree::addSymlink(const QByteArray &relative, const QByteArray &target)
{
    makeParents(relative);
    const QByteArray full = bytes(relative);
    if (::symlink(target.constData(), full.constData()) != 0)
        qWarning("cannot make link %s", full.constData());
    return FileName::fromBytes(full);
}

// The FIFO is made but not opened here, since opening one end can block until the other is opened.
QString TestTree::addFifo(const QByteArray &relative)
{
    makeParents(relative);
    const QByteArray full = bytes(relative);
    if (::mkfifo(full.constData(), 0644) != 0)
        qWarning("cannot make FIFO %s", full.constData());
    return FileName::fromBytes(full);
}

} // namespace pairsift::test
