// The sealed test environment: see testenvironment.h.
#include "testenvironment.h"

#include "testtree.h"

#include <QDir>

#include <cstdlib>

namespace pairsift::test {

namespace {

// Null until sealEnvironment() runs. A plain pointer, so the folder goes when the exit handler
// deletes it.
QTemporaryDir *home = nullptr;

// mkpath() makes missing parents too, so "/.local/share" needs no earlier call for "/.local". The
// owner-only mode is what the XDG rules ask of XDG_RUNTIME_DIR.
void setFolder(const char *variable, const QString &path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
}

} // namespace

void sealEnvironment()
{
    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/pairsift-test-XXXXXX"));
    const QString root = home->path();
    setFolder("HOME", root);
    setFolder("XDG_CONFIG_HOME", root + QStringLiteral("/.config"));
    setFolder("XDG_DATA_HOME", root + QStringLiteral("/.local/share"));
    setFolder("XDG_CACHE_HOME", root + QStringLiteral("/.cache"));
    setFolder("XDG_STATE_HOME", root + QStringLiteral("/.local/state"));
    setFolder("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    // A platform set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing in a test may reach a desktop session or the network's proxies.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    // Otherwise the delete below would run Qt's own removal after removeTree().
    home->setAutoRemove(false);
    // std::atexit() takes a plain function, so the handler captures nothing and reaches the folder
    // through `home`. The path is read before the delete.
    std::atexit([] {
        removeTree(QFile::encodeName(home->path()));
        delete home;
    });
}

QString sealedHome()
{
    return home ? home->path() : QString();
}

} // namespace pairsift::test
