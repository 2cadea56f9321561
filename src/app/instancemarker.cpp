// The running-instance marker: see instancemarker.h.
#include "app/instancemarker.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pairsift {

// Takes a shared lock on a file, which lasts as long as the descriptor in m_fd stays open.
InstanceMarker::InstanceMarker()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray path =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral("QUORBEL_Pairsift")));
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor and holding the
    // lock on.
    m_fd.reset(::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (m_fd)
        (void)::flock(m_fd.get(), LOCK_SH | LOCK_NB);
}

} // namespace pairsift
