// Size texts: see groupdigits.h.
#include "search/groupdigits.h"

namespace pairsift {

QString GroupDigits(const QString &decimal, QChar thousandsSeparator)
{
    const qsizetype length = decimal.size();
    if (length <= 3)
        return decimal;
    QString grouped;
    grouped.reserve(length + (length - 1) / 3);
    // The leading group holds what is left over: one to three digits.
    qsizetype lead = length % 3;
    if (lead == 0)
        lead = 3;
    grouped.append(QStringView(decimal).first(lead));
    for (qsizetype i = lead; i < length; i += 3) {
        grouped.append(thousandsSeparator);
        grouped.append(QStringView(decimal).sliced(i, 3));
    }
    return grouped;
}

QString FileSizeText(qint64 size, QChar thousandsSeparator)
{
    return GroupDigits(QString::number(size), thousandsSeparator);
}

} // namespace pairsift
