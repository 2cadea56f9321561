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
    // Catching here keeps an exception from unwinding through Qt's event loop. Only types derived
    // from std::exception are turned into a report.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        reportError(ErrorMessage(error));
    }
    // Reached only after a report: the event counts as not handled.
    return false;
}

void PairsiftApplication::runGuarded(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &error) {
        reportError(ErrorMessage(error));
    }
}

void PairsiftApplication::reportError(const QString &message)
{
    // Until setPlatform() has supplied a platform, a report is dropped without a message.
    if (m_platform)
        m_platform->showMessage(activeWindow(), ApplicationTitle(), message, MessageIcon::Error);
}

} // namespace pairsift
