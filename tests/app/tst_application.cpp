// The general error handler: an error that escapes an event handler is shown
// in a message box with its text, and the program goes on.
#include "app/application.h"
#include "core/error.h"
#include "fakeplatform.h"
#include "testenvironment.h"

#include <QTimer>
#include <QtTest>

using namespace pairsift;
using pairsift::test::FakePlatform;

class TestApplication : public QObject
{
    Q_OBJECT
public:
    explicit TestApplication(PairsiftApplication &app)
        : m_app(app)
    {
    }

private Q_SLOTS:
    void errorFromEventHandlerIsReported();
    void errorFromStartUpStepIsReported();

private:
    PairsiftApplication &m_app;
};

void TestApplication::errorFromEventHandlerIsReported()
{
    FakePlatform platform;
    m_app.setPlatform(&platform);
    bool laterHandlerRan = false;
    QTimer::singleShot(0, this,
                       [] { throw Error(QStringLiteral("Cannot open file \"x\". Gone")); });
    QTimer::singleShot(0, this, [] { throw std::runtime_error("plain failure"); });
    QTimer::singleShot(5, this, [&laterHandlerRan] { laterHandlerRan = true; });
    QTRY_VERIFY(laterHandlerRan);
    QCOMPARE(platform.messages.size(), 2);
    QCOMPARE(platform.messages[0].caption, QStringLiteral("Pairsift"));
    QCOMPARE(platform.messages[0].text, QStringLiteral("Cannot open file \"x\". Gone"));
    QCOMPARE(platform.messages[0].icon, MessageIcon::Error);
    QCOMPARE(platform.messages[1].text, QStringLiteral("plain failure"));
    m_app.setPlatform(nullptr);
}

void TestApplication::errorFromStartUpStepIsReported()
{
    FakePlatform platform;
    m_app.setPlatform(&platform);
    bool after = false;
    m_app.runGuarded([] { throw Error(QStringLiteral("No mapping")); });
    m_app.runGuarded([&after] { after = true; });
    QVERIFY(after);
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].text, QStringLiteral("No mapping"));
    m_app.setPlatform(nullptr);
}

int main(int argc, char **argv)
{
    pairsift::test::sealEnvironment();
    PairsiftApplication app(argc, argv);
    TestApplication test(app);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
