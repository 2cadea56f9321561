// Open and Explore: see fileactions.h.
#include "actions/fileactions.h"

#include "core/filename.h"
#include "core/filesystem.h"
#include "platform/platform.h"

namespace pairsift {

QByteArray RowPath(const QString &folder, const QString &name)
{
    return FileName::toBytes(folder) + '/' + FileName::toBytes(name);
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
