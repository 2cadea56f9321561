// Amounts of data as text: see datasizetext.h.
#include "core/datasizetext.h"

#include <QLocale>

#include <algorithm>

namespace pairsift {

QString DataSizeText(qint64 bytes, const QLocale &locale)
{
    return locale.formattedDataSize(std::max<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

} // namespace pairsift
