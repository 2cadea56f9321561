// The update notification, the feedback window and the main window's check
// timer, offscreen, through the fake desktop and local servers on 127.0.0.1.
#include "fakeplatform.h"
#include "localformserver.h"
#include "online/scrambletext.h"
#include "onlinewindows/feedbackwindow.h"
#include "onlinewindows/updatechecktimer.h"
#include "onlinewindows/updatenotification.h"
#include "widgettest.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace pairsift;
using pairsift::test::FakePlatform;
using pairsift::test::LocalFormServer;
using pairsift::test::TestCertificate;

namespace {

// The third and fourth strings come back as the appname and version fields of a feedback post, so
// feedbackFields() has to change with them. The version also decides the timer tests: a reply that
// names 1.3 opens the box, one that names 1.2 does not.
const AppIdentity Identity{QStringLiteral("QUORBEL"), QStringLiteral("Pairsift"),
                           QStringLiteral("QUORBEL - Pairsift"), QStringLiteral("1.2")};
// The .invalid domain is reserved and never resolves, so an address that slipped past the fake
// desktop would lead nowhere.
const QString HomePage = QStringLiteral("https://home.example.invalid/");
// The size of the box once it is fully open. waitUntilOpen() waits for exactly this size, so a
// change to the box's layout size must be made here too.
const QSize BoxSize(320, 68);

// The box's clock, quick enough for a test; it closes itself only when a test
// asks for that.
UpdateNotificationTimings quickTimings()
{
    UpdateNotificationTimings timings;
    // The box closes itself on the eleventh tick, so ticks of 600000 ms put that 110 minutes away,
    // beyond the end of any test that keeps this value.
    timings.closeMs = 600000;
    timings.linkMs = 5;
    timings.animationMs = 1;
    return timings;
}

QRect expectedBoxGeometry()
{
    // Worked out from the current primary screen on each call, so the tests do not depend on the
    // screen size the platform plugin offers.
    return QRect(
        UpdateNotification::cornerPosition(QGuiApplication::primaryScreen()->geometry(), BoxSize),
        BoxSize);
}

// Waits until the box has opened in its corner and its contents are laid out
// for the final size.
[[nodiscard]] bool waitUntilOpen(UpdateNotification *box)
{
    // The frame fills the box once the final size has reached the layout.
    return QTest::qWaitFor([box] {
        // The outer geometry alone is not enough: the tests click on child widgets and map their
        // rectangles to the screen, and those are only right once the layout has caught up. If
        // this never becomes true, the wait ends after Qt's default 5 seconds and returns false.
        return box->geometry() == expectedBoxGeometry() && box->frame->geometry() == box->rect();
    });
}

// Builds the fields a post should carry, in the order they should arrive, because the tests
// compare whole lists. Values are written as plain text, not form-encoded, to match what the
// server's fields() returns.
QStringList feedbackFields(const QString &feedback, const QString &email = QString())
{
    QStringList fields = {QStringLiteral("cmd=feedback"),
                          QStringLiteral("appname=QUORBEL - Pairsift"),
                          QStringLiteral("version=1.2"), QStringLiteral("feedback=") + feedback};
    // An empty address means that the field is absent, not that it is sent with an empty value.
    if (!email.isEmpty())
        fields.append(QStringLiteral("email=") + email);
    return fields;
}

// Both texts are compared character by character, so the two carriage returns between the
// sentences count.
const QString SuccessText = QStringLiteral("Your feedback is received.\r\rThank you!");
const QString FailureText = QStringLiteral(
    "Something went wrong. Your feedback could not be delivered.\r\rPlease try again later.");

} // namespace

// Qt Test runs the private slots in the order they are declared, while the helpers under the plain
// private section are not taken for tests. The tests share one fake platform, one certificate and
// one TLS configuration; windows and servers are made afresh in each. Windows are held through
// QPointer because they delete themselves when they close, so a null pointer is how a test sees
// that a window has gone.
class TestOnlineWindows final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test. If it fails, Qt Test skips the test functions.
    void initTestCase();
    // Runs before each test and before each row of a data-driven one, so counts such as one
    // message or one beep start from zero per row.
    void init();

    void boxPlacementAndLooks();
    void boxKeepsMainWindowFocus();
    // Qt Test pairs the functions by name: the one ending in _data fills a table, then the other
    // runs once per row. Renaming one of a pair without the other breaks the link.
    void boxLink_data();
    void boxLink();
    void boxCloseButton();
    void boxClosesItselfAfterElevenTicks();
    void boxLinkHover();
    void boxDragging_data();
    void boxDragging();

    void feedbackStartState();
    void feedbackChoices();
    void feedbackMessage_data();
    void feedbackMessage();
    void feedbackNothingToSend_data();
    void feedbackNothingToSend();
    void feedbackInvalidEmail();
    void feedbackReplies_data();
    void feedbackReplies();
    void feedbackStaysResponsiveWhileSending();
    void feedbackHttpsOnly_data();
    void feedbackHttpsOnly();
    void feedbackClosedWhileSending();
    void feedbackKeys_data();
    void feedbackKeys();
    void feedbackLengthLimits();

    void timerShowsNotification_data();
    void timerShowsNotification();
    void timerWiredToThisProgram();
    void timerSwitchedOff();
    void timerStopsCheckOnDestruction();

private:
    // The time-out is that of the whole wait for an answer from the local server. Tests with a
    // silent server choose their own, short to see the failure and long to rule it out.
    [[nodiscard]] QPointer<FeedbackWindow> openFeedback(const LocalFormServer &server,
                                                        int timeoutMs = 5000);
    [[nodiscard]] QPointer<UpdateNotification>
    openBox(const QString &downloadAddress, UpdateNotificationTimings timings = quickTimings());

    // The windows get this very object, so the tests read from it afterwards which messages,
    // links, beeps and cursor changes they caused.
    FakePlatform m_platform;
    TestCertificate m_certificate;
    // Taken from the certificate after it has been made in initTestCase(). A poster given this
    // configuration accepts the local TLS server, which the system's own certificates would not
    // vouch for.
    QSslConfiguration m_trust;
};

