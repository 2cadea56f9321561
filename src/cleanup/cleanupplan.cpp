// The rows of a clean-up sorted out: see cleanupplan.h.
#include "cleanup/cleanupplan.h"

#include <string_view>
#include <unordered_set>

namespace pairsift {

CleanupPlan::CleanupPlan(DuplicateTableSnapshot table, std::vector<CleanupRow> rows,
                         CleanupAction action)
    : m_table(std::move(table))
    , m_files(m_table.store()->source().store())
    , m_rows(std::move(rows))
    , m_trash(*m_files)
{
    std::unordered_set<qint64> checkedGroups;
    std::unordered_set<std::string_view> checkedNames;
    auto nameOf = [this](size_t index) {
        const QByteArrayView name = m_files->row(fileRow(index)).nameBytes();
        return std::string_view(name.data(), size_t(name.size()));
    };
    for (size_t index = 0; index < m_rows.size(); ++index) {
        if (m_rows[index].checked) {
            checkedGroups.insert(m_rows[index].group);
            checkedNames.insert(nameOf(index));
        }
    }
    // The entries an unchecked or a reference row names stay, wherever that
    // row stands. Only a row with a checked row's name can name a checked
    // row's entry.
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const CleanupRow &row = m_rows[index];
        if ((row.checked && !row.reference) || !checkedNames.contains(nameOf(index)))
            continue;
        if (const std::optional<EntryId> id = entryOf(index)) {
            m_kept.insert(*id);
            if (row.reference)
                m_reference.insert(*id);
        }
    }
    for (size_t index = 0; index < m_rows.size(); ++index) {
        const CleanupRow &row = m_rows[index];
        if (!checkedGroups.contains(row.group))
            continue;
        Group &group = m_groups[row.group];
        group.members.push_back(index);
        const std::optional<EntryId> id = entryOf(index);
        const bool stays = !row.checked || row.reference || (id && m_kept.contains(*id));
        if (stays && id && !inTrash(index))
            group.stayers.push_back(index);
    }
    // A hard link to any name of a reference file would change it (its link
    // count and status-change time), whichever group that name is in.
    if (action == CleanupAction::HardLink) {
        const FileTableSnapshot &source = m_table.store()->source();
        for (qsizetype k = 0; k < source.count(); ++k) {
            if (!source.isReference(k))
                continue;
            const SeenFile seen = m_files->seenFile(k);
            if (seen.source != SeenFile::Source::None)
                m_referenceFiles.insert({seen.device, seen.inode});
        }
    }
}

FileIdentity CleanupPlan::identityOf(size_t index) const
{
    const SeenFile seen = m_files->seenFile(fileRow(index));
    return {seen.device, seen.inode};
}

bool CleanupPlan::isReferenceFile(size_t index) const
{
    if (m_rows[index].reference)
        return true;
    if (const std::optional<EntryId> id = entryOf(index); id && m_reference.contains(*id))
        return true;
    const FileIdentity identity = identityOf(index);
    return m_referenceFiles.contains({identity.device, identity.inode});
}

bool CleanupPlan::takesUp(size_t index)
{
    const CleanupRow &row = m_rows[index];
    if (!row.checked || row.reference || inTrash(index))
        return false;
    const std::optional<EntryId> id = entryOf(index);
    return !id || !m_reference.contains(*id);
}

CleanupPlan::Group *CleanupPlan::group(qint64 number)
{
    const auto found = m_groups.find(number);
    return found == m_groups.end() ? nullptr : &found->second;
}

} // namespace pairsift
