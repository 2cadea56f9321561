// Form posts, reply lines, the machine identifier, the settings store's
// scrambling, the e-mail check and the update check, against local servers
// on 127.0.0.1 (plain and TLS).
#include "core/error.h"
#include "localformserver.h"
#include "online/emailcheck.h"
#include "online/httppostform.h"
#include "online/machineguid.h"
#include "online/replylines.h"
#include "online/scrambletext.h"
#include "online/systemdescription.h"
#include "online/updatecheck.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>

#include <memory>
#include <QtTest>

using namespace pairsift;
using pairsift::test::LocalFormServer;
using pairsift::test::TestCertificate;

namespace {

// Exercises the program's online code in two ways: tables of rows feed the text functions, and
// whole posts and update checks run against servers on the loopback address. A check test fills
// the settings store, runs a checker thread, then compares the CheckState it left, the requests
// the server recorded and what the store now holds. The store outlives a single test, so init()
// empties its group before every row. initTestCase() has to come first, because the setups use the
// certificate configuration and machine-id file it prepares.
const AppIdentity Identity{QStringLiteral("QUORBEL"), QStringLiteral("Pairsift"),
                           QStringLiteral("QUORBEL - Pairsift"), QStringLiteral("1.2")};
const QString TestOs = QStringLiteral("Test OS (Version 6.1, Build 7, 64-bit Edition)");

// Gives the four lines the check reads by position: version, link, news, status. The parts go in
// unaltered, so a row can pass a status such as " 0" to see whether spaces are forgiven.
QByteArray checkReply(const QByteArray &version, const QByteArray &url, const QByteArray &status)
{
    return "<version>" + version + "</version>\r\n<url>" + url +
           "</url>\r\n<news></news>\r\n<result>" + status + "</result>\r\n";
}

QSettings programStore()
{
    // QSettings can be neither copied nor moved. This works only because the returned temporary is
    // built directly in the caller, so the return must stay a single construction expression.
    return QSettings(QString::fromLatin1(SettingsOrganization),
                     QString::fromLatin1(SettingsApplication));
}

QVariant stored(const QString &key)
{
    QSettings store(QString::fromLatin1(SettingsOrganization),
                    QString::fromLatin1(SettingsApplication));
    // A missing key gives an invalid QVariant, while a key written with an empty string gives a
    // valid one. Several tests rely on that difference to tell "not written" from "written empty".
    return store.value(QStringLiteral("Settings/") + key);
}

// Writes under the same "Settings/" group that stored() reads and init() removes, so whatever a
// test plants here is gone before the next row.
void store(const QString &key, const QString &value)
{
    QSettings settings(QString::fromLatin1(SettingsOrganization),
                       QString::fromLatin1(SettingsApplication));
    settings.setValue(QStringLiteral("Settings/") + key, value);
}

// Besides the 8-4-4-4-12 grouping this demands the version digit 4 at the start of the third group
// and one of 8, 9, a or b at the start of the fourth. Upper-case digits do not match.
const QRegularExpression GuidPattern(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

} // namespace

// Qt Test calls the private slots in the order declared and pairs a test with its rows by name:
// tagValue_data() feeds tagValue(). Renaming one of a pair without the other parts them.
class TestOnlineCore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void tagValue_data();
    void tagValue();
    void replyLines_data();
    void replyLines();
    void trimControl_data();
    void trimControl();

    void formBodyEncoding();
    void postOverHttps();
    void clientBranches_data();
    void clientBranches();
    void replyCharset_data();
    void replyCharset();
    void failedPosts_data();
    void failedPosts();
    void timeOuts_data();
    void timeOuts();
    void posterTimeouts();
    void replyLimit_data();
    void replyLimit();
    void trickleMeetsTheDeadline();

    void machineGuid_data();
    void machineGuid();
    void machineGuidFile();

    void scrambleRoundTrip_data();
    void scrambleRoundTrip();
    void unscrambleMalformed_data();
    void unscrambleMalformed();
    void scrambleKnownValue();

    void emailAddresses_data();
    void emailAddresses();

    void osDescription();
    void localeName_data();
    void localeName();

    void versionRule_data();
    void versionRule();

    void checkCountsRunsAndSendsFields();
    void checkWithoutMachineId();
    void checkReplies_data();
    void checkReplies();
    void checkVersions_data();
    void checkVersions();
    void checkEmptyLink();
    void checkStepsRunAlone_data();
    void checkStepsRunAlone();
    void checkStoredLink_data();
    void checkStoredLink();
    void checkOverHttpsOnly_data();
    void checkOverHttpsOnly();
    void checkerGivesUpWhenDeleted();
    void checkRefusesHugeReply();
    void checkSwitchedOff_data();
    void checkSwitchedOff();

private:
    // The short form takes the server's address and the test's own trust configuration. The long
    // form below is for tests that need another configuration or a different address.
    [[nodiscard]] CheckSetup setupFor(const LocalFormServer &server) const;
    [[nodiscard]] CheckSetup setupFor(const QString &serverAddress,
                                      const QSslConfiguration &tls) const;
    // Runs one check on its own thread, as the program does, until it has
    // finished and the thread is gone.
    [[nodiscard]] bool runChecker(CheckState &state, const CheckSetup &setup);

    TestCertificate m_certificate;
    // Derived from m_certificate in initTestCase(); a client that uses this configuration accepts
    // the TLS servers started here.
    QSslConfiguration m_trust;
    // Holds the machine-id file for the whole run and removes it with the test object, so paths
    // into it must not be used afterwards.
    QTemporaryDir m_folder;
    QString m_machineIdPath;
};

