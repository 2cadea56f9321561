// The groups of duplicates as pairsift-cli prints them on standard output and
// writes them as JSON.
#pragma once

#include "search/records.h"

#include <QByteArray>

#include <span>

class QIODevice;

namespace pairsift {
class DuplicateTableSnapshot;
}

namespace pairsift::cli {

// Both write the rows in `rowOrder` when it is given (every row once, each
// group whole: OrderedDuplicateRows()), else in the table's order.

// Every full path, as its bytes, ended by `end`, and one more `end` after
// each group. With a line feed: one path per line and a blank line after each
// group, the form fdupes and jdupes print; with NUL, the form of their -0 and
// of find -print0, which no file name can break. False when a write failed
// (the device has the reason).
[[nodiscard]] bool WriteGroupListing(const DuplicateTableSnapshot &duplicates, QIODevice &out,
                                     std::span<const qsizetype> rowOrder = {}, char end = '\n');

// One JSON document: {"criterion": "content", "interrupted": false, "groups":
// [{"group": 1, "size": 5, "sha1": "...", "paths": ["/a/x", "/b/x"]}, ...]}.
// "group" is the group's number, as in the duplicates CSV; "size" is left out
// under Name (the files of a group may differ in size), "sha1" everywhere but
// under Content.
[[nodiscard]] QByteArray GroupsJson(const DuplicateTableSnapshot &duplicates, Criterion criterion,
                                    bool interrupted, std::span<const qsizetype> rowOrder = {});

} // namespace pairsift::cli
