// pairsift-cli's options, each once: its names, what follows it, its lines in
// --help and what it does to the options being read. The reading of the
// command line, its dispatch and --help are all made from this table.
#pragma once

#include "cli/clioptions.h"

#include <QString>

#include <span>
#include <string_view>

namespace pairsift::cli {

// What the reading of one command line gathers beside the options.
struct ParseState
{
    CliOptions &options;
    // The size limits as typed, to name them back.
    QString minimumText;
    QString maximumText;
    bool keepGiven = false;
    // The options given that only a search takes, which --from does not.
    QStringList searchOnlyGiven;
};

// What follows an option.
enum class OptionArgument
{
    None,
    // Any text (a mask, a separator, a number, a size, a pattern).
    Text,
    // One of the option's choices.
    Choice,
    // A folder, or a pattern of names and paths below one.
    Folder,
    // A file to write.
    File,
    // A file to read, or - for standard input.
    Input,
};

enum class OptionSection
{
    Search,
    // Listed in --help under "Cleaning up (one action at most):".
    Cleanup,
};

// The value an option was given: as typed, and for a choice its place among
// the option's choices.
struct OptionValue
{
    QString text;
    int choice = -1;
};

// Applies an option to what is being read; a usage error, or empty.
using ApplyOption = QString (*)(ParseState &state, const OptionValue &value);

struct CliOption
{
    // As --help shows them, the short one first: "-q, --quiet". Leading
    // spaces align a long name under those that follow a short one.
    std::string_view names;
    OptionArgument argument = OptionArgument::None;
    // As --help shows the value: "PATH", "name|size|content".
    std::string_view valueName;
    // OptionArgument::Choice: the values, separated by spaces.
    std::string_view choices;
    // Its lines in --help, separated by "\n"; empty: it is described in the
    // text above the list.
    std::string_view help;
    OptionSection section = OptionSection::Search;
    // It tells a search how to run, so it has no meaning with --from.
    bool searchOnly = false;
    ApplyOption apply = nullptr;

    // Whether `name` ("-q", "--quiet") is one of its names.
    [[nodiscard]] bool isNamed(QStringView name) const;
    // The long name: "--quiet".
    [[nodiscard]] QString longName() const;
    [[nodiscard]] QStringList choiceList() const;
};

// Every option, in the order of --help.
[[nodiscard]] std::span<const CliOption> CliOptionTable();

// The option of that name; null for none.
[[nodiscard]] const CliOption *FindCliOption(QStringView name);

// The long name of the option the action is asked with: "--trash".
[[nodiscard]] QString ActionOptionName(CleanupAction action);

// The outputs an option names, each with its option's long name, in the
// table's order: "--files-csv" and CliOptions::filesCsv, ...
struct NamedOutput
{
    QString option;
    QString path;
};
[[nodiscard]] QList<NamedOutput> NamedOutputs(const CliOptions &options);

} // namespace pairsift::cli
