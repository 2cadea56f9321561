// Output files written beside their target: see outputfile.h.
#include "results/outputfile.h"

#include "core/filename.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

namespace {

// Sends output either straight to standard output or to a target that is no regular file, or else
// into a temporary file that commit() renames over the target. open() chooses the route, and an
// empty m_temporary marks the direct one. Until commit() succeeds, discard(), which the destructor
// also calls, closes and unlinks the temporary. Its path is also copied into a fixed table when a
// slot is free, so that a signal handler can find it.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Temporary files a signal handler may have to remove: fixed storage, written
// before the slot is marked in use, read by the handler without allocating.
struct UnfinishedSlot
{
    std::atomic<bool> inUse{false};
    std::array<char, PATH_MAX> path{};
};
std::array<UnfinishedSlot, 4> unfinished;

int claimSlot(const QByteArray &path)
{
    // The path and its terminating null must both fit the slot. A result of -1 means the file goes
    // without cover from the signal handler, not that writing fails.
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < int(unfinished.size()); ++i) {
        UnfinishedSlot &slot = unfinished[size_t(i)];
        if (slot.inUse.load())
            continue;
        std::memcpy(slot.path.data(), path.constData(), size_t(path.size()) + 1);
        slot.inUse.store(true);
        return i;
    }
    return -1;
}

void releaseSlot(int index)
{
    if (index >= 0)
        unfinished[size_t(index)].inUse.store(false);
}

mode_t currentUmask()
{
    // umask() tells the old mask only by setting a new one, so it is set to 0 and put back at
    // once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void OutputFile::removeUnfinishedFromSignalHandler()
{
    for (UnfinishedSlot &slot : unfinished) {
        if (slot.inUse.load())
            ::unlink(slot.path.data());
    }
}

OutputFile::OutputFile(QString path)
    : m_path(std::move(path))
{
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::discard()
{
    m_file.close();
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
    // The slot is given up only after the unlink, so a signal in between still finds the path. The
    // exchange leaves -1 behind, which makes a second discard() harmless.
    releaseSlot(std::exchange(m_slot, -1));
}

std::unique_ptr<OutputFile> OutputFile::open(const QString &path, QString *error)
{
    std::unique_ptr<OutputFile> output(new OutputFile(path));
    // Unbuffered: each block the writer hands over is one write(2), so its
    // failure carries the system's reason.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (path == QLatin1String("-")) {
        if (!output->m_file.open(STDOUT_FILENO, mode, QFileDevice::DontCloseHandle)) {
            *error = output->m_file.errorString();
            return nullptr;
        }
        return output;
    }

    QByteArray target = FileName::toBytes(path);
    struct stat info = {};
    const bool exists = ::stat(target.constData(), &info) == 0;
    // A device or a pipe such as /dev/null has to be written to in place; a rename would put a
    // regular file where it stood.
    if (exists && !S_ISREG(info.st_mode)) {
        const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 || !output->m_file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
            *error = systemReason(fd < 0 ? errno : EIO);
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        return output;
    }
    if (exists) {
        // Through a link, the file it leads to is replaced, not the link.
        if (char *resolved = ::realpath(target.constData(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    // The temporary goes in the target's own folder, since rename() cannot cross file systems.
    // "out/a.json" gives "out/.a.json.XXXXXX", "a.json" gives "./.a.json.XXXXXX", and for
    // "/a.json" the max() keeps the folder as "/".
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    const QByteArray name = target.mid(slash + 1);
    QByteArray temporary = folder + (folder.endsWith('/') ? "." : "/.") + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = systemReason(errno);
        return nullptr;
    }
    // Recorded before the steps that may still fail, so that an early return lets the destructor
    // remove the temporary.
    output->m_target = target;
    output->m_temporary = temporary;
    output->m_slot = claimSlot(temporary);
    // The mode a newly made file would have, or the replaced file's.
    ::fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~currentUmask()));
    if (!output->m_file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        *error = output->m_file.errorString();
        ::close(fd);
        return nullptr;
    }
    return output;
}

std::optional<FileIdentity> OutputFile::temporaryFile() const
{
    struct stat info = {};
    // Output written directly has no temporary, and so no identity to give.
    if (m_temporary.isEmpty() || ::fstat(m_file.handle(), &info) != 0)
        return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

bool OutputFile::commit(QString *error)
{
    if (m_temporary.isEmpty()) {
        if (!m_file.flush()) {
            *error = m_file.errorString();
            return false;
        }
        m_file.close();
        return true;
    }
    const int fd = m_file.handle();
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (!m_file.flush() || ::fsync(fd) != 0) {
        *error =
            m_file.error() != QFileDevice::NoError ? m_file.errorString() : systemReason(errno);
        discard();
        return false;
    }
    m_file.close();
    if (::rename(m_temporary.constData(), m_target.constData()) != 0) {
        *error = systemReason(errno);
        discard();
        return false;
    }
    // The temporary's name no longer exists after the rename. Clearing it keeps the destructor
    // from unlinking whatever might later bear that name, and marks the work as done.
    m_temporary.clear();
    releaseSlot(std::exchange(m_slot, -1));
    return true;
}

} // namespace pairsift