void TestOnlineWindows::initTestCase()
{
    QString error;
    QVERIFY2(m_certificate.make(&error), qPrintable(error));
    // Has to follow make(), since there is no certificate to trust before that.
    m_trust = m_certificate.trustingOnlyThis();
}

void TestOnlineWindows::init()
{
    m_platform.messages.clear();
    m_platform.openedUrls.clear();
    m_platform.cursorChanges.clear();
    m_platform.beeps = 0;
    m_platform.busy = false;
    // A test may install a callback that captures its own local variables by reference. Dropping
    // it here keeps a later test's message from calling into variables that no longer exist.
    m_platform.onModal = {};
    QSettings store(QString::fromLatin1(SettingsOrganization),
                    QString::fromLatin1(SettingsApplication));
    // Removes the whole group with its keys. The store outlives the process, so an update switch
    // left at false by an interrupted run would otherwise keep the timer tests from checking.
    store.remove(QStringLiteral("Settings"));
}

QPointer<FeedbackWindow> TestOnlineWindows::openFeedback(const LocalFormServer &server,
                                                         int timeoutMs)
{
    // Only the server address differs from the defaults, so the path a post arrives at is the one
    // from the default settings.
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.serverAddress = server.serverAddress();
    auto *form = new FeedbackWindow(m_platform, Identity, deployment, nullptr,
                                    HttpPostForm(timeoutMs, m_trust));
    // The window is modal but is opened with show(), which returns at once. With exec() the test
    // would be stuck here until the window closed.
    form->show();
    return form;
}

QPointer<UpdateNotification> TestOnlineWindows::openBox(const QString &downloadAddress,
                                                        UpdateNotificationTimings timings)
{
    // Returns before the box is visible, as it opens from the event loop. Callers can therefore
    // attach signal spies first and miss nothing.
    return new UpdateNotification(m_platform, QStringLiteral("Pairsift"), QStringLiteral("1.3"),
                                  downloadAddress, HomePage, nullptr, std::move(timings));
}

// --- notification -----------------------------------------------------------

void TestOnlineWindows::boxPlacementAndLooks()
{
    // The box keeps 5 pixels from the right and top edges: x = 1920 - 320 - 5 = 1595 and y = 0 +
    // 5.
    QCOMPARE(UpdateNotification::cornerPosition(QRect(0, 0, 1920, 1080), BoxSize), QPoint(1595, 5));
    // A second screen to the right of the first: its own left edge counts, so x = 1920 + 1280 -
    // 320 - 5 = 2875. Using the width alone would give 955, on the wrong screen.
    QCOMPARE(UpdateNotification::cornerPosition(QRect(1920, 0, 1280, 1024), BoxSize),
             QPoint(2875, 5));

    QPointer<UpdateNotification> box = openBox(QStringLiteral("https://example.invalid/get"));
    // Nothing is shown from within the constructor. The opening needs the event loop, which first
    // turns in the wait below.
    QVERIFY(!box->isVisible());
    // Opens out of its centre, then sits in the top-right corner.
    QTRY_VERIFY(box->isVisible());
    QVERIFY(waitUntilOpen(box));
    QVERIFY(box->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(box->titleLabel->text(), QStringLiteral("UPDATE AVAILABLE"));
    QCOMPARE(box->linkLabel->text(), QStringLiteral("Click to download Pairsift 1.3"));
    // The version in this text can come from a server's reply, as in timerShowsNotification().
    // Plain text shows any tags in it as characters instead of rendering them.
    QCOMPARE(box->linkLabel->textFormat(), Qt::PlainText);
    delete box;
}

void TestOnlineWindows::boxKeepsMainWindowFocus()
{
    QWidget main;
    main.resize(300, 200);
    main.show();
    main.activateWindow();
    // The main window must really be active before the box opens, or the same comparison at the
    // end would say nothing about the box.
    QTRY_COMPARE(QApplication::activeWindow(), &main);

    QPointer<UpdateNotification> box =
        new UpdateNotification(m_platform, QStringLiteral("Pairsift"), QStringLiteral("1.3"),
                               QString(), HomePage, &main, quickTimings());
    QVERIFY(waitUntilOpen(box));
    // The box was shown many turns of the event loop before it stood open: a
    // window that takes the focus on showing has it by now.
    QCOMPARE(QApplication::activeWindow(), &main);
    delete box;
}

void TestOnlineWindows::boxLink_data()
{
    QTest::addColumn<QString>("downloadAddress");
    // The address expected to reach the desktop, which is the home page for each download address
    // that is turned down.
    QTest::addColumn<QString>("opened");

    QTest::newRow("https") << "https://example.invalid/get"
                           << "https://example.invalid/get";
    // Downloads only over HTTPS: a plain link leads to the home page.
    QTest::newRow("http") << "http://example.invalid/get" << HomePage;
    QTest::newRow("http in capitals") << "HTTP://example.invalid/get" << HomePage;
    // QUrl lower-cases the scheme when it parses, so this row matches the lower-case address.
    QTest::newRow("scheme in capitals") << "HTTPS://example.invalid/get"
                                        << "https://example.invalid/get";
    QTest::newRow("empty") << "" << HomePage;
    QTest::newRow("local path") << "/tmp/pairsift.tar.gz" << HomePage;
    QTest::newRow("other scheme") << "file:///etc/passwd" << HomePage;
    // QUrl reads this as scheme https with a path and no host, so looking at the scheme alone
    // would let it through.
    QTest::newRow("scheme without slashes") << "https:example.invalid" << HomePage;
}

void TestOnlineWindows::boxLink()
{
    QFETCH(QString, downloadAddress);
    QFETCH(QString, opened);

    QPointer<UpdateNotification> box = openBox(downloadAddress);
    // Attached while the box surely exists. The spy keeps its count after the box is deleted,
    // which the last check relies on.
    QSignalSpy animated(box.data(), &UpdateNotification::closingAnimationStarted);
    QVERIFY(waitUntilOpen(box));
    QTest::mouseClick(box->linkLabel, Qt::LeftButton);

    // Compared without waiting: the link is opened inside the click itself, before mouseClick()
    // returns. Closing the box may take more turns of the event loop, so that is waited for.
    QCOMPARE(m_platform.openedUrls, QList<QUrl>{QUrl(opened)});
    QTRY_VERIFY(box.isNull());
    // The closing animation belongs to the box that closes by itself. A click on the link closes
    // it without one.
    QCOMPARE(animated.size(), 0);
}

void TestOnlineWindows::boxCloseButton()
{
    QPointer<UpdateNotification> box = openBox(QStringLiteral("https://example.invalid/get"));
    QSignalSpy animated(box.data(), &UpdateNotification::closingAnimationStarted);
    QVERIFY(waitUntilOpen(box));
    QTest::mouseClick(box->closeButton, Qt::LeftButton);
    QTRY_VERIFY(box.isNull());
    QCOMPARE(animated.size(), 0);
    // The box was given a usable download address, so an empty list shows that closing does not
    // count as following the link.
    QVERIFY(m_platform.openedUrls.isEmpty());
}

void TestOnlineWindows::boxClosesItselfAfterElevenTicks()
{
    UpdateNotificationTimings timings = quickTimings();
    // Eleven ticks of 5 ms come to about 55 ms, so the 10 seconds allowed below are only for a
    // slow machine.
    timings.closeMs = 5;
    QPointer<UpdateNotification> box = openBox(QString(), timings);
    // A timer fires only from the event loop, which has not turned since the box was made, so the
    // first tick is counted as well. The timer goes with the box, but the spy keeps the number.
    QSignalSpy ticks(box->closeTimer, &QTimer::timeout);
    QSignalSpy animated(box.data(), &UpdateNotification::closingAnimationStarted);

    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 10000);
    // Exact on purpose: it fails if the box closes a tick early, and also if the timer goes on
    // ticking during the closing animation.
    QCOMPARE(ticks.size(), 11);
    QCOMPARE(animated.size(), 1);
    QVERIFY(m_platform.openedUrls.isEmpty());
}

