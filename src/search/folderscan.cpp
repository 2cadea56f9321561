// The folder walk: see folderscan.h.
//
// The walk reads folders through their descriptors (openat, fstatat without
// following links) and carries names as the bytes the listing returned: Qt's
// own directory classes skip names that are not valid UTF-8 and would open a
// different file for a name they had to repair.
#include "search/folderscan.h"

#include "core/filename.h"
#include "core/uniquefd.h"
#include "search/filetable.h"

#include <QByteArray>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

namespace {

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

QString pathPrefix(const QString &folderText)
{
    return folderText.endsWith(QLatin1Char('/')) ? folderText : folderText + QLatin1Char('/');
}

} // namespace

QString RowFolderText(const QString &folderText)
{
    const QString prefix = pathPrefix(folderText);
    return prefix.size() == 1 ? prefix : prefix.chopped(1);
}

FolderScan::FolderScan(FileTable &table, Criterion criterion, SearchControl &control,
                       std::function<void()> interrupted, int hashThreads, FileHashFunction hash)
    : m_table(table)
    , m_criterion(criterion)
    , m_control(control)
    , m_interrupted(std::move(interrupted))
{
    if (m_criterion == Criterion::Content) {
        m_pipeline = std::make_unique<OrderedHashPipeline>(
            hashThreads,
            [this](const HashJob &job) {
                publish(job.folderIndex, job.nameBytes(), job.size,
                        job.hashed ? &job.digest : nullptr);
            },
            &m_control, std::move(hash));
    }
}

void FolderScan::publish(quint32 folderIndex, QByteArrayView name, qint64 size,
                         const Sha1Digest *digest)
{
    m_table.append(folderIndex, name, size, digest);
    m_control.progress.filesFound.fetch_add(1, std::memory_order_relaxed);
}

FolderScan::~FolderScan() = default;

void FolderScan::ScanFolder(const QString &folder, const QString &mask)
{
    const FileMask fileMask(mask);
    const QByteArray path = FileName::toBytes(folder);
    // The folder itself is opened as given, a link included: it is what the
    // person picked. Below it, nothing is followed.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    walk(fd, folder, fileMask);
}

void FolderScan::walk(int folderFd, const QString &folderText, const FileMask &mask)
{
    const UniqueDir listing(::fdopendir(folderFd));
    if (!listing) {
        ::close(folderFd);
        return;
    }
    DIR *dir = listing.get();

    // Paths below this folder: its text with one "/" ensured.
    const QString prefix = pathPrefix(folderText);
    const QString rowFolder = RowFolderText(folderText);
    qint64 folderIndex = -1;
    std::shared_ptr<FolderHandle> handle;

    for (;;) {
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break; // the end, or a listing that failed part way
        if (stopRequested()) {
            m_interrupted();
            break;
        }
        const char *name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        const QByteArrayView nameBytes(name, qsizetype(std::strlen(name)));
        QString nameText;
        if (!mask.matchesEverything()) {
            nameText = FileName::fromBytes(nameBytes);
            if (!mask.matches(nameText))
                continue;
        }

        unsigned char type = entry->d_type;
        struct stat info = {};
        bool haveInfo = false;
        if (type == DT_UNKNOWN) {
            // Some file systems do not fill in the type.
            if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = IFTODT(info.st_mode);
            haveInfo = true;
        }
        if (type == DT_DIR) {
            const int childFd =
                ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0)
                continue; // cannot be listed: adds nothing
            if (nameText.isNull())
                nameText = FileName::fromBytes(nameBytes);
            // Depth first: the subfolder is walked to its end before the next
            // entry here. After a stop it has made its report; this level makes
            // its own when it meets the flag at its next entry.
            walk(childFd, prefix + nameText, mask);
            continue;
        }
        if (type != DT_REG)
            continue; // links, FIFOs, sockets, devices

        qint64 size = -1;
        if (!haveInfo) {
            if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISREG(info.st_mode))
                    continue; // replaced by something else since it was listed
                size = info.st_size;
            }
            // else: gone since it was listed; the row keeps the size "-1"
        } else {
            size = info.st_size;
        }

        if (folderIndex < 0)
            folderIndex = m_table.addFolder(rowFolder);
        if (m_pipeline) {
            if (!handle) {
                // The queued files of this folder are opened relative to it,
                // also after the walk has moved on.
                const int shared = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
                handle = std::make_shared<FolderHandle>(shared);
            }
            m_pipeline->submit(handle, quint32(folderIndex), nameBytes, size);
        } else {
            publish(quint32(folderIndex), nameBytes, size, nullptr);
        }
    }
}

void FolderScan::finish()
{
    if (!m_pipeline)
        return;
    if (stopRequested())
        m_pipeline->cancelPending();
    m_pipeline->finish();
    if (m_pipeline->takeDroppedCount() > 0) {
        // Files the walk had queued but no thread had started count as
        // entries not yet reached when the stop came.
        m_interrupted();
    }
}

} // namespace pairsift
