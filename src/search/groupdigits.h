// Size texts: the decimal size with its digits grouped in threes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>

namespace pairsift {

// Appends the decimal text with a separator between groups of three digits,
// counted from the right; texts of three characters or fewer ("999", "-1") go
// in unchanged. One rule for the tables' texts (QString) and the CSV writer's
// bytes (QByteArray).
template<class Out, class View> void AppendGroupedDigits(Out &out, View decimal, View separator)
{
    const qsizetype length = decimal.size();
    if (length <= 3) {
        out.append(decimal);
        return;
    }
    // The leading group holds what is left over: one to three digits.
    qsizetype lead = length % 3;
    if (lead == 0)
        lead = 3;
    out.append(decimal.first(lead));
    for (qsizetype i = lead; i < length; i += 3) {
        out.append(separator);
        out.append(decimal.sliced(i, 3));
    }
}

// "1234567" reads "1,234,567" with "," and "1.234.567" with "."; texts of three
// characters or fewer ("999", "-1") stay as they are.
[[nodiscard]] QString GroupDigits(const QString &decimal, QChar thousandsSeparator);

// The size column's text for a size in bytes; -1 (size not found) reads "-1".
[[nodiscard]] QString FileSizeText(qint64 size, QChar thousandsSeparator);

// The same as UTF-8 bytes, appended; `separator` is the thousands separator's
// UTF-8 form.
void AppendFileSizeBytes(QByteArray &out, qint64 size, QByteArrayView separator);

} // namespace pairsift
