// An amount of data as people read it: "1.5 MB".
#pragma once

#include <QString>

class QLocale;

namespace pairsift {

// The bytes in decimal units (kB, MB, GB: powers of 1000, as the desktop's
// file manager shows sizes) with one decimal and the locale's separators;
// "0 bytes" for nothing, and for less than nothing (a change that freed no
// space).
[[nodiscard]] QString DataSizeText(qint64 bytes, const QLocale &locale);

} // namespace pairsift
