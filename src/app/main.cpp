// Pairsift: finds duplicate files.
#include "app/application.h"
#include "app/instancemarker.h"
#include "app/mainwindow.h"
#include "core/appidentity.h"
#include "core/deploymentsettings.h"
#include "i18n/language.h"
#include "platform/programicons.h"
#include "platform/qtplatform.h"
#include "search/searchrun.h"

#include <cstdio>
#include <cstdlib>

namespace {

int runProgram(int argc, char *argv[])
{
    using namespace pairsift;

    InstanceMarker marker;
    PairsiftApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(SettingsOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(SettingsApplication));
    QApplication::setWindowIcon(programIcon(QStringLiteral("pairsift")));
    QGuiApplication::setDesktopFileName(QStringLiteral("pairsift"));

    // Qt's own dialogs speak the person's language from the first window on.
    LoadQtTranslations();

    QtPlatform platform;
    app.setPlatform(&platform);

    MainWindow form(platform, DeploymentSettings::load());
    app.runGuarded([&form] { form.initialize(); });
    form.show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    const int status = runProgram(argc, argv);
    // A search stopped or given up by closing the window may leave the
    // fingerprint cache writing (or waiting for a load held in the kernel) on
    // a thread the window did not wait for. The process does not wait either:
    // the cache file stays whole whenever the writing is cut off (SQLite's
    // write-ahead log), and ending without the exit handlers keeps them from
    // tearing down what that thread still uses.
    if (pairsift::FingerprintWritesUnderWay()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
