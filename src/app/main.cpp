// Pairsift: finds duplicate files.
#include "app/application.h"
#include "app/instancemarker.h"
#include "app/mainwindow.h"
#include "app/windowcommandline.h"
#include "core/appidentity.h"
#include "core/deploymentsettings.h"
#include "core/filename.h"
#include "core/letgothread.h"
#include "i18n/language.h"
#include "platform/programicons.h"
#include "platform/qtplatform.h"

#include <cstdio>

namespace {

constexpr int UsageError = 2;

int usageError(const QString &error)
{
    std::fprintf(stderr, "pairsift: %s\nTry 'pairsift --help' for more information.\n",
                 pairsift::FileName::toBytes(error).constData());
    return UsageError;
}

int runProgram(int argc, char *argv[])
{
    using namespace pairsift;

    // --help and --version answer on the terminal before anything needs a
    // display. An option this program does not know may still be one of Qt's,
    // which the application object takes out of the arguments; only what it
    // leaves is held against the command line.
    const WindowCommandLine early = ParseWindowCommandLine(argc, argv);
    if (early.help || early.version) {
        const QString text = early.help ? WindowHelpText() : WindowVersionText() + u'\n';
        std::fputs(text.toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!early.error.isEmpty() && !early.unknownOption)
        return usageError(early.error);

    InstanceMarker marker;
    PairsiftApplication app(argc, argv);
    const WindowCommandLine commandLine = ParseWindowCommandLine(argc, argv);
    if (!commandLine.error.isEmpty())
        return usageError(commandLine.error);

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
    // Once the window is up, so that a message about a path left out stands
    // over the window it speaks of.
    app.runGuarded(
        [&] { AddCommandLineFolders(form.folderList(), commandLine.folders, platform, &form); });
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // A search stopped or given up by closing the window may leave a hashing
    // thread in a read the kernel holds, or the fingerprint cache writing (or
    // waiting for a load held in the kernel), on a thread the window did not
    // wait for. The process does not wait either: the cache file stays whole
    // whenever the writing is cut off (SQLite's write-ahead log).
    return pairsift::FinishMain(runProgram(argc, argv));
}
