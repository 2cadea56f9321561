// pairsift-cli's options: see optiontable.h.
#include "cli/optiontable.h"

#include "core/filename.h"
#include "reading/readdepth.h"

#include <array>

namespace pairsift::cli {

namespace {

// Keeps the table of command-line options together with the functions that carry them out. The row
// FindCliOption() returns is carried out by calling its apply with the ParseState and the value:
// the function checks the value, stores it in state.options and returns an empty string, or
// returns an error text and leaves the options as they were. The address of an apply function also
// identifies its row, since nameOf() searches the table for it to get the name used in messages.
// Options act in the order they are applied, which --mask and the cleanup actions depend on.
QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A field separator that a CSV reader can still split on: one byte of ASCII
// that is neither the quote that encloses fields nor a line break.
bool isListSeparator(QChar c)
{
    return c.unicode() < 0x80 && c != QLatin1Char('"') && c != QLatin1Char('\r') &&
           c != QLatin1Char('\n');
}

// "--min-size: "12Q" is not a size: ..."
QString problemText(const QString &option, FilterProblem problem, const QString &value)
{
    // The typed value goes in through a single arg() call, and the option name is joined on
    // outside it, so a "%1" in what the user typed is not expanded a second time.
    return option + QStringLiteral(": ") +
           QString::fromUtf8(FilterProblemText(problem)).arg(FileName::forDisplay(value));
}

// The long name of the option that applies this way.
QString nameOf(ApplyOption apply)
{
    // Goes through CliOptionTable(), declared in the header, because the array itself is defined
    // below the functions that need this lookup. The first row with a matching function wins, so
    // two rows sharing one apply would both be reported under the first one's name.
    for (const CliOption &option : CliOptionTable()) {
        if (option.apply == apply)
            return option.longName();
    }
    return {};
}

// Each flag gets its own instantiation, and so its own address for nameOf() to tell apart. It can
// only switch a member on, and giving the option twice changes nothing.
template<bool CliOptions::*Flag> QString setFlag(ParseState &state, const OptionValue &)
{
    state.options.*Flag = true;
    return {};
}

// The same for the flags inside the nested filters, which a pointer to a member of CliOptions
// cannot reach.
template<bool SearchFilters::*Flag> QString setFilterFlag(ParseState &state, const OptionValue &)
{
    state.options.filters.*Flag = true;
    return {};
}

// Needs its own function because this option turns a setting off, while setFlag() only writes
// true.
QString clearUseCache(ParseState &state, const OptionValue &)
{
    state.options.useFingerprintCache = false;
    return {};
}

// Repeating the same action is accepted, a different one is refused. With "--trash --link", Trash
// is already stored when HardLink arrives, so the error "--trash, --link and --clone go one at a
// time" comes back and Trash stays stored.
template<CleanupAction Action> QString setAction(ParseState &state, const OptionValue &)
{
    std::optional<CleanupAction> &action = state.options.action;
    if (action && *action != Action) {
        return QStringLiteral("%1, %2 and %3 go one at a time")
            .arg(ActionOptionName(CleanupAction::Trash), ActionOptionName(CleanupAction::HardLink),
                 ActionOptionName(CleanupAction::Clone));
    }
    action = Action;
    return {};
}

// Relies on value.choice having been set to a place in the row's choices: the default of -1 would
// index far outside the array, and nothing here checks it.
QString setCriterion(ParseState &state, const OptionValue &value)
{
    // Must stay in the order of the row's choices, "name size content": for "size" the choice is
    // 1, which picks Criterion::Size.
    constexpr std::array criteria = {Criterion::Name, Criterion::Size, Criterion::Content};
    state.options.criterion = criteria[size_t(value.choice)];
    return {};
}

// One template serves the three output options. Its own address leads back to the table row, so
// the message names the option that was really given. A later use of the same option replaces the
// earlier path.
template<QString CliOptions::*Path> QString setOutput(ParseState &state, const OptionValue &value)
{
    // An empty path names no file: taken silently, the output would simply
    // not be written.
    if (value.text.isEmpty())
        return QStringLiteral("option '%1' needs a path, not an empty one")
            .arg(nameOf(&setOutput<Path>));
    state.options.*Path = value.text;
    return {};
}

QString setListSeparator(ParseState &state, const OptionValue &value)
{
    // The length is tested first, as front() must not be called on an empty string. A tab or a
    // semicolon passes; two characters, or a letter outside ASCII, do not.
    if (value.text.size() != 1 || !isListSeparator(value.text.front()))
        return QStringLiteral("--list-separator takes one ASCII character other than '\"', "
                              "carriage return and line feed");
    state.options.listSeparator = value.text.front();
    return {};
}

// size() counts UTF-16 units, so a character past U+FFFF counts as two and is refused by the
// length alone, while U+202F, a narrow no-break space, is one unit and passes.
QString setThousandsSeparator(ParseState &state, const OptionValue &value)
{
    // A lone surrogate stands for a byte that is not UTF-8, not for a
    // character; a character past U+FFFF does not fit the tables.
    if (value.text.size() != 1 || value.text.front().isSurrogate())
        return QStringLiteral("--thousands-separator takes exactly one character (up to U+FFFF)");
    state.options.thousandsSeparator = value.text.front();
    return {};
}

// The mask goes to the folder added last, so position on the command line matters: after
// "--reference A" it changes the mask of A and of no other folder. A second --mask for the same
// folder replaces the first.
QString setMask(ParseState &state, const OptionValue &value)
{
    // last() needs a list that is not empty, so a --mask before any folder has to stop here.
    if (state.options.folders.isEmpty())
        return QStringLiteral("--mask must follow the folder it applies to");
    state.options.folders.last().mask = value.text;
    return {};
}

// Reference folders share one list with the other folders and differ only by their role. The
// default mask holds until a --mask that follows replaces it.
QString addReference(ParseState &state, const OptionValue &value)
{
    state.options.folders.append({value.text, DefaultFileMask, FolderRole::Reference});
    return {};
}

// As in setCriterion(), the array must match the row's choices, "first newest oldest
// shortest-path", and value.choice must already be set.
QString setKeep(ParseState &state, const OptionValue &value)
{
    constexpr std::array rules = {KeepRule::First, KeepRule::Newest, KeepRule::Oldest,
                                  KeepRule::ShortestPath};
    state.options.keep = rules[size_t(value.choice)];
    // Tells an explicit "--keep first" from no --keep at all, which the stored rule alone could
    // not show.
    state.keepGiven = true;
    return {};
}

// toInt() clears ok for empty text, for text that is not a whole number and for a number too large
// for an int, so those end in the same message as -1 or 1025. Both 0 and 1024 are accepted.
QString setThreads(ParseState &state, const OptionValue &value)
{
    bool ok = false;
    const int threads = value.text.toInt(&ok);
    if (!ok || threads < 0 || threads > 1024)
        return QStringLiteral("--threads takes a number from 0 to 1024");
    state.options.hashThreads = threads;
    return {};
}

// The upper limit is taken from ReadDepth for both the test and the message, so the two cannot
// drift apart.
QString setReadDepth(ParseState &state, const OptionValue &value)
{
    bool ok = false;
    const int depth = value.text.toInt(&ok);
    if (!ok || depth < 0 || depth > ReadDepth::MaxDepth)
        return QStringLiteral("--io-depth takes a number from 0 to %1").arg(ReadDepth::MaxDepth);
    state.options.readDepth = depth;
    return {};
}

// Serves --min-size when Minimum is true and --max-size when it is false. The limit and its text
// are written together, and only after the size has parsed, so the text always belongs to the
// stored number. The two limits are not compared with each other here.
template<bool Minimum> QString setSizeLimit(ParseState &state, const OptionValue &value)
{
    const ParsedSize size = ParseSizeText(value.text);
    if (size.problem != FilterProblem::None)
        return problemText(nameOf(&setSizeLimit<Minimum>), size.problem, value.text);
    SearchFilters &filters = state.options.filters;
    (Minimum ? filters.minimumSize : filters.maximumSize) = size.bytes;
    (Minimum ? state.minimumText : state.maximumText) = value.text;
    return {};
}

// The pattern is checked before it is appended, so a refused one never enters the list. Repeated
// options add up instead of replacing each other.
QString addExclude(ParseState &state, const OptionValue &value)
{
    if (const FilterProblem problem = CheckExcludePattern(value.text);
        problem != FilterProblem::None)
        return problemText(QStringLiteral("--exclude"), problem, value.text);
    state.options.filters.excludePatterns.append(value.text);
    return {};
}

// Stores the text as typed, "-" included, and opens nothing. Only the empty path is refused.
QString setFrom(ParseState &state, const OptionValue &value)
{
    if (value.text.isEmpty())
        return QStringLiteral("option '--from' needs a path, not an empty one");
    state.options.from = value.text;
    return {};
}

QString setOrder(ParseState &state, const OptionValue &value)
{
    // Same order as the row's choices, "found space".
    constexpr std::array orders = {GroupOrder::Found, GroupOrder::Space};
    state.options.order = orders[size_t(value.choice)];
    return {};
}

using enum OptionArgument;

// Row order is the order of --help. Designated initializers must follow the member order of
// CliOption, and a member left out keeps its default: no argument, the Search section, allowed
// with --from. A new row needs an apply function no other row uses, and a Choice row needs its
// choices in the order of the array its function indexes.
const CliOption Options[] = {
    {.names = "--by",
     .argument = Choice,
     .valueName = "name|size|content",
     .choices = "name size content",
     .help = "what makes two files the same (default: content,\n"
             "the SHA-1 of the whole file)",
     .searchOnly = true,
     .apply = setCriterion},
    {.names = "--files-csv",
     .argument = File,
     .valueName = "PATH",
     .help = "write the list of all files found",
     .apply = setOutput<&CliOptions::filesCsv>},
    {.names = "--duplicates-csv",
     .argument = File,
     .valueName = "PATH",
     .help = "write the list of duplicates in numbered groups",
     .apply = setOutput<&CliOptions::duplicatesCsv>},
    {.names = "--json",
     .argument = File,
     .valueName = "PATH",
     .help = "write the groups as one JSON document, a results\n"
             "file (see --from)",
     .apply = setOutput<&CliOptions::json>},
    {.names = "--list-separator",
     .argument = Text,
     .valueName = "C",
     .help = "CSV field separator: one ASCII character other\n"
             "than '\"', CR and LF (default: from the locale)",
     .apply = setListSeparator},
    {.names = "--thousands-separator",
     .argument = Text,
     .valueName = "C",
     .help = "digit grouping of sizes, any one character\n"
             "(default: from the locale)",
     .apply = setThousandsSeparator},
    {.names = "--threads",
     .argument = Text,
     .valueName = "N",
     .help = "threads hashing under --by content\n"
             "(default 0: one per core)",
     .searchOnly = true,
     .apply = setThreads},
    {.names = "--io-depth",
     .argument = Text,
     .valueName = "N",
     .help = "files read ahead of the hashing threads under\n"
             "--by content; 1 reads one file of a disk at a\n"
             "time (default 0: measured for each disk)",
     .searchOnly = true,
     .apply = setReadDepth},
    {.names = "--no-cache",
     .help = "under --by content, read every file: the\n"
             "fingerprint cache is neither used nor updated",
     .searchOnly = true,
     .apply = clearUseCache},
    {.names = "--read-every-file",
     .help = "under --by content, read files of a size no\n"
             "other file has too (as --files-csv does)",
     .searchOnly = true,
     .apply = setFlag<&CliOptions::readEveryFile>},
    {.names = "--min-size",
     .argument = Text,
     .valueName = "SIZE",
     .help = "leave out files smaller than SIZE",
     .searchOnly = true,
     .apply = setSizeLimit<true>},
    {.names = "--max-size",
     .argument = Text,
     .valueName = "SIZE",
     .help = "leave out files larger than SIZE; a SIZE is a\n"
             "number of bytes, or one with K, M, G or T, each\n"
             "1024 times the one before (500, 8K, 1.5M, 2G)",
     .searchOnly = true,
     .apply = setSizeLimit<false>},
    {.names = "--exclude",
     .argument = Folder,
     .valueName = "PATTERN",
     .help = "leave out the files and folders PATTERN matches\n"
             "(see Filters below); may be given many times",
     .searchOnly = true,
     .apply = addExclude},
    {.names = "--skip-hidden",
     .help = "leave out files and folders whose names begin\n"
             "with a dot",
     .searchOnly = true,
     .apply = setFilterFlag<&SearchFilters::skipHidden>},
    {.names = "--one-file-system",
     .help = "do not enter file systems mounted below a FOLDER",
     .searchOnly = true,
     .apply = setFilterFlag<&SearchFilters::oneFileSystem>},
    {.names = "--order",
     .argument = Choice,
     .valueName = "found|space",
     .choices = "found space",
     .help = "the order of the groups on standard output, in\n"
             "--json and in --duplicates-csv: as found\n"
             "(default), or the groups whose extra copies take\n"
             "the most space first (group numbers stay)",
     .apply = setOrder},
    {.names = "-0, --null",
     .help = "in the listing on standard output, end each path\n"
             "with a NUL byte and each group with one more",
     .apply = setFlag<&CliOptions::nullSeparated>},
    {.names = "--reference",
     .argument = Folder,
     .valueName = "FOLDER",
     .help = "walk FOLDER too (--mask may follow it); its files\n"
             "are always kept, never moved, linked or shared",
     .apply = addReference},
    {.names = "--from",
     .argument = Input,
     .valueName = "REPORT",
     .help = "take the groups from REPORT, a results file (of\n"
             "--json, or the window's Save Results), - for\n"
             "standard input, instead of a search (see below)",
     .apply = setFrom},
    // Described with FOLDER in the text above the list.
    {.names = "--mask",
     .argument = Text,
     .valueName = "MASK",
     .searchOnly = true,
     .apply = setMask},
    {.names = "-q, --quiet",
     .help = "no progress line and no summary",
     .apply = setFlag<&CliOptions::quiet>},
    {.names = "-h, --help", .help = "show this help and exit", .apply = setFlag<&CliOptions::help>},
    {.names = "    --version",
     .help = "show the version and exit",
     .apply = setFlag<&CliOptions::version>},
    {.names = "--trash",
     .help = "move every file of a group but the one kept to\n"
             "the trash (the desktop's trash restores it)",
     .section = OptionSection::Cleanup,
     .apply = setAction<CleanupAction::Trash>},
    {.names = "--link",
     .help = "replace each of them with a hard link to a copy\n"
             "that stays on the same file system, never a file\n"
             "of a --reference folder; it takes that copy's\n"
             "times (a file whose copy has another owner, group\n"
             "or permissions stays, see --link-any-owner)",
     .section = OptionSection::Cleanup,
     .apply = setAction<CleanupAction::HardLink>},
    {.names = "--clone",
     .help = "share each one's data with a copy that stays\n"
             "(btrfs, XFS with reflink, bcachefs); every file\n"
             "keeps its name, inode, owner, permissions, times",
     .section = OptionSection::Cleanup,
     .apply = setAction<CleanupAction::Clone>},
    {.names = "--keep",
     .argument = Choice,
     .valueName = "RULE",
     .choices = "first newest oldest shortest-path",
     .help = "the file kept in each group: first (in the order\n"
             "of the FOLDERs, the default), newest, oldest\n"
             "(by modification time) or shortest-path; a file\n"
             "of a --reference folder is always the one kept",
     .section = OptionSection::Cleanup,
     .apply = setKeep},
    {.names = "--dry-run",
     .help = "print what the action would do and why each file\n"
             "would stay or the change would fail, and change\n"
             "nothing",
     .section = OptionSection::Cleanup,
     .apply = setFlag<&CliOptions::dryRun>},
    {.names = "--link-any-owner",
     .help = "let --link give a file the owner, group and\n"
             "permissions of its copy where they differ (by\n"
             "default such a file is left as it is)",
     .section = OptionSection::Cleanup,
     .apply = setFlag<&CliOptions::linkAnyOwner>},
};

} // namespace

// Compares whole names, case included: "-q, --quiet" splits into "-q" and " --quiet", and trimming
// removes the space. Abbreviations do not match, nor does "--by=size" with its value still
// attached.
bool CliOption::isNamed(QStringView name) const
{
    for (const QString &one : latin1(names).split(QLatin1Char(','))) {
        if (one.trimmed() == name)
            return true;
    }
    return false;
}

// Takes what follows the last comma: "-q, --quiet" gives "--quiet". Without a comma the whole text
// is taken, and trimming drops the spaces that align "--version". This is why the long name must
// come last in a row.
QString CliOption::longName() const
{
    return latin1(names).section(QLatin1Char(','), -1).trimmed();
}

// The position in this list is the number the apply functions use as an index, so reordering
// choices changes their meaning. A row without choices gives an empty list.
QStringList CliOption::choiceList() const
{
    return latin1(choices).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The span refers to an array that lives as long as the program, so callers may keep it.
std::span<const CliOption> CliOptionTable()
{
    return Options;
}

// Returns a pointer into the table itself, valid for the whole run and not to be deleted.
const CliOption *FindCliOption(QStringView name)
{
    for (const CliOption &option : Options) {
        if (option.isNamed(name))
            return &option;
    }
    return nullptr;
}

QString ActionOptionName(CleanupAction action)
{
    // There is no default case, so a compiler can warn when a new action is not handled here. The
    // names come from the table, so renaming an option there also changes the messages.
    switch (action) {
    case CleanupAction::Trash:
        return nameOf(&setAction<CleanupAction::Trash>);
    case CleanupAction::HardLink:
        return nameOf(&setAction<CleanupAction::HardLink>);
    case CleanupAction::Clone:
        return nameOf(&setAction<CleanupAction::Clone>);
    }
    return {};
}

// Returns all three outputs, whether or not they were asked for, each with its path as stored. The
// order is written out by hand and has to be kept in step with the table.
QList<NamedOutput> NamedOutputs(const CliOptions &options)
{
    return {{nameOf(&setOutput<&CliOptions::filesCsv>), options.filesCsv},
            {nameOf(&setOutput<&CliOptions::duplicatesCsv>), options.duplicatesCsv},
            {nameOf(&setOutput<&CliOptions::json>), options.json}};
}

} // namespace pairsift::cli