void TestOnlineWindows::boxLinkHover()
{
    // Starts far from the box, so that the link has its normal colour first. The variable is
    // declared before the box and the box is deleted at the end of the test, so the callback never
    // outlives what it refers to.
    QPoint mouse(-1000, -1000);
    UpdateNotificationTimings timings = quickTimings();
    // Stands in for the real mouse pointer, which a test cannot place reliably.
    timings.cursorPosition = [&mouse] {
        return mouse;
    };
    QPointer<UpdateNotification> box = openBox(QString(), timings);
    QVERIFY(waitUntilOpen(box));

    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    // If the palette used one colour for both roles, the comparisons below would pass without the
    // link ever changing.
    QVERIFY(highlight != text);
    QCOMPARE(box->linkLabel->palette().color(QPalette::WindowText), text);

    mouse = box->linkLabel->mapToGlobal(box->linkLabel->rect().center());
    // No mouse event is sent; only the value the callback returns has changed. The box has to ask
    // for the position on its own clock, so the colour follows a little later and is waited for.
    QTRY_COMPARE(box->linkLabel->palette().color(QPalette::WindowText), highlight);
    // On the title, outside the link.
    mouse = box->titleLabel->mapToGlobal(box->titleLabel->rect().center());
    QTRY_COMPARE(box->linkLabel->palette().color(QPalette::WindowText), text);
    delete box;
}

void TestOnlineWindows::boxDragging_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::MouseButton>("button");
    // True where a drag with that button moves the box: the left and middle buttons on the passive
    // parts do, the right button and the two clickable controls do not.
    QTest::addColumn<bool>("moves");

    QTest::newRow("picture, left button") << "icon" << Qt::LeftButton << true;
    QTest::newRow("picture, middle button") << "icon" << Qt::MiddleButton << true;
    QTest::newRow("picture, right button") << "icon" << Qt::RightButton << false;
    QTest::newRow("title") << "title" << Qt::LeftButton << true;
    QTest::newRow("close button column") << "close column" << Qt::LeftButton << true;
    QTest::newRow("frame") << "frame" << Qt::LeftButton << true;
    QTest::newRow("link") << "link" << Qt::LeftButton << false;
    QTest::newRow("close button") << "close" << Qt::LeftButton << false;
}

void TestOnlineWindows::boxDragging()
{
    QFETCH(QString, control);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, moves);

    QPointer<UpdateNotification> box = openBox(QStringLiteral("https://example.invalid/get"));
    QVERIFY(waitUntilOpen(box));
    // The conditional operator finds no common type for two unrelated widget classes. The cast
    // makes the innermost choice a QWidget pointer, and the other branches then convert to it one
    // after another.
    QWidget *widget = control == QLatin1String("icon")           ? box->iconLabel
                      : control == QLatin1String("title")        ? box->titleLabel
                      : control == QLatin1String("close column") ? box->closePanel
                      : control == QLatin1String("frame")        ? box->frame
                      : control == QLatin1String("link")         ? box->linkLabel
                                                         : static_cast<QWidget *>(box->closeButton);
    // The close column holds the close button at its top, the frame is all border at its
    // corner: press where nothing else lies.
    QPoint start = widget->rect().center();
    if (widget == box->closePanel)
        start = QPoint(widget->width() / 2, widget->height() - 4);
    if (widget == box->frame)
        start = QPoint(0, 0);

    const QPoint before = box->pos();
    const QPoint step(-40, 25);
    // Sends hand-made mouse events so that the test sets both button values itself: `pressed` is
    // the button that caused the event, none for a move, and `held` is what is down afterwards, so
    // a release passes none. The screen position is computed at each call, so once the box has
    // moved by (-40, 25), the same local point lies that much further on the screen.
    auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButton pressed,
                         Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), pressed, held,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, start, button, button);
    send(QEvent::MouseMove, start + step, Qt::NoButton, button);
    // The box has followed the move by now, so this point is one more step away on the screen. The
    // release must end the drag without adding that step.
    send(QEvent::MouseButtonRelease, start + step, button, Qt::NoButton);
    // After the release, moving the mouse moves nothing.
    send(QEvent::MouseMove, start + step + step, Qt::NoButton, Qt::NoButton);

    if (box.isNull()) {
        // The close button or the link did what they do on a click.
        QVERIFY(!moves);
        return;
    }
    // The rows that do not move may end either way, with the box gone or with it still at its old
    // place. A row that moves must end exactly one step away, 40 pixels left and 25 down, although
    // two more events came after that step.
    QCOMPARE(box->pos(), moves ? before + step : before);
    QVERIFY(!box->dragging);
    delete box;
}

