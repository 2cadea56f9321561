// The running-instance marker.
#pragma once

#include "core/uniquefd.h"

namespace pairsift {

// Holds a lock file named "QUORBEL_Pairsift" in the user's runtime folder for as
// long as the program runs. Nothing ever tests it: a second copy takes its own
// shared hold and runs normally. Failures are ignored.
class InstanceMarker
{
public:
    InstanceMarker();
    Q_DISABLE_COPY_MOVE(InstanceMarker)

private:
    UniqueFd m_fd;
};

} // namespace pairsift
