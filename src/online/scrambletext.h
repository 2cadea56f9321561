// How the settings store keeps the last download link: scrambled, so the
// address is not plain to read in the file (a disguise, not a protection).
#pragma once

#include <QString>

namespace pairsift {

// The text's UTF-8 bytes run through a 16-bit chained XOR, as upper-case
// hexadecimal digits. The empty text gives the empty text.
[[nodiscard]] QString ScrambleText(const QString &text);

// The inverse of ScrambleText. Digits of either case are read; an odd last
// digit is ignored; any pair that is not two hexadecimal digits makes the
// result empty.
[[nodiscard]] QString UnscrambleText(const QString &text);

} // namespace pairsift
