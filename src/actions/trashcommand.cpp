// "Move Checked Files to Recycle Bin": see trashcommand.h.
#include "actions/trashcommand.h"

#include "core/appidentity.h"
#include "core/backgroundjob.h"
#include "core/error.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "core/uniquefd.h"
#include "i18n/language.h"
#include "platform/platform.h"

#include <QHash>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace pairsift {

namespace {

// The class name of an error object, as a person reads it.
QString errorClassName(const std::exception &error)
{
    if (dynamic_cast<const Error *>(&error))
        return QStringLiteral("Error");
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : typeid(error).name());
}

QString shownPath(const QByteArray &path)
{
    return FileName::forDisplay(FileName::fromBytes(path));
}

// Why a checked file was kept where it is.
enum class Refusal
{
    SameFileUnchecked,
    NoOtherCopy,
    ContentDiffers,
};

QString refusalText(Refusal reason)
{
    switch (reason) {
    case Refusal::SameFileUnchecked:
        return TranslateText(QStringLiteral("Not moved, the same file is listed unchecked:"));
    case Refusal::NoOtherCopy:
        return TranslateText(QStringLiteral("Not moved, no other copy is left on disk:"));
    case Refusal::ContentDiffers:
        return TranslateText(QStringLiteral("Not moved, its content differs from its copy:"));
    }
    return {};
}

struct RefusedFile
{
    Refusal reason;
    QString shown;
};

// One message for every file kept by the rules: the first 20, then how many
// more.
QString refusalsMessage(const std::vector<RefusedFile> &refused)
{
    constexpr size_t Listed = 20;
    QStringList lines;
    for (size_t k = 0; k < refused.size() && k < Listed; ++k)
        lines.append(refusalText(refused[k].reason) + QLatin1Char(' ') + refused[k].shown);
    if (refused.size() > Listed) {
        lines.append(TranslateText(QStringLiteral("and %1 more"))
                         .arg(QLocale().toString(qulonglong(refused.size() - Listed))));
    }
    return lines.join(QLatin1Char('\r'));
}

// A directory entry: the folder that holds it, as the device and inode the
// folder's path leads to now (links followed, so a folder reached twice, by a
// link or through a bind mount is one folder), and the name in it. Two hard
// links are two entries.
struct EntryId
{
    dev_t device = 0;
    ino_t inode = 0;
    QByteArrayView name; // in the table's storage, which the walk's snapshot keeps

    friend bool operator==(const EntryId &, const EntryId &) = default;
};

size_t qHash(const EntryId &id, size_t seed = 0)
{
    return qHashMulti(seed, quint64(id.device), quint64(id.inode), id.name);
}

