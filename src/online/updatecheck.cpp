// The update check: see updatecheck.h.
#include "online/updatecheck.h"

#include "core/error.h"
#include "core/settingsstore.h"
#include "online/machineguid.h"
#include "online/replylines.h"
#include "online/scrambletext.h"
#include "online/systemdescription.h"

#include <QDate>
#include <QLocale>

namespace pairsift {

namespace {

// Runs one step of the reply's handling on its own: whatever goes wrong in it
// ends that step only.
template<typename Step> void runAlone(Step step)
{
    try {
        step();
    } catch (...) {
    }
}

bool isDigitsOnly(const QString &text)
{
    // The loop below would let an empty text through, so a version made of dots alone, such as
    // "..", is turned away here.
    if (text.isEmpty())
        return false;
    // Comparing with the ASCII range also refuses signs, blanks and the digits of other scripts,
    // which QChar::isDigit would accept.
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

CheckState &ProcessCheckState()
{
    // Built on the first call; the language guarantees one initialisation even when two threads
    // arrive together.
    static CheckState state;
    return state;
}

CheckSetup CheckSetup::forProgram(const AppIdentity &identity, const DeploymentSettings &deployment,
                                  const QSslConfiguration &tls)
{
    CheckSetup setup;
    setup.identity = identity;
    setup.serverAddress = deployment.serverAddress;
    setup.osDescription = ThisOsDescription();
    setup.localeName = LocaleName(QLocale::system());
    setup.poster = HttpPostForm::checkPoster(tls);
    setup.enabled = UpdateCheckEnabled();
    return setup;
}

bool UpdateCheckEnabled(QSettings &store)
{
    return ReadSettingsSwitch(store, QStringLiteral("Settings/CheckForUpdates"), true);
}

bool UpdateCheckEnabled()
{
    QSettings store = OpenSettingsStore();
    return UpdateCheckEnabled(store);
}

QStringList CheckRequestFields(const AppIdentity &identity, const QString &osDescription,
                               const QString &localeName, const QString &guid, qint64 runCount)
{
    return {
        QStringLiteral("cmd=check"),
        QStringLiteral("appname=") + identity.applicationName,
        QStringLiteral("version=") + identity.versionText,
        QStringLiteral("os=") + osDescription,
        QStringLiteral("local=") + localeName,
        QStringLiteral("guid=") + guid,
        QStringLiteral("howmany=") + QString::number(runCount),
    };
}

bool IsOtherVersion(const QString &serverVersion, const QString &runningVersion)
{
    if (serverVersion == runningVersion)
        return false;
    // "1.10.2" becomes "1102" and passes the digit test, while "1.2-beta" keeps its letters and is
    // refused.
    QString digits = serverVersion;
    digits.remove(u'.');
    if (!isDigitsOnly(digits))
        return false;
    // The digit test sets no limit on length; toInt does: 2147483647 is accepted, 2147483648 is
    // not.
    bool isNumber = false;
    (void)digits.toInt(&isNumber, 10);
    return isNumber;
}

void RunCheck(CheckState &state, const CheckSetup &setup)
{
    // Returning before the store is opened is what leaves the run counter and the stored link
    // untouched.
    if (!setup.enabled) {
        state.failed = true;
        state.finished.store(true, std::memory_order_release);
        return;
    }
    state.failed = false;
    const QString guid = ReadMachineGuid(setup.machineIdPath);

    QSettings store = OpenSettingsStore();
    store.beginGroup(QStringLiteral("Settings"));

    // The run counter counts the runs of the version installed now; a new
    // version starts again at 1.
    const QString running = setup.identity.versionText;
    // Read before InstalledVersion is overwritten below; afterwards the two would always be equal
    // and the counter would never start again.
    const QString previous = store.value(QStringLiteral("InstalledVersion")).toString();
    qint64 runCount = 0;
    bool isNumber = false;
    const int stored = store.value(QStringLiteral("HowMany")).toString().toInt(&isNumber, 10);
    // A missing or unreadable counter stays 0. With "7" stored, the same version goes on to 8 and
    // a different one to 1.
    if (isNumber)
        runCount = stored;
    if (previous != running)
        runCount = 0;
    // Counted in 64 bits, so a stored 2147483647 becomes 2147483648 instead of overflowing.
    ++runCount;
    state.runCount = runCount;
    store.setValue(QStringLiteral("HowMany"), QString::number(runCount));
    store.setValue(QStringLiteral("InstalledVersion"), running);

    const QString storedLink = store.value(QStringLiteral("CurrentURL")).toString();
    // The link from an earlier check serves when this one fails. A reply with a valid status
    // replaces it, even by an empty text if its url line is missing or malformed.
    if (!storedLink.isEmpty())
        state.downloadAddress = UnscrambleText(storedLink);
    // The run is counted even when the post below never comes back.
    store.sync();

    // The outer try catches whatever is not an Error, so the group is still closed, the store
    // synced and `finished` raised.
    try {
        QString reply;
        try {
            reply = setup.poster.post(CheckAddress(setup.serverAddress),
                                      CheckRequestFields(setup.identity, setup.osDescription,
                                                         setup.localeName, guid, runCount));
        } catch (const Error &) {
            // No answer: the reply stays empty and the status below is missing.
        }

        const QStringList lines = ReplyLines(reply);
        const QString status = TagValue(ReplyLine(lines, 3), QStringLiteral("result"));
        // Both values mean that the server answered; which of the two it was has no further
        // effect, as the version comparison decides about an update.
        state.failed = status != QLatin1String("0") && status != QLatin1String("1");
        if (!state.failed) {
            runAlone([&] {
                state.serverVersion = TagValue(ReplyLine(lines, 0), QStringLiteral("version"));
                store.setValue(QStringLiteral("CurrentVersion"), state.serverVersion);
            });
            runAlone([&] {
                state.downloadAddress = TagValue(ReplyLine(lines, 1), QStringLiteral("url"));
                // Stored scrambled because the next run passes this value through UnscrambleText.
                store.setValue(QStringLiteral("CurrentURL"), ScrambleText(state.downloadAddress));
            });
            runAlone([&] {
                // Relies on the first step having filled serverVersion. If it is empty, the digit
                // test refuses it and no update is announced.
                if (IsOtherVersion(state.serverVersion, running)) {
                    store.setValue(
                        QStringLiteral("LastUpdateInform"),
                        QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
                    // Set last, so a failure while storing the date leaves the flag down.
                    state.updateAvailable = true;
                }
            });
        }
    } catch (...) {
        state.failed = true;
    }

    store.endGroup();
    store.sync();
    // Raised after the sync, so whoever sees it finds both the results and the stored values in
    // place.
    state.finished.store(true, std::memory_order_release);
}

UpdateCheckThread::UpdateCheckThread(CheckState &state, CheckSetup setup, QObject *parent)
    : QThread(parent)
    , m_state(state)
    , m_setup(std::move(setup))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

UpdateCheckThread::~UpdateCheckThread()
{
    // Only reached early when the program closes during a check: the post
    // notices the request and gives up, so this wait is short.
    requestInterruption();
    // Destroying a QThread that is still running is fatal, and RunCheck uses m_setup by reference
    // until it returns, so the members must outlive the body.
    wait();
}

void UpdateCheckThread::check()
{
    // Relaxed ordering is enough, since lowering the flag publishes no data; only the raise at the
    // end of RunCheck does.
    m_state.finished.store(false, std::memory_order_relaxed);
    RunCheck(m_state, m_setup);
}

void UpdateCheckThread::run()
{
    check();
}

} // namespace pairsift
