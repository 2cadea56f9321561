// pairsift-cli's clean-up: see cleanupcommand.h.
#include "cli/cleanupcommand.h"

#include "core/datasizetext.h"
#include "core/filename.h"

#include <cerrno>

namespace pairsift::cli {

namespace {

// Writes the name's own bytes by length instead of going through the locale's encoding. A failed
// write is not reported here; RunCleanup finds it with ferror().
void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = FileName::toBytes(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
}

// A path as the file system's bytes, shown as the listing shows it.
QString shown(const QByteArray &path)
{
    return FileName::fromBytes(path);
}

// What a line or the summary says an action did to a file ("moved"), or
// would do on a dry run ("would move"); "not moved" for a file it left.
struct ActionVerbs
{
    // Stands alone or after "not ".
    const char *done = "";
    // Follows "would " on a dry run.
    const char *toDo = "";
};

ActionVerbs verbsOf(CleanupAction action)
{
    switch (action) {
    case CleanupAction::Trash:
        return {"moved", "move"};
    case CleanupAction::HardLink:
        return {"linked", "link"};
    case CleanupAction::Clone:
        return {"shared", "share"};
    }
    return {};
}

QString doneVerb(CleanupAction action, bool dryRun)
{
    const ActionVerbs verbs = verbsOf(action);
    return dryRun ? QStringLiteral("would ") + QLatin1String(verbs.toDo)
                  : QString::fromLatin1(verbs.done);
}

// A dry run uses the same words: the file was "not moved" there either.
QString notDoneVerb(CleanupAction action)
{
    return QStringLiteral("not ") + QLatin1String(verbsOf(action).done);
}

// "moved: PATH", "linked: PATH -> COPY", "would share: PATH -> COPY".
QString doneLine(const RowOutcome &outcome, CleanupAction action, bool dryRun)
{
    QString line = doneVerb(action, dryRun) + QStringLiteral(": ") + shown(outcome.path);
    if (action != CleanupAction::Trash)
        line += QStringLiteral(" -> ") + shown(outcome.copyPath);
    return line;
}

QString failedLine(const RowOutcome &outcome, CleanupAction action, const QString &reason)
{
    // One arg() call with all three texts fills the places in a single pass, so a path that itself
    // holds "%1" is printed unchanged.
    return QStringLiteral("%1 (%2): %3").arg(notDoneVerb(action), reason, shown(outcome.path));
}

} // namespace

// The result has one row per table row, in table order, so rows[k] stands for table row k. Rows
// start unchecked, and the keep rule then checks those the action is to take.
std::vector<CleanupRow> PlannedRows(const DuplicateTableSnapshot &table, KeepRule keep)
{
    std::vector<CleanupRow> rows;
    rows.reserve(size_t(table.count()));
    for (qsizetype k = 0; k < table.count(); ++k)
        rows.push_back({int(k), k, table.group(k), false, table.isReference(k)});

    std::vector<qsizetype> timed;
    // Only Newest and Oldest style rules need times from the disk. Files of reference folders are
    // kept whatever their age, so theirs are not asked for.
    if (KeepRuleReadsTimes(keep)) {
        for (const CleanupRow &row : rows) {
            if (!row.reference)
                timed.push_back(row.tableRow);
        }
    }
    const KeepRuleFacts facts = ReadKeepRuleFacts(table, keep, timed);
    std::vector<KeepCandidate> group;
    std::vector<bool> checked;
    // Takes one run of equal group numbers at a time: for groups 0, 0, 0, 1, 1 the runs are rows 0
    // to 2 and 3 to 4. The rows of a group must stand together in the table, or each run would be
    // judged as a group of its own.
    for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        group.clear();
        for (; end < rows.size() && rows[end].group == rows[first].group; ++end)
            group.push_back(
                KeepCandidateOf(table, rows[end].tableRow, keep, rows[end].reference, facts));
        CheckAllButOne(keep, group, checked);
        // CheckAllButOne() answers in the order of `group`, which starts at row `first`, hence the
        // offset.
        for (size_t k = first; k < end; ++k)
            rows[k].checked = checked[k - first];
        first = end;
    }
    return rows;
}

