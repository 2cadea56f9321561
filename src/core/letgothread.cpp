// Threads let go of: see letgothread.h.
#include "core/letgothread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pairsift {

namespace {
std::atomic<int> running{0};
}

LetGoThread::LetGoThread()
{
    running.fetch_add(1);
}

LetGoThread::~LetGoThread()
{
    running.fetch_sub(1);
}

bool LetGoThreadsRunning()
{
    return running.load() != 0;
}

int FinishMain(int status)
{
    if (!LetGoThreadsRunning())
        return status;
    // std::_Exit runs no exit handlers and flushes no stdio buffers itself, so output still held
    // in stdout would be lost without this step.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace pairsift
