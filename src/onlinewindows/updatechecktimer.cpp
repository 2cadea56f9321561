// The main window's check timer: see updatechecktimer.h.
#include "onlinewindows/updatechecktimer.h"

#include <QTimer>

namespace pairsift {

// Runs one update check, driven by a repeating timer. The first tick marks the shared CheckState
// as started and launches a thread; later ticks poll that state until it reports finished, then
// stop the timer and open a notification if an update is available. Because the started mark lives
// in the shared state, a second handler given the same state launches no thread and only polls.
UpdateCheckTimer::UpdateCheckTimer(QTimer *timer, QWidget *mainWindow, Platform &platform,
                                   CheckSetup setup, const QString &homePage, CheckState &state,
                                   UpdateNotificationTimings notificationTimings)
    : QObject(timer)
    , m_timer(timer)
    , m_mainWindow(mainWindow)
    , m_platform(platform)
    , m_setup(std::move(setup))
    , m_homePage(homePage)
    , m_state(state)
    , m_notificationTimings(std::move(notificationTimings))
{
    connect(timer, &QTimer::timeout, this, &UpdateCheckTimer::tick);
}

UpdateCheckTimer::~UpdateCheckTimer()
{
    // The check thread must not outlive the program's objects.
    delete m_checker.data();
}

void UpdateCheckTimer::tick()
{
    if (m_state.started == 0) {
        m_state.started = 1;
        // Switched off: no thread, no request, and the timer is done.
        if (!m_setup.enabled) {
            m_timer->stop();
            return;
        }
        auto *checker = new UpdateCheckThread(m_state, m_setup);
        // Held through a QPointer, so the destructor's delete does nothing when no check was
        // launched.
        m_checker = checker;
        checker->start();
        return;
    }
    // The acquire load must come before the result fields are read: it makes what was written
    // ahead of a matching release store visible here.
    if (!m_state.finished.load(std::memory_order_acquire))
        return;
    m_timer->stop();
    if (m_state.updateAvailable) {
        // Has no parent and deletes itself on closing, which sets this QPointer back to null.
        m_notification = new UpdateNotification(m_platform, m_setup.identity.productName,
                                                m_state.serverVersion, m_state.downloadAddress,
                                                m_homePage, m_mainWindow, m_notificationTimings);
    }
}

UpdateCheckTimer *ConnectUpdateCheck(QTimer *timerChecker, QWidget *mainWindow, Platform &platform,
                                     const AppIdentity &identity,
                                     const DeploymentSettings &deployment,
                                     const QSslConfiguration &tls)
{
    return new UpdateCheckTimer(timerChecker, mainWindow, platform,
                                CheckSetup::forProgram(identity, deployment, tls),
                                deployment.homePage);
}

} // namespace pairsift