// --- feedback ---------------------------------------------------------------

void TestOnlineWindows::feedbackStartState()
{
    // With a certificate the server speaks TLS. The tests that pass none get a plain one.
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    QPointer<FeedbackWindow> form = openFeedback(server);

    QCOMPARE(form->windowTitle(), QStringLiteral("Pairsift feedback"));
    QCOMPARE(form->size(), QSize(525, 326));
    QVERIFY(form->isModal());
    // Later tests rely on this: a closed window deletes itself, and the QPointer to it turns null.
    QVERIFY(form->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(form->headingLabel->text(),
             QStringLiteral("We would really appreciate your feedback."));
    QCOMPARE(form->questionLabel->text(), QStringLiteral("What did you like or dislike?"));
    QCOMPARE(form->emailLabel->text(), QStringLiteral("Include my e-mail:"));
    QCOMPARE(form->sendButton->text(), QStringLiteral("Send"));
    QVERIFY(form->sendButton->isDefault());
    QCOMPARE(form->likePanel->text(), QStringLiteral("I like it!"));
    QCOMPARE(form->dislikePanel->text(), QStringLiteral("I dislike it!"));
    QVERIFY(!form->likePanel->isSelected());
    QVERIFY(!form->dislikePanel->isSelected());
    QVERIFY(form->messageEdit->toPlainText().isEmpty());
    QVERIFY(form->emailEdit->text().isEmpty());
    delete form;

    // The window the program opens uses the feedback poster's time-out.
    FeedbackWindow programForm(m_platform, Identity, DeploymentSettings::defaults());
    // This window lives on the stack although it has the delete-on-close attribute. That works
    // because it is never shown or closed, only destroyed at the end of the scope.
    QCOMPARE(programForm.poster().timeout(), 3000);
}

void TestOnlineWindows::feedbackChoices()
{
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    QPointer<FeedbackWindow> form = openFeedback(server);
    // A panel shows its state by its background: the highlight colour when chosen, the button
    // colour when not.
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    const QColor face = QGuiApplication::palette().color(QPalette::Button);

    QTest::mouseClick(form->likePanel, Qt::LeftButton);
    QVERIFY(form->likePanel->isSelected());
    QVERIFY(!form->dislikePanel->isSelected());
    QCOMPARE(form->likePanel->palette().color(QPalette::Window), highlight);
    QCOMPARE(form->dislikePanel->palette().color(QPalette::Window), face);

    // The picture lies on the panel as a widget of its own and receives the click first, so it has
    // to choose the panel too. Choosing one panel clears the other.
    QTest::mouseClick(form->dislikeImage, Qt::LeftButton);
    QVERIFY(form->dislikePanel->isSelected());
    QVERIFY(!form->likePanel->isSelected());
    QCOMPARE(form->likePanel->palette().color(QPalette::Window), face);

    // A click on the selected panel keeps it; the right button chooses nothing.
    QTest::mouseClick(form->dislikePanel, Qt::LeftButton);
    QTest::mouseClick(form->likePanel, Qt::RightButton);
    QVERIFY(form->dislikePanel->isSelected());
    QVERIFY(!form->likePanel->isSelected());
    delete form;

    // From the keyboard: the window opens in the message; Shift+Tab reaches
    // the panels, Space or Enter chooses one (and sends nothing).
    form = openFeedback(server);
    // Qt reports a focus widget only for the active window, so the focus checks below have to wait
    // for this.
    QVERIFY(QTest::qWaitForWindowActive(form));
    // keyClick() delivers to the widget it is given, wherever the focus is. The focus is therefore
    // compared before each key, or the test would not notice a broken tab order.
    QCOMPARE(QApplication::focusWidget(), form->messageEdit);
    QTest::keyClick(form->messageEdit, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form->dislikePanel);
    QTest::keyClick(form->dislikePanel, Qt::Key_Space);
    QVERIFY(form->dislikePanel->isSelected());
    QTest::keyClick(form->dislikePanel, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form->likePanel);
    // Send is the default button, so an Enter that the panel did not take for itself could end up
    // pressing it. The checks at the end rule that out.
    QTest::keyClick(form->likePanel, Qt::Key_Return);
    QVERIFY(form->likePanel->isSelected());
    QVERIFY(!form->dislikePanel->isSelected());
    QTest::keyClick(form->likePanel, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->dislikePanel);
    // A send starts at once, with the busy cursor; a close hides the window
    // at once.
    QVERIFY(!form->isSending());
    QVERIFY(m_platform.cursorChanges.isEmpty());
    QVERIFY(form->isVisible());
    QCOMPARE(server.connections, 0);
    delete form;
}

void TestOnlineWindows::feedbackMessage_data()
{
    QTest::addColumn<QString>(
        "clicks"); // L like panel, l like image, D dislike panel, d dislike image
    // An empty value leaves the panel's own caption in place.
    QTest::addColumn<QString>("likeCaption");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("fields");

    // A chosen answer is followed by a carriage return even when there is no message after it.
    QTest::newRow("like, empty memo") << "L"
                                      << ""
                                      << ""
                                      << "" << feedbackFields(QStringLiteral("I like it!\r"));
    QTest::newRow("like by its picture")
        << "l"
        << ""
        << "fine"
        << "" << feedbackFields(QStringLiteral("I like it!\rfine"));
    QTest::newRow("translated caption")
        << "L"
        << "X"
        << "Great tool"
        << "" << feedbackFields(QStringLiteral("I like it! (X)\rGreat tool"));
    // The last click wins, and the earlier answer leaves no trace in the post.
    QTest::newRow("like, then dislike")
        << "Ld"
        << ""
        << "slow"
        << "" << feedbackFields(QStringLiteral("I dislike it!\rslow"));
    QTest::newRow("dislike, then like") << "Dl"
                                        << ""
                                        << ""
                                        << "" << feedbackFields(QStringLiteral("I like it!\r"));
    // Blank lines and spaces go at both ends of the whole text, here the two empty lines and the
    // indent in front and the space, tab and line breaks behind. The break between the two lines
    // stays and is sent as CR LF. With no answer chosen there is no leading carriage return
    // either.
    QTest::newRow("memo lines trimmed")
        << ""
        << ""
        << "\n  \n  line one\nline two \t\n\n"
        << "" << feedbackFields(QStringLiteral("line one\r\nline two"));
    // The ampersand, plus and equals signs have a meaning in form data and the other characters
    // need more than one byte in UTF-8. They only come back unchanged if the encoding is right.
    QTest::newRow("non-ASCII and form characters")
        << ""
        << ""
        << "ça & 1+1=2 €"
        << "" << feedbackFields(QStringLiteral("ça & 1+1=2 €"));
    QTest::newRow("e-mail trimmed")
        << ""
        << ""
        << "hi"
        << "  first.last+x@example.com \t"
        << feedbackFields(QStringLiteral("hi"), QStringLiteral("first.last+x@example.com"));
    // An address of blanks is trimmed to nothing and counts as none: the field is left out and the
    // window raises no complaint about it.
    QTest::newRow("blank e-mail left out")
        << "D"
        << ""
        << ""
        << "   " << feedbackFields(QStringLiteral("I dislike it!\r"));
}

void TestOnlineWindows::feedbackMessage()
{
    QFETCH(QString, clicks);
    QFETCH(QString, likeCaption);
    QFETCH(QString, memo);
    QFETCH(QString, email);
    QFETCH(QStringList, fields);

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = "OK";
    QPointer<FeedbackWindow> form = openFeedback(server);
    // Set before the clicks, so the answer is chosen under its changed caption.
    if (!likeCaption.isEmpty())
        form->likePanel->setText(likeCaption);
    // The clicks are made in the order of the letters. An empty string leaves both answers
    // unchosen.
    for (QChar click : clicks) {
        QWidget *target = click == u'L'   ? form->likePanel
                          : click == u'l' ? form->likeImage
                          : click == u'D' ? form->dislikePanel
                                          : static_cast<QWidget *>(form->dislikeImage);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    form->messageEdit->setPlainText(memo);
    form->emailEdit->setText(email);
    form->sendButton->click();

    // The window closes only after the server's OK, so once it has gone the request is complete
    // and can be examined.
    QTRY_VERIFY(form.isNull());
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.constFirst().path, QByteArray("/php/feedback.php"));
    QCOMPARE(server.requests.constFirst().fields(), fields);
}

void TestOnlineWindows::feedbackNothingToSend_data()
{
    QTest::addColumn<QString>("memo");
    QTest::newRow("empty memo") << "";
    // Not empty as typed, but nothing is left after trimming, so it is handled like the empty one.
    QTest::newRow("blank memo") << " \n\t \n ";
}

void TestOnlineWindows::feedbackNothingToSend()
{
    QFETCH(QString, memo);

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    // Had a post gone out, this reply would make it a success and close the window, so a mistake
    // would show.
    server.replyBody = "OK";
    QPointer<FeedbackWindow> form = openFeedback(server);
    form->messageEdit->setPlainText(memo);
    // An address alone is not worth sending. It must not cause a message box either, which is why
    // the list of messages is checked below.
    form->emailEdit->setText(QStringLiteral("a@b.c"));
    // Send decides before the click returns: nothing is on its way.
    form->sendButton->click();

    // The user gets a single beep and a hint in the window, not a box to click away.
    QCOMPARE(m_platform.beeps, 1);
    QVERIFY(m_platform.messages.isEmpty());
    QCOMPARE(server.connections, 0);
    QVERIFY(!form->isSending());
    QVERIFY(!form.isNull());
    // The empty message field says why, in its own text (blanks would hide it).
    QVERIFY(form->messageEdit->toPlainText().isEmpty());
    QCOMPARE(form->messageEdit->placeholderText(),
             QStringLiteral(
                 "Nothing to send: write a message here, or choose one of the answers above."));
    delete form;
}

void TestOnlineWindows::feedbackInvalidEmail()
{
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = "OK";
    QPointer<FeedbackWindow> form = openFeedback(server);
    form->messageEdit->setPlainText(QStringLiteral("hello"));
    form->emailEdit->setText(QStringLiteral(" a@bc "));
    // Send decides before the click returns: nothing is on its way.
    form->sendButton->click();

    QCOMPARE(m_platform.messages.size(), 1);
    QCOMPARE(m_platform.messages.constFirst().caption, QStringLiteral("Failure"));
    QCOMPARE(m_platform.messages.constFirst().text, QStringLiteral("Invalid e-mail address!"));
    QCOMPARE(m_platform.messages.constFirst().icon, MessageIcon::Error);
    QVERIFY(!form->isSending());
    QCOMPARE(server.connections, 0);
    QVERIFY(!form.isNull());
    // A refused address costs the user nothing: the window stays open with the message as it was
    // typed.
    QCOMPARE(form->messageEdit->toPlainText(), QStringLiteral("hello"));
    delete form;
}

void TestOnlineWindows::feedbackReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("received");

    QTest::newRow("OK") << QByteArray("OK") << 200 << true;
    QTest::newRow("OK and line break") << QByteArray("OK\r\n") << 200 << true;
    // White space around the answer is ignored, whether spaces or line breaks.
    QTest::newRow("OK between spaces") << QByteArray(" OK ") << 200 << true;
    QTest::newRow("blank lines around") << QByteArray("\r\n\r\nOK\n\n") << 200 << true;
    // The comparison respects case, so only capitals count.
    QTest::newRow("ok") << QByteArray("ok") << 200 << false;
    QTest::newRow("OK.") << QByteArray("OK.") << 200 << false;
    // The whole trimmed body has to be OK. A first line that says so is not enough.
    QTest::newRow("second line") << QByteArray("OK\r\nqueued") << 200 << false;
    QTest::newRow("empty") << QByteArray() << 200 << false;
    // The HTTP status counts as well: the right body with status 500 is still a failure.
    QTest::newRow("error status") << QByteArray("OK") << 500 << false;
}

