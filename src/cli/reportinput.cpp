// pairsift-cli --from: see reportinput.h.
#include "cli/reportinput.h"

#include "core/filename.h"

#include <cstdio>

namespace pairsift::cli {

namespace {

// SeenState::Same, and a value the switch does not name, end in the empty text, so the line
// printed for such a file would stop after the colon.
const char *stateText(SeenState state)
{
    switch (state) {
    case SeenState::Same:
        break;
    case SeenState::Gone:
        return "gone since the report";
    case SeenState::Changed:
        return "changed since the report";
    case SeenState::FolderGone:
        return "its folder is gone since the report";
    case SeenState::FolderChanged:
        return "its folder changed since the report";
    }
    return "";
}

} // namespace

// `error` must point to a string: it is written on each path that returns nothing and left
// untouched when a report is returned.
std::optional<Report> ReadReport(const CliOptions &options, QChar thousandsSeparator,
                                 const std::atomic<bool> &stop, QString *error)
{
    ResultsLoadOptions loadOptions;
    loadOptions.thousandsSeparator = thousandsSeparator;
    // Only rows with the Reference role are handed to the loader; the other folders of the options
    // play no part in reading a report.
    for (const FolderRow &row : options.folders) {
        if (row.role == FolderRole::Reference)
            loadOptions.referenceFolders.append(row.folder);
    }
    // This text is for messages only. forDisplay() may replace bytes with U+FFFD, so the file
    // itself is opened through toBytes() below, which keeps the name's exact bytes.
    const QString shown =
        options.from == QLatin1String("-")
            ? QStringLiteral("standard input")
            : QLatin1Char('"') + FileName::forDisplay(options.from) + QLatin1Char('"');
    const ResultsLoad load =
        OpenResultsFile(FileName::toBytes(options.from), true, loadOptions, nullptr, &stop);
    // A missing result counts as a failure even when no problem is set, because `*load.results` is
    // dereferenced below. A stop gets its own wording, without the problem's text.
    if (!load.problem.ok() || !load.results) {
        *error = load.problem.kind == ResultsProblem::Kind::Stopped
                     ? QStringLiteral("stopped while reading %1").arg(shown)
                     : QStringLiteral("cannot take the groups from %1: %2")
                           .arg(shown, ResultsProblemText(load.problem));
        return std::nullopt;
    }
    const LoadedResults &loaded = *load.results;
    // Several reference folders may hold none of the files; the message names just the first.
    if (!loaded.emptyReferenceFolders.isEmpty()) {
        *error = QStringLiteral("--reference: no file of %1 lies in \"%2\"")
                     .arg(shown, FileName::forDisplay(loaded.emptyReferenceFolders.constFirst()));
        return std::nullopt;
    }
    // `load` is const and ends with this call, so the tables are copied into the report rather
    // than moved.
    Report report;
    report.header = loaded.header;
    report.tableComplete = loaded.tableComplete;
    report.files = loaded.files;
    report.duplicates = loaded.duplicates;
    report.checked = loaded.checked;
    report.changedFiles = loaded.changedFiles;
    report.changedExamples = loaded.changedExamples;
    return report;
}

void ReportChangedFiles(const Report &report)
{
    for (const ChangedFile &file : report.changedExamples) {
        std::fprintf(stderr, "pairsift-cli: %s: ", stateText(file.state));
        // The path is written by its length as raw bytes, with no conversion, so a name that is
        // not valid UTF-8 reaches the terminal or a pipe unchanged.
        std::fwrite(file.path.constData(), 1, size_t(file.path.size()), stderr);
        std::fputc('\n', stderr);
    }
    // With 250 changed files and 20 examples, 20 lines are followed by this total; with 3 and 3
    // the total would add nothing and is left out.
    if (report.changedFiles > qsizetype(report.changedExamples.size()))
        std::fprintf(stderr,
                     "pairsift-cli: %lld files of the report are gone or changed since (the "
                     "first %zu are named above)\n",
                     static_cast<long long>(report.changedFiles), report.changedExamples.size());
}

} // namespace pairsift::cli
