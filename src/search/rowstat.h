// The status of many files of the duplicate table at once, read folder by
// folder.
#pragma once

#include "search/duplicatetable.h"

#include <functional>
#include <span>

struct stat;

namespace pairsift {

// Reads the status of the files of these rows of the table (links followed,
// as the row's path would be) and hands each to `take` with its place in
// `tableRows`; a file that is gone, or whose folder cannot be opened, comes
// with no status. Each folder is opened once and its files read through it,
// so the system walks a folder's path once rather than once per file: half a
// million files take a fraction of a second once the folders are in the
// system's cache. The rows are taken folder by folder, not in the order
// given, and by a few threads at once (each its own folders): `take` is
// called from them, never twice for one place. Stops early, leaving the rest
// untouched, when `stop` is set.
void StatTableRows(const DuplicateTableSnapshot &table, std::span<const qsizetype> tableRows,
                   const std::function<void(size_t at, const struct stat *status)> &take,
                   const std::atomic<bool> *stop = nullptr);

} // namespace pairsift
