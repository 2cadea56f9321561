// The tables of a results file: see resultsloader.h.
#include "results/resultsloader.h"

#include "core/filename.h"
#include "core/uniquefd.h"
#include "results/resultsreader.h"
#include "walk/folderscan.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace pairsift {

namespace {

// A group's rows of the file table are looked for one by one while it has
// this many at most; a larger group's through an index.
constexpr qsizetype LinearMatchLimit = 16;
// Open folders kept while the files are checked.
constexpr size_t KeptOpen = 64;

QByteArrayView withoutTrailingSlashes(QByteArrayView text)
{
    while (text.size() > 1 && text.endsWith('/'))
        text.chop(1);
    return text;
}

// The names from a listed folder down to a folder, by their texts: none for
// the listed folder itself. False when `folder` is neither, or when a name on
// the way is "." or "..", which would lead elsewhere than the walk went.
bool NamesBelow(QByteArrayView listed, QByteArrayView folder, std::vector<QByteArrayView> &names)
{
    names.clear();
    const QByteArrayView base = withoutTrailingSlashes(listed);
    const QByteArrayView inner = withoutTrailingSlashes(folder);
    if (inner == base)
        return true;
    const bool root = base == "/";
    if (!inner.startsWith(base) ||
        (!root && (inner.size() <= base.size() || inner[base.size()] != '/')))
        return false;
    const QByteArrayView rest = inner.sliced(base.size());
    qsizetype start = 0;
    while (start < rest.size()) {
        qsizetype slash = rest.indexOf('/', start);
        if (slash < 0)
            slash = rest.size();
        const QByteArrayView name = rest.sliced(start, slash - start);
        if (!name.isEmpty()) {
            if (name == "." || name == "..")
                return false;
            names.push_back(name);
        }
        start = slash + 1;
    }
    return true;
}

// The folder's text in the file table when it is the folder of a walk.
QByteArray ListedFolderText(const QByteArray &listed)
{
    return FileName::toBytes(RowFolderText(FileName::fromBytes(listed)));
}

SeenState FolderStateForFiles(SeenState folder)
{
    return folder == SeenState::Gone || folder == SeenState::FolderGone ? SeenState::FolderGone
                                                                        : SeenState::FolderChanged;
}

// One folder of the file table to be: what it is and how the walk reached it.
struct FolderPlan
{
    QByteArray bytes;
    FolderRole role = FolderRole::Search;
    quint32 firstWalk = NoWalk;
    std::vector<quint32> laterWalks;
    quint32 parent = SeenFolder::NoParent;
    QByteArray name;
    std::optional<quint64> recorded;
    // Holds, or is on the way to, a file of a group.
    bool needed = false;
    bool resolved = false;
    // What a file in it meets: Same, or FolderGone or FolderChanged.
    SeenState state = SeenState::Same;
    SeenFolder seen;
};

// A file of a group that has no row of the results file's table.
struct FreshRow
{
    QByteArray name;
    quint32 folder = 0; // plan
    std::optional<qint64> size;
    std::optional<Sha1Digest> digest;
    SeenFile seen;
    SeenState state = SeenState::Same;
    qint64 sizeNow = -1;
};

// What a look at a file found.
struct Looked
{
    SeenFile seen;
    SeenState state = SeenState::Same;
    qint64 size = -1;
};

class Loader
{
public:
    Loader(ResultsDocument &document, const ResultsLoadOptions &options,
           ResultsLoadProgress *progress, const std::atomic<bool> *stop)
        : m_doc(document)
        , m_options(options)
        , m_progress(progress)
        , m_stop(stop)
    {
    }

