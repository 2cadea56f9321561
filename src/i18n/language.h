// The program's texts in the person's language: language files and the lookup.
#pragma once

#include <QString>

namespace pairsift {

// Chooses and loads the language file for the person's interface language,
// once, at start-up. A language file that cannot be read or is not valid UTF-8
// raises pairsift::Error for the general error handler; every text then stays
// English.
void LoadLanguage();

// The translation of an English text from the loaded language file, or the
// text itself. Safe to call before LoadLanguage() and when nothing was loaded.
[[nodiscard]] QString TranslateText(const QString &text);

} // namespace pairsift
