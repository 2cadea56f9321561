// Open and Explore: see fileactions.h.
#include "actions/fileactions.h"

#include "core/filesystem.h"
#include "platform/platform.h"

namespace pairsift {

void OpenRowFile(Platform &platform, const QByteArray &path)
{
    // The empty test comes first, so the disk is not asked about a row that has no path.
    if (!path.isEmpty() && FileExists(path))
        platform.openFile(path);
}

void ExploreRowFile(Platform &platform, const QByteArray &path)
{
    if (!path.isEmpty())
        platform.revealFile(path);
}

} // namespace pairsift
