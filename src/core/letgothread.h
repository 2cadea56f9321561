// Threads the program may let go of: a hashing thread given up in a read the
// kernel holds (a file system that does not answer), the fingerprint cache's
// writing after a stop. Nobody waits for them; they end on their own. While
// one still runs, the process must not end through its exit handlers, which
// would tear down what the thread still uses (the SHA-1 library's state, the
// cache's database).
#pragma once

#include <QtGlobal>

namespace pairsift {

// Counts the thread that makes it as one that may be let go of, for as long
// as it lives: made first in the thread's function, gone last.
class LetGoThread
{
public:
    LetGoThread();
    ~LetGoThread();
    Q_DISABLE_COPY_MOVE(LetGoThread)
};

// Whether such a thread is running now.
[[nodiscard]] bool LetGoThreadsRunning();

// The last step of a program's main, with the status it ends with: returns
// the status when no such thread runs; otherwise flushes the standard
// streams and ends the process at once with it (std::_Exit). Files the
// program wrote must be whole and closed by then.
[[nodiscard]] int FinishMain(int status);

} // namespace pairsift
