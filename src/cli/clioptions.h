// The command line of pairsift-cli, read from the raw argument bytes so that
// folder names that are not valid UTF-8 reach the walk unchanged.
#pragma once

#include "search/folderrow.h"
#include "search/records.h"

#include <QList>
#include <QString>

#include <optional>

namespace pairsift::cli {

struct CliOptions
{
    Criterion criterion = Criterion::Name;
    QList<FolderRow> folders;
    QString filesCsv;      // empty: not written; "-": standard output
    QString duplicatesCsv; // the same
    std::optional<QChar> listSeparator;
    std::optional<QChar> thousandsSeparator;
    int hashThreads = 0;
    bool help = false;
};

struct ParsedCommandLine
{
    CliOptions options;
    QString error; // not empty: a usage error
};

[[nodiscard]] ParsedCommandLine parseCommandLine(int argc, const char *const *argv);
[[nodiscard]] QString helpText();

} // namespace pairsift::cli
