// The clean-up walk: see cleanupwalk.h.
#include "cleanup/cleanupwalk.h"

#include "core/filesystem.h"

#include <string_view>
#include <sys/stat.h>
#include <unordered_set>

namespace pairsift {

QString RefusalText(Refusal reason)
{
    switch (reason) {
    case Refusal::InReferenceFolder:
        return QStringLiteral("Not moved, it is in a reference folder:");
    case Refusal::SameFileUnchecked:
        return QStringLiteral("Not moved, the same file is listed unchecked:");
    case Refusal::NoOtherCopy:
        return QStringLiteral("Not moved, no other copy is left on disk:");
    case Refusal::ContentDiffers:
        return QStringLiteral("Not moved, its content differs from its copy:");
    }
    return {};
}

CleanupWalk::CleanupWalk(DuplicateTableSnapshot table, std::vector<CleanupRow> rows,
                         Settings settings, const std::atomic<bool> &cancelled)
    : m_entries(std::move(table))
    , m_rows(std::move(rows))
    , m_settings(std::move(settings))
    , m_cancelled(cancelled)
    , m_left(m_rows.size(), false)
{
}

void CleanupWalk::prepare()
{
    m_prepared = true;
    std::unordered_set<qint64> checkedGroups;
    std::unordered_set<std::string_view> checkedNames;
    const RowStore &files = *m_entries.table().store()->source().store();
    auto nameOf = [&](const CleanupRow &row) {
        const QByteArrayView name =
            files.row(m_entries.table().store()->entry(row.tableRow).fileRow).nameBytes();
        return std::string_view(name.data(), size_t(name.size()));
    };
    for (const CleanupRow &row : m_rows) {
        if (row.checked) {
            checkedGroups.insert(row.group);
            checkedNames.insert(nameOf(row));
        }
    }
    for (size_t index = 0; index < m_rows.size(); ++index) {
        if (checkedGroups.contains(m_rows[index].group))
            m_groups[m_rows[index].group].push_back(index);
    }
    // The entries an unchecked or a reference row names stay, wherever that
    // row stands. Only a row with a checked row's name can name a checked
    // row's entry.
    for (const CleanupRow &row : m_rows) {
        if ((row.checked && !row.reference) || !checkedNames.contains(nameOf(row)))
            continue;
        if (const std::optional<EntryId> id = m_entries.of(row.tableRow)) {
            m_kept.insert(*id);
            if (row.reference)
                m_reference.insert(*id);
        }
    }
}

RowOutcome CleanupWalk::step(size_t index)
{
    if (!m_prepared)
        prepare();
    const CleanupRow &row = m_rows[index];
    m_walkedGroups.insert(row.group);
    RowOutcome outcome;
    outcome.path = m_entries.pathOf(row.tableRow);
    if (row.reference) {
        outcome.refusal = Refusal::InReferenceFolder;
        return outcome;
    }
    const std::optional<EntryId> id = m_entries.of(row.tableRow);
    if (id && m_moved.contains(*id)) {
        m_left[index] = true;
        outcome.kind = RowOutcome::Kind::WentWithAnother;
        return outcome;
    }
    struct stat info
    {
    };
    if (!id || !FileExists(outcome.path) || ::lstat(outcome.path.constData(), &info) != 0) {
        outcome.kind = RowOutcome::Kind::NotFound;
        return outcome;
    }
    if (const std::optional<Refusal> refusal = refusalFor(index, *id, outcome.path)) {
        outcome.refusal = *refusal;
        return outcome;
    }
    if (!m_settings.dryRun) {
        const TrashOutcome moved = moveToTrash(outcome.path);
        if (!moved.moved) {
            outcome.kind = RowOutcome::Kind::Failed;
            outcome.error = moved.error;
            return outcome;
        }
    }
    m_moved.insert(*id);
    m_left[index] = true;
    outcome.kind = RowOutcome::Kind::Done;
    outcome.bytes = qint64(info.st_size);
    return outcome;
}

TrashOutcome CleanupWalk::moveToTrash(const QByteArray &path)
{
    return m_settings.moveToTrash ? m_settings.moveToTrash(path) : MoveFileToTrash(path);
}

std::optional<Refusal> CleanupWalk::refusalFor(size_t index, const EntryId &id,
                                               const QByteArray &path)
{
    if (m_reference.contains(id))
        return Refusal::InReferenceFolder;
    if (m_kept.contains(id))
        return Refusal::SameFileUnchecked;
    if (m_settings.compareBytes)
        return compareBytesFor(index, id, path);
    if (otherCopyLeft(index, id))
        return std::nullopt;
    return Refusal::NoOtherCopy;
}

bool CleanupWalk::staying(size_t member)
{
    const CleanupRow &row = m_rows[member];
    if (!row.checked || row.reference)
        return true;
    const std::optional<EntryId> id = m_entries.of(row.tableRow);
    return id && m_kept.contains(*id);
}

bool CleanupWalk::isCopy(size_t index, const EntryId &id, size_t member,
                         std::optional<EntryId> &other)
{
    if (member == index)
        return false;
    other = m_entries.of(m_rows[member].tableRow);
    return other && *other != id;
}

bool CleanupWalk::otherCopyLeft(size_t index, const EntryId &id)
{
    for (const size_t member : m_groups[m_rows[index].group]) {
        std::optional<EntryId> other;
        if (!isCopy(index, id, member, other))
            continue;
        if (m_settings.needsStayingCopy && !staying(member))
            continue;
        if (m_moved.contains(*other) ||
            HoldsCopyApartFrom(m_entries.pathOf(m_rows[member].tableRow), id))
            return true;
    }
    return false;
}

std::optional<Refusal> CleanupWalk::compareBytesFor(size_t index, const EntryId &id,
                                                    const QByteArray &path)
{
    bool copyMoved = false;
    for (const bool stayingPass : {true, false}) {
        if (!stayingPass && m_settings.needsStayingCopy)
            break;
        bool copyOnDisk = false;
        for (const size_t member : m_groups[m_rows[index].group]) {
            std::optional<EntryId> other;
            if (!isCopy(index, id, member, other) || staying(member) != stayingPass)
                continue;
            if (m_moved.contains(*other)) {
                copyMoved = true;
                continue;
            }
            const QByteArray otherPath = m_entries.pathOf(m_rows[member].tableRow);
            if (!HoldsCopyApartFrom(otherPath, id))
                continue;
            copyOnDisk = true;
            if (m_comparer.same(path, otherPath, m_cancelled)) {
                m_matched.insert(*other);
                return std::nullopt;
            }
        }
        if (copyOnDisk)
            return Refusal::ContentDiffers;
    }
    // Every copy was checked and the others are in the trash now: this one
    // goes too if its bytes were seen equal to one of them.
    if (!m_settings.needsStayingCopy && copyMoved && m_matched.contains(id))
        return std::nullopt;
    return Refusal::NoOtherCopy;
}

std::vector<std::pair<qint64, GroupFigures>> CleanupWalk::recountFigures()
{
    std::vector<qsizetype> remaining;
    for (size_t index = 0; index < m_rows.size(); ++index) {
        if (m_walkedGroups.contains(m_rows[index].group) && !m_left[index])
            remaining.push_back(m_rows[index].tableRow);
    }
    const std::vector<GroupFigures> counted =
        CountGroupFigures(m_entries.table(), remaining, &m_cancelled);
    std::vector<std::pair<qint64, GroupFigures>> figures;
    for (const qint64 group : std::as_const(m_walkedGroups)) {
        figures.emplace_back(group, size_t(group) < counted.size() ? counted[size_t(group)]
                                                                   : GroupFigures());
    }
    return figures;
}

CheckedFiles CountCheckedFiles(const DuplicateTableSnapshot &table,
                               std::span<const CleanupRow> rows)
{
    EntryIdentities entries(table);
    CheckedFiles counted;
    QSet<EntryId> checked;
    QSet<EntryId> group;
    for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        bool allChecked = true;
        qsizetype unidentified = 0;
        group.clear();
        for (; end < rows.size() && rows[end].group == rows[first].group; ++end) {
            const CleanupRow &row = rows[end];
            const bool takenOut = row.checked && !row.reference;
            allChecked = allChecked && takenOut;
            const std::optional<EntryId> id = entries.of(row.tableRow);
            if (!id) {
                // A folder gone: each such row counts as a file of its own.
                ++unidentified;
                counted.files += takenOut ? 1 : 0;
                continue;
            }
            group.insert(*id);
            if (takenOut && !checked.contains(*id)) {
                checked.insert(*id);
                ++counted.files;
            }
        }
        if (allChecked && group.size() + unidentified >= 2)
            ++counted.allCopiesGroups;
        first = end;
    }
    return counted;
}

} // namespace pairsift
