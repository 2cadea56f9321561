// Heads before the whole content: see headsfirst.h.
#include "walk/headsfirst.h"

#include <algorithm>

namespace pairsift {

bool HeadsFirst::readHeads(qint64 size)
{
    if (size > HeadsAlwaysAbove || m_read < Sample || m_matching < MatchingShare)
        return true;
    return ++m_passedOver % ProbeEvery == 0;
}

void HeadsFirst::headRead(bool matched)
{
    ++m_read;
    m_matching += ((matched ? 1.0 : 0.0) - m_matching) / double(std::min<qint64>(m_read, Sample));
}

} // namespace pairsift