void TestOnlineCore::initTestCase()
{
    QString error;
    QVERIFY2(m_certificate.make(&error), qPrintable(error));
    // Has to follow make(): before that the certificate is null and the configuration would accept
    // no server.
    m_trust = m_certificate.trustingOnlyThis();
    QVERIFY(m_folder.isValid());
    m_machineIdPath = m_folder.filePath(QStringLiteral("machine-id"));
    QFile file(m_machineIdPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 32 hexadecimal digits and a line break, the layout of a Linux machine-id file. The bytes
    // reach the disk when file is closed at the end of this function, before any test reads them.
    file.write("0123456789abcdef0123456789abcdef\n");
}

// Runs before each test function and again before each of its data rows, so no row sees what an
// earlier one stored. The warning rule is set here because Qt Test keeps it only for the test
// function in progress.
void TestOnlineCore::init()
{
    // A post given up, by a time-out or on request, reads nothing from its
    // closed reply (which Qt reports on standard error).
    QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
    QSettings settings = programStore();
    // Removing the group name takes every key below it along.
    settings.remove(QStringLiteral("Settings"));
}

CheckSetup TestOnlineCore::setupFor(const QString &serverAddress,
                                    const QSslConfiguration &tls) const
{
    // Built field by field so that nothing about the machine running the tests leaks into the
    // fields sent: system text, locale and machine-id are fixed values. The enabled switch is left
    // as a new CheckSetup has it.
    CheckSetup setup;
    setup.identity = Identity;
    setup.serverAddress = serverAddress;
    setup.osDescription = TestOs;
    setup.localeName = QStringLiteral("en-US");
    setup.machineIdPath = m_machineIdPath;
    // 5000 ms without progress, half of what the program's own check poster allows, so a stuck
    // test ends sooner.
    setup.poster = HttpPostForm(5000, tls);
    return setup;
}

CheckSetup TestOnlineCore::setupFor(const LocalFormServer &server) const
{
    return setupFor(server.serverAddress(), m_trust);
}

bool TestOnlineCore::runChecker(CheckState &state, const CheckSetup &setup)
{
    // The pointer turns null when the checker object is deleted. Nobody deletes it here, so the
    // second wait below succeeds only if the checker removes itself after its run.
    QPointer<UpdateCheckThread> checker = new UpdateCheckThread(state, setup);
    checker->start();
    // qWaitFor() keeps this thread's event loop turning, which the local server needs to accept
    // and answer; a blocking wait would starve it. The acquire load is what lets the plain fields
    // of state be read once finished is seen. False means that one of the two waits ran out.
    return QTest::qWaitFor([&] { return state.finished.load(std::memory_order_acquire); }, 20000) &&
           QTest::qWaitFor([&] { return checker.isNull(); }, 5000);
}

// --- reply lines ------------------------------------------------------------

void TestOnlineCore::tagValue_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("value");

    QTest::newRow("value") << "<result>1</result>"
                           << "result"
                           << "1";
    QTest::newRow("empty value") << "<url></url>"
                                 << "url"
                                 << "";
    // Together with the next row this shows where case matters: the requested tag is folded to
    // lower case, the line is taken as it stands.
    QTest::newRow("upper-case line") << "<RESULT>1</RESULT>"
                                     << "result"
                                     << "";
    QTest::newRow("upper-case tag") << "<result>1</result>"
                                    << "RESULT"
                                    << "1";
    // The line must begin with the opening tag and end with the closing one; a single space on
    // either side makes the value empty.
    QTest::newRow("space before") << " <result>1</result>"
                                  << "result"
                                  << "";
    QTest::newRow("space after") << "<result>1</result> "
                                 << "result"
                                 << "";
    QTest::newRow("other tag") << "<version>1.3</version>"
                               << "url"
                               << "";
    QTest::newRow("empty line") << ""
                                << "url"
                                << "";
    // An empty tag name finds nothing, although "<>" and "</>" would frame the x.
    QTest::newRow("empty tag") << "<>x</>"
                               << ""
                               << "";
    // Only the outer pair is looked at, so markup inside the value comes back untouched.
    QTest::newRow("tags in value") << "<url><b></url>"
                                   << "url"
                                   << "<b>";
    // The line is shorter than both tags together. The row guards against a negative length when
    // the value is cut out.
    QTest::newRow("opening only") << "<url>"
                                  << "url"
                                  << "";
    QTest::newRow("non-ASCII value") << "<version>1.3 ü</version>"
                                     << "version"
                                     << "1.3 ü";
}

void TestOnlineCore::tagValue()
{
    QFETCH(QString, line);
    QFETCH(QString, tag);
    QFETCH(QString, value);
    QCOMPARE(TagValue(line, tag), value);
}

void TestOnlineCore::replyLines_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("lines");

    // CR LF counts as one break, and a lone CR or LF as one each. The break at the very end does
    // not open a fifth, empty line.
    QTest::newRow("all three breaks") << "a\r\nb\rc\nd\r\n" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("only CR LF") << "\r\n" << QStringList{""};
    // No text gives no lines at all, unlike a single break, which ends one empty line.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("no final break") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("empty line inside") << "a\n\nb\n" << QStringList{"a", "", "b"};
    // In this order the two characters are separate breaks, so two empty lines result.
    QTest::newRow("LF then CR") << "\n\r" << QStringList{"", ""};
    // The first CR stands alone and the second pairs with the LF: two breaks, not three.
    QTest::newRow("CR CR LF") << "\r\r\n" << QStringList{"", ""};
    // The NUL is joined on as a QChar because a plain C string would already end there and the row
    // would test nothing. What follows it, "c" and "d", must be dropped.
    QTest::newRow("NUL ends the text")
        << QStringLiteral("a\nb") + QChar(0) + QStringLiteral("c\nd") << QStringList{"a", "b"};
}

void TestOnlineCore::replyLines()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, lines);
    const QStringList actual = ReplyLines(reply);
    QCOMPARE(actual, lines);
    // Every position past the end reads as missing.
    QCOMPARE(ReplyLine(actual, actual.size()), QString());
}

void TestOnlineCore::trimControl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");

    QTest::newRow("spaces and breaks") << " \r\n\tOK\r\n "
                                       << "OK";
    // The codes 0x01 and 0x1F in front go, but 0x7F at the end stays: trimming covers the codes up
    // to the space and not the delete character.
    QTest::newRow("control characters")
        << QStringLiteral("\x01\x1fOK\x7f") << QStringLiteral("OK\x7f");
    QTest::newRow("inside kept") << "  a \r\n b  "
                                 << "a \r\n b";
    // QString::trimmed() would take the no-break space away as well, so it cannot stand in for
    // TrimControl().
    QTest::newRow("no-break space kept")
        << QStringLiteral("\u00a0OK") << QStringLiteral("\u00a0OK");
    QTest::newRow("blank") << " \r\n "
                           << "";
}

void TestOnlineCore::trimControl()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(TrimControl(text), trimmed);
}

// --- form posts -------------------------------------------------------------

