// The window's search filters as the settings store keeps them, in the group
// "Search": MinimumSize and MaximumSize (as SizeText() writes them; empty or
// missing: no limit), Exclude (the patterns, one a line), SkipHidden and
// OneFileSystem ("true" or "false"), and ReadPossibleCopiesOnly ("true" or
// "false": a search by content reads only the files that may have a copy).
// pairsift-cli never reads them: a script
// gets what its arguments say.
#pragma once

#include "walk/searchfilters.h"

class QSettings;

namespace pairsift {

// The filters as the store holds them. A value that is no filter, one the
// Search Options window would refuse (a size that does not read, a minimum
// above the maximum, a pattern CheckExcludePattern() refuses: the file was
// edited by hand), is left out, so that no search applies it and the window
// never claims it; the first of them is named, for the window to say so.
struct StoredSearchFilters
{
    // What a search applies: every value that is a filter. A minimum above
    // the maximum leaves out both limits; blank lines of Exclude only space
    // the list out.
    SearchFilters filters;
    // The first value left out (FilterCheck::ok() when none); for a pattern,
    // its index among the lines of Exclude.
    FilterCheck problem;
    // That value as the store holds it (for a minimum above the maximum, the
    // minimum).
    QString problemValue;
    // The store's own texts, the values left out included, as the Search
    // Options window shows them back to be mended (Exclude: its first
    // lines, as many as a search would take).
    QString minimumText;
    QString maximumText;
    QString excludeText;
};

// Sizes as the window's fields read them: with a "." or `decimalPoint`.
[[nodiscard]] StoredSearchFilters ReadSearchFilters(QSettings &store,
                                                    QChar decimalPoint = QLatin1Char('.'));
[[nodiscard]] StoredSearchFilters ReadSearchFilters(QChar decimalPoint = QLatin1Char('.'));
// ReadSearchFilters().filters.
[[nodiscard]] SearchFilters LoadSearchFilters(QSettings &store);
[[nodiscard]] SearchFilters LoadSearchFilters();

void SaveSearchFilters(QSettings &store, const SearchFilters &filters);
// False when the store could not be written.
[[nodiscard]] bool SaveSearchFilters(const SearchFilters &filters);

} // namespace pairsift
