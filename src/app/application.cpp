// The application object, with the general error handler: see application.h.
#include "app/application.h"

#include "core/appidentity.h"
#include "core/error.h"
#include "platform/platform.h"

namespace pairsift {

PairsiftApplication::PairsiftApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool PairsiftApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error &error) {
        reportError(error.message());
    } catch (const std::exception &error) {
        reportError(QString::fromLocal8Bit(error.what()));
    }
    return false;
}

void PairsiftApplication::runGuarded(const std::function<void()> &step)
{
    try {
        step();
    } catch (const Error &error) {
        reportError(error.message());
    } catch (const std::exception &error) {
        reportError(QString::fromLocal8Bit(error.what()));
    }
}

void PairsiftApplication::reportError(const QString &message)
{
    if (m_platform)
        m_platform->showMessage(activeWindow(), ApplicationTitle(), message, MessageIcon::Error);
}

} // namespace pairsift
