// A clean-up walk as the window runs it: in stretches on a thread of its own,
// pausing for the messages a person must read on the way.
#pragma once

#include "cleanup/cleanupwalk.h"
#include "platform/platform.h"
#include "search/duplicatefigures.h"
#include "session/duplicatelistmodel.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace pairsift {

// One message listing lines (the files kept by the rules): the first
// ListedAtMost, then "and N more".
[[nodiscard]] QString ListedLinesMessage(const QStringList &lines);

// The walk over the checked rows of a list. run() goes on until a message is
// due (a file not found or refused by the trash, for the trash only: links
// and clones list everything at the end) or the walk is done, and at its end
// counts the figures of the groups it went through; between stretches only
// the window's thread touches it, but for the count of files handled, which
// may be read at any time.
//
// Its figures count what the question counted (CheckedFiles::files): files,
// not rows (a row that names a file another row handled adds nothing), and
// only those the walk takes up (the files of reference folders and of the
// trash are left out before it starts). So the files done and those left
// as they were add up to total().
class CleanupStretches
{
public:
    struct Options
    {
        CleanupAction action = CleanupAction::Trash;
        // The files the question counted.
        qsizetype total = 0;
        // The groups whose every copy the person agreed to move (trash).
        QSet<qint64> allCopiesAgreed;
        // Links: the person agreed that copies of another owner, group or
        // permissions take the replaced files' places.
        bool allowOtherOwner = false;
    };

    CleanupStretches(Platform &platform, DuplicateTableSnapshot table, Criterion criterion,
                     std::vector<CleanupRow> rows, const Options &options,
                     const std::atomic<bool> &cancelled);
    Q_DISABLE_COPY_MOVE(CleanupStretches)

    // The worker's side.
    void run();

    [[nodiscard]] qsizetype total() const { return m_total; }
    [[nodiscard]] qsizetype handled() const { return m_handled.load(std::memory_order_relaxed); }
    [[nodiscard]] bool finished() const { return m_finished; }

    // The window's side, between stretches.
    [[nodiscard]] QString takeMessage() { return std::exchange(m_message, QString()); }
    // From now on, the messages due on the way join the closing message
    // instead (the person asked not to be asked again).
    void gatherMessages() { m_gather = true; }
    // Rows (list rows as the walk found them) whose files left the list or
    // were linked or shared since the last call, in ascending order.
    [[nodiscard]] std::vector<int> takeLeftRows() { return std::exchange(m_leftRows, {}); }
    [[nodiscard]] std::vector<int> takeDoneRows() { return std::exchange(m_doneRows, {}); }
    // The lines of the closing message: the files kept by the rules (and, for
    // links and clones, those the system refused; for the trash, the
    // messages gathered), in list order, then each file system that cannot
    // share data.
    [[nodiscard]] QStringList closingLines() const { return m_closing + m_unsupported; }
    // Files changed, their bytes, and files taken up that stayed as they were.
    [[nodiscard]] qsizetype done() const { return m_done; }
    [[nodiscard]] qint64 doneBytes() const { return m_doneBytes; }
    [[nodiscard]] qsizetype notDone() const { return m_notDone; }
    // Once the walk is done.
    [[nodiscard]] const std::vector<std::pair<qint64, GroupFigures>> &figures() const
    {
        return m_figures;
    }
    [[nodiscard]] qint64 freedBytes() const { return m_freed; }

private:
    void stepGuarded(size_t index);
    void step(size_t index);
    void say(const QString &message);

    CleanupWalk m_walk;
    const CleanupAction m_action;
    const qsizetype m_total;
    const std::atomic<bool> &m_cancelled;
    std::vector<size_t> m_checked;
    size_t m_next = 0;
    std::atomic<qsizetype> m_handled{0};
    bool m_finished = false;
    bool m_gather = false;

    QString m_message;
    std::vector<int> m_leftRows;
    std::vector<int> m_doneRows;
    QStringList m_closing;
    QStringList m_unsupported;
    qsizetype m_done = 0;
    qint64 m_doneBytes = 0;
    qsizetype m_notDone = 0;
    std::vector<std::pair<qint64, GroupFigures>> m_figures;
    qint64 m_freed = 0;
};

// A clean-up command of the Duplicates list from its start to its end: with
// no checked row a warning; otherwise the checked files are counted (beside
// the event loop, with a look at the disk: CountCheckedFiles), `ask` puts the
// question and says what the person agreed to (none: the person said No),
// and the walk runs in stretches, the window painting meanwhile. The status
// bar shows `progressText` at most ten times a second, and once more at the
// end, with the final figures; after each stretch `takeStretch` brings what
// it changed into `list`; a message the walk holds is shown before it goes on
// (with a check box that gathers the rest into the closing message). At the
// end the figures of the groups it went through are counted anew and the
// files it left as they were are listed in one message. None when nothing
// was walked: no checked file, the answer No, or a new search that replaced
// the list meanwhile (the rows it was going through are then gone, and it
// ends rather than act on rows nobody checked).
[[nodiscard]] std::unique_ptr<CleanupStretches> RunCleanupCommand(
    Platform &platform, DuplicateListModel &list, QWidget *parent, CleanupAction action,
    const std::function<std::optional<CleanupStretches::Options>(const CheckedFiles &)> &ask,
    const std::function<QString(const CleanupStretches &)> &progressText,
    const std::function<void(const QString &)> &showStatus,
    const std::function<void(CleanupStretches &)> &takeStretch);

// The question's paragraph on the checked files the walk leaves out (of
// reference folders or in the trash), empty when there are none.
[[nodiscard]] QString LeftOutParagraph(qsizetype leftOut);

} // namespace pairsift
