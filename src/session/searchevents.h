// The moments of a run that reach the window, as signals: one list for the
// worker that reports them and the session that passes them on.
#pragma once

#include <QObject>
#include <QString>

namespace pairsift {

// The worker emits these on its own thread as the run reaches them (they are
// the run's SearchObserver reports); the session, connected queued, emits them
// again on its own thread once the lists have followed, so every effect on the
// lists happens there, in the run's order.
class SearchEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Every status text, in order. The worker's are the run's own reports;
    // the session adds the grouping per cent while the run groups and, at its
    // end, "Finished (...)" or the interruption report (unless the run made
    // that report itself).
    void statusChanged(const QString &text);
    // The scan is over: the Files tab reads "Files (" n ")".
    void filesCounted(qsizetype fileCount);
    // Grouping begins: the Duplicates list is emptied.
    void groupingStarted();
    // Grouping is over (also after a stop): "Duplicates (" n ")" and the
    // trash button follow from the number of groups.
    void groupingFinished(qint64 groupCount);
};

} // namespace pairsift
