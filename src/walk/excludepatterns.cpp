// Exclude patterns: see excludepatterns.h.
#include "walk/excludepatterns.h"

#include "core/filename.h"
#include "walk/searchfilters.h"

namespace pairsift {

// Sorts each accepted pattern into m_names, tried at any depth, or m_paths, followed part by part
// from the row's folder.
ExcludePatterns::ExcludePatterns(const QStringList &patterns)
{
    for (const QString &pattern : patterns) {
        if (CheckExcludePattern(pattern) != FilterProblem::None)
            continue;
        const QByteArray bytes = FileName::toBytes(pattern);
        const bool foldersOnly = bytes.endsWith('/');
        std::vector<NamePattern> parts;
        for (const QByteArray &partBytes : bytes.split('/')) {
            if (partBytes.isEmpty())
                continue; // a "/" in front, at the end or twice in a row
            const bool literal = !partBytes.contains('*') && !partBytes.contains('?');
            parts.push_back({partBytes, foldersOnly, literal});
        }
        // The whole pattern is tested, not its number of parts: "/build" and "raw/" yield one part
        // each, yet stay paths that match only directly in the row's folder.
        if (!bytes.contains('/')) {
            m_names.push_back(parts.front());
            continue;
        }
        m_paths.push_back({std::move(parts), foldersOnly});
    }
}

ExcludePatterns::PathProgress ExcludePatterns::start() const
{
    PathProgress progress;
    progress.patterns.reserve(m_paths.size());
    for (size_t i = 0; i < m_paths.size(); ++i)
        progress.patterns.push_back(int(i));
    return progress;
}

bool ExcludePatterns::partMatches(const NamePattern &part, QByteArrayView name)
{
    return part.literal ? name == part.bytes : wildcardMatches(part.bytes, name);
}

// `child` means something only when this returns false; it must not be the same object as
// `parent`, whose patterns are still read after `child` is cleared.
bool ExcludePatterns::excludes(const PathProgress &parent, QByteArrayView name, bool isFolder,
                               PathProgress *child) const
{
    for (const NamePattern &pattern : m_names) {
        if ((isFolder || !pattern.foldersOnly) && partMatches(pattern, name))
            return true;
    }
    if (child) {
        child->patterns.clear();
        child->depth = parent.depth + 1;
    }
    // With "photos/2019/raw", the folder "photos" matches at depth 0 and "2019" at depth 1, each
    // handing the index on to `child`; "raw" at depth 2 is the last part and is excluded. A part
    // that fails drops the pattern for that whole subtree.
    for (const int index : parent.patterns) {
        const PathPattern &path = m_paths[size_t(index)];
        const size_t depth = size_t(parent.depth);
        if (depth >= path.parts.size() || !partMatches(path.parts[depth], name))
            continue;
        if (depth + 1 == path.parts.size()) {
            if (isFolder || !path.foldersOnly)
                return true;
        } else if (isFolder && child) {
            child->patterns.push_back(index);
        }
    }
    return false;
}

bool ExcludePatterns::wildcardMatches(QByteArrayView pattern, QByteArrayView name)
{
    // One remembered star, as the file masks match: linear for each star
    // position, which is plenty for patterns a person types. "?" and a star's
    // retry step over whole characters, so "?" is one character, not one byte.
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype starAt = -1;
    qsizetype resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '?') {
            n += FileName::characterLength(name, n);
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starAt >= 0) {
            // The last star takes in one more character and the rest is tried again: for "*.tmp"
            // on "a.b.tmp", the "." at 1 fails at "b", and the one at 3 succeeds.
            p = starAt + 1;
            resumeAt += FileName::characterLength(name, resumeAt);
            n = resumeAt;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may remain: "a*" matches "a", "a?" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace pairsift