void TestOnlineWindows::feedbackReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(bool, received);

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = reply;
    server.status = status;
    QPointer<FeedbackWindow> form = openFeedback(server);
    // Set directly rather than by a click, since only its survival after a failure matters here.
    form->likePanel->setSelected(true);
    form->messageEdit->setPlainText(QStringLiteral("my words"));
    form->emailEdit->setText(QStringLiteral("me@example.com"));
    form->sendButton->click();

    QTRY_COMPARE(m_platform.messages.size(), 1);
    const FakePlatform::Message message = m_platform.messages.constFirst();
    if (received) {
        QCOMPARE(message.caption, QStringLiteral("Success"));
        QCOMPARE(message.text, SuccessText);
        QCOMPARE(message.icon, MessageIcon::Information);
        // The message comes first and the window closes after it, so the closing is waited for
        // separately.
        QTRY_VERIFY(form.isNull());
    } else {
        QCOMPARE(message.caption, QStringLiteral("Failure"));
        QCOMPARE(message.text, FailureText);
        QCOMPARE(message.icon, MessageIcon::Error);
        // Everything entered is still there, ready for another try: the
        // answer was handled before its message showed, and a close would
        // have hidden the window then and queued its deletion.
        QVERIFY(form->isVisible());
        // Carries out any queued deletion right now. Without it a window that had wrongly been
        // closed could still exist at the next check and pass it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!form.isNull());
        QVERIFY(form->likePanel->isSelected());
        QCOMPARE(form->messageEdit->toPlainText(), QStringLiteral("my words"));
        QCOMPARE(form->emailEdit->text(), QStringLiteral("me@example.com"));
        QVERIFY(form->sendButton->isEnabled());
        delete form;
    }
    // The busy cursor goes on once and off once, whether the feedback was received or not.
    QCOMPARE(m_platform.cursorChanges, (QList<bool>{true, false}));
}

