// Size texts: the decimal size with its digits grouped in threes.
#pragma once

#include <QChar>
#include <QString>

namespace pairsift {

// "1234567" reads "1,234,567" with "," and "1.234.567" with "."; texts of three
// characters or fewer ("999", "-1") stay as they are.
[[nodiscard]] QString GroupDigits(const QString &decimal, QChar thousandsSeparator);

// The size column's text for a size in bytes; -1 (size not found) reads "-1".
[[nodiscard]] QString FileSizeText(qint64 size, QChar thousandsSeparator);

} // namespace pairsift
