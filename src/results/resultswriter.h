// Writing a results file: the window's "Save Results..." and pairsift-cli
// --json, one format (resultsformat.h).
//
// Written by hand as it goes, a block at a time: a million paths never sit in
// memory as a second copy of the tables. The layout is one value of the
// document per line down to each path and each row of the file table, so a
// person can delete a group or a path in any text editor.
#pragma once

#include "csv/csvwriter.h"
#include "results/resultsformat.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"

#include <atomic>
#include <optional>
#include <span>
#include <vector>

class QIODevice;

namespace pairsift {

struct ResultsToWrite
{
    // The folder list must be the rows the search walked, in the order it
    // walked them: the walks a folder of the file table records are places
    // in it. The version is the writer's own.
    ResultsHeader header;
    // The groups; their rows' file table is the one written.
    DuplicateTableSnapshot duplicates;
    // The rows of the duplicate table written, each group's together, in the
    // order to write them; none: every row, in the table's order.
    std::optional<std::vector<qsizetype>> rows;
    // One per row of the duplicate table: its check mark; empty: none.
    std::vector<char> checked;
    // Every row of the file table, or only those of the groups written. The
    // file table is `files` when given, else the groups'.
    bool wholeTable = true;
    FileTableSnapshot files;
};

// Writes the document; on a failure (or when `stop` is set) says why, with
// what is written so far left to the caller (OutputFile discards it).
// `rowsWritten` follows the progress: the paths, then the rows of the file
// table.
[[nodiscard]] CsvWriteResult WriteResults(const ResultsToWrite &results, QIODevice &out,
                                          std::atomic<qsizetype> *rowsWritten = nullptr,
                                          const std::atomic<bool> *stop = nullptr);

// How many rows WriteResults() will count: the paths and the table's rows.
[[nodiscard]] qsizetype ResultsRowCount(const ResultsToWrite &results);

// The bytes as a JSON string, quotes included: UTF-8 as it stands, a byte
// that is not UTF-8 as \udcXX, control characters escaped.
void AppendJsonString(QByteArray &out, QByteArrayView bytes);

} // namespace pairsift
