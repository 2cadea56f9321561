// The figures at the right of the main window's status bar: how far a search
// has got while it runs, and what it found once it has ended, in the words of
// the language file and with the locale's numbers. The status texts beside
// them stay as they are.
#pragma once

#include "reading/searchcontrol.h"
#include "search/duplicatefigures.h"
#include "search/records.h"
#include "search/searchrun.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace pairsift {

// "12,345 files · 1.2 GB read" while a run scans; the bytes only under
// Content, the one criterion that reads the files.
[[nodiscard]] QString ScanFiguresText(qsizetype fileCount, qint64 bytesRead, Criterion criterion,
                                      const QLocale &locale);

// "N groups · X MB in extra copies" after a run, by distinct files
// (DuplicateFigures): the groups that hold two of them, and the size of every
// file of a group but one. Only "N groups" under Name and Size, whose files
// were never compared: what they hold need not be copies.
[[nodiscard]] QString RunTotalsText(qint64 groupCount, qint64 extraCopyBytes, Criterion criterion,
                                    const QLocale &locale);

// The figures once a run has ended: the totals when it grouped (the list's
// figures, or the number of groups it formed while those are not known),
// else what the walk found; then, when folders could not be read, how many
// ("3 folders could not be read"), and the same for files whose content could
// not be read, so an incomplete walk never reads as a complete one.
// For results opened from a file, `changedFiles` counts the files of the
// groups found gone or changed since the search.
[[nodiscard]] QString EndFiguresText(const SearchOutcome &outcome,
                                     const std::optional<DuplicateFigures> &figures,
                                     const SearchProgress &progress, Criterion criterion,
                                     const QLocale &locale, qsizetype changedFiles = 0);

// The folders that could not be read, one a line (the first 20, then how many
// more), for the figures' tool tip; empty when every folder was read.
[[nodiscard]] QString UnreadFoldersText(const SearchOutcome &outcome, const QLocale &locale);

} // namespace pairsift
