// The freedesktop.org trash, through GIO: see trash.h.
#include "cleanup/trash.h"

#include <gio/gio.h>

namespace pairsift {

TrashOutcome MoveFileToTrash(const QByteArray &path)
{
    // GIO works on the path's bytes, so names that are not valid UTF-8 are
    // trashed and recorded exactly; its .trashinfo entries percent-encode the
    // original path as the trash specification asks.
    GFile *file = g_file_new_for_path(path.constData());
    GError *error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);

    TrashOutcome outcome;
    outcome.moved = moved;
    if (!moved) {
        outcome.error = error ? QString::fromUtf8(error->message)
                              : QStringLiteral("The file could not be moved to the trash.");
    }
    if (error)
        g_error_free(error);
    return outcome;
}

} // namespace pairsift
