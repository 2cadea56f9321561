// Open and Explore: see fileactions.h.
#include "actions/fileactions.h"

#include "platform/filename.h"
#include "platform/platform.h"

#include <sys/stat.h>

namespace pairsift {

QByteArray RowPath(const QString &folder, const QString &name)
{
    return FileName::toBytes(folder) + '/' + FileName::toBytes(name);
}

bool FileExists(const QByteArray &path)
{
    struct stat info
    {
    };
    return !path.isEmpty() && ::stat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void OpenRowFile(Platform &platform, const QString &folder, const QString &name)
{
    const QByteArray path = RowPath(folder, name);
    if (FileExists(path))
        platform.openFile(path);
}

void ExploreRowFile(Platform &platform, const QString &folder, const QString &name)
{
    platform.revealFile(RowPath(folder, name));
}

} // namespace pairsift