void TestOnlineWindows::feedbackStaysResponsiveWhileSending()
{
    // This server accepts connections but never answers, so the post stays under way until the
    // poster gives up after 300 ms.
    LocalFormServer silent;
    silent.answers = false;
    QVERIFY(silent.listen());
    QPointer<FeedbackWindow> form = openFeedback(silent, 300);
    form->messageEdit->setPlainText(QStringLiteral("hello"));
    // Starts as true, so the check below fails if the callback is never called, and not only if
    // the window was still sending.
    bool sendingWhileBoxShown = true;
    m_platform.onModal = [&] {
        sendingWhileBoxShown = form->isSending();
    };
    form->sendButton->click();

    // These three states hold as soon as the click returns, before the event loop has turned.
    QVERIFY(form->isSending());
    QVERIFY(!form->sendButton->isEnabled());
    QVERIFY(m_platform.busy);
    // A second press while sending sends nothing more.
    form->sendButton->click();
    // The window keeps taking input while the post waits.
    QTest::keyClicks(form->emailEdit, QStringLiteral("typed"));
    QCOMPARE(form->emailEdit->text(), QStringLiteral("typed"));

    QTRY_COMPARE_WITH_TIMEOUT(m_platform.messages.size(), 1, 8000);
    QCOMPARE(m_platform.messages.constFirst().text, FailureText);
    // Sending has ended by the time the failure box is up, so the user can try again straight
    // after closing it.
    QVERIFY(!sendingWhileBoxShown);
    QVERIFY(!m_platform.busy);
    QVERIFY(form->sendButton->isEnabled());
    // A disabled button ignores click(), so the second press opened no second connection.
    QCOMPARE(silent.connections, 1);
    delete form;
}

void TestOnlineWindows::feedbackHttpsOnly_data()
{
    QTest::addColumn<bool>("plainServer");
    QTest::newRow("server without TLS") << true;
    QTest::newRow("certificate not trusted") << false;
}

void TestOnlineWindows::feedbackHttpsOnly()
{
    QFETCH(bool, plainServer);

    // A null certificate gives a server without TLS.
    LocalFormServer server(plainServer ? nullptr : &m_certificate);
    QVERIFY(server.listen());
    server.replyBody = "OK";
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.serverAddress = server.serverAddress();
    // Each row leaves one single reason to fail. The plain server meets a poster that would trust
    // the test certificate, so only the missing TLS can stop it. The TLS server meets the default
    // configuration, which does not know its certificate.
    QPointer<FeedbackWindow> form = new FeedbackWindow(
        m_platform, Identity, deployment, nullptr,
        HttpPostForm(5000, plainServer ? m_trust : QSslConfiguration::defaultConfiguration()));
    form->show();
    form->messageEdit->setPlainText(QStringLiteral("secret words"));
    form->sendButton->click();

    QTRY_COMPARE(m_platform.messages.size(), 1);
    QCOMPARE(m_platform.messages.constFirst().text, FailureText);
    // Nothing went out over plain HTTP, nor to an unverified server.
    QVERIFY(server.requests.isEmpty());
    // The failure leaves the window open, as any other failed send does.
    QVERIFY(!form.isNull());
    delete form;
}

