// "Check All but One of Each Group" of the Duplicates list.
#pragma once

#include "cleanup/keeprule.h"

namespace pairsift {

class DuplicateListModel;

// Checks every file of each group of the list but the one the rule keeps.
// What the rule weighs from the disk (which files lie in a trash, under
// Newest and Oldest the files' modification times) is read first, on a
// thread of its own while the event loop goes on (without user input), so the
// window keeps painting; should the list be built anew meanwhile, nothing is
// checked.
void CheckAllButOneOfEachGroup(DuplicateListModel &list, KeepRule rule);

} // namespace pairsift
