#include "fingerprintcache/mountpoints.h"

#include <QFile>

#include <sys/sysmacros.h>

namespace pairsift {

namespace {

// A machine with thousands of containers has a long table; past this the rest
// is not read (those mounts are merely not cached).
constexpr qint64 MaxMountinfoBytes = 4 * 1024 * 1024;

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

QByteArray unescaped(QByteArrayView field)
{
    QByteArray text;
    text.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            text.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                             (field[i + 3] - '0')));
            i += 3;
        } else {
            text.append(field[i]);
        }
    }
    return text;
}

} // namespace

QList<MountPoint> MountPointsIn(QByteArrayView mountinfo)
{
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // third field is the device, the fifth the mount point.
    QList<MountPoint> points;
    for (qsizetype lineStart = 0; lineStart < mountinfo.size();) {
        qsizetype lineEnd = mountinfo.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = mountinfo.size();
        const QByteArrayView line = mountinfo.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        QByteArrayView fields[5];
        qsizetype start = 0;
        int count = 0;
        while (count < 5 && start < line.size()) {
            qsizetype end = line.indexOf(' ', start);
            if (end < 0)
                end = line.size();
            fields[count++] = line.sliced(start, end - start);
            start = end + 1;
        }
        if (count < 5)
            continue;
        const qsizetype colon = fields[2].indexOf(':');
        bool majorOk = false, minorOk = false;
        const uint major = fields[2].first(qMax<qsizetype>(colon, 0)).toUInt(&majorOk);
        const uint minor = colon < 0 ? 0 : fields[2].sliced(colon + 1).toUInt(&minorOk);
        MountPoint point{unescaped(fields[4]), 0};
        if (!majorOk || !minorOk || !point.path.startsWith('/'))
            continue;
        point.device = quint64(makedev(major, minor));
        points.append(point);
    }
    return points;
}

QList<MountPoint> MountPointsBelow(const QByteArray &folder, const QList<MountPoint> &mountPoints)
{
    QByteArray prefix = folder;
    if (!prefix.endsWith('/'))
        prefix.append('/');
    QList<MountPoint> below;
    for (const MountPoint &point : mountPoints) {
        if (point.path.size() > prefix.size() && point.path.startsWith(prefix))
            below.append(point);
    }
    return below;
}

QList<MountPoint> CurrentMountPoints()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A proc file has no size: read until its end or the bound.
    QByteArray text;
    while (text.size() < MaxMountinfoBytes) {
        const QByteArray chunk = file.read(qMin<qint64>(65536, MaxMountinfoBytes - text.size()));
        if (chunk.isEmpty())
            break;
        text.append(chunk);
    }
    // A cut-off last line is incomplete: left out.
    if (text.size() >= MaxMountinfoBytes)
        text.truncate(text.lastIndexOf('\n') + 1);
    return MountPointsIn(text);
}

} // namespace pairsift
