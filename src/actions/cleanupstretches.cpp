// The clean-up walk in stretches: see cleanupstretches.h.
#include "actions/cleanupstretches.h"

#include "actions/besideeventloop.h"
#include "core/appidentity.h"
#include "core/error.h"
#include "core/filename.h"
#include "i18n/language.h"
#include "i18n/listedlines.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTimer>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace pairsift {

namespace {

// The class name of an error object, as a person reads it.
QString errorClassName(const std::exception &error)
{
    // Error and whatever derives from it are shown under the one name "Error"; only other
    // exceptions get their own class name.
    if (dynamic_cast<const Error *>(&error))
        return QStringLiteral("Error");
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so it is released with std::free rather than
    // delete. When demangling fails, the raw type name is shown instead.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : typeid(error).name());
}

QString shownPath(const QByteArray &path)
{
    return FileName::forDisplay(FileName::fromBytes(path));
}

CleanupWalk::Settings settingsFor(Platform &platform, Criterion criterion,
                                  const CleanupStretches::Options &options)
{
    CleanupWalk::Settings settings;
    settings.action = options.action;
    // Only a list found by content asks the walk to compare bytes; under other criteria the listed
    // files may differ in content.
    settings.compareBytes = criterion == Criterion::Content;
    settings.allCopiesAgreed = options.allCopiesAgreed;
    settings.allowOtherOwner = options.allowOtherOwner;
    // The callback keeps a reference to the platform, so the platform must live as long as the
    // walk that may call it.
    settings.moveToTrash = [&platform](const TrashRequest &request) {
        return platform.moveToTrash(request);
    };
    return settings;
}

} // namespace

QString ListedLinesMessage(const QStringList &lines)
{
    return ListedLines(lines, lines.size(), QLocale()).join(QLatin1Char('\r'));
}

// The text starts with its own paragraph break, so callers append it as it is and add nothing when
// it is empty. The number goes in after translation, because the text with %1 is what gets looked
// up.
QString LeftOutParagraph(qsizetype leftOut)
{
    if (leftOut == 0)
        return {};
    return QStringLiteral("\r\r") +
           TranslateText(leftOut == 1
                             ? QStringLiteral("%1 checked file of a reference folder or in the "
                                              "trash will stay as it is.")
                             : QStringLiteral("%1 checked files of reference folders or in the "
                                              "trash will stay as they are."))
               .arg(QLocale().toString(qlonglong(leftOut)));
}

CleanupStretches::CleanupStretches(Platform &platform, DuplicateTableSnapshot table,
                                   Criterion criterion, std::vector<CleanupRow> rows,
                                   const Options &options, const std::atomic<bool> &cancelled)
    : m_walk(std::move(table), std::move(rows), settingsFor(platform, criterion, options),
             cancelled)
    , m_action(options.action)
    , m_total(options.total)
    , m_cancelled(cancelled)
{
    // The files of reference folders and of the trash were left out in the
    // question: the walk never takes them up.
    for (size_t index = 0; index < m_walk.rows().size(); ++index) {
        // These are positions in the walk's rows, not list rows. They are gathered in ascending
        // order, which keeps the closing lines and the rows handed to the window in that order
        // too.
        if (m_walk.rows()[index].checked && m_walk.takesUp(index))
            m_checked.push_back(index);
    }
}

// Can be called again: m_next keeps the place, so each call goes on after the last row taken. It
// returns when a message is held, when the walk is cancelled or when no row is left.
void CleanupStretches::run()
{
    while (m_next < m_checked.size() && m_message.isEmpty()) {
        // Leaves m_finished false and the figures uncounted.
        if (m_cancelled.load())
            return;
        // The index moves on before the step runs, so a row that throws or raises a message is not
        // tried again by the next stretch.
        stepGuarded(m_checked[m_next++]);
    }
    // The last row may leave a message. With three rows and a message on the third, m_next is 3
    // and the figures are counted in that same stretch; the call after the message then finds
    // m_finished set and does nothing.
    if (m_next == m_checked.size() && !m_finished) {
        m_figures = m_walk.recountFigures();
        if (m_action != CleanupAction::Trash)
            m_freed = m_walk.freedBytes();
        m_finished = true;
    }
}

