// "Open Results..." and "Save Results...": the desktop's file dialog, then the
// results file read or written on a thread of its own while the window goes
// on, its progress in the status text.
#pragma once

#include "results/resultsloader.h"
#include "results/resultswriter.h"
#include "search/duplicatefigures.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QTimer;
class QWidget;

namespace pairsift {

class BackgroundJob;
class Platform;

// One file at a time. A file is written beside its target and renamed over
// it once complete (OutputFile), so a failed or stopped save leaves the
// target as it was; a file that cannot be read, or is no results file, is
// one message naming why, and nothing else changes. Opening also counts the
// groups' figures from the disk, as a search does at its end.
class ResultsFileCommand final : public QObject
{
    Q_OBJECT
public:
    ResultsFileCommand(Platform &platform, QWidget *window);
    // Stops the file being read or written, and waits for its thread.
    ~ResultsFileCommand() override;
    Q_DISABLE_COPY_MOVE(ResultsFileCommand)

    // Asks for a file and writes `results` into it.
    void save(ResultsToWrite results);
    // Asks for a file and reads it; the size texts of its tables take the
    // separator given.
    void open(QChar thousandsSeparator);

    [[nodiscard]] bool isBusy() const { return m_job != nullptr; }
    [[nodiscard]] bool isOpening() const { return m_job != nullptr && m_opening; }
    // The file chosen last, offered again by either dialog.
    [[nodiscard]] const QString &lastFileName() const { return m_lastFileName; }
    // How often the progress is shown (100 ms).
    void setProgressInterval(int milliseconds);

Q_SIGNALS:
    // The status text while a file is read or written.
    void progressChanged(const QString &text);
    // The results are written to `path`.
    void saved(const QString &path);
    // The file at `path` was read, its tables made and their figures counted.
    void opened(const QString &path, std::shared_ptr<const pairsift::LoadedResults> results,
                const std::vector<pairsift::GroupFigures> &figures);
    // The command is over: done, failed (after its message) or stopped.
    void finished();

private:
    struct Work;
    QString chooseFile(bool saving);
    void start(std::shared_ptr<Work> work, bool opening);
    void showProgress();
    void jobFinished();

    Platform &m_platform;
    QPointer<QWidget> m_window;
    QString m_lastFileName;
    QTimer *m_progress;
    BackgroundJob *m_job = nullptr;
    bool m_opening = false;
    std::shared_ptr<Work> m_work;
};

} // namespace pairsift
