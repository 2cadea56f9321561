// The running-instance marker.
#pragma once

#include <QtGlobal>

namespace pairsift {

// Holds a lock file named "QUORBEL_Pairsift" in the user's runtime folder for as
// long as the program runs. Nothing ever tests it: a second copy takes its own
// shared hold and runs normally. Failures are ignored.
class InstanceMarker
{
public:
    InstanceMarker();
    ~InstanceMarker();
    Q_DISABLE_COPY_MOVE(InstanceMarker)

private:
    int m_fd = -1;
};

} // namespace pairsift
