// The CSV files of the two tables: UTF-8 with a byte order mark, one line per
// row ended by CR LF, fields joined by the list separator and quoted by
// CsvQuote. No header line. The file list has four fields (folder, name, size,
// SHA-1), the duplicate list five (the group number first).
//
// The window's export commands and pairsift-cli both write through these
// functions, so their files are the same byte for byte.
//
// A name whose bytes are not valid UTF-8 is written as those very bytes: its
// text cannot be encoded as UTF-8, and replacing the bad bytes would make two
// different files read the same in the file. Every other text is plain UTF-8.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>

#include <span>

class QIODevice;

namespace pairsift {

class DuplicateTable;
class DuplicateTableSnapshot;
class FileTable;
class FileTableSnapshot;

// The field as written: enclosed in double quotes, with every inner double
// quote doubled, when it contains the separator, a double quote, a carriage
// return or a line feed (so a name holding a line break stays one field of one
// record, as RFC 4180 reads it); otherwise unchanged. Spaces do not cause
// quoting.
[[nodiscard]] QString CsvQuote(const QString &text, QChar separator);

// The same rule on the bytes the writer puts in the file: appends the field,
// quoted when it must be. `separator` is the separator's UTF-8 form. Searching
// the UTF-8 bytes for the separator, '"', CR and LF decides exactly as CsvQuote
// does on the text, since UTF-8 never hides an ASCII byte or a whole character
// inside another one. This is the one home of the quoting rule: CsvQuote and
// both lists' writers, in the window and on the command line, go through it.
void AppendCsvField(QByteArray &out, QByteArrayView field, QByteArrayView separator);

// Writes every byte, going on after a short write; false when a write fails
// (the device's errorString() then gives the system's reason).
[[nodiscard]] bool WriteAllBytes(QIODevice &device, QByteArrayView bytes);

struct CsvWriteResult
{
    enum class Failure
    {
        None,
        // The file could not be created or opened for writing.
        Create,
        // Writing failed part way (a full disk, a closed pipe).
        Write,
    };
    Failure failure = Failure::None;
    // What the person is shown: "Cannot create file "path". reason", or
    // "Stream write error" when writing fails part way.
    QString message;
    // The system's description of the failure.
    QString reason;

    [[nodiscard]] bool ok() const { return failure == Failure::None; }
};

// Write to an open device; the tables are read from a snapshot taken under
// their locks, so a search that appends meanwhile changes nothing written.
[[nodiscard]] CsvWriteResult WriteFileListCsv(const FileTableSnapshot &files, QChar separator,
                                              QIODevice &out);
[[nodiscard]] CsvWriteResult WriteFileListCsv(const FileTable &files, QChar separator,
                                              QIODevice &out);
// `rowOrder`, when given, lists every row of the duplicate table once, in the
// order to write them (OrderedDuplicateRows()); the group numbers stay.
[[nodiscard]] CsvWriteResult WriteDuplicateListCsv(const DuplicateTableSnapshot &duplicates,
                                                   QChar separator, QIODevice &out,
                                                   std::span<const qsizetype> rowOrder = {});
[[nodiscard]] CsvWriteResult WriteDuplicateListCsv(const DuplicateTable &duplicates,
                                                   QChar separator, QIODevice &out);

// Create or completely replace the file at `path` (the program's lossless text
// of its bytes) and write the table into it. The lines written before a
// failure stay in the file.
[[nodiscard]] CsvWriteResult ExportFileListCsv(const FileTable &files, QChar separator,
                                               const QString &path);
[[nodiscard]] CsvWriteResult ExportDuplicateListCsv(const DuplicateTable &duplicates,
                                                    QChar separator, const QString &path);
// The same from a snapshot taken earlier (the window takes it on its own
// thread and writes the file on another).
[[nodiscard]] CsvWriteResult ExportFileListCsv(const FileTableSnapshot &files, QChar separator,
                                               const QString &path);
[[nodiscard]] CsvWriteResult ExportDuplicateListCsv(const DuplicateTableSnapshot &duplicates,
                                                    QChar separator, const QString &path);

} // namespace pairsift
