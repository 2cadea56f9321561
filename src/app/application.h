// The application object, with the general error handler.
#pragma once

#include <QApplication>

#include <functional>

namespace pairsift {

class Platform;

// Reports every error that escapes an event handler in a message box with the
// error's text, captioned with the application title; the program then goes
// on. The handler that raised it ends there, nothing more.
class PairsiftApplication final : public QApplication
{
    Q_OBJECT
public:
    PairsiftApplication(int &argc, char **argv);

    // The desktop through which errors are shown; set before the first window.
    void setPlatform(Platform *platform) { m_platform = platform; }

    bool notify(QObject *receiver, QEvent *event) override;

    // Runs a step outside the event loop (start-up) under the same handler.
    void runGuarded(const std::function<void()> &step);

    // Shows one error report.
    void reportError(const QString &message);

private:
    Platform *m_platform = nullptr;
};

} // namespace pairsift
