// Who the program is: see appidentity.h.
#include "core/appidentity.h"

#include "core/buildinfo.h"
#include "core/plaintext.h"

namespace pairsift {

TEXEVersionData ReadVersionData()
{
    TEXEVersionData data;
    data.CompanyName = QStringLiteral(PAIRSIFT_COMPANY_NAME);
    data.FileDescription = QStringLiteral(PAIRSIFT_FILE_DESCRIPTION);
    data.FileVersion = QStringLiteral(PAIRSIFT_VERSION_STRING);
    data.InternalName = QStringLiteral("pairsift");
    data.LegalCopyright = QStringLiteral(PAIRSIFT_COPYRIGHT);
    data.OriginalFileName = QStringLiteral("pairsift");
    data.ProductName = QStringLiteral(PAIRSIFT_PRODUCT_NAME);
    data.ProductVersion = QStringLiteral(PAIRSIFT_VERSION_STRING);
    return data;
}

FixedFileVersion ReadFixedFileVersion()
{
    return FixedFileVersion::of(PAIRSIFT_VERSION_MAJOR, PAIRSIFT_VERSION_MINOR,
                                PAIRSIFT_VERSION_PATCH, PAIRSIFT_VERSION_TWEAK);
}

QString VersionText(const FixedFileVersion &version)
{
    return QString::asprintf("%u.%u", unsigned(version.fileVersionMS >> 16),
                             unsigned(version.fileVersionMS & 0xFFFF));
}

AppIdentity AppIdentity::from(const TEXEVersionData &data, const FixedFileVersion &version)
{
    AppIdentity identity;
    identity.companyName = data.CompanyName;
    identity.productName = data.ProductName;
    identity.applicationName = data.CompanyName + QStringLiteral(" - ") + data.ProductName;
    identity.versionText = VersionText(version);
    return identity;
}

AppIdentity AppIdentity::ofThisProgram()
{
    return from(ReadVersionData(), ReadFixedFileVersion());
}

QString ApplicationTitle()
{
    return QStringLiteral(PAIRSIFT_PRODUCT_NAME);
}

} // namespace pairsift

namespace pairsift {

QString HelpAddress(const QString &websiteAddress, const QString &productName)
{
    const QString slug = AsciiLower(productName).replace(u' ', u'-');
    return websiteAddress + QStringLiteral("help/") + slug + QLatin1Char('/');
}

} // namespace pairsift
