// The window's search filters as the settings store keeps them, in the group
// "Search": MinimumSize and MaximumSize (as SizeText() writes them; empty or
// missing: no limit), Exclude (the patterns, one a line), SkipHidden and
// OneFileSystem ("true" or "false"). pairsift-cli never reads them: a script
// gets what its arguments say.
#pragma once

#include "search/searchfilters.h"

class QSettings;

namespace pairsift {

// A value the store holds that is no filter (a size that does not read, a
// pattern CheckExcludePattern() refuses: the file was edited by hand) is left
// out, so the window never claims a filter the search would not apply.
[[nodiscard]] SearchFilters LoadSearchFilters(QSettings &store);
[[nodiscard]] SearchFilters LoadSearchFilters();

void SaveSearchFilters(QSettings &store, const SearchFilters &filters);
// False when the store could not be written.
[[nodiscard]] bool SaveSearchFilters(const SearchFilters &filters);

} // namespace pairsift
