// System and locale description: see systemdescription.h.
#include "online/systemdescription.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>

namespace pairsift {

namespace {

// Builds the two texts the update check reports about the machine: a one-line system description
// and a language-country code. ThisOsDescription takes its facts from QSysInfo, reads three
// numbers out of the kernel version and hands them to OsDescription for formatting, with
// isSixtyFourBit choosing the edition wording. LocaleName works only on the locale it is given.
bool isSixtyFourBit(const QString &architecture)
{
    // QSysInfo's names: x86_64, arm64, ia64, mips64, power64, riscv64,
    // loongarch64, s390x, sparcv9 are the 64-bit ones.
    return architecture.contains(QLatin1String("64")) || architecture == QLatin1String("s390x") ||
           architecture == QLatin1String("sparcv9");
}

} // namespace

QString OsDescription(const QString &name, int major, int minor, int build, bool is64Bit)
{
    return QStringLiteral("%1 (Version %2.%3, Build %4, %5)")
        .arg(name)
        .arg(major)
        .arg(minor)
        .arg(build)
        .arg(is64Bit ? QStringLiteral("64-bit Edition") : QStringLiteral("32-bit Edition"));
}

QString ThisOsDescription()
{
    // "6.1.0-18-amd64": the leading numbers are the kernel's version.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    // A group that takes no part is captured as an empty text, which toInt turns into 0: "6.1"
    // gives 6, 1 and 0, and a version without leading digits gives three zeros.
    const QRegularExpressionMatch match = numbers.match(QSysInfo::kernelVersion());
    return OsDescription(QSysInfo::prettyProductName(), match.captured(1).toInt(),
                         match.captured(2).toInt(), match.captured(3).toInt(),
                         isSixtyFourBit(QSysInfo::currentCpuArchitecture()));
}

QString LocaleName(const QLocale &locale)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage ||
        locale.territory() == QLocale::AnyTerritory)
        return {};
    const QString language = QLocale::languageToCode(locale.language());
    const QString country = QLocale::territoryToCode(locale.territory());
    if (language.isEmpty() || country.isEmpty())
        return {};
    return language + u'-' + country;
}

} // namespace pairsift
