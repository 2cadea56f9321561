// A small file system of its own for one test: made in a file, mounted on a
// loop device (or a tmpfs), and unmounted in every case.
#pragma once

#include <QString>

namespace pairsift::test {

class LoopMount
{
public:
    enum class Kind
    {
        Btrfs,
        // XFS made with reflink, so that it can share data between files.
        Xfs,
        Ext4,
        Tmpfs,
    };

    // Makes the file system in a file of `megabytes` inside `imageFolder`
    // (sparse) and mounts it on `mountPoint`, an empty folder. Needs root and
    // the file system's tools (scripts/deps.sh installs them); whyNot() says
    // what was missing.
    LoopMount(Kind kind, const QString &imageFolder, const QString &mountPoint,
              int megabytes = 300);
    ~LoopMount();
    Q_DISABLE_COPY_MOVE(LoopMount)

    [[nodiscard]] bool isMounted() const { return m_mounted; }
    // Why it could not be mounted, for QSKIP.
    [[nodiscard]] const QString &whyNot() const { return m_whyNot; }
    [[nodiscard]] const QString &mountPoint() const { return m_mountPoint; }

private:
    QString m_mountPoint;
    QString m_image;
    bool m_mounted = false;
    QString m_whyNot;
};

} // namespace pairsift::test
