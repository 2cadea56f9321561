// The program's pictures: see programicons.h.
#include "platform/programicons.h"

#include <QFile>

namespace pairsift {

// Collects whichever sizes of a picture exist in the program's resources; a name with none gives a
// null icon.
QIcon programIcon(const QString &name)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // "close" at size 16 becomes :/icons/close-16.png.
        const QString file = QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

} // namespace pairsift
