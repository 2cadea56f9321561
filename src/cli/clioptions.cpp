// The command line of pairsift-cli: see clioptions.h.
#include "cli/clioptions.h"

#include "core/appidentity.h"
#include "core/filename.h"
#include "search/readdepth.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pairsift::cli {

namespace {

QString argText(const char *arg)
{
    return FileName::fromBytes(QByteArrayView(arg, qsizetype(std::strlen(arg))));
}

// A field separator that a CSV reader can still split on: one byte of ASCII
// that is neither the quote that encloses fields nor a line break.
bool isListSeparator(QChar c)
{
    return c.unicode() < 0x80 && c != QLatin1Char('"') && c != QLatin1Char('\r') &&
           c != QLatin1Char('\n');
}

// Where an output would land: the folder that receives it, known by its
// device and inode (so a folder reached through a link is the same folder),
// and the name in it. For a path that exists, the file a link leads to, as
// OutputFile replaces that file and not the link.
struct OutputPlace
{
    bool known = false; // the folder exists
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray name;
};

OutputPlace outputPlace(const QString &path)
{
    QByteArray bytes = FileName::toBytes(path);
    if (char *resolved = ::realpath(bytes.constData(), nullptr)) {
        bytes = resolved;
        std::free(resolved);
    }
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : bytes.left(std::max<qsizetype>(slash, 1));
    OutputPlace place;
    place.name = bytes.mid(slash + 1);
    struct stat info = {};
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
    if ((firstExists && S_ISCHR(first.st_mode)) || (secondExists && S_ISCHR(second.st_mode)))
        return false;
    if (firstExists && secondExists && first.st_dev == second.st_dev &&
        first.st_ino == second.st_ino)
        return true;
    const OutputPlace one = outputPlace(a), other = outputPlace(b);
    if (one.known && other.known)
        return one.device == other.device && one.inode == other.inode && one.name == other.name;
    // A folder that does not exist: the output cannot be opened anyway.
    const QDir here = QDir::current();
    return QDir::cleanPath(here.absoluteFilePath(a)) == QDir::cleanPath(here.absoluteFilePath(b));
}

// Whether an output path names the file standard output writes to, so that
// it and "-" would write into one file. The null device loses nothing either
// way.
bool isStandardOutput(const QString &path)
{
    struct stat out = {}, named = {};
    if (::fstat(STDOUT_FILENO, &out) != 0 ||
        ::stat(FileName::toBytes(path).constData(), &named) != 0)
        return false;
    if (S_ISCHR(named.st_mode) && named.st_rdev == makedev(1, 3))
        return false;
    return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

// "--min-size: "12Q" is not a size: ..."
QString problemText(const QString &option, FilterProblem problem, const QString &value)
{
    return option + QStringLiteral(": ") +
           QString::fromUtf8(FilterProblemText(problem)).arg(FileName::forDisplay(value));
}

} // namespace

QString helpText()
{
    return QStringLiteral(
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
        "\n"
        "  --by name|size|content     what makes two files the same (default: content,\n"
        "                             the SHA-1 of the whole file)\n"
        "  --files-csv PATH           write the list of all files found\n"
        "  --duplicates-csv PATH      write the list of duplicates in numbered groups\n"
        "  --json PATH                write the groups as one JSON document, a results\n"
        "                             file (see --from)\n"
        "  --list-separator C         CSV field separator: one ASCII character other\n"
        "                             than '\"', CR and LF (default: from the locale)\n"
        "  --thousands-separator C    digit grouping of sizes, any one character\n"
        "                             (default: from the locale)\n"
        "  --threads N                threads hashing under --by content\n"
        "                             (default 0: one per core)\n"
        "  --io-depth N               files read ahead of the hashing threads under\n"
        "                             --by content; 1 reads one file of a disk at a\n"
        "                             time (default 0: measured for each disk)\n"
        "  --no-cache                 under --by content, read every file: the\n"
        "                             fingerprint cache is neither used nor updated\n"
        "  --min-size SIZE            leave out files smaller than SIZE\n"
        "  --max-size SIZE            leave out files larger than SIZE; a SIZE is a\n"
        "                             number of bytes, or one with K, M, G or T, each\n"
        "                             1024 times the one before (500, 8K, 1.5M, 2G)\n"
        "  --exclude PATTERN          leave out the files and folders PATTERN matches\n"
        "                             (see Filters below); may be given many times\n"
        "  --skip-hidden              leave out files and folders whose names begin\n"
        "                             with a dot\n"
        "  --one-file-system          do not enter file systems mounted below a FOLDER\n"
        "  --order found|space        the order of the groups on standard output, in\n"
        "                             --json and in --duplicates-csv: as found\n"
        "                             (default), or the groups whose extra copies take\n"
        "                             the most space first (group numbers stay)\n"
        "  -0, --null                 in the listing on standard output, end each path\n"
        "                             with a NUL byte and each group with one more\n"
        "  --reference FOLDER         walk FOLDER too (--mask may follow it); its files\n"
        "                             are always kept, never moved, linked or shared\n"
        "  --from REPORT              take the groups from REPORT, a results file (of\n"
        "                             --json, or the window's Save Results), - for\n"
        "                             standard input, instead of a search (see below)\n"
        "  -q, --quiet                no progress line and no summary\n"
        "  -h, --help                 show this help and exit\n"
        "      --version              show the version and exit\n"
        "\n"
        "Cleaning up (one action at most):\n"
        "  --trash                    move every file of a group but the one kept to\n"
        "                             the trash (the desktop's trash restores it)\n"
        "  --link                     replace each of them with a hard link to a copy\n"
        "                             that stays on the same file system, never a file\n"
        "                             of a --reference folder; it takes that copy's\n"
        "                             times (a file whose copy has another owner, group\n"
        "                             or permissions stays, see --link-any-owner)\n"
        "  --clone                    share each one's data with a copy that stays\n"
        "                             (btrfs, XFS with reflink, bcachefs); every file\n"
        "                             keeps its name, inode, owner, permissions, times\n"
        "  --keep RULE                the file kept in each group: first (in the order\n"
        "                             of the FOLDERs, the default), newest, oldest\n"
        "                             (by modification time) or shortest-path; a file\n"
        "                             of a --reference folder is always the one kept\n"
        "  --dry-run                  print what the action would do and why each file\n"
        "                             would stay or the change would fail, and change\n"
        "                             nothing\n"
        "  --link-any-owner           let --link give a file the owner, group and\n"
        "                             permissions of its copy where they differ (by\n"
        "                             default such a file is left as it is)\n"
        "\n"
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
        "       the search has ended stops nothing: the outputs are completed)\n");
}

QString versionText()
{
    return QStringLiteral("pairsift-cli ") + FullVersionText(ReadFixedFileVersion());
}

ParsedCommandLine parseCommandLine(int argc, const char *const *argv)
{
    ParsedCommandLine parsed;
    CliOptions &options = parsed.options;
    auto fail = [&parsed](const QString &message) {
        parsed.error = message;
        return parsed;
    };

    // The limits as typed, to name them back.
    QString minimumText;
    QString maximumText;
    bool onlyFolders = false;
    bool keepGiven = false;
    // The options given that only a search takes, which --from does not.
    static const QStringList searchOnly = {QStringLiteral("--by"),
                                           QStringLiteral("--mask"),
                                           QStringLiteral("--min-size"),
                                           QStringLiteral("--max-size"),
                                           QStringLiteral("--exclude"),
                                           QStringLiteral("--skip-hidden"),
                                           QStringLiteral("--one-file-system"),
                                           QStringLiteral("--threads"),
                                           QStringLiteral("--io-depth"),
                                           QStringLiteral("--no-cache")};
    QStringList searchOnlyGiven;
    for (int i = 1; i < argc; ++i) {
        const QString arg = argText(argv[i]);
        if (onlyFolders || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            options.folders.append({arg, DefaultFileMask});
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyFolders = true;
            continue;
        }
        if (const QString optionName = arg.section(QLatin1Char('='), 0, 0);
            searchOnly.contains(optionName))
            searchOnlyGiven.append(optionName);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            options.help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            options.version = true;
            continue;
        }
        if (arg == QLatin1String("-q") || arg == QLatin1String("--quiet")) {
            options.quiet = true;
            continue;
        }
        if (arg == QLatin1String("-0") || arg == QLatin1String("--null")) {
            options.nullSeparated = true;
            continue;
        }
        if (arg == QLatin1String("--no-cache")) {
            options.useFingerprintCache = false;
            continue;
        }
        if (arg == QLatin1String("--skip-hidden")) {
            options.filters.skipHidden = true;
            continue;
        }
        if (arg == QLatin1String("--one-file-system")) {
            options.filters.oneFileSystem = true;
            continue;
        }
        if (arg == QLatin1String("--dry-run")) {
            options.dryRun = true;
            continue;
        }
        if (arg == QLatin1String("--link-any-owner")) {
            options.linkAnyOwner = true;
            continue;
        }
        const std::pair<const char *, CleanupAction> actions[] = {
            {"--trash", CleanupAction::Trash},
            {"--link", CleanupAction::HardLink},
            {"--clone", CleanupAction::Clone}};
        bool isAction = false;
        for (const auto &[actionName, action] : actions) {
            if (arg != QLatin1String(actionName))
                continue;
            if (options.action && *options.action != action)
                return fail(QStringLiteral("--trash, --link and --clone go one at a time"));
            options.action = action;
            isAction = true;
        }
        if (isAction)
            continue;

        // "--name value" or "--name=value".
        QString name = arg;
        std::optional<QString> value;
        if (const qsizetype equals = arg.indexOf(QLatin1Char('=')); equals > 0) {
            name = arg.left(equals);
            value = arg.mid(equals + 1);
        }
        static const QStringList valued = {QStringLiteral("--by"),
                                           QStringLiteral("--files-csv"),
                                           QStringLiteral("--duplicates-csv"),
                                           QStringLiteral("--json"),
                                           QStringLiteral("--list-separator"),
                                           QStringLiteral("--thousands-separator"),
                                           QStringLiteral("--mask"),
                                           QStringLiteral("--threads"),
                                           QStringLiteral("--io-depth"),
                                           QStringLiteral("--min-size"),
                                           QStringLiteral("--max-size"),
                                           QStringLiteral("--exclude"),
                                           QStringLiteral("--order"),
                                           QStringLiteral("--reference"),
                                           QStringLiteral("--keep"),
                                           QStringLiteral("--from")};
        if (!valued.contains(name))
            return fail(QStringLiteral("unknown option '%1'").arg(FileName::forDisplay(arg)));
        if (!value) {
            if (i + 1 >= argc)
                return fail(QStringLiteral("option '%1' needs a value").arg(name));
            value = argText(argv[++i]);
        }

        if (name == QLatin1String("--by")) {
            if (*value == QLatin1String("name"))
                options.criterion = Criterion::Name;
            else if (*value == QLatin1String("size"))
                options.criterion = Criterion::Size;
            else if (*value == QLatin1String("content"))
                options.criterion = Criterion::Content;
            else
                return fail(QStringLiteral("--by takes name, size or content, not '%1'")
                                .arg(FileName::forDisplay(*value)));
        } else if (name == QLatin1String("--files-csv") ||
                   name == QLatin1String("--duplicates-csv") || name == QLatin1String("--json")) {
            // An empty path names no file: taken silently, the output would
            // simply not be written.
            if (value->isEmpty())
                return fail(QStringLiteral("option '%1' needs a path, not an empty one").arg(name));
            QString &path = name == QLatin1String("--files-csv")        ? options.filesCsv
                            : name == QLatin1String("--duplicates-csv") ? options.duplicatesCsv
                                                                        : options.json;
            path = *value;
        } else if (name == QLatin1String("--list-separator")) {
            if (value->size() != 1 || !isListSeparator(value->front()))
                return fail(QStringLiteral("--list-separator takes one ASCII character other "
                                           "than '\"', carriage return and line feed"));
            options.listSeparator = value->front();
        } else if (name == QLatin1String("--thousands-separator")) {
            // A lone surrogate stands for a byte that is not UTF-8, not for a
            // character; a character past U+FFFF does not fit the tables.
            if (value->size() != 1 || value->front().isSurrogate())
                return fail(QStringLiteral("--thousands-separator takes exactly one character "
                                           "(up to U+FFFF)"));
            options.thousandsSeparator = value->front();
        } else if (name == QLatin1String("--mask")) {
            if (options.folders.isEmpty())
                return fail(QStringLiteral("--mask must follow the folder it applies to"));
            options.folders.last().mask = *value;
        } else if (name == QLatin1String("--reference")) {
            options.folders.append({*value, DefaultFileMask, FolderRole::Reference});
        } else if (name == QLatin1String("--keep")) {
            if (*value == QLatin1String("first"))
                options.keep = KeepRule::First;
            else if (*value == QLatin1String("newest"))
                options.keep = KeepRule::Newest;
            else if (*value == QLatin1String("oldest"))
                options.keep = KeepRule::Oldest;
            else if (*value == QLatin1String("shortest-path"))
                options.keep = KeepRule::ShortestPath;
            else
                return fail(QStringLiteral("--keep takes first, newest, oldest or shortest-path, "
                                           "not '%1'")
                                .arg(FileName::forDisplay(*value)));
            keepGiven = true;
        } else if (name == QLatin1String("--threads")) {
            bool ok = false;
            const int threads = value->toInt(&ok);
            if (!ok || threads < 0 || threads > 1024)
                return fail(QStringLiteral("--threads takes a number from 0 to 1024"));
            options.hashThreads = threads;
        } else if (name == QLatin1String("--io-depth")) {
            bool ok = false;
            const int depth = value->toInt(&ok);
            if (!ok || depth < 0 || depth > ReadDepth::MaxDepth)
                return fail(QStringLiteral("--io-depth takes a number from 0 to %1")
                                .arg(ReadDepth::MaxDepth));
            options.readDepth = depth;
        } else if (name == QLatin1String("--min-size") || name == QLatin1String("--max-size")) {
            const ParsedSize size = ParseSizeText(*value);
            if (size.problem != FilterProblem::None)
                return fail(problemText(name, size.problem, *value));
            const bool minimum = name == QLatin1String("--min-size");
            (minimum ? options.filters.minimumSize : options.filters.maximumSize) = size.bytes;
            (minimum ? minimumText : maximumText) = *value;
        } else if (name == QLatin1String("--exclude")) {
            if (const FilterProblem problem = CheckExcludePattern(*value);
                problem != FilterProblem::None)
                return fail(problemText(name, problem, *value));
            options.filters.excludePatterns.append(*value);
        } else if (name == QLatin1String("--from")) {
            if (value->isEmpty())
                return fail(QStringLiteral("option '--from' needs a path, not an empty one"));
            options.from = *value;
        } else if (name == QLatin1String("--order")) {
            if (*value == QLatin1String("found"))
                options.order = GroupOrder::Found;
            else if (*value == QLatin1String("space"))
                options.order = GroupOrder::Space;
            else
                return fail(QStringLiteral("--order takes found or space, not '%1'")
                                .arg(FileName::forDisplay(*value)));
        }
    }

