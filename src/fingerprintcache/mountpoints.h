// The file systems mounted below a folder: a folder walk enters them, so the
// fingerprint cache loads their entries along with those of the folder's own
// file system.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace pairsift {

struct MountPoint
{
    QByteArray path;
    // The device number the mount table gives. It is what stat() says of the
    // files there, except on file systems with volumes of their own inside
    // (btrfs subvolumes): their files are then simply not found in the cache.
    quint64 device = 0;

    friend bool operator==(const MountPoint &, const MountPoint &) = default;
};

// The mount points listed in a mountinfo text (proc(5) format), their octal
// escapes (\040 for a space...) undone. Lines that do not have the fields are
// passed over.
[[nodiscard]] QList<MountPoint> MountPointsIn(QByteArrayView mountinfo);

// Of `mountPoints`, those strictly below `folder` (an absolute path without
// links, as realpath() gives it).
[[nodiscard]] QList<MountPoint> MountPointsBelow(const QByteArray &folder,
                                                 const QList<MountPoint> &mountPoints);

// The mount points of this process's mount namespace, from
// /proc/self/mountinfo read up to a bound; none when it cannot be read. Reads
// the table only: no mounted file system is touched (a hung network mount
// cannot hold the search up here).
[[nodiscard]] QList<MountPoint> CurrentMountPoints();

} // namespace pairsift
