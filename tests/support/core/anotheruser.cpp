// Work done as another user: see anotheruser.h.
#include "anotheruser.h"

#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pairsift::test {

namespace {

// Async-signal-safe: called between fork and exec.
bool becomeUser(const AnotherUser &user)
{
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups, so the supplementary groups and the gid go first. The chain stops at the first call
    // that fails.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

} // namespace

std::optional<AnotherUser> FindAnotherUser(QString *why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("only root can run a test as another user");
        return std::nullopt;
    }
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) {
        *why = QStringLiteral("this system has no user \"nobody\"");
        return std::nullopt;
    }
    return AnotherUser{nobody->pw_uid, nobody->pw_gid};
}

bool CanRunAsUser(QString *why)
{
#if defined(__SANITIZE_THREAD__)
    *why = QStringLiteral("ThreadSanitizer cannot follow a forked child of a threaded process that "
                          "starts threads");
    return false;
#else
    Q_UNUSED(why);
    return true;
#endif
}

std::optional<QByteArray> RunAsUser(const AnotherUser &user,
                                    const std::function<QByteArray()> &work)
{
    int channel[2] = {-1, -1};
    // Close-on-exec keeps a program started meanwhile from inheriting the write end, which would
    // hold back the end-of-file the parent reads up to.
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (!becomeUser(user))
            ::_exit(2);
        const QByteArray result = work();
        // A write may take only part of the data: if 4096 of 10000 bytes went out, the next round
        // offers the remaining 5904.
        for (qsizetype done = 0; done < result.size();) {
            const ssize_t written =
                ::write(channel[1], result.constData() + done, size_t(result.size() - done));
            if (written <= 0)
                ::_exit(3);
            done += written;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray result;
    char buffer[4096];
    // Reading comes before waitpid because a result larger than the pipe's buffer would block the
    // child until somebody drains it.
    for (ssize_t got; child > 0 && (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            result.append(buffer, got);
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    // Whatever was read is dropped unless the child exited with 0, so a cut-off result is never
    // returned.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

void SetProcessUser(QProcess &process, const AnotherUser &user)
{
    // The modifier runs in the child at start, after this function has returned, hence the copy of
    // the user.
    process.setChildProcessModifier([user] {
        if (!becomeUser(user))
            ::_exit(127);
    });
}

} // namespace pairsift::test