    if (options.help || options.version)
        return parsed;
    if (!options.from.isEmpty()) {
        // The report's groups take the place of a search: only --reference
        // folders go with them.
        for (const FolderRow &row : std::as_const(options.folders)) {
            if (row.role == FolderRole::Search)
                return fail(QStringLiteral("--from takes the place of the FOLDERs: \"%1\" is one")
                                .arg(FileName::forDisplay(row.folder)));
        }
        if (!searchOnlyGiven.isEmpty())
            return fail(QStringLiteral("%1 applies to a search, not to --from")
                            .arg(searchOnlyGiven.constFirst()));
    } else if (options.folders.isEmpty()) {
        return fail(QStringLiteral("no folder given"));
    }
    if (!options.action && (keepGiven || options.dryRun)) {
        return fail(QStringLiteral("%1 needs an action: --trash, --link or --clone")
                        .arg(keepGiven ? QStringLiteral("--keep") : QStringLiteral("--dry-run")));
    }
    if (options.linkAnyOwner && options.action != CleanupAction::HardLink)
        return fail(QStringLiteral("--link-any-owner goes with --link"));
    if (const FilterCheck check = CheckFilters(options.filters);
        check.problem == FilterProblem::MinimumAboveMaximum)
        return fail(QStringLiteral("--min-size: ") +
                    QString::fromUtf8(FilterProblemText(check.problem))
                        .arg(FileName::forDisplay(minimumText.trimmed()),
                             FileName::forDisplay(maximumText.trimmed())));
    if (options.nullSeparated && !options.listsGroupsOnStandardOutput())
        return fail(QStringLiteral("-0 (--null) applies to the listing on standard output, which "
                                   "--files-csv, --duplicates-csv and --json replace"));