    ResultsLoad load();

private:
    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    bool fail(ResultsProblem::Detail detail, const QString &where);
    quint32 plan(const QByteArray &bytes, FolderRole role, const std::vector<quint32> &walks);
    std::vector<quint32> walksContaining(QByteArrayView folder) const;
    FolderRole roleOf(const std::vector<quint32> &walks) const;
    void matchPaths();
    bool planTableFolders();
    void planFreshFolders();
    void resolveFolders();
    void addFolders();
    void checkFiles();
    int openPlan(quint32 index);
    void keepOpen(quint32 index, UniqueFd fd);
    Looked look(quint32 folder, QByteArrayView name, std::optional<quint64> recorded,
                std::optional<qint64> size);
    void noteChanged(quint32 folder, QByteArrayView name, SeenState state);
    void appendFreshRows();
    void buildDuplicates();
    void findEmptyReferenceFolders();

    ResultsDocument &m_doc;
    const ResultsLoadOptions &m_options;
    ResultsLoadProgress *m_progress;
    const std::atomic<bool> *m_stop;
    ResultsLoad m_result;
    LoadedResults *m_loaded = nullptr;
    // The rows of the results file's table, which become the file table.
    RowStore *m_table = nullptr;
    qsizetype m_tableRows = 0;

    // The folder-list rows as bytes, the options' reference folders last.
    std::vector<QByteArray> m_listed;
    std::vector<FolderPlan> m_plans;
    QHash<QByteArray, quint32> m_planIndex[2];
    // The inode the file records for a folder text, by its index.
    QHash<quint32, quint64> m_recorded;
    std::vector<quint32> m_tableFolderPlan;
    QHash<quint32, quint32> m_freshFolderPlan; // folder text -> plan

    // For each path of the groups: its row of the file table (the results
    // file's rows first, then the fresh rows).
    std::vector<qsizetype> m_pathRow;
    std::vector<FreshRow> m_fresh;
    // For the figures: what each path's file is, links followed.
    std::vector<FoundFile> m_found;

