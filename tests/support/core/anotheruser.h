// Work done as a user other than the test's own, for the tests of what such a
// user may not read: in a child process that has given up root for the user
// "nobody". Only root can become another user; elsewhere the tests that need
// one are skipped.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

class QProcess;

namespace pairsift::test {

struct AnotherUser
{
    uid_t uid = 0;
    gid_t gid = 0;
};

// "nobody" and its group, when this process can become that user; none
// otherwise, and `why` says why (not root, no such user).
[[nodiscard]] std::optional<AnotherUser> FindAnotherUser(QString *why);

// Whether RunAsUser can run threaded work in this build; when not, `why` says
// why. Under ThreadSanitizer it cannot: its runtime still counts the parent's
// threads in a forked child and stops the child when a new thread gets one
// of their ids.
[[nodiscard]] bool CanRunAsUser(QString *why);

// Runs `work` in a child process as `user` (its group, no other groups) and
// returns what it returned; none when the child could not become the user or
// did not end normally.
[[nodiscard]] std::optional<QByteArray> RunAsUser(const AnotherUser &user,
                                                  const std::function<QByteArray()> &work);

// The process, when it is started, runs as `user`.
void SetProcessUser(QProcess &process, const AnotherUser &user);

} // namespace pairsift::test
