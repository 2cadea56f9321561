// Reading a results file into a ResultsDocument, checked against the format
// as it is read: the window's "Open Results..." and pairsift-cli --from.
//
// Whatever the file holds (a foreign JSON file, one cut short, nested without
// end, with strings of any length, wrong kinds of values, a key twice, bytes
// that are not UTF-8, something after its end), the reading ends with one
// problem that says where, and keeps no more than the limits allow.
#pragma once

#include "results/jsonreader.h"
#include "results/resultsdocument.h"

#include <atomic>

namespace pairsift {

struct ResultsLimits
{
    JsonReader::Limits json;
    // Rows of the file table, and paths of all groups together.
    qsizetype maxRows = 20'000'000;
    // Rows of the folder list, and exclude patterns.
    qsizetype maxFolderRows = 100'000;
    // All folder texts together, in bytes.
    qsizetype maxFolderTextBytes = qsizetype(512) * 1024 * 1024;
};

// Reads the document from `fd` (left open) into `document`, which must be
// fresh. `bytesRead` follows the reading, for a progress display; `stop` ends
// it (Kind::Stopped).
[[nodiscard]] ResultsProblem ReadResultsDocument(int fd, ResultsDocument &document,
                                                 const ResultsLimits &limits = {},
                                                 std::atomic<qint64> *bytesRead = nullptr,
                                                 const std::atomic<bool> *stop = nullptr);

// A path of a file as a results file gives it, split into its folder and its
// name (the bytes after the last "/"); false when it cannot be the path of a
// file: no "/", an empty name, "." or "..", a name longer than a file system
// allows, or a NUL byte.
[[nodiscard]] bool SplitFilePath(QByteArrayView path, QByteArrayView &folder, QByteArrayView &name);

} // namespace pairsift
