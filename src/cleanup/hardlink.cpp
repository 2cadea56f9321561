// Hard links: see hardlink.h.
#include "cleanup/hardlink.h"

#include <QRandomGenerator>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

HardLinkOutcome ReplaceWithHardLink(const QByteArray &checked, const QByteArray &copy,
                                    ByteComparer &comparer, const std::atomic<bool> &cancelled)
{
    HardLinkOutcome outcome;
    struct stat checkedInfo
    {
    };
    struct stat copyInfo
    {
    };
    if (::lstat(checked.constData(), &checkedInfo) != 0 ||
        ::stat(copy.constData(), &copyInfo) != 0) {
        outcome.error = errno;
        return outcome;
    }
    if (!S_ISREG(checkedInfo.st_mode) || !S_ISREG(copyInfo.st_mode)) {
        outcome.kind = HardLinkOutcome::Kind::Differs;
        return outcome;
    }
    if (checkedInfo.st_dev != copyInfo.st_dev) {
        outcome.error = EXDEV;
        return outcome;
    }
    if (checkedInfo.st_ino == copyInfo.st_ino) {
        outcome.kind = HardLinkOutcome::Kind::AlreadyLinked;
        return outcome;
    }

    // A name of its own beside the checked file, in the same folder, so the
    // rename replaces the entry in one step.
    const qsizetype slash = checked.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? checked.left(slash + 1) : QByteArray();
    QByteArray temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = folder;
        temporary += ".pairsift-link-";
        temporary += QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        if (::link(copy.constData(), temporary.constData()) == 0)
            break;
        if (errno != EEXIST || attempt == 100) {
            outcome.error = errno;
            return outcome;
        }
    }
    if (!comparer.same(checked, temporary, cancelled)) {
        ::unlink(temporary.constData());
        outcome.kind = HardLinkOutcome::Kind::Differs;
        return outcome;
    }
    if (::rename(temporary.constData(), checked.constData()) != 0) {
        outcome.error = errno;
        ::unlink(temporary.constData());
        return outcome;
    }
    outcome.kind = HardLinkOutcome::Kind::Linked;
    return outcome;
}

} // namespace pairsift
