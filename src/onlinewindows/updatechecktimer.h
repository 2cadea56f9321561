// The main window's side of the update check: the handler of its 1000 ms
// timer, which starts the check on the first tick, then looks every tick
// whether it has finished, and once it has, stops the timer and shows the
// notification when the server reported another version.
#pragma once

#include "online/updatecheck.h"
#include "onlinewindows/updatenotification.h"

#include <QObject>
#include <QPointer>

class QTimer;

namespace pairsift {

class Platform;

class UpdateCheckTimer final : public QObject
{
    Q_OBJECT
public:
    // Handles the ticks of timer (which the caller starts); lives as the
    // timer's child. mainWindow gets the keyboard focus back from the
    // notification. A check still running when this is destroyed is told to
    // give up, and waited for.
    UpdateCheckTimer(QTimer *timer, QWidget *mainWindow, Platform &platform, CheckSetup setup,
                     const QString &homePage, CheckState &state = ProcessCheckState(),
                     UpdateNotificationTimings notificationTimings = {});
    ~UpdateCheckTimer() override;
    Q_DISABLE_COPY_MOVE(UpdateCheckTimer)

    void tick();

    // The notification window while it is open.
    [[nodiscard]] UpdateNotification *notification() const { return m_notification; }

private:
    QTimer *m_timer;
    QPointer<QWidget> m_mainWindow;
    Platform &m_platform;
    CheckSetup m_setup;
    QString m_homePage;
    CheckState &m_state;
    UpdateNotificationTimings m_notificationTimings;
    QPointer<UpdateCheckThread> m_checker;
    QPointer<UpdateNotification> m_notification;
};

// Wires the main window's check timer to the update check of this program:
// its identity, the deployment's server and home page, the given TLS settings
// (the system's trusted certificates by default) and the process-wide check
// state. The caller starts the timer.
UpdateCheckTimer *
ConnectUpdateCheck(QTimer *timerChecker, QWidget *mainWindow, Platform &platform,
                   const AppIdentity &identity, const DeploymentSettings &deployment,
                   const QSslConfiguration &tls = QSslConfiguration::defaultConfiguration());

} // namespace pairsift