// Reads as much as asked for unless the file ends first; -1 on a read error.
ssize_t readBlock(int fd, char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

// Compares two files byte for byte, block by block, with buffers made once.
class ByteComparer
{
public:
    // True only when both are regular files that could be read to the end and
    // hold the same bytes. Links are not followed.
    [[nodiscard]] bool same(const QByteArray &first, const QByteArray &second,
                            const std::atomic<bool> &cancelled)
    {
        // An entry that turned into a FIFO since the search is never waited on.
        const UniqueFd a = OpenForReading(first, FinalLink::Refuse);
        const UniqueFd b = OpenForReading(second, FinalLink::Refuse);
        struct stat infoA
        {
        };
        struct stat infoB
        {
        };
        if (!a || !b || ::fstat(a.get(), &infoA) != 0 || ::fstat(b.get(), &infoB) != 0 ||
            !S_ISREG(infoA.st_mode) || !S_ISREG(infoB.st_mode) || infoA.st_size != infoB.st_size)
            return false;
        if (infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino)
            return true; // two names of one file
        ::posix_fadvise(a.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        ::posix_fadvise(b.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        if (!m_first) {
            m_first = std::make_unique_for_overwrite<char[]>(BlockSize);
            m_second = std::make_unique_for_overwrite<char[]>(BlockSize);
        }
        for (;;) {
            if (cancelled.load(std::memory_order_relaxed))
                return false;
            const ssize_t gotA = readBlock(a.get(), m_first.get(), BlockSize);
            const ssize_t gotB = readBlock(b.get(), m_second.get(), BlockSize);
            if (gotA < 0 || gotA != gotB ||
                std::memcmp(m_first.get(), m_second.get(), size_t(gotA)) != 0)
                return false;
            if (gotA == 0)
                return true;
        }
    }

private:
    static constexpr size_t BlockSize = 256 * 1024;
    std::unique_ptr<char[]> m_first;
    std::unique_ptr<char[]> m_second;
};

// The walk over the checked rows, run on a thread of its own in stretches: a
// stretch ends when a message must be shown (the window shows it, then starts
// the next stretch) or when the walk is done. Between stretches only the
// window's thread touches it.
class TrashWalk
{
public:
    TrashWalk(Platform &platform, DuplicateTableSnapshot table,
                std::vector<DuplicateListModel::FileRowState> states, Criterion criterion,
                const std::atomic<bool> &cancelled)
        : m_platform(platform)
        , m_table(std::move(table))
        , m_states(std::move(states))
        , m_criterion(criterion)
        , m_cancelled(cancelled)
    {
    }
    Q_DISABLE_COPY_MOVE(TrashWalk)

    // The worker: goes on until a message is due, the walk is done, or the
    // list it walks has been replaced.
    void run()
    {
        if (!m_prepared)
            prepare();
        while (m_next < m_states.size() && m_message.isEmpty()) {
            if (m_cancelled.load())
                return;
            const size_t row = m_next++;
            if (m_states[row].checked)
                stepGuarded(row);
        }
    }

    // The window's side, between stretches.
    [[nodiscard]] QString takeMessage() { return std::exchange(m_message, QString()); }
    // Rows (list rows as the walk found them) that left the list since the
    // last call, in ascending order.
    [[nodiscard]] std::vector<int> takeLeftRows() { return std::exchange(m_leftRows, {}); }
    [[nodiscard]] const std::vector<RefusedFile> &refused() const { return m_refused; }

private:
    const RowStore &files() const { return *m_table.store()->source().store(); }
    const StoredRow &stored(size_t row) const
    {
        return files().row(m_table.store()->entry(m_states[row].tableRow).fileRow);
    }
    QByteArray pathOf(size_t row) const { return m_table.pathBytes(m_states[row].tableRow); }

    // The folder's identity, read once per walk: moving files never changes it.
    std::optional<EntryId> entryOf(size_t row)
    {
        const StoredRow &file = stored(row);
        auto known = m_folders.find(file.folder);
        if (known == m_folders.end()) {
            struct stat info
            {
            };
            std::optional<EntryId> folder;
            if (::stat(files().folder(file.folder).bytes.constData(), &info) == 0)
                folder = EntryId{info.st_dev, info.st_ino, {}};
            known = m_folders.emplace(file.folder, folder).first;
        }
        if (!known->second)
            return std::nullopt;
        return EntryId{known->second->device, known->second->inode, file.nameBytes()};
    }

    void prepare()
    {
        m_prepared = true;
        // The groups that hold a checked row, with all their rows.
        std::unordered_set<qint64> checkedGroups;
        std::unordered_set<std::string_view> checkedNames;
        for (size_t row = 0; row < m_states.size(); ++row) {
            if (m_states[row].checked) {
                checkedGroups.insert(m_states[row].group);
                const QByteArrayView name = stored(row).nameBytes();
                checkedNames.emplace(name.data(), size_t(name.size()));
            }
        }
        for (size_t row = 0; row < m_states.size(); ++row) {
            if (checkedGroups.contains(m_states[row].group))
                m_groups[m_states[row].group].push_back(row);
        }
        // The entries an unchecked row names stay, wherever that row stands.
        // Only a row with a checked row's name can name a checked row's entry.
        for (size_t row = 0; row < m_states.size(); ++row) {
            if (m_states[row].checked)
                continue;
            const QByteArrayView name = stored(row).nameBytes();
            if (!checkedNames.contains(std::string_view(name.data(), size_t(name.size()))))
                continue;
            if (const std::optional<EntryId> id = entryOf(row))
                m_kept.insert(*id);
        }
    }

    void stepGuarded(size_t row)
    {
        try {
            step(row);
        } catch (const std::exception &error) {
            m_message = errorClassName(error) + QStringLiteral(" error raised, with message : ") +
                        ErrorMessage(error);
        }
    }

    void step(size_t row)
    {
        const std::optional<EntryId> id = entryOf(row);
        if (id && m_moved.contains(*id)) {
            m_leftRows.push_back(m_states[row].listRow);
            return;
        }
        const QByteArray path = pathOf(row);
        if (!id || !FileExists(path)) {
            m_message = QStringLiteral("File not found: ") + shownPath(path);
            return;
        }
        if (const std::optional<Refusal> refusal = refusalFor(row, *id, path)) {
            m_refused.push_back({*refusal, shownPath(path)});
            return;
        }
        const TrashOutcome outcome = MoveToTrash(m_platform, path);
        if (outcome.moved) {
            m_moved.insert(*id);
            m_leftRows.push_back(m_states[row].listRow);
            return;
        }
        m_message = QStringLiteral("File cannot be deleted: ") + shownPath(path);
        if (!outcome.error.isEmpty())
            m_message += QStringLiteral("\r\r") + outcome.error;
    }

    // Whether the rules keep this checked, existing file where it is.
    std::optional<Refusal> refusalFor(size_t row, const EntryId &id, const QByteArray &path)
    {
        if (m_kept.contains(id))
            return Refusal::SameFileUnchecked;
        if (m_criterion == Criterion::Content)
            return contentRefusalFor(row, id, path);
        if (otherCopyLeft(row, id))
            return std::nullopt;
        return Refusal::NoOtherCopy;
    }

    // The entry another row of the group names, when it is not `id`'s: one
    // of the file's other copies.
    std::optional<EntryId> otherCopy(size_t row, const EntryId &id, size_t member)
    {
        if (member == row)
            return std::nullopt;
        std::optional<EntryId> other = entryOf(member);
        return other && *other != id ? other : std::nullopt;
    }

    // Under Name and Size: whether another copy is still on disk or was moved
    // to the trash by this walk.
    bool otherCopyLeft(size_t row, const EntryId &id)
    {
        for (const size_t member : m_groups[m_states[row].group]) {
            const std::optional<EntryId> other = otherCopy(row, id, member);
            if (other && (m_moved.contains(*other) || EntryExists(pathOf(member))))
                return true;
        }
        return false;
    }

    // Under Content the bytes decide: first against a copy that stays (one an
    // unchecked row names), else against any other copy still on disk. A copy
    // is believed once its bytes were seen to be equal.
    std::optional<Refusal> contentRefusalFor(size_t row, const EntryId &id, const QByteArray &path)
    {
        bool copyMoved = false;
        for (const bool staying : {true, false}) {
            switch (compareWithCopies(row, id, path, staying, copyMoved)) {
            case Comparison::Same:
                return std::nullopt;
            case Comparison::Differs:
                return Refusal::ContentDiffers;
            case Comparison::NoCopyOnDisk:
                break;
            }
        }
        // Every copy was checked and the others are in the trash now: this
        // one goes too if its bytes were seen equal to one of them.
        if (copyMoved && m_matched.contains(id))
            return std::nullopt;
        return Refusal::NoOtherCopy;
    }

    enum class Comparison
    {
        Same,
        Differs,
        NoCopyOnDisk,
    };

    // Compares the file byte for byte with the other copies on disk that stay
    // (or with those that do not), until one holds the same bytes. Notes in
    // `copyMoved` a copy this walk has moved to the trash.
    Comparison compareWithCopies(size_t row, const EntryId &id, const QByteArray &path,
                                 bool staying, bool &copyMoved)
    {
        bool copyOnDisk = false;
        for (const size_t member : m_groups[m_states[row].group]) {
            const std::optional<EntryId> other = otherCopy(row, id, member);
            if (!other || m_kept.contains(*other) != staying)
                continue;
            if (m_moved.contains(*other)) {
                copyMoved = true;
                continue;
            }
            const QByteArray otherPath = pathOf(member);
            if (!EntryExists(otherPath))
                continue;
            copyOnDisk = true;
            if (m_comparer.same(path, otherPath, m_cancelled)) {
                m_matched.insert(*other);
                return Comparison::Same;
            }
        }
        return copyOnDisk ? Comparison::Differs : Comparison::NoCopyOnDisk;
    }

    Platform &m_platform;
    const DuplicateTableSnapshot m_table;
    const std::vector<DuplicateListModel::FileRowState> m_states;
    const Criterion m_criterion;
    const std::atomic<bool> &m_cancelled;

    bool m_prepared = false;
    size_t m_next = 0;
    std::unordered_map<qint64, std::vector<size_t>> m_groups;
    std::unordered_map<quint32, std::optional<EntryId>> m_folders;
    // Entries an unchecked row names.
    QSet<EntryId> m_kept;
    // Entries this walk has moved.
    QSet<EntryId> m_moved;
    // Entries whose bytes were seen equal to a file that then moved.
    QSet<EntryId> m_matched;
    ByteComparer m_comparer;

    QString m_message;
    std::vector<int> m_leftRows;
    std::vector<RefusedFile> m_refused;
};

} // namespace

QString TrashQuestion(qsizetype checkedCount, qsizetype allCopiesGroups)
{
    QString question =
        QStringLiteral("Are you sure you want to move selected files to recycle bin?\r\r[") +
        QString::number(checkedCount) +
        (checkedCount == 1 ? QStringLiteral(" file selected]")
                           : QStringLiteral(" files selected]"));
    if (allCopiesGroups > 0) {
        question +=
            QStringLiteral("\r\r") +
            TranslateText(QStringLiteral("All copies of %1 group(s) are checked: no copy of them "
                                         "will remain."))
                .arg(QLocale().toString(qlonglong(allCopiesGroups)));
    }
    return question;
}

qsizetype AllCopiesCheckedGroupCount(const std::vector<DuplicateListModel::FileRowState> &rows)
{
    // The rows of a group stand together in the list.
    qsizetype groups = 0;
    for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        bool allChecked = true;
        for (; end < rows.size() && rows[end].group == rows[first].group; ++end)
            allChecked = allChecked && rows[end].checked;
        if (allChecked)
            ++groups;
        first = end;
    }
    return groups;
}

TrashOutcome MoveToTrash(Platform &platform, const QByteArray &path)
{
    if (!EntryExists(path))
        return {false, QString::fromLocal8Bit(std::strerror(errno))};
    return platform.moveToTrash(path);
}

void MoveCheckedFilesToTrash(Platform &platform, DuplicateListModel &list, QWidget *parent)
{
    const qsizetype checked = list.checkedCount();
    if (checked == 0) {
        platform.showMessage(parent, TranslateText(QStringLiteral("WARNING")),
                             TranslateText(QStringLiteral("No file selected!")),
                             MessageIcon::Warning);
        return;
    }
    std::vector<DuplicateListModel::FileRowState> states = list.fileRowStates();
    if (!platform.askYesNo(parent, TranslateText(QStringLiteral("Confirmation")),
                           TrashQuestion(checked, AllCopiesCheckedGroupCount(states)),
                           TranslateText(QStringLiteral("Yes")),
                           TranslateText(QStringLiteral("No"))))
        return;

    // A search started earlier may empty and refill the list while a message
    // is open or a file is being moved: the rows this walk was going through
    // are then gone, and it ends rather than act on rows nobody checked.
    const quint64 generation = list.generation();
    auto listReplaced = [&list, generation] {
        return list.generation() != generation;
    };
    std::atomic<bool> cancelled{false};
    const QMetaObject::Connection watch = QObject::connect(
        &list, &QAbstractItemModel::modelAboutToBeReset, &list, [&cancelled, listReplaced] {
            if (listReplaced())
                cancelled.store(true);
        });
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });

    TrashWalk walk(platform, list.table(), std::move(states), list.criterion(), cancelled);
    const QString title = ApplicationTitle();
    // The walk goes in list order, so every row that left the list stood
    // above the rows still to come, which move up by that many.
    int rowsTakenOut = 0;
    for (;;) {
        RunBesideEventLoop([&walk] { walk.run(); });
        if (listReplaced())
            return;
        std::vector<int> left = walk.takeLeftRows();
        for (int &row : left)
            row -= rowsTakenOut;
        list.removeFileRows(left);
        rowsTakenOut += int(left.size());
        const QString message = walk.takeMessage();
        if (message.isEmpty())
            break;
        platform.showMessage(parent, title, message, MessageIcon::None);
        if (listReplaced())
            return;
    }
    if (!walk.refused().empty())
        platform.showMessage(parent, title, refusalsMessage(walk.refused()), MessageIcon::None);
}

} // namespace pairsift
