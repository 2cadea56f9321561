// Pairsift: finds duplicate files.
#include "app/application.h"
#include "app/instancemarker.h"
#include "app/mainwindow.h"
#include "core/appidentity.h"
#include "core/deploymentsettings.h"
#include "i18n/language.h"
#include "platform/programicons.h"
#include "platform/qtplatform.h"

int main(int argc, char *argv[])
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
