// What the status bar says about the search filters, so that nobody wonders
// why a file is missing from the lists.
#pragma once

#include "session/searchfiltersettings.h"
#include "walk/searchfilters.h"

#include <QLocale>
#include <QString>

namespace pairsift {

// "Filters: at least 8 KiB, 3 excluded patterns"; empty when no filter is
// set. Sizes in the locale's units of 1024.
[[nodiscard]] QString FilterSummaryText(const SearchFilters &filters, const QLocale &locale);

// Every filter on a line of its own, the patterns named: the summary's tool
// tip. Empty when no filter is set.
[[nodiscard]] QString FilterDetailsText(const SearchFilters &filters, const QLocale &locale);

// The value of the settings file that was left out, as the status bar names
// it ("Search options: minimum above maximum: filters not applied"); empty
// when there is none.
[[nodiscard]] QString StoredProblemText(const StoredSearchFilters &stored);

// Why it was left out, with its field, as the Search Options window says it.
[[nodiscard]] QString StoredProblemDetails(const StoredSearchFilters &stored);

// A size in the locale's units of 1024 ("8 KiB", "1,5 MiB", "1.000 Bytes"),
// exact where two decimals hold it.
[[nodiscard]] QString FilterSizeText(qint64 bytes, const QLocale &locale);

} // namespace pairsift