// There is room for one held message only. That is enough because run() stops as soon as m_message
// is filled and goes on after takeMessage() has emptied it.
void CleanupStretches::say(const QString &message)
{
    if (m_gather)
        m_closing.append(message);
    else
        m_message = message;
}

void CleanupStretches::stepGuarded(size_t index)
{
    // An exception ends only its own row: it becomes a message, the row counts as handled but not
    // done, and the walk can go on with the next one.
    try {
        step(index);
    } catch (const std::exception &error) {
        ++m_notDone;
        m_handled.fetch_add(1, std::memory_order_relaxed);
        say(errorClassName(error) + QStringLiteral(" error raised, with message : ") +
            ErrorMessage(error));
    }
}

void CleanupStretches::step(size_t index)
{
    const RowOutcome outcome = m_walk.step(index);
    const int listRow = m_walk.rows()[index].listRow;
    const bool trash = m_action == CleanupAction::Trash;
    // A file counts once, with the first of its rows.
    if (!outcome.repeated) {
        // Relaxed order is enough, since the progress display reads this number alone and draws no
        // conclusion from it about other members.
        m_handled.fetch_add(1, std::memory_order_relaxed);
        if (outcome.kind == RowOutcome::Kind::Done) {
            ++m_done;
            m_doneBytes += outcome.bytes;
        } else {
            ++m_notDone;
        }
    }
    // The counts above go by file, but the rows below go by list row. If two rows name one file
    // that was moved, handled() grows by 1 while both rows are handed to the window.
    switch (outcome.kind) {
    case RowOutcome::Kind::Done:
    case RowOutcome::Kind::WentWithAnother:
        (trash ? m_leftRows : m_doneRows).push_back(listRow);
        return;
    case RowOutcome::Kind::Stopped:
        return;
    case RowOutcome::Kind::Refused:
        if (outcome.repeated)
            return;
        // A refusal goes straight to the closing lines, also for the trash, so it does not pause
        // the walk.
        m_closing.append(TranslateText(RefusalText(outcome.refusal, m_action)) + QLatin1Char(' ') +
                         shownPath(outcome.path));
        return;
    case RowOutcome::Kind::NotFound:
        if (outcome.repeated)
            return;
        if (trash)
            say(QStringLiteral("File not found: ") + shownPath(outcome.path));
        else
            m_closing.append(QStringLiteral("File not found: ") + shownPath(outcome.path));
        return;
    case RowOutcome::Kind::Failed:
        if (outcome.repeated)
            return;
        if (trash) {
            QString message = QStringLiteral("File cannot be deleted: ") + shownPath(outcome.path);
            // The system's reason as it gives it; the trash's own reasons
            // have translations.
            if (!outcome.error.isEmpty())
                message += QStringLiteral("\r\r") + TranslateText(outcome.error);
            say(message);
        } else if (!outcome.unsupportedFileSystem.isEmpty()) {
            // One line per file system, however many of its files were met.
            if (!outcome.reportedBefore) {
                // Kept apart from m_closing so that these lines come after the lines about single
                // files.
                m_unsupported.append(
                    TranslateText(QStringLiteral("This file system cannot share data between "
                                                 "files: %1"))
                        .arg(shownPath(outcome.unsupportedFileSystem)));
            }
        } else {
            const QString failed = m_action == CleanupAction::HardLink
                                       ? TranslateText(QStringLiteral("Not linked (%1):"))
                                       : TranslateText(QStringLiteral("Not shared (%1):"));
            m_closing.append(failed.arg(outcome.error) + QLatin1Char(' ') +
                             shownPath(outcome.path));
        }
        return;
    }
}

