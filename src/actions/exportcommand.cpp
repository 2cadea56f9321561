// CSV export commands: see exportcommand.h.
#include "actions/exportcommand.h"

#include "core/appidentity.h"
#include "core/backgroundjob.h"
#include "platform/platform.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"

#include <QWidget>

namespace pairsift {

CsvExportCommand::CsvExportCommand(Platform &platform, QWidget *window)
    : QObject(window)
    , m_platform(platform)
    , m_window(window)
{
}

CsvExportCommand::~CsvExportCommand()
{
    // The job waits for its file as it goes.
    delete m_writer;
}

void CsvExportCommand::exportFileList(const FileTable &files, QChar separator)
{
    run([snapshot = files.snapshot(), separator](const QString &path) {
        return ExportFileListCsv(snapshot, separator, path);
    });
}

void CsvExportCommand::exportDuplicateList(const DuplicateTable &duplicates, QChar separator)
{
    run([snapshot = duplicates.snapshot(), separator](const QString &path) {
        return ExportDuplicateListCsv(snapshot, separator, path);
    });
}

void CsvExportCommand::run(const std::function<CsvWriteResult(const QString &path)> &write)
{
    const QString path = m_platform.chooseCsvFile(m_window, m_lastFileName);
    if (path.isEmpty())
        return;
    m_lastFileName = path;
    // One file at a time: an export asked for while another is being written
    // waits for it.
    if (m_writer) {
        m_writer->wait();
        writerFinished(m_writerNumber);
    }
    auto result = std::make_shared<CsvWriteResult>();
    m_result = result;
    const quint64 number = ++m_writerNumber;
    m_writer = new BackgroundJob([write, path, result] { *result = write(path); });
    connect(m_writer, &BackgroundJob::finished, this, [this, number] { writerFinished(number); });
}

void CsvExportCommand::writerFinished(quint64 number)
{
    // A writer already handled (waited for by a later export) reports nothing.
    if (!m_writer || number != m_writerNumber)
        return;
    m_writer->wait();
    m_writer->deleteLater();
    m_writer = nullptr;
    const CsvWriteResult result = *m_result;
    m_result.reset();
    if (!result.ok())
        m_platform.showMessage(m_window, ApplicationTitle(), result.message, MessageIcon::Error);
    Q_EMIT finished(result);
}

} // namespace pairsift