void TestOnlineCore::formBodyEncoding()
{
    // Each entry is one "name=value" text that is split at its first '='. From "a=b c&d=e+f" the
    // name is "a" and all the rest is value, so its '&', '=' and '+' have to be escaped; "x==y"
    // has the value "=y".
    const QStringList fields = {
        QStringLiteral("cmd=check"),
        QStringLiteral("a=b c&d=e+f"),
        QStringLiteral("feedback=ü\r\n€*~"),
        QStringLiteral("x==y"),
        QStringLiteral("empty="),
    };
    // A space becomes '+', '*' stays and '~' becomes %7E, as browsers encode forms. Other
    // characters are escaped per UTF-8 byte, so the euro sign takes three codes.
    QCOMPARE(EncodeFormBody(fields),
             QByteArray("cmd=check&a=b+c%26d%3De%2Bf&feedback=%C3%BC%0D%0A%E2%82%AC*%7E&x=%3Dy&"
                        "empty="));
}

void TestOnlineCore::postOverHttps()
{
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = "<version>1.3</version>\r\nsecond";

    const QStringList fields = {QStringLiteral("cmd=feedback"),
                                QStringLiteral("feedback=line one\r\nline two ü&=+")};
    // The server lives on this same thread, so post() can return an answer only because it lets
    // events be handled while it waits.
    const QString reply =
        HttpPostForm(5000, m_trust).post(FeedbackAddress(server.serverAddress()), fields);

    QCOMPARE(reply, QStringLiteral("<version>1.3</version>\r\nsecond"));
    QCOMPARE(server.requests.size(), 1);
    const test::ReceivedRequest &request = server.requests.constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/php/feedback.php"));
    QCOMPARE(request.header("Connection").toLower(), QByteArray("close"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The server decodes the body by its own code, so equality shows that line breaks, '&', '=',
    // '+' and the umlaut all survive the trip.
    QCOMPARE(request.fields(), fields);
}

void TestOnlineCore::clientBranches_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("connectionClose");

    // Only an exact "https://" takes the secure branch with its header; the
    // plain branch still verifies a TLS server it ends up talking to.
    QTest::newRow("https") << "https://" << true << true;
    QTest::newRow("http") << "http://" << false << false;
    QTest::newRow("HTTP upper case") << "HTTP://" << false << false;
    QTest::newRow("HTTPS upper case") << "HTTPS://" << true << false;
}

void TestOnlineCore::clientBranches()
{
    QFETCH(QString, scheme);
    QFETCH(bool, tls);
    QFETCH(bool, connectionClose);

    LocalFormServer server(tls ? &m_certificate : nullptr);
    QVERIFY(server.listen());
    server.replyBody = "OK";
    const QString reply =
        HttpPostForm(5000, m_trust)
            .post(scheme + server.serverAddress() + QStringLiteral("/php/check2.php"),
                  {QStringLiteral("cmd=check")});
    QCOMPARE(reply, QStringLiteral("OK"));
    QCOMPARE(server.requests.size(), 1);
    // Comparing two booleans checks both directions: the header is "close" on the secure branch
    // and something else, or absent, on the plain one.
    QCOMPARE(server.requests.constFirst().header("Connection").toLower() == "close",
             connectionClose);
}

void TestOnlineCore::replyCharset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("no charset: UTF-8")
        << QByteArray("text/html") << QByteArray("\xc3\xbc") << QStringLiteral("ü");
    // The byte 0x80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so
    // this row would notice if the two were taken for the same.
    QTest::newRow("windows-1252") << QByteArray("text/plain; charset=windows-1252")
                                  << QByteArray("\x80\xe9") << QStringLiteral("€é");
    // The quotation marks belong to the header's syntax and must be removed before the name is
    // looked up.
    QTest::newRow("quoted") << QByteArray("text/plain; charset=\"ISO-8859-1\"")
                            << QByteArray("\xe9") << QStringLiteral("é");
    // An unknown name does not fail the post; the body is read as UTF-8, as when no charset is
    // given.
    QTest::newRow("unknown: UTF-8") << QByteArray("text/plain; charset=x-no-such")
                                    << QByteArray("\xc3\xa9") << QStringLiteral("é");
}

void TestOnlineCore::replyCharset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.contentType = contentType;
    server.replyBody = body;
    // Posts without fields: an empty body must still lead to an answer.
    QCOMPARE(HttpPostForm(5000, m_trust).post(CheckAddress(server.serverAddress()), {}), text);
}

void TestOnlineCore::failedPosts_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("certificate not trusted") << "untrusted";
    QTest::newRow("plain server behind https") << "plain";
    QTest::newRow("nothing listening") << "closed";
    QTest::newRow("error status") << "status";
    QTest::newRow("not a web address") << "address";
}

void TestOnlineCore::failedPosts()
{
    QFETCH(QString, kind);

    // Both servers run in every row, so the closing check that the plain one recorded nothing
    // holds for each kind of failure.
    LocalFormServer tlsServer(&m_certificate);
    LocalFormServer plainServer;
    QVERIFY(tlsServer.listen());
    QVERIFY(plainServer.listen());
    tlsServer.replyBody = "OK";
    plainServer.replyBody = "OK";

    // The system's trusted certificates do not include the test's own.
    HttpPostForm poster(5000, kind == QLatin1String("untrusted")
                                  ? QSslConfiguration::defaultConfiguration()
                                  : m_trust);
    QString address = CheckAddress(tlsServer.serverAddress());
    if (kind == QLatin1String("plain")) {
        address = CheckAddress(plainServer.serverAddress());
    } else if (kind == QLatin1String("closed")) {
        // Takes a port from the system and gives it back, which leaves an address where most
        // likely nobody listens and the connection is refused.
        QTcpServer reserved;
        QVERIFY(reserved.listen(QHostAddress::LocalHost, 0));
        address =
            CheckAddress(QStringLiteral("127.0.0.1:") + QString::number(reserved.serverPort()));
        reserved.close();
    } else if (kind == QLatin1String("status")) {
        // The connection and the certificate are in order here, so the 500 alone has to make the
        // post fail, even though a body of "OK" comes with it.
        tlsServer.status = 500;
    } else if (kind == QLatin1String("address")) {
        address = QStringLiteral("ftp://127.0.0.1/php/check2.php");
    }

    QVERIFY_THROWS_EXCEPTION(Error, (void)poster.post(address, {QStringLiteral("cmd=check")}));
    // In the first case the client breaks off during the handshake, before any form data goes out;
    // in the second it talks to the other server. The "status" row is left out because its request
    // does arrive.
    if (kind == QLatin1String("untrusted") || kind == QLatin1String("plain"))
        QVERIFY(tlsServer.requests.isEmpty());
    // Nothing was ever sent without TLS.
    QVERIFY(plainServer.requests.isEmpty());
}

void TestOnlineCore::timeOuts_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("https: stuck in the handshake") << "https://";
    QTest::newRow("http: no answer") << "http://";
}

