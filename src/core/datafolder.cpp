// Where the program's data files are found: see datafolder.h.
#include "core/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pairsift {

QString dataFolderFor(const QString &executableFolder, const QString &installedFolder)
{
    const QDir beside(executableFolder);
    if (QFileInfo(beside.filePath(QStringLiteral("Languages"))).isDir() ||
        QFileInfo(beside.filePath(QStringLiteral("license.txt"))).isFile())
        return executableFolder;
    return installedFolder;
}

QString dataFolder()
{
    return dataFolderFor(QCoreApplication::applicationDirPath(),
                         QStringLiteral(PAIRSIFT_INSTALLED_DATADIR));
}

} // namespace pairsift
