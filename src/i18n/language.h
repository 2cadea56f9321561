// The program's texts in the person's language: language files and the lookup.
//
// The English text is the key. A language file holds lines of the form
// "{English text}translation"; "LanguageCodes.csv" beside the language files
// maps the interface language's numeric identifier (its LANGID, as
// LanguageIdOf() computes it, in decimal) to a file name. The choice is made
// once, at start-up, and never changes.
#pragma once

#include <QString>
#include <QStringList>

namespace pairsift {

// Chooses and loads the language file for the person's interface language,
// once, at start-up. A language file that cannot be read or is not valid UTF-8
// raises pairsift::Error for the general error handler; every text then stays
// English.
void LoadLanguage();

// The translation of an English text from the loaded language file, or the
// text itself. Safe to call before LoadLanguage() and when nothing was loaded.
[[nodiscard]] QString TranslateText(const QString &text);

// LoadLanguage() for a given language folder and interface language; the
// start-up form passes the data folder's "Languages" and the person's LANGID.
void LoadLanguage(const QString &languageFolder, quint16 langId);

// Fills the language file list with the names in the folder that end in
// "lang.txt" (letter case ignored), in the order the file system lists them.
// Folders, and links to folders, are left out.
void ListLanguageFiles(const QString &folder);

// The state LoadLanguage() leaves behind, for the tests and for diagnostics.
[[nodiscard]] QString LanguageFolder();
[[nodiscard]] QStringList LanguageFileList();
// Full path of the loaded file; empty when nothing is loaded.
[[nodiscard]] QString CurrentLanguageFile();

// Back to the state before LoadLanguage(): nothing loaded, every text English.
void ResetLanguage();

// Qt's own texts (the labels and buttons of its dialogs and message boxes) in
// the interface language the language file is chosen for: qtbase_<language>.qm
// from Qt's translations folder, installed on the application. Nothing changes
// when Qt has no translation for it. False when none was loaded.
bool LoadQtTranslations();
// The same for a given interface language (a BCP 47 tag) and folder; a later
// call replaces what an earlier one installed.
bool LoadQtTranslations(const QString &uiLanguage, const QString &folder);

// The LANGID of the person's interface language: the first of the system
// locale's interface languages, mapped by ICU.
[[nodiscard]] quint16 UserInterfaceLanguageId();

// The LANGID of one interface language given as a BCP 47 tag ("de-DE", "de",
// "zh-Hant"). A tag without a country is completed with ICU's likely subtags,
// so "de" gives German (Germany), 1031, as a German desktop would report, not
// the bare language 7. "C" and "POSIX" count as English (United States); 0 when
// ICU knows no identifier for the language.
[[nodiscard]] quint16 LanguageIdOf(const QString &uiLanguage);

// The text of "LanguageCodes.csv": a byte-order mark selects UTF-8, UTF-16 LE
// or UTF-16 BE; without one the bytes are in the locale's character encoding,
// named as nl_langinfo(CODESET) names it.
[[nodiscard]] QString DecodeLanguageTable(const QByteArray &bytes, const char *localeEncoding);

} // namespace pairsift