void TestOnlineCore::timeOuts()
{
    QFETCH(QString, scheme);

    // A plain server that keeps quiet serves both rows: over https the client waits for a
    // handshake answer, over http its request is read and recorded but not answered.
    LocalFormServer silent;
    silent.answers = false;
    QVERIFY(silent.listen());

    QElapsedTimer clock;
    clock.start();
    // start() returns at once and the caller owns the post. The poster is a temporary that is gone
    // after this statement, so the post has to carry on without it.
    std::unique_ptr<FormPost> post(
        HttpPostForm(300, m_trust)
            .start(scheme + silent.serverAddress() + QStringLiteral("/php/check2.php"),
                   {QStringLiteral("cmd=check")}));
    // Connected before the event loop runs again, so the signal sent during the wait below is
    // caught; exactly one is expected.
    QSignalSpy finished(post.get(), &FormPost::finished);
    QTRY_VERIFY_WITH_TIMEOUT(post->isFinished(), 8000);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!post->succeeded());
    QVERIFY(!post->errorText().isEmpty());
    // Less than the 300 ms asked for, because Qt's ordinary timers may fire a little early. An
    // immediate failure for another reason would still be caught.
    QVERIFY(clock.elapsed() >= 250);
    // A second connection would mean that the post was tried again after its time-out.
    QCOMPARE(silent.connections, 1);
}

void TestOnlineCore::posterTimeouts()
{
    QCOMPARE(HttpPostForm::checkPoster().timeout(), 10000);
    QCOMPARE(HttpPostForm::feedbackPoster().timeout(), 3000);
    // Each post as a whole: 20 s for the check, 6 s for feedback.
    QCOMPARE(HttpPostForm::checkPoster().deadline(), 20000);
    QCOMPARE(HttpPostForm::feedbackPoster().deadline(), 6000);
    // Confirms that the setup the program itself uses carries the check poster and not the shorter
    // feedback one.
    const CheckSetup setup = CheckSetup::forProgram(Identity, DeploymentSettings::defaults());
    QCOMPARE(setup.poster.timeout(), 10000);
    QCOMPARE(CheckAddress(QStringLiteral("example.invalid")),
             QStringLiteral("https://example.invalid/php/check2.php"));
    // A port in the configured server address has to survive into the link.
    QCOMPARE(FeedbackAddress(QStringLiteral("example.invalid:8443")),
             QStringLiteral("https://example.invalid:8443/php/feedback.php"));
}

// --- machine identifier -----------------------------------------------------

void TestOnlineCore::replyLimit_data()
{
    QTest::addColumn<qsizetype>("bodySize");
    QTest::addColumn<bool>("sendsLength");
    QTest::addColumn<bool>("accepted");
    // The limit itself is still accepted; the rows two below go one byte past it.
    QTest::newRow("at the limit") << qsizetype(MaxReplyBytes) << true << true;
    // Without a Content-Length the size shows only as the bytes come in, so these rows reach the
    // limit by a different way from those with one.
    QTest::newRow("at the limit, no length") << qsizetype(MaxReplyBytes) << false << true;
    QTest::newRow("one byte over") << qsizetype(MaxReplyBytes + 1) << true << false;
    QTest::newRow("one byte over, no length") << qsizetype(MaxReplyBytes + 1) << false << false;
    // Refused from its length, or as it comes: never read whole.
    QTest::newRow("huge") << qsizetype(16 << 20) << true << false;
    QTest::newRow("huge, no length") << qsizetype(16 << 20) << false << false;
}

void TestOnlineCore::replyLimit()
{
    QFETCH(qsizetype, bodySize);
    QFETCH(bool, sendsLength);
    QFETCH(bool, accepted);

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = QByteArray(bodySize, 'x');
    server.sendsLength = sendsLength;
    std::unique_ptr<FormPost> post(
        HttpPostForm(5000, m_trust).start(CheckAddress(server.serverAddress()), {}));
    QTRY_VERIFY_WITH_TIMEOUT(post->isFinished(), 10000);
    // Success and the absence of it go through the same wait: a refused reply also has to finish
    // the post and not leave it hanging.
    QCOMPARE(post->succeeded(), accepted);
    if (accepted) {
        // The body consists of the letter x, one byte per character, so the length of the text can
        // be compared with the number of bytes.
        QCOMPARE(post->replyText().size(), bodySize);
    } else {
        // What had been read before the refusal must not be handed out as a shortened reply.
        QVERIFY(post->replyText().isEmpty());
        QCOMPARE(post->errorText(), QStringLiteral("The server's answer is too long."));
    }
}

void TestOnlineCore::trickleMeetsTheDeadline()
{
    // One byte every 20 ms keeps the 5 s silence time-out from ever running
    // out; the whole answer would take seconds, the deadline is 300 ms.
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    // The head adds about another 100 bytes, so at 20 ms each the full answer would need some 4
    // seconds. In 300 ms roughly 15 bytes get out.
    server.replyBody = QByteArray(100, 'x');
    server.trickleMs = 20;
    // The third argument is the deadline for the post as a whole; the first only limits the time
    // without progress.
    std::unique_ptr<FormPost> post(
        HttpPostForm(5000, m_trust, 300).start(CheckAddress(server.serverAddress()), {}));
    QTRY_VERIFY_WITH_TIMEOUT(post->isFinished(), 10000);
    QVERIFY(!post->succeeded());
    QCOMPARE(post->errorText(), QStringLiteral("The server took too long to answer."));
    // At least one byte rules out that the post failed before the answer began; fewer than 100
    // shows that the client hung up in mid-answer.
    QVERIFY(server.bytesWritten > 0);
    QVERIFY(server.bytesWritten < 100);
}

void TestOnlineCore::machineGuid_data()
{
    QTest::addColumn<QByteArray>("machineId");
    QTest::addColumn<QString>("guid");

    // Computed independently: HMAC-SHA256 with the machine id as key over the
    // program's application id, version and variant bits set.
    QTest::newRow("machine id") << QByteArray("0123456789abcdef0123456789abcdef\n")
                                << "eecb0a34-1894-44b1-9307-9b221b98c111";
    QTest::newRow("without line break")
        << QByteArray("0123456789abcdef0123456789abcdef") << "eecb0a34-1894-44b1-9307-9b221b98c111";
    // The same identifier as in the rows above, so the case of the digits must be evened out
    // before the hash is computed.
    QTest::newRow("upper case") << QByteArray("0123456789ABCDEF0123456789ABCDEF\n")
                                << "eecb0a34-1894-44b1-9307-9b221b98c111";
    QTest::newRow("empty") << QByteArray() << "";
    // 31 digits here and 33 in the next row: exactly 32 are needed, and a wrong length is neither
    // padded nor cut.
    QTest::newRow("too short") << QByteArray("0123456789abcdef0123456789abcde\n") << "";
    QTest::newRow("too long") << QByteArray("0123456789abcdef0123456789abcdef0\n") << "";
    QTest::newRow("not hexadecimal") << QByteArray("0123456789abcdef0123456789abcdeg\n") << "";
    // The word systemd keeps in the file until the first boot has set a real id; it must not
    // become an identifier shared by many machines.
    QTest::newRow("uninitialised") << QByteArray("uninitialized\n") << "";
    QTest::newRow("all zero") << QByteArray("00000000000000000000000000000000\n") << "";
}

