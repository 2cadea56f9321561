// One row of the folder list: a folder and the file mask its walk uses.
#pragma once

#include <QString>

namespace pairsift {

struct FolderRow
{
    // Exactly as chosen, dropped or typed: no normalisation, no existence check.
    QString folder;
    // "*.*" for rows added by the picker or a drop; anything typed otherwise.
    QString mask;

    friend bool operator==(const FolderRow &, const FolderRow &) = default;
};

} // namespace pairsift
