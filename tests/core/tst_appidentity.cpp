// The program's identity and the separators taken from the locale.
#include "core/appidentity.h"
#include "core/localeseparators.h"
#include "testenvironment.h"

#include <QLocale>
#include <QtTest>

using namespace pairsift;

// Checks version texts, the names built from version data, locale separators and help addresses,
// mostly as table-driven tests. Qt Test runs each private slot as a test and first calls the slot
// of the same name ending in _data, whose rows it then feeds to the test one at a time. The column
// names and types declared there must match the QFETCH lines of the test, and each row must stream
// its values in column order. The tests share no state, so their order doesn't matter.
class TestAppIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionText_data();
    void versionText();
    void identityNames_data();
    void identityNames();
    void thisProgram();
    void separators_data();
    void separators();
    void helpAddress_data();
    void helpAddress();
};

void TestAppIdentity::versionText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<int>("tweak");
    QTest::addColumn<QString>("expected");
    // What --version prints.
    QTest::addColumn<QString>("full");
    QTest::newRow("1.2.0.0") << 1 << 2 << 0 << 0 << QStringLiteral("1.2")
                             << QStringLiteral("1.2.0.0");
    QTest::newRow("10.0.3.7") << 10 << 0 << 3 << 7 << QStringLiteral("10.0")
                              << QStringLiteral("10.0.3.7");
    // Guards against trimming zeros as characters, which would turn 1.20 into 1.2.
    QTest::newRow("1.20.0.0") << 1 << 20 << 0 << 0 << QStringLiteral("1.20")
                              << QStringLiteral("1.20.0.0");
    // 65535 is the largest unsigned 16-bit value; a part read back as signed 16-bit would come out
    // as -1.
    QTest::newRow("65535.65535") << 65535 << 65535 << 1 << 1 << QStringLiteral("65535.65535")
                                 << QStringLiteral("65535.65535.1.1");
}

void TestAppIdentity::versionText()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(int, tweak);
    QFETCH(QString, expected);
    QFETCH(QString, full);
    const FixedFileVersion version = FixedFileVersion::of(major, minor, patch, tweak);
    QCOMPARE(VersionText(version), expected);
    QCOMPARE(FullVersionText(version), full);
}

void TestAppIdentity::identityNames_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("applicationName");
    QTest::newRow("both") << QStringLiteral("QUORBEL") << QStringLiteral("Pairsift")
                          << QStringLiteral("QUORBEL - Pairsift");
    // The separator stays when a name is empty, so the result starts with a space here and ends
    // with one in the next row.
    QTest::newRow("no company") << QString() << QStringLiteral("Pairsift")
                                << QStringLiteral(" - Pairsift");
    QTest::newRow("no product") << QStringLiteral("QUORBEL") << QString()
                                << QStringLiteral("QUORBEL - ");
}

void TestAppIdentity::identityNames()
{
    QFETCH(QString, company);
    QFETCH(QString, product);
    QFETCH(QString, applicationName);
    ProgramVersionInfo data;
    data.companyName = company;
    data.productName = product;
    // The version is the same for every row, so versionText must not depend on the names.
    const AppIdentity identity = AppIdentity::from(data, FixedFileVersion::of(1, 2, 0, 0));
    QCOMPARE(identity.companyName, company);
    QCOMPARE(identity.productName, product);
    QCOMPARE(identity.applicationName, applicationName);
    QCOMPARE(identity.versionText, QStringLiteral("1.2"));
}

void TestAppIdentity::thisProgram()
{
    // What the build compiled in is what the program reads back.
    const AppIdentity identity = AppIdentity::ofThisProgram();
    // These literals must change together with the version data built into this test executable.
    QCOMPARE(identity.companyName, QStringLiteral("QUORBEL"));
    QCOMPARE(identity.productName, QStringLiteral("Pairsift"));
    QCOMPARE(identity.applicationName, QStringLiteral("QUORBEL - Pairsift"));
    QCOMPARE(identity.versionText, QStringLiteral("1.2"));
    // The version string read back keeps all four parts, while the identity's text has two.
    QCOMPARE(ReadVersionData().fileVersion, QStringLiteral("1.2.0.0"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Pairsift"));
}

void TestAppIdentity::separators_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QChar>("list");
    QTest::addColumn<QChar>("thousands");
    QTest::newRow("en_US") << QStringLiteral("en_US") << QChar(u',') << QChar(u',');
    // German and French write a decimal comma, so their list separator is a semicolon; Swiss
    // German writes a decimal point and keeps the comma.
    QTest::newRow("de_DE") << QStringLiteral("de_DE") << QChar(u';') << QChar(u'.');
    // French groups digits with a narrow no-break space.
    QTest::newRow("fr_FR") << QStringLiteral("fr_FR") << QChar(u';') << QChar(u'\u202F');
    QTest::newRow("C") << QStringLiteral("C") << QChar(u',') << QChar(u',');
    QTest::newRow("de_CH") << QStringLiteral("de_CH") << QChar(u',') << QChar(u'\u2019');
}

void TestAppIdentity::separators()
{
    QFETCH(QString, locale);
    QFETCH(QChar, list);
    QFETCH(QChar, thousands);
    // Building the locale from its name keeps the result independent of the machine's regional
    // settings.
    const LocaleSeparators separators = LocaleSeparators::of(QLocale(locale));
    QCOMPARE(separators.list, list);
    QCOMPARE(separators.thousands, thousands);
}

void TestAppIdentity::helpAddress_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Pairsift") << QStringLiteral("Pairsift")
                              << QStringLiteral("https://example.test/help/pairsift/");
    QTest::newRow("spaces and case") << QStringLiteral("Big File Tool")
                                     << QStringLiteral("https://example.test/help/big-file-tool/");
    // Only ASCII letters are lowered: a Unicode-wide lowercasing would change the capital umlaut
    // and fail this row, as would percent-encoding.
    QTest::newRow("non-ASCII kept") << QStringLiteral(u"\u00C4pfel")
                                    << QStringLiteral(u"https://example.test/help/\u00C4pfel/");
}

void TestAppIdentity::helpAddress()
{
    QFETCH(QString, product);
    QFETCH(QString, expected);
    // The base address already ends in a slash, and the result must not double it.
    QCOMPARE(HelpAddress(QStringLiteral("https://example.test/"), product), expected);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file;
// without it the class's meta-object code would be missing at link time.
PAIRSIFT_CORE_TEST_MAIN(TestAppIdentity)
#include "tst_appidentity.moc"
