// Lowers the process's limit on open files for the lifetime of the object, so
// a test can show that the walk and the hashing threads stay within it.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <sys/resource.h>

namespace pairsift::test {

class OpenFileLimit
{
public:
    explicit OpenFileLimit(rlim_t limit)
    {
        m_ok = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(limit, m_saved.rlim_cur);
        m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~OpenFileLimit()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    Q_DISABLE_COPY_MOVE(OpenFileLimit)
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    rlimit m_saved = {};
    bool m_ok = false;
};

} // namespace pairsift::test