CleanupReport RunCleanup(const DuplicateTableSnapshot &table, const CleanupOptions &options,
                         FILE *out, FILE *err, const std::atomic<bool> &stop)
{
    CleanupReport report;
    if (!table.store())
        return report;
    const CleanupAction action = options.action;
    const bool dryRun = options.dryRun;
    CleanupWalk::Settings settings;
    settings.action = action;
    // The command line asks no question: every action compares bytes, with
    // a copy that stays.
    settings.compareBytes = true;
    settings.dryRun = dryRun;
    settings.allowOtherOwner = options.allowOtherOwner;
    CleanupWalk walk(table, PlannedRows(table, options.keep), settings, stop);
    auto printError = [&](const QString &text) {
        printLine(err, QStringLiteral("pairsift-cli: ") +
                           (dryRun ? QStringLiteral("would fail: ") : QString()) + text);
    };
    for (size_t index = 0; index < walk.rows().size(); ++index) {
        if (!walk.rows()[index].checked || !walk.takesUp(index))
            continue;
        // A stop between two files ends the walk, and the rows not reached are in no count. A stop
        // during a step comes back as Kind::Stopped and counts as failed.
        if (stop.load())
            break;
        const RowOutcome outcome = walk.step(index);
        // A file listed twice is handled, and counted, once.
        if (outcome.repeated)
            continue;
        switch (outcome.kind) {
        case RowOutcome::Kind::Done:
            ++report.done;
            report.bytes += outcome.bytes;
            printLine(out, doneLine(outcome, action, dryRun));
            // Keeps the first error only. EIO stands in when errno is 0, because 0 in outputError
            // means that all went well. The walk itself goes on.
            if (std::ferror(out) && report.outputError == 0)
                report.outputError = errno ? errno : EIO;
            break;
        // Neither printed nor counted, so the summary's number of files leaves it out.
        case RowOutcome::Kind::WentWithAnother:
            break;
        case RowOutcome::Kind::Refused:
            ++report.refused;
            printLine(err, QStringLiteral("pairsift-cli: ") + RefusalText(outcome.refusal, action) +
                               QLatin1Char(' ') + shown(outcome.path));
            break;
        case RowOutcome::Kind::NotFound:
            ++report.failed;
            printLine(err, QStringLiteral("pairsift-cli: file not found: ") + shown(outcome.path));
            break;
        case RowOutcome::Kind::Stopped:
            ++report.failed;
            printLine(err, QStringLiteral("pairsift-cli: ") +
                               failedLine(outcome, action, QStringLiteral("stopped")));
            break;
        case RowOutcome::Kind::Failed:
            ++report.failed;
            // A file system that cannot share data is named once, but each of its files still
            // counts as failed.
            if (outcome.unsupportedFileSystem.isEmpty())
                printError(failedLine(outcome, action, outcome.error));
            else if (!outcome.reportedBefore)
                printError(QStringLiteral("This file system cannot share data between files: ") +
                           shown(outcome.unsupportedFileSystem));
            break;
        }
    }
    // The lines are buffered, so a full disk may show only when the rest is written out here.
    if (std::fflush(out) != 0 && report.outputError == 0)
        report.outputError = errno ? errno : EIO;
    // The stream may hold an error from an earlier write although this flush succeeded. By now
    // errno need not belong to it, so EIO is reported.
    if (std::ferror(out) && report.outputError == 0)
        report.outputError = EIO;
    // A dry run changes nothing and a move to the trash frees nothing, so `freed` stays 0 for
    // both.
    if (!dryRun && action != CleanupAction::Trash)
        report.freed = walk.freedBytes();
    return report;
}

QString CleanupSummary(const CleanupReport &report, CleanupAction action, bool dryRun,
                       const QLocale &locale)
{
    // Refused and failed files are told apart in the report and its messages but form one number
    // here: 1 refused and 2 failed give "; 3 not moved".
    const qsizetype left = report.refused + report.failed;
    auto files = [&locale](qsizetype count) -> QString {
        return locale.toString(qlonglong(count)) +
               (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    };
    // "moved 3 files to the trash, 1.2 MB", "would link 3 files, 1.2 MB",
    // "linked 3 files, 1.2 MB freed".
    QString text = doneVerb(action, dryRun) + QLatin1Char(' ') + files(report.done);
    // Moves and dry runs show the size of the files, as `freed` is 0 for them. Only a real link or
    // clone run shows the space gained, which can differ from that size.
    if (action == CleanupAction::Trash)
        text += QStringLiteral(" to the trash, ") + DataSizeText(report.bytes, locale);
    else if (dryRun)
        text += QStringLiteral(", ") + DataSizeText(report.bytes, locale);
    else
        text +=
            QStringLiteral(", ") + DataSizeText(report.freed, locale) + QStringLiteral(" freed");
    if (left > 0)
        text +=
            QStringLiteral("; %1 %2").arg(locale.toString(qlonglong(left)), notDoneVerb(action));
    return text;
}

} // namespace pairsift::cli