void TestOnlineWindows::feedbackClosedWhileSending()
{
    LocalFormServer silent;
    silent.answers = false;
    QVERIFY(silent.listen());
    // Longer than the 5 seconds that the waits below allow, so a connection that ends in time was
    // ended by closing the window and not by the time-out.
    QPointer<FeedbackWindow> form = openFeedback(silent, 10000);
    form->messageEdit->setPlainText(QStringLiteral("hello"));
    form->sendButton->click();
    // Makes sure that there is a post to give up. Closing earlier could pass without a connection
    // ever having been made.
    QTRY_COMPARE(silent.connections, 1);

    QTest::keyClick(form->messageEdit, Qt::Key_Escape);
    QTRY_VERIFY(form.isNull());
    QVERIFY(!m_platform.busy);
    // Closing switches the busy cursor off again, and only once, although no answer came.
    QCOMPARE(m_platform.cursorChanges, (QList<bool>{true, false}));
    // The post is given up: its connection ends, and no message tells of it.
    QTRY_COMPARE(silent.endedConnections, 1);
    QVERIFY(m_platform.messages.isEmpty());
}

void TestOnlineWindows::feedbackKeys_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("sends");

    QTest::newRow("Esc in memo") << "message" << int(Qt::Key_Escape) << true << false;
    QTest::newRow("Esc in e-mail") << "e-mail" << int(Qt::Key_Escape) << true << false;
    QTest::newRow("Esc on Send") << "send" << int(Qt::Key_Escape) << true << false;
    // Enter in the one-line field presses the default button. The post succeeds, and that closes
    // the window.
    QTest::newRow("Enter in e-mail") << "e-mail" << int(Qt::Key_Return) << true << true;
    // In the message field Enter belongs to the text, so it neither sends nor closes.
    QTest::newRow("Enter in memo") << "message" << int(Qt::Key_Return) << false << false;
}

void TestOnlineWindows::feedbackKeys()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(bool, sends);

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = "OK";
    QPointer<FeedbackWindow> form = openFeedback(server);
    form->messageEdit->setPlainText(QStringLiteral("hello"));
    QWidget *widget = control == QLatin1String("message")
                          ? static_cast<QWidget *>(form->messageEdit)
                      : control == QLatin1String("e-mail") ? static_cast<QWidget *>(form->emailEdit)
                                                           : form->sendButton;
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key(key));

    if (closes) {
        QTRY_VERIFY(form.isNull());
    } else {
        // A close hides the window at once and queues its deletion.
        QVERIFY(form->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!form.isNull());
    }
    // A send starts at once, with the busy cursor.
    QCOMPARE(m_platform.cursorChanges.isEmpty(), !sends);
    QCOMPARE(server.requests.size(), sends ? 1 : 0);
    // Harmless for the rows that closed the window: the pointer is null then, and deleting null
    // does nothing.
    delete form;
}

void TestOnlineWindows::feedbackLengthLimits()
{
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    QPointer<FeedbackWindow> form = openFeedback(server);

    // Text that is too long is cut at 10000 characters, not refused as a whole, so 5 of the 10005
    // are lost.
    form->messageEdit->insertPlainText(QString(10005, u'a'));
    QCOMPARE(form->messageEdit->toPlainText().size(), 10000);
    // At the limit, what is typed is dropped, wherever the cursor is.
    form->messageEdit->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form->messageEdit, QStringLiteral("xy"));
    // With the cursor at the start, cutting from the end would have let "xy" in and pushed out the
    // last two letters. The unchanged text shows that the new input is what gives way.
    QCOMPARE(form->messageEdit->toPlainText(), QString(10000, u'a'));

    form->messageEdit->setPlainText(QString(9999, u'a'));
    form->messageEdit->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form->messageEdit, QStringLiteral("xy"));
    // One place is free, so x fits and makes 9999 + 1 = 10000, and y is dropped.
    QCOMPARE(form->messageEdit->toPlainText(), u'x' + QString(9999, u'a'));

    QTest::keyClicks(form->emailEdit, QString(120, u'b'));
    // The limit of the address field is 100, so the last 20 of the 120 typed letters are ignored.
    QCOMPARE(form->emailEdit->text().size(), 100);
    delete form;
}

// --- the check timer --------------------------------------------------------

void TestOnlineWindows::timerShowsNotification_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("notification");

    QTest::newRow("other version")
        << QByteArray("<version>1.3</version>\r\n<url>https://example.invalid/get</url>\r\n\r\n"
                      "<result>1</result>")
        << true;
    // The reply is as complete as in the row above, and only the version differs: it equals the
    // running 1.2, so there is nothing to announce.
    QTest::newRow("same version")
        << QByteArray("<version>1.2</version>\r\n<url>https://example.invalid/get</url>\r\n\r\n"
                      "<result>1</result>")
        << false;
    // The reply has no version and no address, so the check counts as failed.
    QTest::newRow("failed check") << QByteArray("<result>1</result>") << false;
}