void TestOnlineCore::machineGuid()
{
    QFETCH(QByteArray, machineId);
    QFETCH(QString, guid);
    QCOMPARE(MachineGuidFromMachineId(machineId), guid);
}

void TestOnlineCore::machineGuidFile()
{
    const QString fromFile = ReadMachineGuid(m_machineIdPath);
    QVERIFY(GuidPattern.match(fromFile).hasMatch());
    // The first half of the machine id must not show up in what is sent to the server.
    QVERIFY(!fromFile.contains(QLatin1String("0123456789abcdef")));
    // 32 digits and 4 hyphens. The next check makes sure that another machine id leads to another
    // identifier.
    QCOMPARE(MachineGuidFromMachineId("fedcba9876543210fedcba9876543210").size(), 36);
    QVERIFY(MachineGuidFromMachineId("fedcba9876543210fedcba9876543210") != fromFile);
    // A missing file is no error: the result is empty, and the check then sends an empty guid
    // field.
    QCOMPARE(ReadMachineGuid(m_folder.filePath(QStringLiteral("no-such-file"))), QString());
}

// --- scrambling -------------------------------------------------------------

void TestOnlineCore::scrambleRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("one byte") << "h";
    QTest::newRow("address") << "https://www.example.invalid/download/pairsift-1.3.tar.gz?x=1&y=2";
    QTest::newRow("non-ASCII") << "https://例え.テスト/ü/€/Ğı";
    // One character of four UTF-8 bytes held in two UTF-16 units. The text has 6 bytes, so its
    // scrambled form must have 12 digits.
    QTest::newRow("outside the BMP") << QStringLiteral("a\U0001F600b");
    QTest::newRow("repeated bytes") << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
}

void TestOnlineCore::scrambleRoundTrip()
{
    QFETCH(QString, text);
    const QString scrambled = ScrambleText(text);
    // Two digits per UTF-8 byte, not per character; measuring text.size() instead would fail for
    // the rows beyond ASCII.
    QCOMPARE(scrambled.size(), text.toUtf8().size() * 2);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]*$")).match(scrambled).hasMatch());
    QCOMPARE(UnscrambleText(scrambled), text);
    QCOMPARE(UnscrambleText(scrambled.toLower()), text);
    // An odd last digit is ignored.
    QCOMPARE(UnscrambleText(scrambled + u'7'), text);
    // The empty text has to be kept out because an empty search string is found in anything, and a
    // single character gives only two digits that could match by chance. For "https..." the digits
    // searched for are "6874".
    if (text.size() > 1) {
        // The text does not show through: no run of equal bytes stays equal.
        QVERIFY(!scrambled.contains(QString::fromLatin1(text.left(2).toUtf8().toHex().toUpper())));
    }
}

void TestOnlineCore::unscrambleMalformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("4G") << "4G";
    // Three good pairs come first, yet nothing of "abc" may be returned: one bad pair voids the
    // whole text.
    QTest::newRow("bad pair after good ones") << ScrambleText(QStringLiteral("abc")) + "4G";
    // Four characters, so the length is even and only the space makes the first pair invalid.
    // Blanks are not skipped.
    QTest::newRow("space") << "4 41";
    // Arabic-Indic digits count as digits in Unicode, so a test by QChar::isDigit() would let them
    // through; only 0-9 and A-F in either case are digits here.
    QTest::newRow("non-ASCII digit") << QStringLiteral("٤١");
}

void TestOnlineCore::unscrambleMalformed()
{
    QFETCH(QString, text);
    QCOMPARE(UnscrambleText(text), QString());
}

void TestOnlineCore::scrambleKnownValue()
{
    // The stored links of every installed copy read back only while the
    // constants stay as they are: this value pins them.
    const QString text = QStringLiteral("https://example.com/a");
    const QString scrambled = QStringLiteral("02AE683E702F1B14327F8DD4051041504A3919827B");
    // 21 characters give 42 digits. The round-trip test alone would still pass with changed
    // constants, since both directions would change together.
    QCOMPARE(ScrambleText(text), scrambled);
    QCOMPARE(UnscrambleText(scrambled), text);
}

// --- e-mail check -----------------------------------------------------------

void TestOnlineCore::emailAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");

    // One character before the @, one between it and the dot, and one after the dot: the least the
    // rule asks for.
    QTest::newRow("shortest") << "a@b.c" << true;
    QTest::newRow("signs in local part") << "first.last+tag_x-y@example.com" << true;
    // Accepted on purpose by this rule, though such a domain cannot exist. The check catches
    // typing slips and does not prove that an address works.
    QTest::newRow("two dots in a row in domain") << "a@b..c" << true;
    QTest::newRow("sub-domains") << "user@mail.example.co.uk" << true;
    QTest::newRow("no dot after @") << "a@bc" << false;
    QTest::newRow("ends with dot") << "a@b.c." << false;
    QTest::newRow("nothing between @ and dot") << "a@.c" << false;
    QTest::newRow("space in local part") << "a b@c.d" << false;
    // Letters are limited to A-Z in either case on both sides of the @, so internationalised
    // addresses are turned down.
    QTest::newRow("letter outside A-Z") << "ü@b.c" << false;
    QTest::newRow("letter outside A-Z in domain") << "a@bü.c" << false;
    QTest::newRow("no @") << "a.b.c" << false;
    QTest::newRow("two @") << "a@b@c.d" << false;
    QTest::newRow("empty") << "" << false;
    // IsValidEmail() does not trim, so a caller that wants to forgive blanks has to remove them
    // first.
    QTest::newRow("leading space") << " a@b.c" << false;
}

void TestOnlineCore::emailAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(IsValidEmail(address), valid);
}

// --- system description -----------------------------------------------------

