// A checked file replaced by a hard link to its copy.
#pragma once

#include "cleanup/bytecomparer.h"

#include <QByteArray>

#include <atomic>

namespace pairsift {

struct HardLinkOutcome
{
    enum class Kind
    {
        // The checked path is a second name of the copy now.
        Linked,
        // It was already.
        AlreadyLinked,
        // Its bytes differ from the copy's, read once more: nothing changed.
        Differs,
        // The system refused; `error` is its error number (EXDEV: another
        // file system, EMLINK: the copy has as many links as it can have,
        // EACCES, EPERM or EROFS: the folder cannot be written).
        Failed,
    };
    Kind kind = Kind::Failed;
    int error = 0;
};

// Links `copy` to a temporary name in `checked`'s folder, compares the bytes
// once more, then renames the link over `checked`: at every moment the path
// holds one of the two identical files, and a failure at any step leaves it
// as it was. The replaced file's own owner, permissions and times give way to
// the copy's.
[[nodiscard]] HardLinkOutcome ReplaceWithHardLink(const QByteArray &checked, const QByteArray &copy,
                                                  ByteComparer &comparer,
                                                  const std::atomic<bool> &cancelled);

} // namespace pairsift
