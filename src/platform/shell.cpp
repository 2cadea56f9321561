// Handing files to the desktop: see shell.h.
#include "platform/shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

#include <gio/gio.h>

namespace pairsift {

namespace {

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Launches the default program for an address. GIO reads the desktop's own
// associations; where it knows none (a bare session), xdg-open through Qt gets
// a chance.
void launchDefault(const QByteArray &uri)
{
    GError *error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri.constData(), nullptr, &error);
    if (error)
        g_error_free(error);
    if (!launched)
        QDesktopServices::openUrl(QUrl::fromEncoded(uri));
}

} // namespace

QByteArray fileUri(const QByteArray &path)
{
    GFile *file = g_file_new_for_path(path.constData());
    char *uri = g_file_get_uri(file);
    QByteArray result(uri);
    g_free(uri);
    g_object_unref(file);
    return result;
}

void openWithDefaultProgram(const QByteArray &path)
{
    launchDefault(fileUri(path));
}

void revealInFileManager(const QByteArray &path)
{
    const QByteArray uri = fileUri(path);
    const QByteArray folder = folderOf(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        launchDefault(fileUri(folder));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // A URI is ASCII; its escapes carry any byte of the name.
    call << QStringList{QString::fromLatin1(uri)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher *finished) {
                         if (finished->isError())
                             launchDefault(fileUri(folder));
                         finished->deleteLater();
                     });
}

} // namespace pairsift
