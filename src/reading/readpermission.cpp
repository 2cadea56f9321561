// Whether this process may read a file: see readpermission.h.
#include "reading/readpermission.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pairsift {

// Decides from the mode bits first and asks the kernel only when they grant a read to someone
// other than the owner. The constructor takes the effective user and groups once, and allows()
// compares every file with that snapshot.
ReadPermission::ReadPermission()
    : m_user(::geteuid())
{
    m_groups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        if (got > 0)
            m_groups.insert(m_groups.end(), groups.begin(), groups.begin() + got);
    }
}

bool ReadPermission::allows(mode_t mode, uid_t owner, gid_t group, int folderFd,
                            const char *name) const
{
    if (m_user == 0)
        return true;
    if (owner == m_user)
        return (mode & S_IRUSR) != 0;
    const bool member = std::find(m_groups.begin(), m_groups.end(), group) != m_groups.end();
    if ((mode & (member ? S_IRGRP : S_IROTH)) == 0)
        return false;
    // AT_EACCESS checks with the effective ids, the ones m_user and m_groups hold; without it the
    // real ids would decide.
    return ::faccessat(folderFd, name, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace pairsift