void TestOnlineCore::osDescription()
{
    // The numbers are major version, minor version and build, and the flag chooses 64-bit or
    // 32-bit. The parentheses already in the name are left alone.
    QCOMPARE(
        OsDescription(QStringLiteral("Debian GNU/Linux 12 (bookworm)"), 6, 1, 0, true),
        QStringLiteral("Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)"));
    QCOMPARE(OsDescription(QStringLiteral("Linux"), 5, 10, 212, false),
             QStringLiteral("Linux (Version 5.10, Build 212, 32-bit Edition)"));
    // The real system's name and numbers differ from machine to machine, so only the shape of the
    // text can be checked.
    const QRegularExpression shape(
        QStringLiteral("^.+ \\(Version \\d+\\.\\d+, Build \\d+, (32|64)-bit Edition\\)$"));
    QVERIFY2(shape.match(ThisOsDescription()).hasMatch(), qPrintable(ThisOsDescription()));
}

void TestOnlineCore::localeName_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("name");
    QTest::newRow("en_US") << QLocale(QStringLiteral("en_US")) << "en-US";
    QTest::newRow("pt_BR") << QLocale(QStringLiteral("pt_BR")) << "pt-BR";
    QTest::newRow("tr_TR") << QLocale(QStringLiteral("tr_TR")) << "tr-TR";
    // The C locale stands for no language or country, so it gets an empty name and not a made-up
    // one.
    QTest::newRow("C") << QLocale::c() << "";
}

void TestOnlineCore::localeName()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, name);
    QCOMPARE(LocaleName(locale), name);
}

// --- the check --------------------------------------------------------------

void TestOnlineCore::versionRule_data()
{
    QTest::addColumn<QString>("serverVersion");
    QTest::addColumn<bool>("other");

    QTest::newRow("same") << "1.2" << false;
    QTest::newRow("newer") << "1.3" << true;
    // The rule asks whether the server's version is different, not whether it is higher, so an
    // older one is reported as well.
    QTest::newRow("older") << "1.1" << true;
    // Equality is decided on the text: "1.2.0" is not "1.2", even if people would read them as the
    // same version.
    QTest::newRow("same spelt otherwise") << "1.2.0" << true;
    QTest::newRow("word") << "beta" << false;
    QTest::newRow("letter") << "1.x" << false;
    QTest::newRow("empty") << "" << false;
    // Leaves no digit at all once the dots are gone, so it does not count as a version.
    QTest::newRow("only dots") << ".." << false;
    QTest::newRow("sign") << "-1.3" << false;
    QTest::newRow("space") << "1.3 " << false;
    // Without its dot this is 2147483647, the largest signed 32-bit number. The next row is one
    // higher and is no longer taken as a version.
    QTest::newRow("largest 32-bit") << "2147.483647" << true;
    QTest::newRow("beyond 32 bits") << "2147.483648" << false;
}

void TestOnlineCore::versionRule()
{
    QFETCH(QString, serverVersion);
    QFETCH(bool, other);
    QCOMPARE(IsOtherVersion(serverVersion, QStringLiteral("1.2")), other);
}

void TestOnlineCore::checkCountsRunsAndSendsFields()
{
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = checkReply("1.2", "https://example.invalid/get", "0");
    const QString guid = ReadMachineGuid(m_machineIdPath);

    struct Run
    {
        QString version;
        QString storedCount; // written before the run; empty: leave as it is
        QString expected;
    };
    // The order matters, as each run builds on what the one before left in the store; init() does
    // not run in between. The second run finds version 1.2 and count 1 and makes it 2, the third
    // finds another version and starts again at 1, and the last turns the planted 41 into 42.
    const QList<Run> runs = {
        {QStringLiteral("1.2"), {}, QStringLiteral("1")},                    // empty store
        {QStringLiteral("1.2"), {}, QStringLiteral("2")},                    // same version again
        {QStringLiteral("1.3"), {}, QStringLiteral("1")},                    // after an upgrade
        {QStringLiteral("1.3"), QStringLiteral("abc"), QStringLiteral("1")}, // not a number
        {QStringLiteral("1.3"), QStringLiteral("41"), QStringLiteral("42")},
    };
    for (const Run &run : runs) {
        if (!run.storedCount.isEmpty())
            store(QStringLiteral("HowMany"), run.storedCount);
        CheckState state;
        CheckSetup setup = setupFor(server);
        // This one text is both what is sent as "version" and what is compared with the stored
        // InstalledVersion, so changing it plays the part of an upgrade.
        setup.identity.versionText = run.version;
        QVERIFY(runChecker(state, setup));

        QCOMPARE(stored(QStringLiteral("HowMany")).toString(), run.expected);
        QCOMPARE(stored(QStringLiteral("InstalledVersion")).toString(), run.version);
        QCOMPARE(state.runCount, run.expected.toLongLong());
        // The lists are compared in order, so the sequence of the fields is fixed here along with
        // their content. The howmany value is the count after this run was added.
        const QStringList expectedFields = {
            QStringLiteral("cmd=check"),
            QStringLiteral("appname=QUORBEL - Pairsift"),
            QStringLiteral("version=") + run.version,
            QStringLiteral("os=") + TestOs,
            QStringLiteral("local=en-US"),
            QStringLiteral("guid=") + guid,
            QStringLiteral("howmany=") + run.expected,
        };
        QCOMPARE(server.requests.constLast().fields(), expectedFields);
        QCOMPARE(server.requests.constLast().path, QByteArray("/php/check2.php"));
    }
    // One request per run: no check posted twice and none was left out.
    QCOMPARE(server.requests.size(), runs.size());
}

void TestOnlineCore::checkWithoutMachineId()
{
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = checkReply("1.2", "", "1");
    CheckState state;
    CheckSetup setup = setupFor(server);
    setup.machineIdPath = m_folder.filePath(QStringLiteral("missing"));
    QVERIFY(runChecker(state, setup));

    const QStringList fields = server.requests.constFirst().fields();
    // The guid field is sent empty and not dropped, so the number of fields stays at seven and
    // howmany keeps its place.
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields.at(5), QStringLiteral("guid="));
    QCOMPARE(fields.at(6), QStringLiteral("howmany=1"));
    QVERIFY(!state.failed);
}

