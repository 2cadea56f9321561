// Long lists in messages and tool tips: the first lines, and how many more.
#pragma once

#include <QStringList>

class QLocale;

namespace pairsift {

// The lines a message or tool tip lists at most.
inline constexpr qsizetype ListedAtMost = 20;

// The first ListedAtMost of `lines`, then "and N more" (translated) for the
// rest of the `total` lines they are the first of.
[[nodiscard]] QStringList ListedLines(const QStringList &lines, qsizetype total,
                                      const QLocale &locale);

} // namespace pairsift
