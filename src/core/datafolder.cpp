// Where the program's data files are found: see datafolder.h.
#include "core/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pairsift {

namespace {

bool holdsDataFiles(const QString &folder)
{
    const QDir dir(folder);
    return QFileInfo(dir.filePath(QStringLiteral("Languages"))).isDir() ||
           QFileInfo(dir.filePath(QStringLiteral("license.txt"))).isFile();
}

} // namespace

QString dataFolderFor(const QString &executableFolder)
{
    // The install rules put the data at this path relative to the programs.
    const QString installed = QDir::cleanPath(executableFolder + QLatin1Char('/') +
                                              QStringLiteral(PAIRSIFT_DATADIR_FROM_BINDIR));
    if (holdsDataFiles(installed))
        return installed;
    return executableFolder;
}

QString dataFolder()
{
    return dataFolderFor(QCoreApplication::applicationDirPath());
}

} // namespace pairsift
