// Language files and the text lookup: see language.h.
//
// Every file operation goes through the names' bytes (core/filename.h), so
// a data folder or a language file whose name is not valid UTF-8 is still
// found and read as itself.
#include "i18n/language.h"

#include "core/datafolder.h"
#include "core/error.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "core/plaintext.h"
#include "core/uniquefd.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStringDecoder>
#include <QTranslator>

#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include <dirent.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

namespace {

// The state LoadLanguage() builds. It is written once on the UI thread while
// the main window is being created, before any other thread or window exists,
// and only read afterwards, so lookups need no lock.
struct LanguageState
{
    QString folder;
    QStringList files;
    QString currentFile;
    QStringList table;
};

LanguageState &state()
{
    static LanguageState instance;
    return instance;
}

const QString NoMappingMessage = QStringLiteral(
    "No mapping for the Unicode character exists in the target multi-byte code page");

QString FileError(const char *what, const QString &path, int errorNumber)
{
    return QStringLiteral("Cannot %1 file \"%2\". %3")
        .arg(QLatin1String(what), FileName::forDisplay(path), qt_error_string(errorNumber));
}

// The whole file, or nothing and a message naming the file and the reason.
std::optional<QByteArray> ReadWholeFile(const QString &path, QString &error)
{
    // A FIFO put there after the existence test cannot hang the program; such
    // a file is refused below, before any read.
    const UniqueFd file = OpenForReading(FileName::toBytes(path), FinalLink::Follow);
    if (file.get() < 0) {
        error = FileError("open", path, errno);
        return std::nullopt;
    }
    struct stat info;
    if (::fstat(file.get(), &info) != 0) {
        error = FileError("read", path, errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = FileError("read", path, EINVAL);
        return std::nullopt;
    }
    QByteArray content;
    std::array<char, 65536> chunk;
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = FileError("read", path, errno);
            return std::nullopt;
        }
        if (got == 0)
            return content;
        content.append(chunk.data(), got);
    }
}

QString DecodeLocaleBytes(QByteArrayView bytes, const char *encoding)
{
    if (bytes.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(encoding && *encoding ? encoding : "UTF-8", &status);
    if (U_FAILURE(status))
        return QString::fromUtf8(bytes);
    const auto length = static_cast<int32_t>(bytes.size());
    status = U_ZERO_ERROR;
    const int32_t needed = ucnv_toUChars(converter, nullptr, 0, bytes.data(), length, &status);
    QString text(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()), needed, bytes.data(), length,
                  &status);
    ucnv_close(converter);
    return U_FAILURE(status) ? QString() : text;
}

// The lines of "LanguageCodes.csv"; a table that cannot be read has none.
QStringList ReadLanguageTableLines(const QString &path)
{
    QString ignored;
    const std::optional<QByteArray> bytes = ReadWholeFile(path, ignored);
    if (!bytes)
        return {};
    // Unlike a server reply, a table does not end at a NUL character: it stays
    // in its line like any other.
    return SplitLines(DecodeLanguageTable(*bytes, nl_langinfo(CODESET)));
}

// The file named in the table for this identifier, as the folder lists it;
// empty when the table has no line for it or the folder no such file.
QString ChooseLanguageFile(const QString &folder, quint16 langId)
{
    const QString tablePath = folder + QStringLiteral("/LanguageCodes.csv");
    // Only a regular file counts: opening a FIFO would block start-up until
    // some other program wrote to it.
    if (!RegularFileExists(FileName::toBytes(tablePath)))
        return {};
    const QString wantedId = QString::number(langId);
    std::optional<QString> wanted;
    for (const QString &line : ReadLanguageTableLines(tablePath)) {
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        if (TrimControl(line.left(comma)) == wantedId) {
            // A table entry and a listed name may differ in the case of ASCII
            // letters and nothing else.
            wanted = AsciiLower(TrimControl(line.mid(comma + 1)));
            break;
        }
    }
    if (!wanted)
        return {};
    for (const QString &name : std::as_const(state().files)) {
        if (AsciiLower(name) == *wanted)
            return name;
    }
    return {};
}

QStringList DecodeLanguageFile(const QByteArray &bytes)
{
    QByteArrayView content(bytes);
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);
    // Stateless: a sequence cut off at the end of the file is an error too,
    // not something kept back for a next chunk that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(content);
    if (decoder.hasError())
        throw Error(NoMappingMessage);
    // As in the table, a NUL character stays in its line.
    return SplitLines(text);
}

bool EndsWithLangTxt(const char *name)
{
    static constexpr char Suffix[] = "lang.txt";
    constexpr size_t SuffixLength = sizeof(Suffix) - 1;
    const size_t length = qstrlen(name);
    return length >= SuffixLength &&
           qstrnicmp(name + length - SuffixLength, Suffix, SuffixLength) == 0;
}

QByteArray LocaleComponent(int32_t (*get)(const char *, char *, int32_t, UErrorCode *),
                           const char *localeId)
{
    std::array<char, ULOC_FULLNAME_CAPACITY> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = get(localeId, buffer.data(), buffer.size() - 1, &status);
    if (U_FAILURE(status))
        return {};
    return QByteArray(buffer.data(), length);
}

} // namespace

void LoadLanguage()
{
    LoadLanguage(dataFolder() + QStringLiteral("/Languages"), UserInterfaceLanguageId());
}

