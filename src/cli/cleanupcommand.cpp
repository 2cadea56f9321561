// pairsift-cli's clean-up: see cleanupcommand.h.
#include "cli/cleanupcommand.h"

#include "cleanup/trashfolders.h"
#include "core/filename.h"

#include <QHash>

#include <cerrno>

namespace pairsift::cli {

namespace {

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

QString doneLine(const RowOutcome &outcome, CleanupAction action, bool dryRun)
{
    switch (action) {
    case CleanupAction::Trash:
        return (dryRun ? QStringLiteral("would move: ") : QStringLiteral("moved: ")) +
               shown(outcome.path);
    case CleanupAction::HardLink:
        return (dryRun ? QStringLiteral("would link: ") : QStringLiteral("linked: ")) +
               shown(outcome.path) + QStringLiteral(" -> ") + shown(outcome.copyPath);
    case CleanupAction::Clone:
        return (dryRun ? QStringLiteral("would share: ") : QStringLiteral("shared: ")) +
               shown(outcome.path) + QStringLiteral(" -> ") + shown(outcome.copyPath);
    }
    return {};
}

QString notDoneVerb(CleanupAction action)
{
    return action == CleanupAction::Trash      ? QStringLiteral("not moved")
           : action == CleanupAction::HardLink ? QStringLiteral("not linked")
                                               : QStringLiteral("not shared");
}

QString failedLine(const RowOutcome &outcome, CleanupAction action, const QString &reason)
{
    return QStringLiteral("%1 (%2): %3").arg(notDoneVerb(action), reason, shown(outcome.path));
}

} // namespace

std::vector<CleanupRow> PlannedRows(const DuplicateTableSnapshot &table, KeepRule keep)
{
    std::vector<CleanupRow> rows;
    rows.reserve(size_t(table.count()));
    for (qsizetype k = 0; k < table.count(); ++k)
        rows.push_back({int(k), k, table.group(k), false, table.isReference(k)});

    std::vector<qint64> times;
    if (KeepRuleReadsTimes(keep)) {
        std::vector<qsizetype> asked;
        for (const CleanupRow &row : rows) {
            if (!row.reference)
                asked.push_back(row.tableRow);
        }
        times = ReadModificationTimes(table, asked);
    }
    const RowStore *files = table.store() ? table.store()->source().store() : nullptr;
    const std::vector<char> inTrash = TableRowsInTrash(table);
    std::vector<KeepCandidate> group;
    std::vector<bool> checked;
    for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        group.clear();
        for (; end < rows.size() && rows[end].group == rows[first].group; ++end) {
            KeepCandidate candidate;
            candidate.reference = rows[end].reference;
            candidate.inTrash = inTrash[size_t(rows[end].tableRow)] != 0;
            if (!times.empty())
                candidate.modified = times[size_t(rows[end].tableRow)];
            if (keep == KeepRule::ShortestPath) {
                const StoredRow &file =
                    files->row(table.store()->entry(rows[end].tableRow).fileRow);
                candidate.pathLength =
                    files->folder(file.folder).bytes.size() + 1 + file.nameLength;
            }
            group.push_back(candidate);
        }
        CheckAllButOne(keep, group, checked);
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
            if (std::ferror(out) && report.outputError == 0)
                report.outputError = errno ? errno : EIO;
            break;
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
            if (outcome.unsupportedFileSystem.isEmpty())
                printError(failedLine(outcome, action, outcome.error));
            else if (!outcome.reportedBefore)
                printError(QStringLiteral("This file system cannot share data between files: ") +
                           shown(outcome.unsupportedFileSystem));
            break;
        }
    }
    if (std::fflush(out) != 0 && report.outputError == 0)
        report.outputError = errno ? errno : EIO;
    if (std::ferror(out) && report.outputError == 0)
        report.outputError = EIO;
    if (!dryRun && action != CleanupAction::Trash)
        report.freed = walk.freedBytes();
    return report;
}

QString CleanupSummary(const CleanupReport &report, CleanupAction action, bool dryRun,
                       const QLocale &locale)
{
    const qsizetype left = report.refused + report.failed;
    auto files = [&locale](qsizetype count) -> QString {
        return locale.toString(qlonglong(count)) +
               (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    };
    auto size = [&locale](qint64 bytes) {
        return locale.formattedDataSize(std::max<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
    };
    QString text;
    QString notDone;
    switch (action) {
    case CleanupAction::Trash:
        text = (dryRun ? QStringLiteral("would move %1 to the trash, %2")
                       : QStringLiteral("moved %1 to the trash, %2"))
                   .arg(files(report.done), size(report.bytes));
        notDone = QStringLiteral("not moved");
        break;
    case CleanupAction::HardLink:
        text =
            dryRun
                ? QStringLiteral("would link %1, %2").arg(files(report.done), size(report.bytes))
                : QStringLiteral("linked %1, %2 freed").arg(files(report.done), size(report.freed));
        notDone = QStringLiteral("not linked");
        break;
    case CleanupAction::Clone:
        text =
            dryRun
                ? QStringLiteral("would share %1, %2").arg(files(report.done), size(report.bytes))
                : QStringLiteral("shared %1, %2 freed").arg(files(report.done), size(report.freed));
        notDone = QStringLiteral("not shared");
        break;
    }
    if (left > 0)
        text += QStringLiteral("; %1 %2").arg(locale.toString(qlonglong(left)), notDone);
    return text;
}

} // namespace pairsift::cli
