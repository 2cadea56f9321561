// The command line of pairsift-cli, read from the raw argument bytes so that
// folder names that are not valid UTF-8 reach the walk unchanged.
#pragma once

#include "cleanup/cleanupwalk.h"
#include "cleanup/keeprule.h"
#include "search/grouporder.h"
#include "search/records.h"
#include "walk/folderrow.h"
#include "walk/searchfilters.h"

#include <QList>
#include <QString>

#include <optional>

namespace pairsift::cli {

struct CliOptions
{
    // Content, as every other duplicate finder on the command line defaults to
    // (the window keeps Name).
    Criterion criterion = Criterion::Content;
    QList<FolderRow> folders;
    // --min-size, --max-size, --exclude, --skip-hidden, --one-file-system:
    // only what the arguments say (the window's settings are not read).
    SearchFilters filters;
    // --order: the groups on standard output, in --json and in
    // --duplicates-csv.
    GroupOrder order = GroupOrder::Found;
    QString filesCsv;      // empty: not written; "-": standard output
    QString duplicatesCsv; // the same
    QString json;          // the same
    // --from: the groups are read from this results file (pairsift-cli
    // --json's, or the window's "Save Results..."), "-" standard input,
    // instead of a search.
    QString from;
    std::optional<QChar> listSeparator;
    std::optional<QChar> thousandsSeparator;
    int hashThreads = 0;
    // --io-depth: files read ahead of the hashing threads; 0, measured per
    // device.
    int readDepth = 0;
    // --no-cache: under Content, every file is read and the fingerprint
    // cache is neither read nor written.
    bool useFingerprintCache = true;
    // --read-every-file: under Content, the files no other file matches in
    // size are read as well. Without it they are read only for --files-csv,
    // whose SHA-1 column needs every file's.
    bool readEveryFile = false;
    // -0, --null: in the listing on standard output, each path is ended by a
    // NUL byte and each group by one more, so a name holding a line break
    // cannot pass for two paths.
    bool nullSeparated = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // --trash, --link or --clone: what is done to every file of a group but
    // the one kept (--keep) and those of --reference folders.
    std::optional<CleanupAction> action;
    KeepRule keep = KeepRule::First;
    // --dry-run: says what the action would do, and changes nothing.
    bool dryRun = false;
    // --link-any-owner: --link replaces files with links to copies of
    // another owner, group or permissions too.
    bool linkAnyOwner = false;

    // Without any output or action asked for, the groups are listed on
    // standard output one path per line.
    // Whether only the files that may have a copy are read: every output
    // but --files-csv holds groups alone, which are the same either way.
    [[nodiscard]] bool readsCandidatesOnly() const
    {
        return criterion == Criterion::Content && !readEveryFile && filesCsv.isEmpty();
    }

    [[nodiscard]] bool listsGroupsOnStandardOutput() const
    {
        return filesCsv.isEmpty() && duplicatesCsv.isEmpty() && json.isEmpty() && !action;
    }
};

struct ParsedCommandLine
{
    CliOptions options;
    QString error; // not empty: a usage error
};

[[nodiscard]] ParsedCommandLine parseCommandLine(int argc, const char *const *argv);
[[nodiscard]] QString helpText();
// "pairsift-cli 1.2.0.0", from the identity compiled in.
[[nodiscard]] QString versionText();

} // namespace pairsift::cli
