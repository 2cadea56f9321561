// A step a command must wait for, taken beside the window's event loop.
#pragma once

#include <functional>

namespace pairsift {

// Runs `work` on a thread of its own while the calling thread's event loop goes
// on with every event but user input, so a window keeps painting; returns once
// the work is done. For a short step that a command must wait for before it
// goes on (what it reads from the disk may take its time); the models it
// then changes are the command's to change, never the work's.
void RunBesideEventLoop(const std::function<void()> &work);

} // namespace pairsift