void TestOnlineCore::checkReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("status 0") << checkReply("1.3", "https://example.invalid/new", "0") << true;
    QTest::newRow("status 1") << checkReply("1.3", "https://example.invalid/new", "1") << true;
    QTest::newRow("status 2") << checkReply("1.3", "https://example.invalid/new", "2") << false;
    QTest::newRow("empty status") << checkReply("1.3", "https://example.invalid/new", "") << false;
    // The news line is missing, which moves the status up to third place. It is read by position
    // from the fourth line, so a valid 0 does not help here.
    QTest::newRow("three lines")
        << QByteArray("<version>1.3</version>\r\n<url>https://example.invalid/new</url>\r\n"
                      "<result>0</result>\r\n")
        << false;
    QTest::newRow("empty reply") << QByteArray() << false;
    QTest::newRow("status with space")
        << checkReply("1.3", "https://example.invalid/new", " 0") << false;
}

void TestOnlineCore::checkReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);

    const QString earlierLink = QStringLiteral("https://example.invalid/earlier");
    // Both values are planted so that a refused reply can be shown to leave them as they were, and
    // an accepted one to replace them.
    store(QStringLiteral("CurrentVersion"), QStringLiteral("1.0"));
    store(QStringLiteral("CurrentURL"), ScrambleText(earlierLink));

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = reply;
    CheckState state;
    QVERIFY(runChecker(state, setupFor(server)));

    QCOMPARE(state.failed, !accepted);
    // Each accepted row offers 1.3 to a program at 1.2, so acceptance and notification coincide
    // here; checkVersions() tells them apart.
    QCOMPARE(state.updateAvailable, accepted);
    // The run is counted whatever the answer.
    QCOMPARE(stored(QStringLiteral("HowMany")).toString(), QStringLiteral("1"));
    if (accepted) {
        QCOMPARE(state.serverVersion, QStringLiteral("1.3"));
        QCOMPARE(state.downloadAddress, QStringLiteral("https://example.invalid/new"));
        QCOMPARE(stored(QStringLiteral("CurrentVersion")).toString(), QStringLiteral("1.3"));
        QCOMPARE(UnscrambleText(stored(QStringLiteral("CurrentURL")).toString()),
                 QStringLiteral("https://example.invalid/new"));
        QVERIFY(!stored(QStringLiteral("LastUpdateInform")).toString().isEmpty());
    } else {
        QCOMPARE(state.serverVersion, QString());
        // After a failure the link falls back to the one stored earlier, while the version stays
        // empty.
        QCOMPARE(state.downloadAddress, earlierLink);
        QCOMPARE(stored(QStringLiteral("CurrentVersion")).toString(), QStringLiteral("1.0"));
        QCOMPARE(stored(QStringLiteral("CurrentURL")).toString(), ScrambleText(earlierLink));
        // An invalid value shows that the key was not even created, which an empty string would
        // not prove.
        QVERIFY(!stored(QStringLiteral("LastUpdateInform")).isValid());
    }
}

void TestOnlineCore::checkVersions_data()
{
    QTest::addColumn<QByteArray>("serverVersion");
    QTest::addColumn<bool>("notification");

    QTest::newRow("1.2") << QByteArray("1.2") << false;
    QTest::newRow("1.3") << QByteArray("1.3") << true;
    QTest::newRow("1.1") << QByteArray("1.1") << true;
    QTest::newRow("1.2.0") << QByteArray("1.2.0") << true;
    QTest::newRow("beta") << QByteArray("beta") << false;
    QTest::newRow("1.x") << QByteArray("1.x") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestOnlineCore::checkVersions()
{
    QFETCH(QByteArray, serverVersion);
    QFETCH(bool, notification);

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = checkReply(serverVersion, "https://example.invalid/get", "1");
    CheckState state;
    QVERIFY(runChecker(state, setupFor(server)));

    // A version that makes no sense, such as "beta", is still a successful check; it just leads to
    // no notification.
    QVERIFY(!state.failed);
    QCOMPARE(state.updateAvailable, notification);
    QCOMPARE(state.serverVersion, QString::fromUtf8(serverVersion));
    // Stored even when it calls for nothing.
    QCOMPARE(stored(QStringLiteral("CurrentVersion")).toString(), QString::fromUtf8(serverVersion));
    // The day is noted only when there is something to tell the user. In the other rows the key is
    // missing and reads as an empty string.
    QCOMPARE(stored(QStringLiteral("LastUpdateInform")).toString(),
             notification ? QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)
                          : QString());
}

void TestOnlineCore::checkEmptyLink()
{
    store(QStringLiteral("CurrentURL"),
          ScrambleText(QStringLiteral("https://example.invalid/old")));
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = checkReply("1.3", "", "0");
    CheckState state;
    QVERIFY(runChecker(state, setupFor(server)));

    QVERIFY(state.updateAvailable);
    // The old link is not brought back: after an accepted reply the empty link from the server
    // counts, and the notification is given without one.
    QCOMPARE(state.downloadAddress, QString());
    // The key must still exist with an empty value, so the old link was overwritten and not merely
    // removed.
    QVERIFY(stored(QStringLiteral("CurrentURL")).isValid());
    QCOMPARE(stored(QStringLiteral("CurrentURL")).toString(), QString());
}

void TestOnlineCore::checkStepsRunAlone_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("notification");

    // The upper-case tags make the version empty, and so no notification follows, but the link on
    // the next line is still taken. The blank third line keeps the status in fourth place.
    QTest::newRow("version line malformed")
        << QByteArray("<VERSION>1.3</VERSION>\r\n<url>https://example.invalid/get</url>\r\n\r\n"
                      "<result>0</result>")
        << ""
        << "https://example.invalid/get" << false;
    // The space in front of the tag makes the link empty, while the version on the line above is
    // read and leads to a notification.
    QTest::newRow("link line malformed")
        << QByteArray("<version>1.3</version>\r\n <url>https://example.invalid/get</url>\r\n\r\n"
                      "<result>0</result>")
        << "1.3"
        << "" << true;
}

void TestOnlineCore::checkStepsRunAlone()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, version);
    QFETCH(QString, link);
    QFETCH(bool, notification);

    // With old values in place, an empty result below can only mean that the step ran and
    // overwrote them.
    store(QStringLiteral("CurrentVersion"), QStringLiteral("1.0"));
    store(QStringLiteral("CurrentURL"),
          ScrambleText(QStringLiteral("https://example.invalid/old")));
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = reply;
    CheckState state;
    QVERIFY(runChecker(state, setupFor(server)));

    // A line without its value spoils only its own step.
    QVERIFY(!state.failed);
    QCOMPARE(state.serverVersion, version);
    QCOMPARE(state.downloadAddress, link);
    QCOMPARE(state.updateAvailable, notification);
    QCOMPARE(stored(QStringLiteral("CurrentVersion")).toString(), version);
    QCOMPARE(UnscrambleText(stored(QStringLiteral("CurrentURL")).toString()), link);
}

