// The groups of duplicates as pairsift-cli prints them on standard output and
// writes them as JSON.
#pragma once

#include "search/records.h"

#include <QByteArray>

class QIODevice;

namespace pairsift {
class DuplicateTableSnapshot;
}

namespace pairsift::cli {

// One full path per line, as its bytes, and a blank line after each group:
// the form fdupes and jdupes print. False when a write failed (the device
// has the reason).
[[nodiscard]] bool WriteGroupListing(const DuplicateTableSnapshot &duplicates, QIODevice &out);

// One JSON document: {"criterion": "content", "interrupted": false, "groups":
// [{"size": 5, "sha1": "...", "paths": ["/a/x", "/b/x"]}, ...]}. "size" is left
// out under Name (the files of a group may differ in size), "sha1" everywhere
// but under Content.
[[nodiscard]] QByteArray GroupsJson(const DuplicateTableSnapshot &duplicates, Criterion criterion,
                                    bool interrupted);

} // namespace pairsift::cli
