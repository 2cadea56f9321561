// pairsift-cli --from: the groups of a results file in place of a search.
#pragma once

#include "cli/clioptions.h"
#include "results/resultsloader.h"

#include <atomic>
#include <optional>

namespace pairsift::cli {

// A results file's tables, made as a search would have made them
// (LoadResults): each file of its groups looked up again on the disk.
struct Report
{
    ResultsHeader header;
    bool tableComplete = false;
    FileTableSnapshot files;
    DuplicateTableSnapshot duplicates;
    std::vector<char> checked;
    qsizetype changedFiles = 0;
    std::vector<ChangedFile> changedExamples;
};

// Reads options.from (standard input for "-") with the --reference folders
// of the options. Empty, with the reason in `error`, when it cannot be read,
// is no results file, or a --reference folder holds none of its files.
[[nodiscard]] std::optional<Report> ReadReport(const CliOptions &options, QChar thousandsSeparator,
                                               const std::atomic<bool> &stop, QString *error);

// The files of the report found gone or changed since it was written, on
// standard error, one a line, then their number when more were found than
// named.
void ReportChangedFiles(const Report &report);

} // namespace pairsift::cli
