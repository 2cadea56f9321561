// The command line of pairsift-cli: see clioptions.h.
#include "cli/clioptions.h"

#include "cli/optiontable.h"

#include "core/appidentity.h"
#include "core/filename.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pairsift::cli {

namespace {

// Goes through the bytes and not through the locale, so that a name that is not valid UTF-8 can be
// turned back into the same path.
QString argText(const char *arg)
{
    return FileName::fromBytes(QByteArrayView(arg, qsizetype(std::strlen(arg))));
}

// Where an output would land: the folder that receives it, known by its
// device and inode (so a folder reached through a link is the same folder),
// and the name in it. For a path that exists, the file a link leads to, as
// OutputFile replaces that file and not the link.
struct OutputPlace
{
    // While this is false, device and inode mean nothing and must not be compared.
    bool known = false; // the folder exists
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray name;
};

OutputPlace outputPlace(const QString &path)
{
    QByteArray bytes = FileName::toBytes(path);
    // Succeeds only when the whole path exists, and then gives the absolute path with links
    // followed. For an output not yet made the bytes stay as typed, and only its folder is looked
    // up below.
    if (char *resolved = ::realpath(bytes.constData(), nullptr)) {
        bytes = resolved;
        std::free(resolved);
    }
    const qsizetype slash = bytes.lastIndexOf('/');
    // "list.csv" has no slash, so its folder is "." and mid(0) gives the whole name. For
    // "/list.csv" the slash is at 0, and the minimum of 1 keeps "/" as the folder instead of an
    // empty path.
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : bytes.left(std::max<qsizetype>(slash, 1));
    OutputPlace place;
    place.name = bytes.mid(slash + 1);
    struct stat info = {};
    // stat() follows links, so one folder reached by two paths gives the same device and inode.
    if (::stat(folder.constData(), &info) == 0) {
        place.known = true;
        place.device = info.st_dev;
        place.inode = info.st_ino;
    }
    return place;
}

// Two outputs that would write into one file: the same name in the same
// folder, or for files that exist already, one file on the disk (a second
// name). A device such as /dev/null loses nothing when two outputs go there.
bool sameOutputFile(const QString &a, const QString &b)
{
    struct stat first = {}, second = {};
    const bool firstExists = ::stat(FileName::toBytes(a).constData(), &first) == 0;
    const bool secondExists = ::stat(FileName::toBytes(b).constData(), &second) == 0;
    // Comes before the identity test, which would otherwise report /dev/null given twice as a
    // clash.
    if ((firstExists && S_ISCHR(first.st_mode)) || (secondExists && S_ISCHR(second.st_mode)))
        return false;
    // Catches two hard links to one file, whose folders and names may both differ.
    if (firstExists && secondExists && first.st_dev == second.st_dev &&
        first.st_ino == second.st_ino)
        return true;
    // Reached when at least one file does not exist yet, or both do and are different files.
    // "out/a.csv" and "./out/a.csv" agree here by the folder's identity and the name, though
    // neither file is there.
    const OutputPlace one = outputPlace(a), other = outputPlace(b);
    if (one.known && other.known)
        return one.device == other.device && one.inode == other.inode && one.name == other.name;
    // A folder that does not exist: the output cannot be opened anyway.
    const QDir here = QDir::current();
    // Compares the text alone: both paths are made absolute, and "." and ".." are taken out
    // without asking the disk.
    return QDir::cleanPath(here.absoluteFilePath(a)) == QDir::cleanPath(here.absoluteFilePath(b));
}

// Whether an output path names the file standard output writes to, so that
// it and "-" would write into one file. The null device loses nothing either
// way.
bool isStandardOutput(const QString &path)
{
    struct stat out = {}, named = {};
    // With standard output closed, or a path that does not exist yet, there is no file to compare,
    // so the answer is no.
    if (::fstat(STDOUT_FILENO, &out) != 0 ||
        ::stat(FileName::toBytes(path).constData(), &named) != 0)
        return false;
    // Major 1, minor 3 is the null device on Linux. Its number is tested and not its path, so
    // another name for it counts too.
    if (S_ISCHR(named.st_mode) && named.st_rdev == makedev(1, 3))
        return false;
    // fstat() asks about the open descriptor, so a file the shell sent the output to is recognised
    // as well as /dev/stdout.
    return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

// The text above the list of options.
constexpr char HelpIntroduction[] =
    "Usage: pairsift-cli [OPTION]... FOLDER [--mask MASK] [FOLDER [--mask MASK]]...\n"
    "  or:  pairsift-cli [OPTION]... --from REPORT\n"
    "Finds duplicate files below the FOLDERs, as the Pairsift window does, and\n"
    "can move the extra copies to the trash or replace them with hard links or\n"
    "clones.\n"
    "\n"
    "Each FOLDER is walked with its file mask (default *.*), in the order given;\n"
    "--mask applies to the folder just before it. Masks ignore letter case; * is\n"
    "any run of characters, ? one character; *.* matches every name.\n"
    "A mask also filters subfolders: a subfolder is entered only when its own\n"
    "name matches the mask. So 'pairsift-cli ~/Pictures --mask \"*.jpg\"' finds the\n"
    ".jpg files in ~/Pictures and in a subfolder named like Trip.jpg, but not\n"
    "those in ~/Pictures/2024; the default *.* walks every subfolder.\n"
    "\n";

// The text below it.
constexpr char HelpConclusion[] =
    "Without --files-csv, --duplicates-csv and --json, the groups of duplicates\n"
    "are printed on standard output: one full path per line, a blank line after\n"
    "each group, paths as their bytes. In --json, a byte of a name that is not\n"
    "UTF-8 is written as the escape \\udcXX (Python's os.fsencode gives the bytes\n"
    "back).\n"
    "A file name may hold a line break, which a script reading lines takes for\n"
    "two paths: scripts should read the listing with -0 (as xargs -0 and\n"
    "read -d '' do) or the --json document.\n"
    "A PATH of - is standard output, for one output at most, and for none with\n"
    "an action (its changes go there); /dev/stdout and the like count as -.\n"
    "Outputs are opened before the search starts, and a file is written beside\n"
    "its target and renamed over it only once it is complete.\n"
    "\n"
    "With --from, the groups of REPORT are printed, written or acted on as after\n"
    "a search; a group or a path deleted from REPORT beforehand is left alone, and\n"
    "--keep first keeps the first path of each group as REPORT lists it. Each\n"
    "file is looked up again first the way the search reached it, from its FOLDER\n"
    "down without following a link, and checked against the inode REPORT records:\n"
    "a file gone or changed since is named on standard error, and every action\n"
    "refuses it. --reference FOLDER makes each file of REPORT in FOLDER one to\n"
    "keep; a FOLDER that holds none is a usage error, and so is a REPORT that\n"
    "cannot be read or is no results file (the reason is named). An action is\n"
    "taken only on the report of a search that ran to its end.\n"
    "\n"
    "Filters: a file a filter leaves out is never opened. An --exclude PATTERN\n"
    "without / is a name, matched at any depth below a FOLDER (.git,\n"
    "node_modules, '*.tmp'); one with / is a path from each FOLDER\n"
    "('photos/2019/raw'), and a / at its end matches folders only. * and ? work\n"
    "as in masks, but letter case counts, as it does for the file system. An\n"
    "excluded folder is not entered.\n"
    "\n"
    "Under --by content, a file whose size no other file found shares cannot\n"
    "have a copy and is not read, unless --files-csv (whose sha1 column lists\n"
    "every file's) or --read-every-file asks for it; the groups are the same.\n"
    "\n"
    "Under --by content, the SHA-1 of every file read is kept in a cache in\n"
    "$XDG_CACHE_HOME/pairsift (by default ~/.cache/pairsift), shared with the\n"
    "window. A file is not read again while its file system, inode, size,\n"
    "modification time and status-change time are unchanged (and never for a\n"
    "user who could not read it). Only files on ext2/3/4, XFS, btrfs, tmpfs,\n"
    "F2FS and bcachefs are kept: those elsewhere (FUSE, network file systems,\n"
    "squashfs and other images) are read every time. Deleting the folder\n"
    "clears the cache; UseFingerprintCache=false in the [Settings] of the\n"
    "settings store turns it off, as --no-cache does for one run.\n"
    "\n"
    "An action changes a file only where a byte-identical copy stays: an\n"
    "unchecked file of its group, on disk now (on the same file system for links\n"
    "and clones), compared byte for byte just before (for clones, by the kernel\n"
    "itself), so it works under every --by. It changes only what the search saw:\n"
    "each folder on the way is opened from its FOLDER down without following a\n"
    "link and must be the folder the search walked through, and the file the one\n"
    "it found there. Files in a trash are never a copy and never changed. Each\n"
    "change is printed on standard output (\"moved:\", \"linked:\", \"shared:\", or\n"
    "\"would ...\" on a dry run) instead of the groups; each file left as it was is\n"
    "named on standard error with the reason (\"would fail: ...\" on a dry run for\n"
    "what the real run would meet), and a summary ends the run there.\n"
    "\n"
    "When standard error is a terminal, a progress line there shows the files\n"
    "found, the bytes read and the read rate; a one-line summary ends every run.\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the search; what it found is still written.\n"
    "\n"
    "Exit status:\n"
    "  0    the search ran to its end, every output was written, and every change\n"
    "       the action planned happened or was refused by a rule that keeps a copy\n"
    "  1    a FOLDER is missing, is not a folder or cannot be listed, a folder\n"
    "       inside could not be listed (or only listed, not searched), or under\n"
    "       --by content a file's content could not be read (each is named on\n"
    "       standard error, then counted: \"N files could not be read\"; the\n"
    "       outputs are written all the same), or an output could not be written,\n"
    "       or a change failed (on a dry run: would fail) for an outside reason\n"
    "       (a folder that cannot be written, a file system that cannot share\n"
    "       data, a file gone), or a line of the changes could not be written\n"
    "  2    usage error; with an action, a --reference folder that cannot be\n"
    "       listed (nothing is changed); with --from, a REPORT that cannot be\n"
    "       read or is no results file\n"
    "  130  stopped by SIGINT; 143 stopped by SIGTERM (a signal that comes once\n"
    "       the search has ended stops nothing: the outputs are completed)\n";

// Each option with a line in --help: its names and value in one column, then
// its lines.
QString optionLines(OptionSection section)
{
    // The width of the column with names and values. leftJustified() pads but does not cut, so a
    // longer entry pushes its first help line to the right.
    constexpr qsizetype HelpColumn = 29;
    QString text;
    for (const CliOption &option : CliOptionTable()) {
        // An option with an empty help text is left out of the list.
        if (option.section != section || option.help.empty())
            continue;
        QString line = QStringLiteral("  ") + QLatin1String(option.names);
        if (!option.valueName.empty())
            line += QLatin1Char(' ') + QLatin1String(option.valueName);
        const QStringList help =
            QString::fromLatin1(option.help.data(), qsizetype(option.help.size()))
                .split(QLatin1Char('\n'));
        for (const QString &helpLine : help) {
            text += line.leftJustified(HelpColumn) + helpLine + QLatin1Char('\n');
            // Only the first help line carries the names. The emptied text is padded to the full
            // column, which indents the lines after it.
            line.clear();
        }
    }
    return text;
}

// "a, b or c"
QString spelledOut(const QStringList &words, const QString &last)
{
    // A single word is returned as it is, and no words give an empty text, so `last` appears only
    // between two words or more.
    if (words.size() < 2)
        return words.join(QString());
    return words.first(words.size() - 1).join(QStringLiteral(", ")) + QLatin1Char(' ') + last +
           QLatin1Char(' ') + words.last();
}

// Reads the option at argv[i], and its value (which may be the next
// argument); a usage error, or empty.
QString readOption(ParseState &state, int argc, const char *const *argv, int &i)
{
    const QString arg = argText(argv[i]);
    // "--name value" or "--name=value".
    QString name = arg;
    // Tells "--name=", which gives an empty value, from "--name", which gives none and takes the
    // next argument.
    std::optional<QString> given;
    // Splits at the first "=" only, so "--exclude=a=b" gives the value "a=b".
    if (const qsizetype equals = arg.indexOf(QLatin1Char('=')); equals > 0) {
        name = arg.left(equals);
        given = arg.mid(equals + 1);
    }
    const CliOption *option = FindCliOption(name);
    // A value attached to an option that takes none is refused as an unknown option, and the
    // message shows the argument as typed.
    if (!option || (option->argument == OptionArgument::None && given))
        return QStringLiteral("unknown option '%1'").arg(FileName::forDisplay(arg));
    // Only noted here: --from may come later on the command line, so checkCombination() judges it
    // once all options are read.
    if (option->searchOnly)
        state.searchOnlyGiven.append(option->longName());
    OptionValue value;
    if (option->argument != OptionArgument::None) {
        if (!given) {
            if (i + 1 >= argc)
                return QStringLiteral("option '%1' needs a value").arg(name);
            // Moves the caller's index on too, or parseCommandLine() would read the value again as
            // a folder or an option. The next argument is taken whatever it looks like, even with
            // a "-" in front.
            given = argText(argv[++i]);
        }
        value.text = *given;
    }
    if (option->argument == OptionArgument::Choice) {
        const QStringList choices = option->choiceList();
        // The choice is passed on as its position in choiceList(), so the order of that list
        // matters to apply(). The match is exact, letter case included, and -1 means that the word
        // is not in the list.
        value.choice = int(choices.indexOf(value.text));
        if (value.choice < 0)
            return QStringLiteral("%1 takes %2, not '%3'")
                .arg(option->longName(), spelledOut(choices, QStringLiteral("or")),
                     FileName::forDisplay(value.text));
    }
    // Whatever text apply() returns becomes this function's result, so a text that is not empty
    // ends the parsing as a usage error.
    return option->apply(state, value);
}

// What the options ask of each other, once all are read; a usage error, or
// empty.
QString checkCombination(const ParseState &state)
{
    // The first rule broken is the one reported, so the order of the checks decides which message
    // a command line with several mistakes gets.
    const CliOptions &options = state.options;
    if (!options.from.isEmpty()) {
        // The report's groups take the place of a search: only --reference
        // folders go with them.
        for (const FolderRow &row : options.folders) {
            // Folders of any other role pass, which lets --reference go with --from.
            if (row.role == FolderRole::Search)
                return QStringLiteral("--from takes the place of the FOLDERs: \"%1\" is one")
                    .arg(FileName::forDisplay(row.folder));
        }
        // Names the first such option only, in the order they were typed.
        if (!state.searchOnlyGiven.isEmpty())
            return QStringLiteral("%1 applies to a search, not to --from")
                .arg(state.searchOnlyGiven.constFirst());
    } else if (options.folders.isEmpty()) {
        return QStringLiteral("no folder given");
    }
    // Asks whether --keep was typed and not which rule is set, since the rule has a value without
    // it too. When --keep and --dry-run are both given, the message names --keep.
    if (!options.action && (state.keepGiven || options.dryRun)) {
        const QStringList actions = {ActionOptionName(CleanupAction::Trash),
                                     ActionOptionName(CleanupAction::HardLink),
                                     ActionOptionName(CleanupAction::Clone)};
        return QStringLiteral("%1 needs an action: %2")
            .arg(state.keepGiven ? QStringLiteral("--keep") : QStringLiteral("--dry-run"),
                 spelledOut(actions, QStringLiteral("or")));
    }
    // The action is optional, and an empty one differs from HardLink, so the option is refused
    // without an action as well as with another one.
    if (options.linkAnyOwner && options.action != CleanupAction::HardLink)
        return QStringLiteral("--link-any-owner goes with %1")
            .arg(ActionOptionName(CleanupAction::HardLink));
    // This check needs both sizes, which may come in either order, so it waits until all options
    // are read. Other problems CheckFilters() may find are not reported here. The message shows
    // the sizes as they were typed, without the spaces around them.
    if (const FilterCheck check = CheckFilters(options.filters);
        check.problem == FilterProblem::MinimumAboveMaximum)
        return QStringLiteral("--min-size: ") +
               QString::fromUtf8(FilterProblemText(check.problem))
                   .arg(FileName::forDisplay(state.minimumText.trimmed()),
                        FileName::forDisplay(state.maximumText.trimmed()));
    // With an output option the groups are not listed on standard output, so there would be no
    // lines for -0 to separate.
    if (options.nullSeparated && !options.listsGroupsOnStandardOutput())
        return QStringLiteral("-0 (--null) applies to the listing on standard output, which "
                              "--files-csv, --duplicates-csv and --json replace");
    return {};
}

// Two outputs that would write into one file, standard output included, or
// an output on standard output beside an action's changes; a usage error, or
// empty.
QString checkOutputs(const CliOptions &options)
{
    const QList<NamedOutput> outputs = NamedOutputs(options);
    // An action writes its changes on standard output: no output may go there
    // too, under any of its names.
    if (options.action) {
        for (const auto &[option, path] : outputs) {
            // An empty path means that the output was not asked for. The test by identity also
            // finds /dev/stdout, or the very file that standard output was sent to.
            if (!path.isEmpty() && (path == QLatin1String("-") || isStandardOutput(path)))
                return QStringLiteral("%1 and the changes of %2 both write to standard output")
                    .arg(option, ActionOptionName(*options.action));
        }
    }
    // Two outputs into one place: one would overwrite the other.
    for (qsizetype a = 0; a < outputs.size(); ++a) {
        // Starting after `a` compares each pair once and no output with itself: three outputs give
        // the pairs 0-1, 0-2 and 1-2.
        for (qsizetype b = a + 1; b < outputs.size(); ++b) {
            const QString &first = outputs[a].path, &second = outputs[b].path;
            if (first.isEmpty() || second.isEmpty())
                continue;
            const bool standardOutput = first == QLatin1String("-");
            // True when exactly one of the two is "-". The other is then the path to test against
            // standard output.
            if (standardOutput != (second == QLatin1String("-"))) {
                // "-" and a name of the very file standard output writes to
                // (/dev/stdout, /dev/fd/1, the file it was sent to).
                if (isStandardOutput(standardOutput ? second : first))
                    return QStringLiteral("%1 and %2 both write to standard output")
                        .arg(outputs[a].option, outputs[b].option);
                // "-" is no file name here, so the pair must not reach sameOutputFile(), which
                // would look for a file called "-".
                continue;
            }
            // Past the test above the two are alike, so when the first is "-" the second is too.
            if (standardOutput)
                return QStringLiteral("only one output can go to standard output");
            if (sameOutputFile(first, second))
                return QStringLiteral("%1 and %2 name the same file \"%3\"")
                    .arg(outputs[a].option, outputs[b].option, FileName::forDisplay(second));
        }
    }
    return {};
}

} // namespace

// The option lists come from the option table through optionLines(), so an option added there with
// a help text shows up here without a change to the fixed texts.
QString helpText()
{
    return QString::fromLatin1(HelpIntroduction) + optionLines(OptionSection::Search) +
           QStringLiteral("\nCleaning up (one action at most):\n") +
           optionLines(OptionSection::Cleanup) + QLatin1Char('\n') +
           QString::fromLatin1(HelpConclusion);
}

QString versionText()
{
    return QStringLiteral("pairsift-cli ") + FullVersionText(ReadFixedFileVersion());
}

ParsedCommandLine parseCommandLine(int argc, const char *const *argv)
{
    ParsedCommandLine parsed;
    ParseState state{parsed.options};
    bool onlyFolders = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = argText(argv[i]);
        // A lone "-" is taken as a folder name, and so is everything after "--", which is how a
        // folder whose name starts with "-" can be given.
        if (onlyFolders || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            // The folder starts with the default mask, and a --mask that follows replaces it for
            // this folder.
            parsed.options.folders.append({arg, DefaultFileMask});
        } else if (arg == QLatin1String("--")) {
            // Only the first "--" is a separator. A second one is added as a folder of that name.
            onlyFolders = true;
        } else if (QString error = readOption(state, argc, argv, i); !error.isEmpty()) {
            // The first faulty option ends the reading, so a --help after it is not seen, while
            // one before it does not hide the error.
            parsed.error = std::move(error);
            return parsed;
        }
    }
    // Help and version need no folder and no fitting options, so "pairsift-cli --help" must return
    // before the checks, which would answer "no folder given".
    if (parsed.options.help || parsed.options.version)
        return parsed;
    parsed.error = checkCombination(state);
    // The outputs are checked only once the options fit together. That check looks at files on the
    // disk, and its error would otherwise overwrite the one already found.
    if (parsed.error.isEmpty())
        parsed.error = checkOutputs(parsed.options);
    return parsed;
}

} // namespace pairsift::cli
