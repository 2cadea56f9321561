// CSV files of the tables: see csvwriter.h.
//
// The writer works on the tables' stored bytes rather than on their texts, so
// a million rows need no million temporary strings.
#include "csv/csvwriter.h"

#include "core/filename.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/groupdigits.h"

#include <QFile>
#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pairsift {

namespace {

// One pass over the field: a double quote, a line break or the separator.
bool needsQuotes(QByteArrayView field, QByteArrayView separator)
{
    const char first = separator.isEmpty() ? '"' : separator.front();
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '"' || c == '\r' || c == '\n')
            return true;
        if (c == first && field.sliced(i).startsWith(separator))
            return true;
    }
    return false;
}

} // namespace

void AppendCsvField(QByteArray &out, QByteArrayView field, QByteArrayView separator)
{
    if (!needsQuotes(field, separator)) {
        out.append(field);
        return;
    }
    out.append('"');
    for (char c : field) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

bool WriteAllBytes(QIODevice &device, QByteArrayView bytes)
{
    // A short write is no failure yet: a disk with room for part of the block
    // takes that part, and only the next write fails, with the system's
    // reason (Qt records none for a short write).
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = device.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

QString CsvQuote(const QString &text, QChar separator)
{
    QByteArray quoted;
    AppendCsvField(quoted, FileName::toBytes(text), QString(separator).toUtf8());
    return FileName::fromBytes(quoted);
}

namespace {

constexpr qsizetype FlushSize = 256 * 1024;
const char StreamWriteError[] = "Stream write error";

class CsvOutput
{
public:
    CsvOutput(QIODevice &device, QChar separator)
        : m_device(device)
        , m_separator(QString(separator).toUtf8())
    {
        m_buffer.reserve(FlushSize + 4096);
    }

    void field(QByteArrayView bytes) { AppendCsvField(m_buffer, bytes, m_separator); }

    void separator() { m_buffer.append(m_separator); }

    void fileFields(const RowStore &store, qsizetype k)
    {
        const StoredRow &row = store.row(k);
        field(store.folder(row.folder).bytes);
        separator();
        field(row.nameBytes());
        separator();
        sizeField(row.size, store);
        separator();
        if (row.hasDigest) {
            char hex[40];
            Sha1HexInto(row.digest, hex);
            field(QByteArrayView(hex, 40)); // a separator may be a hex digit
        }
    }

    void endLine()
    {
        m_buffer.append("\r\n", 2);
        if (m_buffer.size() >= FlushSize)
            flush();
    }

    void raw(QByteArrayView bytes) { m_buffer.append(bytes); }

    bool flush()
    {
        if (m_failed)
            return false;
        if (!WriteAllBytes(m_device, m_buffer))
            m_failed = true;
        m_buffer.clear();
        return !m_failed;
    }

    CsvWriteResult finish()
    {
        bool ok = flush();
        // A file device buffers too: its error shows only when flushed.
        if (ok) {
            if (auto *file = qobject_cast<QFileDevice *>(&m_device))
                ok = file->flush();
        }
        if (ok)
            return {};
        return {CsvWriteResult::Failure::Write, QString::fromLatin1(StreamWriteError),
                m_device.errorString()};
    }

    [[nodiscard]] bool failed() const { return m_failed; }

private:
    void sizeField(qint64 size, const RowStore &store)
    {
        // The thousands separator is one character: it may need quoting.
        if (&store != m_sizeStore) {
            m_sizeStore = &store;
            m_thousands = QString(store.thousandsSeparator()).toUtf8();
        }
        m_sizeText.clear();
        AppendFileSizeBytes(m_sizeText, size, m_thousands);
        field(m_sizeText);
    }

    QIODevice &m_device;
    QByteArray m_separator;
    QByteArray m_buffer;
    QByteArray m_sizeText;
    QByteArray m_thousands;
    const RowStore *m_sizeStore = nullptr;
    bool m_failed = false;
};

const char ByteOrderMark[] = "\xEF\xBB\xBF";

CsvWriteResult openForWriting(const QString &path, QFile &file)
{
    const QByteArray bytes = FileName::toBytes(path);
    // Created or truncated: an existing file is replaced completely.
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return {CsvWriteResult::Failure::Create,
                QStringLiteral("Cannot create file \"") % FileName::forDisplay(path) %
                    QStringLiteral("\". ") % reason,
                reason};
    }
    // Unbuffered: the writer gathers its own blocks, and each one is then one
    // write(2), whose failure carries the system's reason.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {CsvWriteResult::Failure::Create,
                QStringLiteral("Cannot create file \"") % FileName::forDisplay(path) %
                    QStringLiteral("\". ") % file.errorString(),
                file.errorString()};
    }
    return {};
}

} // namespace

CsvWriteResult WriteFileListCsv(const FileTableSnapshot &files, QChar separator, QIODevice &out)
{
    CsvOutput csv(out, separator);
    csv.raw(ByteOrderMark);
    const qsizetype count = files.count();
    for (qsizetype k = 0; k < count && !csv.failed(); ++k) {
        csv.fileFields(*files.store(), k);
        csv.endLine();
    }
    return csv.finish();
}

CsvWriteResult WriteFileListCsv(const FileTable &files, QChar separator, QIODevice &out)
{
    return WriteFileListCsv(files.snapshot(), separator, out);
}

CsvWriteResult WriteDuplicateListCsv(const DuplicateTableSnapshot &duplicates, QChar separator,
                                     QIODevice &out, std::span<const qsizetype> rowOrder)
{
    CsvOutput csv(out, separator);
    csv.raw(ByteOrderMark);
    const qsizetype count = duplicates.count();
    for (qsizetype k = 0; k < count && !csv.failed(); ++k) {
        const qsizetype row = rowOrder.empty() ? k : rowOrder[size_t(k)];
        const DuplicateEntry &entry = duplicates.store()->entry(row);
        csv.field(QByteArray::number(entry.group)); // a separator may be a digit
        csv.separator();
        csv.fileFields(*duplicates.store()->source().store(), entry.fileRow);
        csv.endLine();
    }
    return csv.finish();
}

CsvWriteResult WriteDuplicateListCsv(const DuplicateTable &duplicates, QChar separator,
                                     QIODevice &out)
{
    return WriteDuplicateListCsv(duplicates.snapshot(), separator, out);
}

CsvWriteResult ExportFileListCsv(const FileTableSnapshot &files, QChar separator,
                                 const QString &path)
{
    QFile file;
    if (CsvWriteResult opened = openForWriting(path, file); !opened.ok())
        return opened;
    return WriteFileListCsv(files, separator, file);
}

CsvWriteResult ExportDuplicateListCsv(const DuplicateTableSnapshot &duplicates, QChar separator,
                                      const QString &path)
{
    QFile file;
    if (CsvWriteResult opened = openForWriting(path, file); !opened.ok())
        return opened;
    return WriteDuplicateListCsv(duplicates, separator, file);
}

CsvWriteResult ExportFileListCsv(const FileTable &files, QChar separator, const QString &path)
{
    return ExportFileListCsv(files.snapshot(), separator, path);
}

CsvWriteResult ExportDuplicateListCsv(const DuplicateTable &duplicates, QChar separator,
                                      const QString &path)
{
    return ExportDuplicateListCsv(duplicates.snapshot(), separator, path);
}

} // namespace pairsift