    std::unordered_map<quint32, std::pair<UniqueFd, std::list<quint32>::iterator>> m_open;
    std::list<quint32> m_ages;
};

bool Loader::fail(ResultsProblem::Detail detail, const QString &where)
{
    m_result.problem.kind = ResultsProblem::Kind::Invalid;
    m_result.problem.detail = detail;
    m_result.problem.where = where;
    m_result.problem.offset = -1;
    return false;
}

std::vector<quint32> Loader::walksContaining(QByteArrayView folder) const
{
    std::vector<quint32> walks;
    std::vector<QByteArrayView> names;
    for (size_t walk = 0; walk < m_listed.size(); ++walk) {
        if (NamesBelow(m_listed[walk], folder, names))
            walks.push_back(quint32(walk));
    }
    return walks;
}

FolderRole Loader::roleOf(const std::vector<quint32> &walks) const
{
    // A folder met by a reference row's walk holds reference files, whatever
    // other walks met it.
    for (const quint32 walk : walks) {
        if (m_loaded->header.folders.at(walk).role == FolderRole::Reference)
            return FolderRole::Reference;
    }
    return FolderRole::Search;
}

quint32 Loader::plan(const QByteArray &bytes, FolderRole role, const std::vector<quint32> &walks)
{
    std::vector<QByteArrayView> names;
    QByteArray key = bytes;
    quint32 parent = SeenFolder::NoParent;
    QByteArray name;
    if (!walks.empty()) {
        const QByteArray &listed = m_listed[walks.front()];
        NamesBelow(listed, bytes, names);
        if (names.empty()) {
            key = ListedFolderText(listed);
        } else {
            // The chain from the listed folder down, as the walk made it:
            // each folder's text is the one above, "/", and its name.
            const std::vector<quint32> first = {walks.front()};
            parent = plan(ListedFolderText(listed), role, first);
            QByteArray built = listed.endsWith('/') ? listed : listed + '/';
            for (size_t k = 0; k + 1 < names.size(); ++k) {
                built += names[k];
                parent = plan(built, role, first);
                built += '/';
            }
            name = names.back().toByteArray();
        }
    }
    QHash<QByteArray, quint32> &index = m_planIndex[role == FolderRole::Reference ? 1 : 0];
    const auto found = index.constFind(key);
    if (found != index.cend()) {
        FolderPlan &existing = m_plans[*found];
        for (const quint32 walk : walks) {
            if (walk != existing.firstWalk &&
                std::find(existing.laterWalks.begin(), existing.laterWalks.end(), walk) ==
                    existing.laterWalks.end())
                existing.laterWalks.push_back(walk);
        }
        return *found;
    }
    FolderPlan folder;
    folder.bytes = key;
    folder.role = role;
    if (!walks.empty()) {
        folder.firstWalk = walks.front();
        folder.laterWalks.assign(walks.begin() + 1, walks.end());
    }
    folder.parent = parent;
    folder.name = std::move(name);
    if (const auto text = m_doc.folderTextIndex.constFind(key);
        text != m_doc.folderTextIndex.cend()) {
        if (const auto inode = m_recorded.constFind(*text); inode != m_recorded.cend())
            folder.recorded = *inode;
    }
    const auto made = quint32(m_plans.size());
    m_plans.push_back(std::move(folder));
    index.insert(key, made);
    return made;
}

void Loader::matchPaths()
{
    const StableVector<ResultsDocument::Path, 10> &paths = *m_doc.paths;
    m_pathRow.assign(size_t(paths.size()), -1);
    if (!m_doc.hasTable || m_tableRows == 0)
        return;
    // The table's rows of each group, in table order: the groups by number,
    // found by a binary search.
    std::vector<std::pair<qint64, qsizetype>> numbers;
    numbers.reserve(m_doc.groups.size());
    for (size_t g = 0; g < m_doc.groups.size(); ++g)
        numbers.emplace_back(m_doc.groups[g].number, qsizetype(g));
    std::sort(numbers.begin(), numbers.end());
    auto groupOf = [&numbers](qint64 number) -> qsizetype {
        const auto found = std::lower_bound(numbers.begin(), numbers.end(),
                                            std::pair<qint64, qsizetype>(number, -1));
        return found != numbers.end() && found->first == number ? found->second : -1;
    };
    std::vector<qsizetype> start(m_doc.groups.size() + 1, 0);
    for (qsizetype r = 0; r < m_tableRows; ++r) {
        if (const qint64 number = m_doc.rowGroups[size_t(r)]; number != 0) {
            if (const qsizetype g = groupOf(number); g >= 0)
                ++start[size_t(g) + 1];
        }
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<qsizetype> candidates(size_t(start.back()));
    {
        std::vector<qsizetype> fill(start.begin(), start.end() - 1);
        for (qsizetype r = 0; r < m_tableRows; ++r) {
            if (const qint64 number = m_doc.rowGroups[size_t(r)]; number != 0) {
                if (const qsizetype g = groupOf(number); g >= 0)
                    candidates[size_t(fill[size_t(g)]++)] = r;
            }
        }
    }
    numbers = {};

    auto matches = [&](const ResultsDocument::Path &path, qsizetype r) {
        const StoredRow &row = m_table->row(r);
        return m_doc.tableFolders[row.folder].text == path.folderText &&
               row.nameBytes() == path.nameBytes();
    };
    std::vector<char> used;
    QMultiHash<QByteArray, qsizetype> byName;
    for (size_t g = 0; g < m_doc.groups.size(); ++g) {
        const ResultsDocument::Group &group = m_doc.groups[g];
        const qsizetype first = start[g];
        const qsizetype count = start[g + 1] - first;
        if (count == 0)
            continue;
        used.assign(size_t(count), 0);
        byName.clear();
        const bool indexed = count > LinearMatchLimit;
        if (indexed) {
            for (qsizetype c = count - 1; c >= 0; --c)
                byName.insert(m_table->row(candidates[size_t(first + c)]).nameBytes().toByteArray(),
                              c);
        }
        // Rows taken in the order the paths name them: a path the person
        // deleted from the group leaves its row out.
        qsizetype next = 0;
        for (qsizetype p = 0; p < group.pathCount; ++p) {
            const ResultsDocument::Path &path = paths[group.firstPath + p];
            qsizetype taken = -1;
            if (next < count && !used[size_t(next)] &&
                matches(path, candidates[size_t(first + next)])) {
                taken = next;
            } else if (!indexed) {
                for (qsizetype c = 0; c < count && taken < 0; ++c) {
                    if (!used[size_t(c)] && matches(path, candidates[size_t(first + c)]))
                        taken = c;
                }
            } else {
                const QByteArray name = path.nameBytes().toByteArray();
                for (auto it = byName.constFind(name); it != byName.cend() && it.key() == name;
                     ++it) {
                    const qsizetype c = it.value();
                    if (!used[size_t(c)] && matches(path, candidates[size_t(first + c)]) &&
                        (taken < 0 || c < taken))
                        taken = c;
                }
            }
            if (taken < 0)
                continue;
            used[size_t(taken)] = 1;
            next = taken + 1;
            m_pathRow[size_t(group.firstPath + p)] = candidates[size_t(first + taken)];
        }
    }
}

bool Loader::planTableFolders()
{
    m_tableFolderPlan.reserve(m_doc.tableFolders.size());
    std::vector<QByteArrayView> names;
    for (size_t f = 0; f < m_doc.tableFolders.size(); ++f) {
        const ResultsDocument::TableFolder &folder = m_doc.tableFolders[f];
        const QByteArray &bytes = m_doc.folderTexts[folder.text];
        std::vector<quint32> walks = folder.walks;
        if (!walks.empty() && !NamesBelow(m_listed[walks.front()], bytes, names))
            return fail(ResultsProblem::Detail::NotInsideItsWalk,
                        QStringLiteral("files.folders[%1]").arg(f));
        // A reference folder of the options that holds it is one more walk.
        for (size_t walk = m_doc.header.folders.size(); walk < m_listed.size(); ++walk) {
            if (NamesBelow(m_listed[walk], bytes, names))
                walks.push_back(quint32(walk));
        }
        m_tableFolderPlan.push_back(plan(bytes, roleOf(walks), walks));
    }
    return true;
}

void Loader::planFreshFolders()
{
    const StableVector<ResultsDocument::Path, 10> &paths = *m_doc.paths;
    for (const ResultsDocument::Group &group : m_doc.groups) {
        for (qsizetype p = group.firstPath; p < group.firstPath + group.pathCount; ++p) {
            if (m_pathRow[size_t(p)] >= 0)
                continue;
            const ResultsDocument::Path &path = paths[p];
            auto folder = m_freshFolderPlan.constFind(path.folderText);
            if (folder == m_freshFolderPlan.cend()) {
                const QByteArray &bytes = m_doc.folderTexts[path.folderText];
                const std::vector<quint32> walks = walksContaining(bytes);
                const quint32 made = plan(bytes, roleOf(walks), walks);
                // A path outside every folder the search walked, or one that
                // climbs out of it with "..": nothing the search saw.
                if (walks.empty() && !m_doc.header.folders.isEmpty()) {
                    m_plans[made].resolved = true;
                    m_plans[made].state = SeenState::FolderChanged;
                }
                folder = m_freshFolderPlan.insert(path.folderText, made);
            }
            FreshRow fresh;
            fresh.name = path.nameBytes().toByteArray();
            fresh.folder = *folder;
            fresh.size = group.size;
            fresh.digest = group.digest;
            m_pathRow[size_t(p)] = m_tableRows + qsizetype(m_fresh.size());
            m_fresh.push_back(std::move(fresh));
        }
    }
    // Every path has its row now: their texts go.
    m_doc.paths.reset();
    m_doc.pathNames.reset();
}

void Loader::keepOpen(quint32 index, UniqueFd fd)
{
    m_ages.push_front(index);
    m_open.emplace(index, std::make_pair(std::move(fd), m_ages.begin()));
    while (m_open.size() > KeptOpen) {
        m_open.erase(m_ages.back());
        m_ages.pop_back();
    }
}

int Loader::openPlan(quint32 index)
{
    if (const auto found = m_open.find(index); found != m_open.end()) {
        m_ages.splice(m_ages.begin(), m_ages, found->second.second);
        return found->second.first.get();
    }
    FolderPlan &folder = m_plans[index];
    if (folder.resolved && folder.state != SeenState::Same)
        return -1;
    int fd = -1;
    if (folder.parent == SeenFolder::NoParent) {
        // The listed folder as the walk opened it: as given, a link included.
        fd = ::open(folder.bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        const int parentFd = openPlan(folder.parent);
        if (parentFd < 0) {
            folder.resolved = true;
            folder.state = FolderStateForFiles(m_plans[folder.parent].state);
            folder.seen.known = false;
            return -1;
        }
        fd = ::openat(parentFd, folder.name.constData(),
                      O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    UniqueFd owned(fd);
    struct stat info
    {
    };
    SeenState state = SeenState::Same;
    if (!owned)
        state = errno == ENOENT ? SeenState::FolderGone : SeenState::FolderChanged;
    else if (::fstat(owned.get(), &info) != 0)
        state = SeenState::FolderChanged;
    if (state == SeenState::Same) {
        if (folder.resolved) {
            // Opened again after being let go: it must be the folder found
            // the first time.
            if (quint64(info.st_dev) != folder.seen.device ||
                quint64(info.st_ino) != folder.seen.inode)
                state = SeenState::FolderChanged;
        } else if (folder.recorded && *folder.recorded != quint64(info.st_ino)) {
            state = SeenState::FolderChanged;
        }
    }
    if (!folder.resolved) {
        folder.resolved = true;
        folder.seen.known = state == SeenState::Same;
        folder.seen.device = state == SeenState::Same ? quint64(info.st_dev) : 0;
        folder.seen.inode =
            state == SeenState::Same ? quint64(info.st_ino) : folder.recorded.value_or(0);
    }
    if (state != SeenState::Same) {
        folder.state = state;
        folder.seen.known = false;
        return -1;
    }
    const int kept = owned.get();
    keepOpen(index, std::move(owned));
    return kept;
}

void Loader::resolveFolders()
{
    auto need = [this](quint32 folder) {
        for (; folder != SeenFolder::NoParent && !m_plans[folder].needed;
             folder = m_plans[folder].parent)
            m_plans[folder].needed = true;
    };
    for (const qsizetype row : m_pathRow) {
        if (row >= 0)
            need(row < m_tableRows ? m_tableFolderPlan[m_table->row(row).folder]
                                   : m_fresh[size_t(row - m_tableRows)].folder);
    }
    // Parents come before their folders: each is opened through the one
    // above, still open as a rule.
    for (quint32 folder = 0; folder < quint32(m_plans.size()); ++folder) {
        if (m_plans[folder].needed && !m_plans[folder].resolved)
            (void)openPlan(folder);
    }
    for (FolderPlan &folder : m_plans) {
        if (!folder.resolved) {
            // A folder no file of a group lies in: what the file records.
            folder.seen.known = false;
            folder.seen.inode = folder.recorded.value_or(0);
        }
        folder.seen.parent = folder.parent;
        folder.seen.name = folder.name;
    }
}

void Loader::addFolders()
{
    for (size_t index = 0; index < m_plans.size(); ++index) {
        const FolderPlan &folder = m_plans[index];
        const QString text = FileName::fromBytes(folder.bytes);
        [[maybe_unused]] const quint32 made =
            m_table->addFolder(text, folder.role, folder.seen, folder.firstWalk);
        Q_ASSERT(made == index);
        for (const quint32 walk : folder.laterWalks)
            m_table->addFolder(text, folder.role, folder.seen, walk);
    }
    // The results file's rows, in their folders of the table now.
    for (qsizetype r = 0; r < m_tableRows; ++r)
        m_table->setRowFolder(r, m_tableFolderPlan[m_table->row(r).folder]);
}

void Loader::noteChanged(quint32 folder, QByteArrayView name, SeenState state)
{
    ++m_loaded->changedFiles;
    if (m_loaded->changedExamples.size() >= KeptChangedFiles)
        return;
    QByteArray path = m_plans[folder].bytes;
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    m_loaded->changedExamples.push_back({path, state});
}

Looked Loader::look(quint32 folder, QByteArrayView name, std::optional<quint64> recorded,
                    std::optional<qint64> size)
{
    Looked looked;
    looked.seen.inode = recorded.value_or(0);
    const int fd = openPlan(folder);
    if (fd < 0) {
        looked.state = m_plans[folder].state;
        return looked;
    }
    char terminated[256];
    std::memcpy(terminated, name.data(), size_t(name.size()));
    terminated[name.size()] = '\0';
    struct stat info
    {
    };
    if (::fstatat(fd, terminated, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        looked.state = errno == ENOENT ? SeenState::Gone : SeenState::Changed;
        return looked;
    }
    // Another file, something that is no file, or the file with another
    // size: not the bytes the search found.
    if (!S_ISREG(info.st_mode) || (recorded && *recorded != quint64(info.st_ino)) ||
        (size && *size >= 0 && *size != qint64(info.st_size))) {
        looked.state = SeenState::Changed;
        return looked;
    }
    looked.seen.source = SeenFile::Source::Stat;
    looked.seen.device = quint64(info.st_dev);
    looked.seen.inode = quint64(info.st_ino);
    looked.size = qint64(info.st_size);
    return looked;
}

void Loader::checkFiles()
{
    // The files of the groups folder by folder, each folder opened once
    // while its files are looked at: the paths' places, sorted by folder.
    auto folderOf = [this](qsizetype row) {
        return row < m_tableRows ? m_table->row(row).folder
                                 : m_fresh[size_t(row - m_tableRows)].folder;
    };
    std::vector<quint32> start(m_plans.size() + 1, 0);
    for (const qsizetype row : m_pathRow) {
        if (row >= 0)
            ++start[folderOf(row) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<quint32> order(start.back());
    for (size_t p = 0; p < m_pathRow.size(); ++p) {
        if (m_pathRow[p] >= 0)
            order[start[folderOf(m_pathRow[p])]++] = quint32(p);
    }
    start = {};
    if (m_options.countFigures)
        m_found.assign(m_pathRow.size(), FoundFile());
    if (m_progress)
        m_progress->filesToCheck.store(qsizetype(order.size()));
    qsizetype done = 0;
    for (const quint32 p : order) {
        if ((done++ & 1023) == 0) {
            if (m_progress)
                m_progress->filesChecked.store(done - 1, std::memory_order_relaxed);
            if (stopped())
                return;
        }
        const qsizetype row = m_pathRow[p];
        quint32 folder = 0;
        QByteArrayView name;
        Looked looked;
        if (row < m_tableRows) {
            const StoredRow &stored = m_table->row(row);
            const bool hasInode = (m_doc.rowFlags[size_t(row)] & ResultsDocument::HasInode) != 0;
            folder = stored.folder;
            name = stored.nameBytes();
            looked =
                look(folder, name, hasInode ? std::optional<quint64>(stored.inode) : std::nullopt,
                     stored.size);
            m_table->setSeenFile(row, looked.seen);
        } else {
            FreshRow &fresh = m_fresh[size_t(row - m_tableRows)];
            folder = fresh.folder;
            name = fresh.name;
            looked = look(folder, name, std::nullopt, fresh.size);
            fresh.seen = looked.seen;
            fresh.state = looked.state;
            fresh.sizeNow = looked.size;
        }
        if (looked.state != SeenState::Same)
            noteChanged(folder, name, looked.state);
        if (!m_options.countFigures)
            continue;
        if (looked.state == SeenState::Same) {
            m_found[p] = {looked.seen.device, looked.seen.inode, looked.size, true};
        } else {
            // Counted as a search counts: whatever its path leads to now.
            QByteArray path = m_plans[folder].bytes;
            if (!path.endsWith('/'))
                path += '/';
            path += name;
            struct stat info
            {
            };
            if (::stat(path.constData(), &info) == 0)
                m_found[p] = {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                              true};
        }
    }
    if (m_progress)
        m_progress->filesChecked.store(done);
    m_open.clear();
    m_ages.clear();
}

void Loader::appendFreshRows()
{
    for (const FreshRow &fresh : m_fresh) {
        // Without a size in the file (a search by name), the size it has now.
        const qint64 size = fresh.size.value_or(fresh.sizeNow);
        m_table->append(fresh.folder, fresh.name, size, fresh.digest ? &*fresh.digest : nullptr,
                        fresh.seen);
    }
    m_fresh = {};
}

void Loader::buildDuplicates()
{
    const std::shared_ptr<RowStore> files = m_doc.table;
    const FileTableSnapshot source(files, files->writtenCount());
    auto duplicates = std::make_shared<DuplicateStore>(source);
    // Groups in the order of their numbers, numbered anew from 1: the file
    // may have them in another order, or without some.
    std::vector<size_t> order(m_doc.groups.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return m_doc.groups[a].number < m_doc.groups[b].number;
    });
    // What was found of each file, in the order of the duplicate rows: the
    // paths' own order as a rule (the groups in the file's order, each path
    // kept), taken over as it is rather than held twice.
    qsizetype next = 0;
    for (const size_t g : order) {
        const ResultsDocument::Group &group = m_doc.groups[g];
        if (group.pathCount != 0 && group.firstPath != next)
            next = -1;
        if (next < 0)
            break;
        next += group.pathCount;
    }
    const bool pathOrder = next == qsizetype(m_found.size());
    std::vector<FoundFile> found;
    if (pathOrder)
        found = std::move(m_found);
    else if (!m_found.empty())
        found.reserve(m_found.size());
    qint64 number = 0;
    for (const size_t g : order) {
        const ResultsDocument::Group &group = m_doc.groups[g];
        if (group.pathCount == 0)
            continue;
        ++number;
        for (qsizetype p = group.firstPath; p < group.firstPath + group.pathCount; ++p) {
            const qsizetype row = m_pathRow[size_t(p)];
            duplicates->append(row, number);
            if (!pathOrder && !m_found.empty())
                found.push_back(m_found[size_t(p)]);
            // The check marks come with the table's rows.
            const bool checked = row < m_tableRows && !files->isReference(row) &&
                                 (m_doc.rowFlags[size_t(row)] & ResultsDocument::Checked) != 0;
            m_loaded->checked.push_back(checked ? 1 : 0);
        }
    }
    m_pathRow = {};
    m_found = {};
    m_loaded->duplicates = DuplicateTableSnapshot(duplicates, duplicates->writtenCount());
    if (m_options.countFigures) {
        std::vector<qsizetype> rows(size_t(m_loaded->duplicates.count()));
        std::iota(rows.begin(), rows.end(), qsizetype(0));
        m_loaded->figures = CountGroupFigures(m_loaded->duplicates, rows, found);
    }
    m_loaded->files = source;
    m_loaded->fileStore = files;
    m_loaded->duplicateStore = duplicates;
}

void Loader::findEmptyReferenceFolders()
{
    // A reference folder of the options that holds no file of the groups
    // was most likely mistyped.
    const RowStore &files = *m_loaded->fileStore;
    const DuplicateStore &store = *m_loaded->duplicateStore;
    for (qsizetype k = 0; k < m_options.referenceFolders.size(); ++k) {
        const quint32 walk = quint32(m_doc.header.folders.size() + size_t(k));
        std::vector<char> metBy(m_plans.size(), 0);
        for (size_t folder = 0; folder < m_plans.size(); ++folder)
            metBy[folder] = files.folder(quint32(folder)).walk == walk ? 1 : 0;
        for (const FolderWalk &later : files.laterWalks()) {
            if (later.walk == walk)
                metBy[later.folder] = 1;
        }
        bool holds = false;
        for (qsizetype d = 0; d < m_loaded->duplicates.count() && !holds; ++d)
            holds = metBy[files.row(store.entry(d).fileRow).folder] != 0;
        if (!holds)
            m_loaded->emptyReferenceFolders.append(m_options.referenceFolders.at(k));
    }
}

ResultsLoad Loader::load()
{
    m_result.results = std::make_shared<LoadedResults>();
    m_loaded = m_result.results.get();
    m_loaded->header = m_doc.header;
    m_loaded->tableComplete = m_doc.hasTable && m_doc.tableComplete;
    m_table = m_doc.table.get();
    m_tableRows = m_table->writtenCount();
    for (const FolderRow &row : m_doc.header.folders)
        m_listed.push_back(FileName::toBytes(row.folder));
    for (const QString &folder : m_options.referenceFolders) {
        m_loaded->header.folders.append({folder, DefaultFileMask, FolderRole::Reference});
        m_listed.push_back(FileName::toBytes(folder));
    }
    if (!m_options.referenceFolders.isEmpty())
        m_loaded->header.hasFolderList = true;
    for (const ResultsDocument::TableFolder &folder : m_doc.tableFolders) {
        if (folder.inode && !m_recorded.contains(folder.text))
            m_recorded.insert(folder.text, *folder.inode);
    }

    matchPaths();
    if (!planTableFolders()) {
        m_result.results.reset();
        return m_result;
    }
    planFreshFolders();
    resolveFolders();
    addFolders();
    checkFiles();
    if (stopped()) {
        m_result.problem.kind = ResultsProblem::Kind::Stopped;
        m_result.results.reset();
        return m_result;
    }
    appendFreshRows();
    buildDuplicates();
    findEmptyReferenceFolders();
    m_doc.rowGroups = {};
    m_doc.rowFlags = {};
    return m_result;
}

} // namespace

ResultsLoad LoadResults(ResultsDocument &document, const ResultsLoadOptions &options,
                        ResultsLoadProgress *progress, const std::atomic<bool> *stop)
{
    Loader loader(document, options, progress, stop);
    return loader.load();
}

ResultsLoad OpenResultsFile(const QByteArray &path, bool allowStandardInput,
                            const ResultsLoadOptions &options, ResultsOpenProgress *progress,
                            const std::atomic<bool> *stop)
{
    ResultsLoad load;
    const bool standardInput = allowStandardInput && path == "-";
    UniqueFd owned;
    int fd = STDIN_FILENO;
    if (!standardInput) {
        owned = UniqueFd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!owned) {
            load.problem.kind = ResultsProblem::Kind::Read;
            load.problem.systemError = errno;
            return load;
        }
        fd = owned.get();
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        load.problem.kind = ResultsProblem::Kind::Read;
        load.problem.systemError = EISDIR;
        return load;
    }
    if (progress && S_ISREG(info.st_mode))
        progress->totalBytes.store(qint64(info.st_size));
    ResultsDocument document;
    load.problem =
        ReadResultsDocument(fd, document, {}, progress ? &progress->bytesRead : nullptr, stop);
    if (!load.problem.ok())
        return load;
    if (progress)
        progress->checking.store(true);
    return LoadResults(document, options, progress ? &progress->load : nullptr, stop);
}

} // namespace pairsift
