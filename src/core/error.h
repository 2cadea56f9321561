// The error object of the program: what reaches the general error handler.
#pragma once

#include <QString>

#include <stdexcept>

namespace pairsift {

// An error that carries a text meant for the person at the screen. Thrown only
// where an error must end an event handler and be shown by the application's
// general error handler; everywhere else errors travel as values.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    [[nodiscard]] const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace pairsift