// Runs on the window's thread and hands the slow parts to RunBesideEventLoop. Events are handled
// meanwhile, so the list can change during each such call and each dialog; listReplaced() is
// therefore asked again after them, before any row number is used on the list.
std::unique_ptr<CleanupStretches> RunCleanupCommand(
    Platform &platform, DuplicateListModel &list, QWidget *parent, CleanupAction action,
    const std::function<std::optional<CleanupStretches::Options>(const CheckedFiles &)> &ask,
    const std::function<QString(const CleanupStretches &)> &progressText,
    const std::function<void(const QString &)> &showStatus,
    const std::function<void(CleanupStretches &)> &takeStretch)
{
    auto warnNothingChecked = [&] {
        platform.showMessage(parent, TranslateText(QStringLiteral("WARNING")),
                             TranslateText(QStringLiteral("No file selected!")),
                             MessageIcon::Warning);
    };
    if (list.checkedCount() == 0) {
        warnNothingChecked();
        return nullptr;
    }
    // A search started earlier may empty and refill the list while the files
    // are counted, a message is open or a file is being changed.
    const quint64 generation = list.generation();
    auto listReplaced = [&list, generation] {
        return list.generation() != generation;
    };
    std::vector<CleanupRow> rows = list.fileRowStates();
    const DuplicateTableSnapshot table = list.table();
    CheckedFiles checked;
    RunBesideEventLoop([&] { checked = CountCheckedFiles(table, rows, action); });
    if (listReplaced())
        return nullptr;
    // Rows can be checked and still leave nothing to do, for example when they all lie in
    // reference folders.
    if (checked.files == 0) {
        warnNothingChecked();
        return nullptr;
    }
    std::optional<CleanupStretches::Options> options = ask(checked);
    if (!options || listReplaced())
        return nullptr;
    // Set after the answer, so `ask` need not fill in these two fields.
    options->action = action;
    options->total = checked.files;

    std::atomic<bool> cancelled{false};
    // Stops the worker between two files instead of at the end of its stretch. The flag is set
    // only if the generation has already changed when the signal arrives.
    const QMetaObject::Connection watch = QObject::connect(
        &list, &QAbstractItemModel::modelAboutToBeReset, &list, [&cancelled, listReplaced] {
            if (listReplaced())
                cancelled.store(true);
        });
    // The connected lambda refers to the local flag, so it must be gone on every way out of this
    // function.
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
    // Sorting the rows out looks at the disk a little (where the listed
    // folders lead, to know the trash folders): beside the event loop too.
    std::unique_ptr<CleanupStretches> walk;
    const Criterion criterion = list.criterion();
    RunBesideEventLoop([&] {
        walk = std::make_unique<CleanupStretches>(platform, table, criterion, std::move(rows),
                                                  *options, cancelled);
    });
    if (listReplaced())
        return nullptr;

    QTimer progress;
    progress.setInterval(100);
    auto showProgress = [&] {
        if (showStatus)
            showStatus(progressText(*walk));
    };
    // The timer fires while the worker is inside run(), so `progressText` may read only handled()
    // and total(); the other counts are plain members the worker is writing.
    QObject::connect(&progress, &QTimer::timeout, showProgress);
    progress.start();
    const QString title = ApplicationTitle();
    const QString quiet = TranslateText(QStringLiteral("Do not ask again during this action"));
    for (;;) {
        RunBesideEventLoop([&walk] { walk->run(); });
        if (listReplaced())
            return nullptr;
        // Comes before the message, so the list already shows what was changed while the person
        // reads.
        takeStretch(*walk);
        const QString message = walk->takeMessage();
        // The stretch ended without a message and the list is still the same one, so the walk has
        // gone through its last row.
        if (message.isEmpty())
            break;
        progress.stop();
        showProgress();
        if (platform.showRepeatedMessage(parent, title, message, MessageIcon::None, quiet))
            walk->gatherMessages();
        if (listReplaced())
            return nullptr;
        progress.start();
    }
    progress.stop();
    // The progress ends on its final figure, also while the closing message
    // is read.
    showProgress();
    list.updateGroupFigures(walk->figures());
    if (const QStringList lines = walk->closingLines(); !lines.isEmpty())
        platform.showMessage(parent, title, ListedLinesMessage(lines), MessageIcon::None);
    return walk;
}

} // namespace pairsift
