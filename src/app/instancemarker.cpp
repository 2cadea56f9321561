// The running-instance marker: see instancemarker.h.
#include "app/instancemarker.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pairsift {

InstanceMarker::InstanceMarker()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray path =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral("QUORBEL_Pairsift")));
    m_fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        (void)::flock(m_fd, LOCK_SH | LOCK_NB);
}

InstanceMarker::~InstanceMarker()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace pairsift
