// Long lists: see listedlines.h.
#include "i18n/listedlines.h"

#include "i18n/language.h"

#include <QLocale>

namespace pairsift {

// Cuts the list short and counts the rest from `total`, so `lines` itself may hold fewer entries
// than that.
QStringList ListedLines(const QStringList &lines, qsizetype total, const QLocale &locale)
{
    QStringList listed = lines.mid(0, ListedAtMost);
    // With 20 listed of 50 this adds "and 30 more"; a difference of zero or less adds nothing.
    if (const qsizetype more = total - listed.size(); more > 0)
        listed.append(TranslateText(QStringLiteral("and %1 more")).arg(locale.toString(more)));
    return listed;
}

} // namespace pairsift
