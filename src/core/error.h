// The error object of the program, what reaches the general error handler, and
// the text a caught exception is shown with.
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

// The text of a caught exception for the person at the screen: an Error's
// message as written, any other exception's what() in the locale's encoding.
[[nodiscard]] inline QString ErrorMessage(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace pairsift
