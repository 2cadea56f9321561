// "Move Checked Files to Recycle Bin": see trashcommand.h.
#include "actions/trashcommand.h"

#include "cleanup/cleanupwalk.h"
#include "core/appidentity.h"
#include "core/backgroundjob.h"
#include "core/error.h"
#include "core/filename.h"
#include "i18n/language.h"

#include <QScopeGuard>
#include <QTimer>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <typeinfo>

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
        lines.append(TranslateText(RefusalText(refused[k].reason)) + QLatin1Char(' ') +
                     refused[k].shown);
    if (refused.size() > Listed) {
        lines.append(TranslateText(QStringLiteral("and %1 more"))
                         .arg(QLocale().toString(qulonglong(refused.size() - Listed))));
    }
    return lines.join(QLatin1Char('\r'));
}

// The clean-up walk over the checked rows, run on a thread of its own in
// stretches: a stretch ends when a message must be shown (the window shows
// it, then starts the next stretch) or when the walk is done. Between
// stretches only the window's thread touches it, but for the count of rows
// handled, which the window reads as it likes.
class TrashStretches
{
public:
    TrashStretches(Platform &platform, const DuplicateListModel &list, std::vector<CleanupRow> rows,
                   const std::atomic<bool> &cancelled)
        : m_walk(list.table(), std::move(rows), settingsFor(platform, list.criterion()), cancelled)
        , m_cancelled(cancelled)
    {
        for (size_t index = 0; index < m_walk.rows().size(); ++index) {
            if (m_walk.rows()[index].checked)
                m_checked.push_back(index);
        }
    }
    Q_DISABLE_COPY_MOVE(TrashStretches)

    // The worker: goes on until a message is due, the walk is done, or the
    // list it walks has been replaced. At the end it counts the figures of
    // the groups it changed.
    void run()
    {
        while (m_next < m_checked.size() && m_message.isEmpty()) {
            if (m_cancelled.load())
                return;
            stepGuarded(m_checked[m_next++]);
            m_handled.store(qsizetype(m_next), std::memory_order_relaxed);
        }
        if (m_next == m_checked.size() && !m_counted) {
            m_counted = true;
            m_figures = m_walk.recountFigures();
        }
    }

    [[nodiscard]] qsizetype total() const { return qsizetype(m_checked.size()); }
    [[nodiscard]] qsizetype handled() const { return m_handled.load(std::memory_order_relaxed); }

    // The window's side, between stretches.
    [[nodiscard]] QString takeMessage() { return std::exchange(m_message, QString()); }
    // Rows (list rows as the walk found them) that left the list since the
    // last call, in ascending order.
    [[nodiscard]] std::vector<int> takeLeftRows() { return std::exchange(m_leftRows, {}); }
    [[nodiscard]] const std::vector<RefusedFile> &refused() const { return m_refused; }
    [[nodiscard]] const TrashSummary &summary() const { return m_summary; }
    [[nodiscard]] const std::vector<std::pair<qint64, GroupFigures>> &figures() const
    {
        return m_figures;
    }

private:
    static CleanupWalk::Settings settingsFor(Platform &platform, Criterion criterion)
    {
        CleanupWalk::Settings settings;
        settings.compareBytes = criterion == Criterion::Content;
        settings.moveToTrash = [&platform](const QByteArray &path) {
            return platform.moveToTrash(path);
        };
        return settings;
    }

    void stepGuarded(size_t index)
    {
        try {
            step(index);
        } catch (const std::exception &error) {
            ++m_summary.notMoved;
            m_message = errorClassName(error) + QStringLiteral(" error raised, with message : ") +
                        ErrorMessage(error);
        }
    }

    void step(size_t index)
    {
        const RowOutcome outcome = m_walk.step(index);
        switch (outcome.kind) {
        case RowOutcome::Kind::Done:
            ++m_summary.moved;
            m_summary.movedBytes += outcome.bytes;
            m_leftRows.push_back(m_walk.rows()[index].listRow);
            return;
        case RowOutcome::Kind::WentWithAnother:
            m_leftRows.push_back(m_walk.rows()[index].listRow);
            return;
        case RowOutcome::Kind::Refused:
            ++m_summary.notMoved;
            m_refused.push_back({outcome.refusal, shownPath(outcome.path)});
            return;
        case RowOutcome::Kind::NotFound:
            ++m_summary.notMoved;
            m_message = QStringLiteral("File not found: ") + shownPath(outcome.path);
            return;
        case RowOutcome::Kind::Failed:
            ++m_summary.notMoved;
            m_message = QStringLiteral("File cannot be deleted: ") + shownPath(outcome.path);
            if (!outcome.error.isEmpty())
                m_message += QStringLiteral("\r\r") + outcome.error;
            return;
        }
    }

    CleanupWalk m_walk;
    const std::atomic<bool> &m_cancelled;
    std::vector<size_t> m_checked;
    size_t m_next = 0;
    std::atomic<qsizetype> m_handled{0};
    bool m_counted = false;

    QString m_message;
    std::vector<int> m_leftRows;
    std::vector<RefusedFile> m_refused;
    TrashSummary m_summary;
    std::vector<std::pair<qint64, GroupFigures>> m_figures;
};

} // namespace

