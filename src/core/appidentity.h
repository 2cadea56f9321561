// Who the program is: company, product, application name and version text.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pairsift {

// The version data compiled into the executable: the build's identity texts,
// from which the program takes its company and product names (AppIdentity).
// The fields the build leaves unset are empty.
struct ProgramVersionInfo
{
    QString companyName;
    QString fileDescription;
    QString fileVersion;
    QString internalName;
    QString legalCopyright;
    QString legalTrademarks;
    QString originalFileName;
    QString productName;
    QString productVersion;
    QString comments;
    QString privateBuild;
    QString specialBuild;
};

// The four-part file version, as two 32-bit halves: major and minor in the
// most significant half, patch and tweak in the least.
struct FixedFileVersion
{
    quint32 fileVersionMS = 0;
    quint32 fileVersionLS = 0;

    [[nodiscard]] static constexpr FixedFileVersion of(quint16 major, quint16 minor, quint16 patch,
                                                       quint16 tweak)
    {
        return {(quint32(major) << 16) | minor, (quint32(patch) << 16) | tweak};
    }
};

// Reads back the version data and the file version that the build compiled
// into this executable.
[[nodiscard]] ProgramVersionInfo ReadVersionData();
[[nodiscard]] FixedFileVersion ReadFixedFileVersion();

// "%d.%d" of the major and minor numbers: 1.2.0.0 reads 1.2, 1.20.0.0 reads 1.20.
[[nodiscard]] QString VersionText(const FixedFileVersion &version);
// All four numbers, as the programs' --version prints them: 1.2.0.0.
[[nodiscard]] QString FullVersionText(const FixedFileVersion &version);

struct AppIdentity
{
    QString companyName;
    QString productName;
    // Company name + " - " + product name: the main window's caption and the
    // name sent with requests to the maker's server.
    QString applicationName;
    QString versionText;

    [[nodiscard]] static AppIdentity from(const ProgramVersionInfo &data,
                                          const FixedFileVersion &version);
    // The identity of the running program.
    [[nodiscard]] static AppIdentity ofThisProgram();
};

// The application title: the caption of plain messages and of error reports.
[[nodiscard]] QString ApplicationTitle();

} // namespace pairsift

namespace pairsift {

// The address of the product's help page: the web site's base address +
// "help/" + the product name with A-Z lower-cased and spaces as "-" + "/".
[[nodiscard]] QString HelpAddress(const QString &websiteAddress, const QString &productName);

} // namespace pairsift
