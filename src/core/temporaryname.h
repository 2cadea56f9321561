// The names of the entries the program makes for a moment beside a person's
// files while it cleans up (a hard link before it takes a file's place, a
// marker that tells whether two folders are one): ".pairsift-KIND-RANDOM"
// with a suffix of its own, so that one left behind by a run that was killed
// is known again, never listed by a search and never taken for a file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace pairsift {

inline constexpr QByteArrayView TemporaryNamePrefix(".pairsift-");
inline constexpr QByteArrayView TemporaryNameSuffix(".pairsift-tmp");

// A new name of the kind ("link", "mark"): ".pairsift-link-1x2y3z.pairsift-tmp".
[[nodiscard]] QByteArray NewTemporaryName(QByteArrayView kind);

// True for a name NewTemporaryName() could have made, of any kind.
[[nodiscard]] bool IsTemporaryName(QByteArrayView name);

// True for a name NewTemporaryName(kind) could have made.
[[nodiscard]] bool IsTemporaryName(QByteArrayView name, QByteArrayView kind);

} // namespace pairsift