QString TrashQuestion(qsizetype checkedFiles, qsizetype allCopiesGroups, Criterion criterion)
{
    QString question =
        QStringLiteral("Are you sure you want to move selected files to recycle bin?\r\r[") +
        QString::number(checkedFiles) +
        (checkedFiles == 1 ? QStringLiteral(" file selected]")
                           : QStringLiteral(" files selected]"));
    if (criterion == Criterion::Name) {
        question += QStringLiteral("\r\r") +
                    TranslateText(QStringLiteral(
                        "These files were matched by name only: their contents were not "
                        "compared. A checked file whose content differs from the copies that "
                        "stay leaves this folder with it."));
    } else if (criterion == Criterion::Size) {
        question += QStringLiteral("\r\r") +
                    TranslateText(QStringLiteral(
                        "These files were matched by size only: their contents were not "
                        "compared. A checked file whose content differs from the copies that "
                        "stay leaves this folder with it."));
    }
    if (allCopiesGroups > 0) {
        question +=
            QStringLiteral("\r\r") +
            TranslateText(QStringLiteral("All copies of %1 group(s) are checked: no copy of them "
                                         "will remain."))
                .arg(QLocale().toString(qlonglong(allCopiesGroups)));
    }
    return question;
}

bool TrashQuestionWarns(qsizetype allCopiesGroups, Criterion criterion)
{
    return allCopiesGroups > 0 || criterion != Criterion::Content;
}

QString TrashProgressText(qsizetype handled, qsizetype total, const QLocale &locale)
{
    return TranslateText(QStringLiteral("Moving to the trash: %1 of %2"))
        .arg(locale.toString(qlonglong(handled)), locale.toString(qlonglong(total)));
}

QString TrashSummaryText(const TrashSummary &summary, const QLocale &locale)
{
    const QString moved = locale.toString(qlonglong(summary.moved));
    // Decimal units, as the status bar's figures show sizes.
    const QString bytes =
        locale.formattedDataSize(summary.movedBytes, 1, QLocale::DataSizeSIFormat);
    if (summary.notMoved == 0)
        return TranslateText(QStringLiteral("Moved %1 files to the trash (%2)")).arg(moved, bytes);
    return TranslateText(QStringLiteral("Moved %1 files to the trash (%2); %3 not moved"))
        .arg(moved, bytes, locale.toString(qlonglong(summary.notMoved)));
}

TrashSummary MoveCheckedFilesToTrash(Platform &platform, DuplicateListModel &list, QWidget *parent,
                                     const std::function<void(const QString &)> &showStatus)
{
    auto warnNothingChecked = [&] {
        platform.showMessage(parent, TranslateText(QStringLiteral("WARNING")),
                             TranslateText(QStringLiteral("No file selected!")),
                             MessageIcon::Warning);
    };
    if (list.checkedCount() == 0) {
        warnNothingChecked();
        return {};
    }
    // A search started earlier may empty and refill the list while the files
    // are counted, a message is open or a file is being moved: the rows this
    // command was going through are then gone, and it ends rather than act on
    // rows nobody checked.
    const quint64 generation = list.generation();
    auto listReplaced = [&list, generation] {
        return list.generation() != generation;
    };
    std::vector<CleanupRow> rows = list.fileRowStates();
    CheckedFiles checked;
    const DuplicateTableSnapshot table = list.table();
    RunBesideEventLoop([&] { checked = CountCheckedFiles(table, rows); });
    if (listReplaced())
        return {};
    if (checked.files == 0) {
        warnNothingChecked();
        return {};
    }
    const Criterion criterion = list.criterion();
    if (!platform.askYesNo(
            parent, TranslateText(QStringLiteral("Confirmation")),
            TrashQuestion(checked.files, checked.allCopiesGroups, criterion),
            TranslateText(QStringLiteral("Yes")), TranslateText(QStringLiteral("No")),
            TrashQuestionWarns(checked.allCopiesGroups, criterion) ? DefaultAnswer::No
                                                                   : DefaultAnswer::Yes))
        return {};
    if (listReplaced())
        return {};

    std::atomic<bool> cancelled{false};
    const QMetaObject::Connection watch = QObject::connect(
        &list, &QAbstractItemModel::modelAboutToBeReset, &list, [&cancelled, listReplaced] {
            if (listReplaced())
                cancelled.store(true);
        });
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });

    TrashStretches walk(platform, list, std::move(rows), cancelled);
    // How far the walk has got, at most ten times a second.
    QTimer progress;
    progress.setInterval(100);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (showStatus)
            showStatus(TrashProgressText(walk.handled(), walk.total(), QLocale()));
    });
    progress.start();

    const QString title = ApplicationTitle();
    // The walk goes in list order, so every row that left the list stood
    // above the rows still to come, which move up by that many.
    int rowsTakenOut = 0;
    for (;;) {
        RunBesideEventLoop([&walk] { walk.run(); });
        if (listReplaced())
            return {};
        std::vector<int> left = walk.takeLeftRows();
        for (int &row : left)
            row -= rowsTakenOut;
        list.removeFileRows(left);
        rowsTakenOut += int(left.size());
        const QString message = walk.takeMessage();
        if (message.isEmpty())
            break;
        progress.stop();
        platform.showMessage(parent, title, message, MessageIcon::None);
        if (listReplaced())
            return {};
        progress.start();
    }
    progress.stop();
    list.updateGroupFigures(walk.figures());
    if (!walk.refused().empty())
        platform.showMessage(parent, title, refusalsMessage(walk.refused()), MessageIcon::None);
    TrashSummary summary = walk.summary();
    summary.walked = true;
    return summary;
}

} // namespace pairsift
