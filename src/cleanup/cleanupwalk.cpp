// The clean-up walk: see cleanupwalk.h.
#include "cleanup/cleanupwalk.h"

#include "cleanup/clone.h"
#include "cleanup/hardlink.h"
#include "core/filesystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_set>

namespace pairsift {

QString RefusalText(Refusal reason, CleanupAction action)
{
    switch (action) {
    case CleanupAction::Trash:
        switch (reason) {
        case Refusal::InReferenceFolder:
            return QStringLiteral("Not moved, it is in a reference folder:");
        case Refusal::SameFileUnchecked:
            return QStringLiteral("Not moved, the same file is listed unchecked:");
        case Refusal::NoOtherCopy:
        case Refusal::OtherFileSystem:
            return QStringLiteral("Not moved, no other copy is left on disk:");
        case Refusal::ContentDiffers:
            return QStringLiteral("Not moved, its content differs from its copy:");
        }
        break;
    case CleanupAction::HardLink:
        switch (reason) {
        case Refusal::InReferenceFolder:
            return QStringLiteral("Not linked, it is in a reference folder:");
        case Refusal::SameFileUnchecked:
            return QStringLiteral("Not linked, the same file is listed unchecked:");
        case Refusal::NoOtherCopy:
            return QStringLiteral("Not linked, no copy of it stays:");
        case Refusal::ContentDiffers:
            return QStringLiteral("Not linked, its content differs from its copy:");
        case Refusal::OtherFileSystem:
            return QStringLiteral("Not linked, its copies are on another file system:");
        }
        break;
    case CleanupAction::Clone:
        switch (reason) {
        case Refusal::InReferenceFolder:
            return QStringLiteral("Not shared, it is in a reference folder:");
        case Refusal::SameFileUnchecked:
            return QStringLiteral("Not shared, the same file is listed unchecked:");
        case Refusal::NoOtherCopy:
            return QStringLiteral("Not shared, no copy of it stays:");
        case Refusal::ContentDiffers:
            return QStringLiteral("Not shared, its content differs from its copy:");
        case Refusal::OtherFileSystem:
            return QStringLiteral("Not shared, its copies are on another file system:");
        }
        break;
    }
    return {};
}

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

CleanupWalk::Settings normalized(CleanupWalk::Settings settings)
{
    // A link or a clone is only ever made to a copy that stays, of the same
    // bytes.
    if (settings.action != CleanupAction::Trash) {
        settings.compareBytes = true;
        settings.needsStayingCopy = true;
    }
    return settings;
}

// The free space of the file system that holds `path`, once what is pending
// has been written (a file system such as btrfs releases shared blocks only
// then); -1 when it cannot be read.
qint64 freeSpaceAt(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    struct statvfs info
    {
    };
    if (::statvfs(path.constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

} // namespace

CleanupWalk::CleanupWalk(DuplicateTableSnapshot table, std::vector<CleanupRow> rows,
                         Settings settings, const std::atomic<bool> &cancelled)
    : m_entries(std::move(table))
    , m_rows(std::move(rows))
    , m_settings(normalized(std::move(settings)))
    , m_cancelled(cancelled)
    , m_uncounted(m_rows.size(), false)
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
        m_uncounted[index] = m_settings.action != CleanupAction::HardLink;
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
    if (m_reference.contains(*id)) {
        outcome.refusal = Refusal::InReferenceFolder;
        return outcome;
    }
    if (m_kept.contains(*id)) {
        outcome.refusal = Refusal::SameFileUnchecked;
        return outcome;
    }
    if (m_settings.action != CleanupAction::Trash) {
        outcome = replace(index, *id, std::move(outcome), info);
        if (outcome.kind == RowOutcome::Kind::Done) {
            m_moved.insert(*id);
            m_uncounted[index] = m_settings.action == CleanupAction::Clone;
        }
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
    m_uncounted[index] = true;
    outcome.kind = RowOutcome::Kind::Done;
    outcome.bytes = qint64(info.st_size);
    return outcome;
}

RowOutcome CleanupWalk::replace(size_t index, const EntryId &id, RowOutcome outcome,
                                const struct stat &info)
{
    // The copies that stay, on this file system, in list order.
    std::vector<QByteArray> copies;
    bool elsewhere = false;
    for (const size_t member : m_groups[m_rows[index].group]) {
        std::optional<EntryId> other;
        if (!isCopy(index, id, member, other) || !staying(member))
            continue;
        const QByteArray copy = m_entries.pathOf(m_rows[member].tableRow);
        struct stat copyInfo
        {
        };
        if (!HoldsCopyApartFrom(copy, id) || ::stat(copy.constData(), &copyInfo) != 0)
            continue;
        if (copyInfo.st_dev == info.st_dev)
            copies.push_back(copy);
        else
            elsewhere = true;
    }
    if (copies.empty()) {
        outcome.refusal = elsewhere ? Refusal::OtherFileSystem : Refusal::NoOtherCopy;
        return outcome;
    }
    const auto device = quint64(info.st_dev);
    if (m_unsupported.contains(device)) {
        outcome.kind = RowOutcome::Kind::Failed;
        outcome.systemError = EOPNOTSUPP;
        outcome.error = systemReason(EOPNOTSUPP);
        outcome.unsupportedFileSystem = MountPointOf(folderOf(outcome.path));
        outcome.reportedBefore = true;
        return outcome;
    }
    if (!m_settings.dryRun)
        noteFreeSpace(device, folderOf(outcome.path));
    auto failed = [&outcome](int error) {
        outcome.kind = RowOutcome::Kind::Failed;
        outcome.systemError = error;
        outcome.error = systemReason(error);
        return outcome;
    };
    for (const QByteArray &copy : copies) {
        // A link, and any change predicted on a dry run, goes by the walk's
        // own comparison; a clone by the kernel's.
        if ((m_settings.dryRun || m_settings.action == CleanupAction::HardLink) &&
            !m_comparer.same(outcome.path, copy, m_cancelled))
            continue;
        outcome.copyPath = copy;
        outcome.bytes = qint64(info.st_size);
        if (m_settings.dryRun) {
            outcome.kind = RowOutcome::Kind::Done;
            return outcome;
        }
        if (m_settings.action == CleanupAction::HardLink) {
            const HardLinkOutcome linked =
                ReplaceWithHardLink(outcome.path, copy, m_comparer, m_cancelled);
            if (linked.kind == HardLinkOutcome::Kind::Differs)
                continue;
            if (linked.kind == HardLinkOutcome::Kind::Failed)
                return failed(linked.error);
            outcome.kind = RowOutcome::Kind::Done;
            return outcome;
        }
        const CloneOutcome shared = ShareData(outcome.path, copy, m_cancelled);
        switch (shared.kind) {
        case CloneOutcome::Kind::Shared:
        case CloneOutcome::Kind::AlreadyShared:
            outcome.kind = RowOutcome::Kind::Done;
            return outcome;
        case CloneOutcome::Kind::Differs:
            continue;
        case CloneOutcome::Kind::Unsupported:
            m_unsupported.insert(device);
            outcome.unsupportedFileSystem = MountPointOf(folderOf(outcome.path));
            return failed(shared.error);
        case CloneOutcome::Kind::Failed:
            return failed(shared.error);
        }
    }
    outcome.copyPath.clear();
    outcome.bytes = 0;
    outcome.refusal = Refusal::ContentDiffers;
    return outcome;
}

void CleanupWalk::noteFreeSpace(dev_t device, const QByteArray &path)
{
    if (m_freeSpace.contains(quint64(device)))
        return;
    m_freeSpace.emplace(quint64(device), FreeSpace{path, freeSpaceAt(path)});
}

qint64 CleanupWalk::freedBytes() const
{
    qint64 freed = 0;
    for (const auto &[device, space] : m_freeSpace) {
        const qint64 now = freeSpaceAt(space.path);
        if (space.before >= 0 && now >= 0)
            freed += now - space.before;
    }
    return freed;
}

TrashOutcome CleanupWalk::moveToTrash(const QByteArray &path)
{
    return m_settings.moveToTrash ? m_settings.moveToTrash(path) : MoveFileToTrash(path);
}

std::optional<Refusal> CleanupWalk::refusalFor(size_t index, const EntryId &id,
                                               const QByteArray &path)
{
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
        if (m_walkedGroups.contains(m_rows[index].group) && !m_uncounted[index])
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
