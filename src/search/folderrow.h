// One row of the folder list: a folder and the file mask its walk uses.
#pragma once

#include <QString>

#include <optional>

namespace pairsift {

struct FolderRow
{
    // Exactly as chosen, dropped or typed: no normalisation, no existence check.
    QString folder;
    // "*.*" for rows added by the picker or a drop; anything typed otherwise.
    QString mask;

    friend bool operator==(const FolderRow &, const FolderRow &) = default;
};

// The folder list as the search worker reads it: the number of rows, then the
// row it moves to, each at the moment it needs them. Called from the worker's
// thread; implementations guard their rows.
class FolderSource
{
public:
    virtual ~FolderSource() = default;
    [[nodiscard]] virtual int folderCount() const = 0;
    // Empty when the row no longer exists.
    [[nodiscard]] virtual std::optional<FolderRow> folderAt(int index) const = 0;
};

} // namespace pairsift
