// The file mask of a folder-list row, as the folder walk applies it to the
// names of files and subfolders.
//
// Letter case is ignored; "*" stands for any run of characters, also none, and
// "?" for exactly one; every other character stands for itself. A mask ending
// in ".*" also matches names without a dot that its part before ".*" matches,
// so "*.*" matches every name. The mask is one pattern: it is not split at ";"
// or ",".
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace pairsift {

class FileMask
{
public:
    explicit FileMask(const QString &mask);

    // True when every name matches: a mask of stars only, or "*.*". The walk
    // then does not match names at all, and nothing that reports on a mask
    // needs to name it.
    [[nodiscard]] bool matchesEverything() const { return m_everything; }
    [[nodiscard]] bool matches(QStringView name) const;

private:
    std::vector<char32_t> m_pattern; // case-folded code points
    bool m_endsWithDotStar = false;
    bool m_everything = false;
};

} // namespace pairsift