void TestOnlineCore::checkStoredLink_data()
{
    QTest::addColumn<QString>("storedLink");
    QTest::addColumn<QString>("downloadAddress");

    const QString link = QStringLiteral("https://example.invalid/ü");
    QTest::newRow("scrambled link") << ScrambleText(link) << link;
    QTest::newRow("lower-case digits") << ScrambleText(link).toLower() << link;
    // A stored text that cannot be unscrambled gives an empty link and not a partly decoded one.
    QTest::newRow("malformed") << "4G"
                               << "";
}

void TestOnlineCore::checkStoredLink()
{
    QFETCH(QString, storedLink);
    QFETCH(QString, downloadAddress);

    store(QStringLiteral("CurrentURL"), storedLink);
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    // Refused for want of a proper status line, so the only source left for the download address
    // is the store.
    server.replyBody = "no such reply";
    CheckState state;
    QVERIFY(runChecker(state, setupFor(server)));
    QVERIFY(state.failed);
    QCOMPARE(state.downloadAddress, downloadAddress);
}

void TestOnlineCore::checkOverHttpsOnly_data()
{
    QTest::addColumn<bool>("plainServer");
    QTest::newRow("certificate not trusted") << false;
    QTest::newRow("server without TLS") << true;
}

void TestOnlineCore::checkOverHttpsOnly()
{
    QFETCH(bool, plainServer);

    LocalFormServer server(plainServer ? nullptr : &m_certificate);
    QVERIFY(server.listen());
    server.replyBody = checkReply("1.3", "https://attacker.invalid/", "0");
    CheckState state;
    // The TLS server is trusted only by the test's own configuration, so the
    // system's fails it.
    QVERIFY(runChecker(
        state, setupFor(server.serverAddress(),
                        plainServer ? m_trust : QSslConfiguration::defaultConfiguration())));

    QVERIFY(state.failed);
    QVERIFY(!state.updateAvailable);
    QVERIFY(server.requests.isEmpty());
    // Shows that the checker did reach the server and failed there; without this, a wrong address
    // would pass the test too. The TLS server counts the attempt from the start of its handshake.
    QVERIFY(server.connections >= 1);
    QVERIFY(!stored(QStringLiteral("CurrentVersion")).isValid());
    QVERIFY(!stored(QStringLiteral("CurrentURL")).isValid());
    // The run is counted even though no connection could be used, while the version and link keys
    // above were not created.
    QCOMPARE(stored(QStringLiteral("HowMany")).toString(), QStringLiteral("1"));
}

void TestOnlineCore::checkerGivesUpWhenDeleted()
{
    LocalFormServer silent;
    silent.answers = false;
    QVERIFY(silent.listen());
    CheckState state;
    CheckSetup setup = setupFor(silent.serverAddress(), m_trust);
    // Swaps the 5-second poster for the program's own with 10 seconds, so that a quick end cannot
    // be mistaken for a time-out.
    setup.poster = HttpPostForm::checkPoster(m_trust);

    // Started by hand because runChecker() would wait for the end, while this test deletes the
    // checker in the middle of its post.
    auto *checker = new UpdateCheckThread(state, setup);
    checker->start();
    // Waits until the silent server has accepted the connection, so the deletion hits a post under
    // way and not a thread still starting up.
    QTRY_COMPARE(silent.connections, 1);
    QElapsedTimer clock;
    clock.start();
    // The state is read right after this line, so the deletion must not return before the thread
    // has stopped using it.
    delete checker;
    // Far below the poster's 10 s: the post noticed and gave up.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(state.finished.load(std::memory_order_acquire));
    QVERIFY(state.failed);
}

void TestOnlineCore::checkRefusesHugeReply()
{
    // A reply in the right form with a link of 1 MB: refused unread, so
    // nothing of it reaches the settings file.
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    // Everything but the length is in order, including version and status, so the size of 1048576
    // letters is the one reason for refusal.
    server.replyBody =
        checkReply("1.3", "https://example.invalid/" + QByteArray(1 << 20, 'a'), "0");
    CheckState state;
    QVERIFY(runChecker(state, setupFor(server)));
    QVERIFY(state.failed);
    QVERIFY(!state.updateAvailable);
    QVERIFY(!stored(QStringLiteral("CurrentVersion")).isValid());
    QVERIFY(!stored(QStringLiteral("CurrentURL")).isValid());
}

void TestOnlineCore::checkSwitchedOff_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("false") << "false" << false;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("off") << "off" << false;
    // The blanks around the word are ignored, as is the case in the rows around it.
    QTest::newRow("no") << " no " << false;
    QTest::newRow("NO") << "NO" << false;
    QTest::newRow("Off") << "Off" << false;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("ON") << "ON" << true;
    // An empty or unknown value leaves the check on; switching it off takes one of the recognised
    // words.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("anything else") << "never" << true;
}

void TestOnlineCore::checkSwitchedOff()
{
    QFETCH(QString, value);
    QFETCH(bool, enabled);

    // Must be stored before forProgram() is called below, since the setup takes its enabled flag
    // from this value.
    store(QStringLiteral("CheckForUpdates"), value);
    QCOMPARE(UpdateCheckEnabled(), enabled);
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = checkReply("1.3", "https://example.invalid/get", "0");
    CheckSetup setup = CheckSetup::forProgram(Identity, DeploymentSettings::defaults(), m_trust);
    QCOMPARE(setup.enabled, enabled);
    // Replaces the default server address before anything runs, so the check goes to the local
    // server and not out to the network.
    setup.serverAddress = server.serverAddress();
    setup.machineIdPath = m_machineIdPath;
    CheckState state;
    QVERIFY(runChecker(state, setup));

    QCOMPARE(state.updateAvailable, enabled);
    // A check that is switched off still finishes, which runChecker() waits for, and it reports
    // itself as failed.
    QCOMPARE(state.failed, !enabled);
    // Switched off: not one connection, and nothing counted or stored.
    QCOMPARE(server.connections, enabled ? 1 : 0);
    // With the check off, the run counter is not created either, in contrast to a check that ran
    // and failed.
    QCOMPARE(stored(QStringLiteral("HowMany")).isValid(), enabled);
    QCOMPARE(stored(QStringLiteral("CurrentVersion")).isValid(), enabled);
}

PAIRSIFT_CORE_TEST_MAIN(TestOnlineCore)
#include "tst_onlinecore.moc"