void TestOnlineWindows::timerShowsNotification()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, notification);

    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = reply;
    QWidget main;
    main.show();

    CheckSetup setup;
    setup.identity = Identity;
    setup.serverAddress = server.serverAddress();
    // Trusts the test certificate, so the check can reach the server. timerWiredToThisProgram()
    // shows what happens without that.
    setup.poster = HttpPostForm(5000, m_trust);
    // Declared before the timer and so destroyed after it. The handler ends with the timer and
    // waits for its check thread, so the state that thread writes to is still there until it is
    // done.
    CheckState state;
    QTimer timer;
    timer.setInterval(5);
    auto *handler =
        new UpdateCheckTimer(&timer, &main, m_platform, setup, HomePage, state, quickTimings());
    timer.start();

    // The timer keeps ticking while the check runs and stops once the result has been dealt with,
    // so its standing still marks the end of the check.
    QTRY_VERIFY_WITH_TIMEOUT(!timer.isActive(), 10000);
    // Many ticks of 5 ms pass before the answer is in, yet only one check is started and only one
    // request is sent.
    QCOMPARE(state.started, 1);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(handler->notification() != nullptr, notification);
    // A failed check stays silent.
    QVERIFY(m_platform.messages.isEmpty());
    if (!notification)
        return;
    QPointer<UpdateNotification> box = handler->notification();
    QCOMPARE(box->linkLabel->text(), QStringLiteral("Click to download Pairsift 1.3"));
    QVERIFY(waitUntilOpen(box));
    // The version and address now come from the server's reply and not from the test, which ties
    // the check to the box.
    QTest::mouseClick(box->linkLabel, Qt::LeftButton);
    QCOMPARE(m_platform.openedUrls,
             QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/get"))});
    QTRY_VERIFY(box.isNull());
}

void TestOnlineWindows::timerWiredToThisProgram()
{
    // The program's wiring trusts the system's certificates, which do not
    // include the test server's: the check fails, silently.
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    // This reply would announce version 1.3 if it were accepted, so the absence of a box has to
    // come from the refused certificate.
    server.replyBody = "<version>1.3</version>\r\n<url></url>\r\n\r\n<result>0</result>";
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.serverAddress = server.serverAddress();
    QWidget main;
    QTimer timer;
    timer.setInterval(5);
    UpdateCheckTimer *handler = ConnectUpdateCheck(&timer, &main, m_platform, Identity, deployment);
    // The handler belongs to the timer, so destroying the timer destroys it too.
    QCOMPARE(handler->parent(), &timer);
    timer.start();

    QTRY_VERIFY_WITH_TIMEOUT(!timer.isActive(), 15000);
    // One state for the whole process, which init() does not reset. The other timer tests bring
    // their own, so nothing has used this one before.
    CheckState &state = ProcessCheckState();
    // The check runs on another thread and sets this flag last. Reading it with acquire order
    // makes the results written before it visible here, so it has to be read before the plain
    // fields below.
    QVERIFY(state.finished.load(std::memory_order_acquire));
    QVERIFY(state.failed);
    QVERIFY(!state.updateAvailable);
    QCOMPARE(handler->notification(), nullptr);
    // The TLS handshake comes before any request, so the server never gets to see one.
    QVERIFY(server.requests.isEmpty());
    QVERIFY(m_platform.messages.isEmpty());
}

void TestOnlineWindows::timerSwitchedOff()
{
    QSettings store(QString::fromLatin1(SettingsOrganization),
                    QString::fromLatin1(SettingsApplication));
    store.setValue(QStringLiteral("Settings/CheckForUpdates"), QStringLiteral("false"));
    // Writes the switch out before the check looks for it.
    store.sync();
    // Also runs when a failed check leaves the test early. It is declared after the store it
    // refers to, so it runs while the store still exists.
    const auto restore =
        qScopeGuard([&] { store.remove(QStringLiteral("Settings/CheckForUpdates")); });
    LocalFormServer server(&m_certificate);
    QVERIFY(server.listen());
    server.replyBody = "<version>1.3</version>\r\n<url></url>\r\n\r\n<result>0</result>";
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.serverAddress = server.serverAddress();
    // Trusts the test server, so a check made in spite of the switch would get through and be
    // counted as a connection.
    CheckSetup setup = CheckSetup::forProgram(Identity, deployment, m_trust);
    QWidget main;
    QTimer timer;
    timer.setInterval(5);
    CheckState state;
    auto *handler = new UpdateCheckTimer(&timer, &main, m_platform, setup, HomePage, state);
    timer.start();

    // The first tick stops the timer: no check thread, no connection.
    QTRY_VERIFY(!timer.isActive());
    // The count reaches 1 even when the check is switched off, so it does not tell whether a
    // thread ran. The flag and the number of connections below do.
    QCOMPARE(state.started, 1);
    QCOMPARE(handler->notification(), nullptr);
    // The handler's end waits for a check thread it started, and such a
    // thread's last write raises `finished`.
    delete handler;
    QVERIFY(!state.finished.load(std::memory_order_acquire));
    QCOMPARE(server.connections, 0);
}

void TestOnlineWindows::timerStopsCheckOnDestruction()
{
    LocalFormServer silent;
    silent.answers = false;
    QVERIFY(silent.listen());
    CheckSetup setup;
    setup.identity = Identity;
    setup.serverAddress = silent.serverAddress();
    // The poster meant for checks, with its own time-out of 10 seconds. The limit further down
    // depends on that figure.
    setup.poster = HttpPostForm::checkPoster(m_trust);
    CheckState state;
    QWidget main;
    // On the heap, so that the test can destroy it in the middle of a check.
    auto *timer = new QTimer;
    timer->setInterval(5);
    // No pointer is kept, as the handler is destroyed along with the timer.
    new UpdateCheckTimer(timer, &main, m_platform, setup, HomePage, state);
    timer->start();
    // A connection proves that the check thread is at work and waiting for an answer that never
    // comes.
    QTRY_COMPARE(silent.connections, 1);

    // The program closes during the check: the check thread ends with it,
    // long before the poster's 10 s.
    QElapsedTimer clock;
    clock.start();
    delete timer;
    // Half the poster's time-out: a handler that simply sat out the request would need about 10
    // seconds and fail here.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Already set when the delete returns, since the handler waits for its thread to end. No
    // thread is left that could write to the state after this function.
    QVERIFY(state.finished.load(std::memory_order_acquire));
}

// The class is defined in a .cpp file, so moc's output for it has to be included below. Qt Test
// finds the slots through the meta-object in there.
PAIRSIFT_WIDGET_TEST_MAIN(TestOnlineWindows)
#include "tst_onlinewindows.moc"