void LoadLanguage(const QString &languageFolder, quint16 langId)
{
    LanguageState &current = state();
    current = LanguageState{};
    current.folder = languageFolder;
    if (!DirectoryExists(FileName::toBytes(languageFolder)))
        return;
    ListLanguageFiles(languageFolder);

    // With no file chosen the path names the folder itself, which is no file.
    const QString path =
        languageFolder + QLatin1Char('/') + ChooseLanguageFile(languageFolder, langId);
    if (!RegularFileExists(FileName::toBytes(path)))
        return;

    // The file counts as loaded, with an empty table, before it is read: when
    // reading or decoding fails, every text stays English.
    current.currentFile = path;
    QString error;
    const std::optional<QByteArray> bytes = ReadWholeFile(path, error);
    if (!bytes)
        throw Error(error);
    current.table = DecodeLanguageFile(*bytes);
}

QString TranslateText(const QString &text)
{
    const LanguageState &current = state();
    if (current.currentFile.isEmpty())
        return text;
    const QString key = QLatin1Char('{') + text + QLatin1Char('}');
    for (const QString &line : current.table) {
        if (!line.startsWith(key))
            continue;
        // The key ends at the first "}" of the line, even when the text itself
        // holds one; everything after it, blanks included, is the translation.
        const QString translation = line.mid(line.indexOf(QLatin1Char('}')) + 1);
        return translation.isEmpty() ? text : translation;
    }
    return text;
}

void ListLanguageFiles(const QString &folder)
{
    QStringList &files = state().files;
    files.clear();
    const UniqueDir dir(::opendir(FileName::toBytes(folder).constData()));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (!EndsWithLangTxt(entry->d_name))
            continue;
        struct stat info;
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))
            continue;
        files.append(FileName::fromBytes(entry->d_name));
    }
}

QString LanguageFolder()
{
    return state().folder;
}

QStringList LanguageFileList()
{
    return state().files;
}

QString CurrentLanguageFile()
{
    return state().currentFile;
}

void ResetLanguage()
{
    state() = LanguageState{};
}

namespace {

// The interface language LoadLanguage() maps to a LANGID.
QString UserInterfaceLanguage()
{
    return QLocale::system().uiLanguages().value(0);
}

} // namespace

quint16 UserInterfaceLanguageId()
{
    return LanguageIdOf(UserInterfaceLanguage());
}

bool LoadQtTranslations()
{
    return LoadQtTranslations(UserInterfaceLanguage(),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool LoadQtTranslations(const QString &uiLanguage, const QString &folder)
{
    // One translator for the whole run, owned by the application.
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (uiLanguage.isEmpty() || !translator->load(QLocale(uiLanguage), QStringLiteral("qtbase"),
                                                  QStringLiteral("_"), folder))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = translator.release();
    return true;
}

quint16 LanguageIdOf(const QString &uiLanguage)
{
    QByteArray tag = uiLanguage.toLatin1();
    if (tag.isEmpty() || tag.compare("C", Qt::CaseInsensitive) == 0 ||
        tag.compare("POSIX", Qt::CaseInsensitive) == 0)
        tag = "en-US";

    std::array<char, ULOC_FULLNAME_CAPACITY> localeId{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(tag.constData(), localeId.data(), localeId.size() - 1, nullptr, &status);
    if (U_FAILURE(status))
        return 0;
    std::array<char, ULOC_FULLNAME_CAPACITY> likely{};
    status = U_ZERO_ERROR;
    uloc_addLikelySubtags(localeId.data(), likely.data(), likely.size() - 1, &status);
    if (U_FAILURE(status))
        likely = localeId;

    // ICU's table knows language and country, and the script only for a few
    // languages (zh_Hant_TW, sr_Latn_RS): "de_Latn_DE" gives the bare language.
    const QByteArray language = LocaleComponent(uloc_getLanguage, likely.data());
    const QByteArray script = LocaleComponent(uloc_getScript, likely.data());
    const QByteArray country = LocaleComponent(uloc_getCountry, likely.data());
    const bool hasCountry = !LocaleComponent(uloc_getCountry, localeId.data()).isEmpty();
    QList<QByteArray> candidates;
    if (hasCountry)
        candidates.append(QByteArray(localeId.data()));
    if (!country.isEmpty()) {
        if (!script.isEmpty())
            candidates.append(language + '_' + script + '_' + country);
        candidates.append(language + '_' + country);
    }
    if (!hasCountry)
        candidates.append(QByteArray(localeId.data()));

    // A LANGID whose sublanguage bits are set names a region, as the desktop of
    // a person in that region would; the bare language is the last resort.
    quint16 bareLanguage = 0;
    for (const QByteArray &candidate : std::as_const(candidates)) {
        const auto langId = static_cast<quint16>(uloc_getLCID(candidate.constData()) & 0xFFFF);
        if (langId >> 10 != 0)
            return langId;
        if (bareLanguage == 0)
            bareLanguage = langId;
    }
    return bareLanguage;
}

QString DecodeLanguageTable(const QByteArray &bytes, const char *localeEncoding)
{
    const QByteArrayView content(bytes);
    if (content.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(content.sliced(3));
    if (content.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return decoder.decode(content.sliced(2));
    }
    if (content.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return decoder.decode(content.sliced(2));
    }
    return DecodeLocaleBytes(content, localeEncoding);
}

} // namespace pairsift
