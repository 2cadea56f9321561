// The exclude patterns of a search, as the folder walk applies them to the
// entries below a folder-list row's folder.
//
// A pattern without "/" is a name: it matches a file or folder of that name at
// any depth (".git", "node_modules", "*.tmp"). A pattern with "/" is a path
// from the row's folder ("photos/2019/raw"; a "/" in front changes nothing,
// so "/build" is the "build" directly in the row's folder), and a "/" at its
// end makes it match folders only ("photos/raw/"). "*" stands for
// any run of characters other than "/", also none, and "?" for exactly one;
// every other character stands for itself, letter case included, as the file
// system compares names. Patterns are matched on the bytes of the names, so a
// name that is not valid UTF-8 is matched as exactly as any other.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <vector>

namespace pairsift {

class ExcludePatterns
{
public:
    // The path patterns that are still on their way while the walk goes down:
    // those whose first `depth` names matched the folders that lead to a
    // folder. A folder-list row's folder starts with every path pattern and
    // depth 0.
    struct PathProgress
    {
        std::vector<int> patterns;
        int depth = 0;
    };

    ExcludePatterns() = default;
    // Patterns CheckExcludePattern() refuses are left out.
    explicit ExcludePatterns(const QStringList &patterns);

    [[nodiscard]] bool isEmpty() const { return m_names.empty() && m_paths.empty(); }
    [[nodiscard]] bool hasPathPatterns() const { return !m_paths.empty(); }
    [[nodiscard]] PathProgress start() const;

    // Whether the entry `name` of a folder whose progress is `parent` is left
    // out. For a folder that is not, `child` (when given) becomes the
    // progress of that folder.
    [[nodiscard]] bool excludes(const PathProgress &parent, QByteArrayView name, bool isFolder,
                                PathProgress *child = nullptr) const;

    // One pattern part against one name: "*" and "?" as above.
    [[nodiscard]] static bool wildcardMatches(QByteArrayView pattern, QByteArrayView name);

private:
    struct NamePattern
    {
        QByteArray bytes;
        bool foldersOnly = false;
        bool literal = false; // no "*" or "?": compared as it is
    };
    struct PathPattern
    {
        std::vector<NamePattern> parts;
        bool foldersOnly = false;
    };

    static bool partMatches(const NamePattern &part, QByteArrayView name);

    std::vector<NamePattern> m_names;
    std::vector<PathPattern> m_paths;
};

} // namespace pairsift
