// The groups of duplicates as pairsift-cli prints them on standard output (its
// JSON is the results file, resultswriter.h).
#pragma once

#include "search/records.h"

#include <QByteArray>

#include <span>

class QIODevice;

namespace pairsift {
class DuplicateTableSnapshot;
}

namespace pairsift::cli {

// Every full path, as its bytes, ended by `end`, and one more `end` after
// each group. With a line feed: one path per line and a blank line after each
// group, the form fdupes and jdupes print; with NUL, the form of their -0 and
// of find -print0, which no file name can break. False when a write failed
// (the device has the reason). The rows in `rowOrder` when it is given (every
// row once, each group whole: OrderedDuplicateRows()), else in the table's
// order.
[[nodiscard]] bool WriteGroupListing(const DuplicateTableSnapshot &duplicates, QIODevice &out,
                                     std::span<const qsizetype> rowOrder = {}, char end = '\n');

} // namespace pairsift::cli
