// Language files and the text lookup: see language.h.
#include "i18n/language.h"

namespace pairsift {

void LoadLanguage()
{
}

QString TranslateText(const QString &text)
{
    return text;
}

} // namespace pairsift
