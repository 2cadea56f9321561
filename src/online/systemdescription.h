// What the update check tells the server about the machine's system and the
// person's locale.
#pragma once

#include <QString>

class QLocale;

namespace pairsift {

// "<name> (Version <major>.<minor>, Build <build>, <edition>)", edition being
// "64-bit Edition" or "32-bit Edition".
[[nodiscard]] QString OsDescription(const QString &name, int major, int minor, int build,
                                    bool is64Bit);

// The description of the running system: the distribution's pretty name, the
// kernel's major, minor and patch numbers, and the machine's word size.
[[nodiscard]] QString ThisOsDescription();

// The locale as "<ISO 639 language>-<ISO 3166 country>", such as en-US; the
// empty text when the locale has no language or no country (the C locale).
[[nodiscard]] QString LocaleName(const QLocale &locale);

} // namespace pairsift
