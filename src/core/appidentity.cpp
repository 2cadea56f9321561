// Who the program is: see appidentity.h.
#include "core/appidentity.h"

#include "core/buildinfo.h"
#include "core/plaintext.h"

namespace pairsift {

// QStringLiteral needs the PAIRSIFT_ macros to expand to string literals. File version and product
// version come from the same macro, so the two cannot differ.
ProgramVersionInfo ReadVersionData()
{
    ProgramVersionInfo data;
    data.companyName = QStringLiteral(PAIRSIFT_COMPANY_NAME);
    data.fileDescription = QStringLiteral(PAIRSIFT_FILE_DESCRIPTION);
    data.fileVersion = QStringLiteral(PAIRSIFT_VERSION_STRING);
    data.internalName = QStringLiteral("pairsift");
    data.legalCopyright = QStringLiteral(PAIRSIFT_COPYRIGHT);
    data.originalFileName = QStringLiteral("pairsift");
    data.productName = QStringLiteral(PAIRSIFT_PRODUCT_NAME);
    data.productVersion = QStringLiteral(PAIRSIFT_VERSION_STRING);
    return data;
}

FixedFileVersion ReadFixedFileVersion()
{
    // These four macros are numbers, separate from the version string used above. Each has to fit
    // in 16 bits, since of() takes quint16: 65536 would arrive as 0.
    return FixedFileVersion::of(PAIRSIFT_VERSION_MAJOR, PAIRSIFT_VERSION_MINOR,
                                PAIRSIFT_VERSION_PATCH, PAIRSIFT_VERSION_TWEAK);
}

QString VersionText(const FixedFileVersion &version)
{
    // Version 1.20 is stored as 0x00010014: the shift gives 1 and the mask gives 0x14, which is
    // 20. The casts match the type that %u expects.
    return QString::asprintf("%u.%u", unsigned(version.fileVersionMS >> 16),
                             unsigned(version.fileVersionMS & 0xFFFF));
}

QString FullVersionText(const FixedFileVersion &version)
{
    // The least significant half is unpacked the same way, patch above tweak, which must stay in
    // step with the packing in FixedFileVersion::of().
    return QString::asprintf("%u.%u.%u.%u", unsigned(version.fileVersionMS >> 16),
                             unsigned(version.fileVersionMS & 0xFFFF),
                             unsigned(version.fileVersionLS >> 16),
                             unsigned(version.fileVersionLS & 0xFFFF));
}

AppIdentity AppIdentity::from(const ProgramVersionInfo &data, const FixedFileVersion &version)
{
    AppIdentity identity;
    identity.companyName = data.companyName;
    identity.productName = data.productName;
    // The separator is added unconditionally, so both names should be set: an empty company name
    // would leave a text starting with " - ".
    identity.applicationName = data.companyName + QStringLiteral(" - ") + data.productName;
    // The text comes from the numeric version; the version strings in `data` are not used here.
    identity.versionText = VersionText(version);
    return identity;
}

AppIdentity AppIdentity::ofThisProgram()
{
    return from(ReadVersionData(), ReadFixedFileVersion());
}

QString ApplicationTitle()
{
    // This is the product name alone, without the company name that applicationName puts before
    // it.
    return QStringLiteral(PAIRSIFT_PRODUCT_NAME);
}

} // namespace pairsift

namespace pairsift {

QString HelpAddress(const QString &websiteAddress, const QString &productName)
{
    // "My App 2" becomes "my-app-2". Each space turns into its own hyphen, and other characters
    // are not escaped for use in an address.
    const QString slug = AsciiLower(productName).replace(u' ', u'-');
    // No slash is inserted before "help/", so the base address has to end in one.
    return websiteAddress + QStringLiteral("help/") + slug + QLatin1Char('/');
}

} // namespace pairsift
