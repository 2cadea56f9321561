// Whether this process may open a file for reading, decided from a stat of
// the file already taken, so that a digest stored by an earlier search (of
// root, or of the user in other groups) is given only to a file the process
// could have read itself.
#pragma once

#include <QtGlobal>

#include <sys/types.h>
#include <vector>

namespace pairsift {

class ReadPermission
{
public:
    // The process's effective user and groups, as they are now.
    ReadPermission();

    // Root reads every file; the owner reads by the owner's bits; a member of
    // the file's group (effective or supplementary) by the group's; anyone
    // else by the others'. Where the bits let someone other than the owner
    // read, the kernel has the last word (faccessat on `name` in the folder
    // `folderFd`): an access control list may refuse a named user or group
    // what the bits seem to grant, never what they grant the owner.
    [[nodiscard]] bool allows(mode_t mode, uid_t owner, gid_t group, int folderFd,
                              const char *name) const;

private:
    uid_t m_user = 0;
    std::vector<gid_t> m_groups; // the effective group first
};

} // namespace pairsift
