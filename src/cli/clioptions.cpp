// The command line of pairsift-cli: see clioptions.h.
#include "cli/clioptions.h"

#include "core/filename.h"

#include <cstring>

namespace pairsift::cli {

namespace {

QString argText(const char *arg)
{
    return FileName::fromBytes(QByteArrayView(arg, qsizetype(std::strlen(arg))));
}

std::optional<QChar> oneCharacter(const QString &text)
{
    if (text.size() != 1)
        return std::nullopt;
    return text.front();
}

} // namespace

QString helpText()
{
    return QStringLiteral(
        "Usage: pairsift-cli [OPTION]... FOLDER [--mask MASK] [FOLDER [--mask MASK]]...\n"
        "Finds duplicate files below the FOLDERs, as the Pairsift window does.\n"
        "\n"
        "Each FOLDER is walked with its file mask (default *.*), in the order given;\n"
        "--mask applies to the folder just before it. Masks ignore letter case; * is\n"
        "any run of characters, ? one character; *.* matches every name.\n"
        "\n"
        "  --by name|size|content     what makes two files the same (default: name)\n"
        "  --files-csv PATH           write the list of all files found\n"
        "  --duplicates-csv PATH      write the list of duplicates in numbered groups\n"
        "                             (PATH - is standard output)\n"
        "  --list-separator C         CSV field separator (default: from the locale)\n"
        "  --thousands-separator C    digit grouping of sizes (default: from the locale)\n"
        "  --threads N                threads hashing under --by content\n"
        "                             (default 0: one per core)\n"
        "  -h, --help                 show this help and exit\n"
        "\n"
        "Progress goes to standard error when it is a terminal; a one-line summary\n"
        "ends every run. Ctrl-C stops the search and still writes what it found.\n"
        "\n"
        "Exit status: 0 when the run ended and the outputs were written, 1 when an\n"
        "output could not be written, 2 on a usage error.\n");
}

ParsedCommandLine parseCommandLine(int argc, const char *const *argv)
{
    ParsedCommandLine parsed;
    CliOptions &options = parsed.options;
    auto fail = [&parsed](const QString &message) {
        parsed.error = message;
        return parsed;
    };

    bool onlyFolders = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = argText(argv[i]);
        if (onlyFolders || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            options.folders.append({arg, QStringLiteral("*.*")});
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyFolders = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            options.help = true;
            continue;
        }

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
                                           QStringLiteral("--list-separator"),
                                           QStringLiteral("--thousands-separator"),
                                           QStringLiteral("--mask"),
                                           QStringLiteral("--threads")};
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
        } else if (name == QLatin1String("--files-csv")) {
            options.filesCsv = *value;
        } else if (name == QLatin1String("--duplicates-csv")) {
            options.duplicatesCsv = *value;
        } else if (name == QLatin1String("--list-separator") ||
                   name == QLatin1String("--thousands-separator")) {
            const std::optional<QChar> separator = oneCharacter(*value);
            if (!separator)
                return fail(QStringLiteral("%1 takes exactly one character").arg(name));
            (name == QLatin1String("--list-separator") ? options.listSeparator
                                                       : options.thousandsSeparator) = separator;
        } else if (name == QLatin1String("--mask")) {
            if (options.folders.isEmpty())
                return fail(QStringLiteral("--mask must follow the folder it applies to"));
            options.folders.last().mask = *value;
        } else if (name == QLatin1String("--threads")) {
            bool ok = false;
            const int threads = value->toInt(&ok);
            if (!ok || threads < 0 || threads > 1024)
                return fail(QStringLiteral("--threads takes a number from 0 to 1024"));
            options.hashThreads = threads;
        }
    }

    if (options.help)
        return parsed;
    if (options.folders.isEmpty())
        return fail(QStringLiteral("no folder given"));
    if (options.filesCsv == QLatin1String("-") && options.duplicatesCsv == QLatin1String("-"))
        return fail(QStringLiteral("only one of the lists can go to standard output"));
    return parsed;
}

} // namespace pairsift::cli
