// A file system for one test: see loopmount.h.
#include "loopmount.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace pairsift::test {

namespace {

// Runs a tool quietly; true when it ended well.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool that cannot be started, crashes, returns nonzero or runs longer than two minutes
    // counts as failed.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

LoopMount::LoopMount(Kind kind, const QString &imageFolder, const QString &mountPoint,
                     int megabytes)
    : m_mountPoint(mountPoint)
{
    if (::geteuid() != 0) {
        m_whyNot = QStringLiteral("mounting a file system needs root");
        return;
    }
    // A tmpfs needs no image, so m_image stays empty and the destructor has no file to remove.
    if (kind == Kind::Tmpfs) {
        m_mounted =
            run(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=%1m").arg(megabytes), QStringLiteral("tmpfs"), mountPoint});
        if (!m_mounted)
            m_whyNot = QStringLiteral("this machine cannot mount a tmpfs");
        return;
    }
    QString tool;
    QStringList options;
    switch (kind) {
    case Kind::Btrfs:
        tool = QStringLiteral("mkfs.btrfs");
        options = {QStringLiteral("-q"), QStringLiteral("-f")};
        break;
    case Kind::Xfs:
        tool = QStringLiteral("mkfs.xfs");
        options = {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-m"),
                   QStringLiteral("reflink=1")};
        break;
    // Every kind not named above gets ext4. Its -F lets mkfs work on a regular file instead of a
    // block device.
    default:
        tool = QStringLiteral("mkfs.ext4");
        options = {QStringLiteral("-q"), QStringLiteral("-F")};
        break;
    }
    // With folders given, only these are searched and PATH is ignored; the sbin folders are often
    // missing from it.
    const QString mkfs = QStandardPaths::findExecutable(
        tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    if (mkfs.isEmpty()) {
        m_whyNot = tool + QStringLiteral(" is not installed (scripts/deps.sh installs it)");
        return;
    }
    // Set before the file exists, so that the destructor also removes an image left by a failure
    // further down.
    m_image = imageFolder + QStringLiteral("/filesystem.img");
    QFile image(m_image);
    // The product is computed in 64 bits: 4096 megabytes are 4294967296 bytes, too many for an
    // int. Growing the file writes no data itself.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) * 1024 * 1024)) {
        m_whyNot = QStringLiteral("cannot make the image file");
        return;
    }
    image.close();
    if (!run(mkfs, options << m_image)) {
        m_whyNot = tool + QStringLiteral(" failed");
        return;
    }
    m_mounted = run(QStringLiteral("mount"),
                    {QStringLiteral("-o"), QStringLiteral("loop"), m_image, mountPoint});
    if (!m_mounted)
        m_whyNot = QStringLiteral("this machine cannot mount a loop device");
}

LoopMount::~LoopMount()
{
    // Unmounting comes before the image is removed, since the mounted file system is backed by
    // that file. The lazy form detaches the mount point even while something still uses it.
    if (m_mounted) {
        // A lazy unmount as a last resort: the test must not leave it behind.
        if (!run(QStringLiteral("umount"), {m_mountPoint}))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    }
    if (!m_image.isEmpty())
        QFile::remove(m_image);
}

} // namespace pairsift::test