    // An action writes its changes on standard output: no output may go there
    // too, under any of its names.
    if (options.action) {
        const QString action = *options.action == CleanupAction::Trash ? QStringLiteral("--trash")
                               : *options.action == CleanupAction::HardLink
                                   ? QStringLiteral("--link")
                                   : QStringLiteral("--clone");
        const QList<QPair<QString, QString>> outputs = {
            {QStringLiteral("--files-csv"), options.filesCsv},
            {QStringLiteral("--duplicates-csv"), options.duplicatesCsv},
            {QStringLiteral("--json"), options.json}};
        for (const auto &[option, path] : outputs) {
            if (!path.isEmpty() && (path == QLatin1String("-") || isStandardOutput(path)))
                return fail(QStringLiteral("%1 and the changes of %2 both write to standard output")
                                .arg(option, action));
        }
    }

    // Two outputs into one place: one would overwrite the other.
    const QList<QPair<QString, QString>> outputs = {
        {QStringLiteral("--files-csv"), options.filesCsv},
        {QStringLiteral("--duplicates-csv"), options.duplicatesCsv},
        {QStringLiteral("--json"), options.json}};
    for (qsizetype a = 0; a < outputs.size(); ++a) {
        for (qsizetype b = a + 1; b < outputs.size(); ++b) {
            const QString &first = outputs[a].second, &second = outputs[b].second;
            if (first.isEmpty() || second.isEmpty())
                continue;
            const bool standardOutput = first == QLatin1String("-");
            if (standardOutput != (second == QLatin1String("-"))) {
                // "-" and a name of the very file standard output writes to
                // (/dev/stdout, /dev/fd/1, the file it was sent to).
                if (isStandardOutput(standardOutput ? second : first))
                    return fail(QStringLiteral("%1 and %2 both write to standard output")
                                    .arg(outputs[a].first, outputs[b].first));
                continue;
            }
            if (standardOutput)
                return fail(QStringLiteral("only one output can go to standard output"));
            if (!sameOutputFile(first, second))
                continue;
            return fail(QStringLiteral("%1 and %2 name the same file \"%3\"")
                            .arg(outputs[a].first, outputs[b].first,
                                 FileName::forDisplay(outputs[b].second)));
        }
    }
    return parsed;
}

} // namespace pairsift::cli
