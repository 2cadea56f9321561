// One row of the folder list: a folder and the file mask its walk uses.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pairsift {

// The mask of a row nobody typed a mask for: the folder picker's, a drop's and
// a command-line folder's. It matches every name.
inline constexpr QLatin1String DefaultFileMask("*.*");

// What a folder-list row is for. A reference folder holds the files to keep
// (the originals): it is walked like any other and its files join the groups,
// but no helper checks them and no command ever moves, links or replaces them.
enum class FolderRole
{
    Search,
    Reference
};

struct FolderRow
{
    // Exactly as chosen, dropped or typed: no normalisation, no existence check.
    QString folder;
    // DefaultFileMask for rows added by the picker or a drop; anything typed
    // otherwise.
    QString mask;
    FolderRole role = FolderRole::Search;

    friend bool operator==(const FolderRow &, const FolderRow &) = default;
};

// A row of the folder list with the list's own key for it: a number that
// stays with the row while rows are added, edited or removed around it, and
// is never given to another row; 0 where the list keeps none.
struct KeyedFolderRow
{
    FolderRow row;
    quint64 key = 0;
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
    // The row and its key, read together; by default without a key.
    [[nodiscard]] virtual std::optional<KeyedFolderRow> keyedFolderAt(int index) const
    {
        std::optional<FolderRow> row = folderAt(index);
        if (!row)
            return std::nullopt;
        return KeyedFolderRow{std::move(*row), 0};
    }
};

// A folder list fixed before the run starts (the command line's folders).
class FixedFolderList final : public FolderSource
{
public:
    explicit FixedFolderList(QList<FolderRow> rows)
        : m_rows(std::move(rows))
    {
    }
    [[nodiscard]] int folderCount() const override { return int(m_rows.size()); }
    [[nodiscard]] std::optional<FolderRow> folderAt(int index) const override
    {
        if (index < 0 || index >= m_rows.size())
            return std::nullopt;
        return m_rows.at(index);
    }

private:
    QList<FolderRow> m_rows;
};

} // namespace pairsift
