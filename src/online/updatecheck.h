// The update check: once per run, on its own thread, the program counts the
// run in the settings store, tells the maker's server who it is and keeps
// what the server reports (the current version and its download link).
//
// The check never shows anything itself. It publishes its results in a
// CheckState and raises `finished` last, with release ordering; whoever reads
// the results loads `finished` with acquire ordering first.
#pragma once

#include "core/appidentity.h"
#include "core/deploymentsettings.h"
#include "online/httppostform.h"

#include <QString>
#include <QStringList>
#include <QThread>

class QSettings;

#include <atomic>

namespace pairsift {

// Results of the check, shared by the check thread (writer) and the
// user-interface thread (reader, only after it has seen `finished`).
struct CheckState
{
    CheckState() = default;
    Q_DISABLE_COPY_MOVE(CheckState)

    // 0 until the timer starts the check; the check is started only while 0.
    // Touched by the user-interface thread alone.
    int started = 0;
    // Cleared when the check thread starts, raised as its very last write.
    std::atomic<bool> finished{false};

    // Published before `finished`.
    bool failed = false;
    bool updateAvailable = false;
    QString serverVersion;
    QString downloadAddress;
    qint64 runCount = 0;
};

// The program's one check state, alive until the process ends.
[[nodiscard]] CheckState &ProcessCheckState();

// What one check needs to know; filled on the user-interface thread.
struct CheckSetup
{
    AppIdentity identity;
    // host[:port] of the maker's server; the check posts to CheckAddress().
    QString serverAddress;
    // The "os=" and "local=" values.
    QString osDescription;
    QString localeName;
    QString machineIdPath = QStringLiteral("/etc/machine-id");
    HttpPostForm poster = HttpPostForm::checkPoster();
    // False when the person switched the check off: then nothing is sent,
    // and nothing is counted or stored either.
    bool enabled = true;

    // The setup of this program: its identity, the deployment's server, this
    // system and the person's locale as it is now, the switch in the settings
    // store, the system's trusted certificates unless others are given.
    [[nodiscard]] static CheckSetup
    forProgram(const AppIdentity &identity, const DeploymentSettings &deployment,
               const QSslConfiguration &tls = QSslConfiguration::defaultConfiguration());
};

// Whether the update check may run: the switch "CheckForUpdates" in the group
// "Settings" of the store is not "false", "0", "no" or "off"
// (ReadSettingsSwitch). It runs unless switched off, as packagers and people
// who want no network traffic expect to be able to do.
[[nodiscard]] bool UpdateCheckEnabled(QSettings &store);
// The same from the program's own settings store.
[[nodiscard]] bool UpdateCheckEnabled();

// The request fields of the check, in order on the wire.
[[nodiscard]] QStringList CheckRequestFields(const AppIdentity &identity,
                                             const QString &osDescription,
                                             const QString &localeName, const QString &guid,
                                             qint64 runCount);

// Whether a server's version text calls for the notification: it differs
// from the running version's text, and without its dots it is a decimal
// number within the signed 32-bit range. Only inequality counts, so an older
// version or another spelling of the same one (1.2.0 for 1.2) qualifies.
[[nodiscard]] bool IsOtherVersion(const QString &serverVersion, const QString &runningVersion);

// The whole check, on the calling thread (which it blocks while posting).
// Reads and writes the group "Settings" of the program's settings store. A
// check that is switched off only raises `finished`, as a failed one.
void RunCheck(CheckState &state, const CheckSetup &setup);

// The thread that runs one check. Started by the caller, it deletes itself
// (on the thread it was created on) once its body has ended. Deleting it
// earlier asks a post under way to give up and waits for the body to end.
class UpdateCheckThread final : public QThread
{
    Q_OBJECT
public:
    UpdateCheckThread(CheckState &state, CheckSetup setup, QObject *parent = nullptr);
    ~UpdateCheckThread() override;
    Q_DISABLE_COPY_MOVE(UpdateCheckThread)

    // The thread body: clears `finished`, then runs the check.
    void check();

protected:
    void run() override;

private:
    CheckState &m_state;
    CheckSetup m_setup;
};

} // namespace pairsift
