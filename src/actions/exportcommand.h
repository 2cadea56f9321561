// "Export File List..." and "Export Duplicate List...": one save dialog, then
// the table written as CSV.
#pragma once

#include "csv/csvwriter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace pairsift {

class BackgroundJob;
class DuplicateTable;
class FileTable;
class Platform;

// The table is read from a snapshot taken when the command runs, so a search
// that goes on appending changes nothing in the file, and the file is written
// on a thread of its own, so a long list never freezes the window. A file that
// cannot be created, or a write that fails part way, is reported in a message.
// The dialog offers the name chosen last, for either list.
class CsvExportCommand final : public QObject
{
    Q_OBJECT
public:
    CsvExportCommand(Platform &platform, QWidget *window);
    // Waits for a file still being written.
    ~CsvExportCommand() override;
    Q_DISABLE_COPY_MOVE(CsvExportCommand)

    void exportFileList(const FileTable &files, QChar separator);
    void exportDuplicateList(const DuplicateTable &duplicates, QChar separator);

    [[nodiscard]] bool isWriting() const { return m_writer != nullptr; }
    [[nodiscard]] const QString &lastFileName() const { return m_lastFileName; }

Q_SIGNALS:
    // A file has been written (or has failed, after its message).
    void finished(const pairsift::CsvWriteResult &result);

private:
    // Asks for the file and, unless cancelled, writes it with `write`.
    void run(const std::function<CsvWriteResult(const QString &path)> &write);
    void writerFinished(quint64 number);

    Platform &m_platform;
    QPointer<QWidget> m_window;
    QString m_lastFileName;
    BackgroundJob *m_writer = nullptr;
    quint64 m_writerNumber = 0;
    std::shared_ptr<CsvWriteResult> m_result;
};

} // namespace pairsift
