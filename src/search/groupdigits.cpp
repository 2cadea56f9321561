// Size texts: see groupdigits.h.
#include "search/groupdigits.h"

#include <charconv>

namespace pairsift {

// Turns sizes into grouped decimal text, as a QString or as appended bytes, with
// AppendGroupedDigits() placing the separators for both.
QString GroupDigits(const QString &decimal, QChar thousandsSeparator)
{
    QString grouped;
    grouped.reserve(decimal.size() + (decimal.size() - 1) / 3);
    AppendGroupedDigits(grouped, QStringView(decimal), QStringView(&thousandsSeparator, 1));
    return grouped;
}

QString FileSizeText(qint64 size, QChar thousandsSeparator)
{
    return GroupDigits(QString::number(size), thousandsSeparator);
}

void AppendFileSizeBytes(QByteArray &out, qint64 size, QByteArrayView separator)
{
    // The longest qint64 text is 20 characters, sign included, so to_chars always has room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
    AppendGroupedDigits(out, QByteArrayView(digits, end - digits), separator);
}

} // namespace pairsift
