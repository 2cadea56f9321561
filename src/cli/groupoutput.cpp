// Groups of duplicates for standard output: see groupoutput.h.
#include "cli/groupoutput.h"

#include "core/filename.h"
#include "csv/csvwriter.h"
#include "search/duplicatetable.h"

#include <QIODevice>

namespace pairsift::cli {

namespace {

// Appends the row's path: its folder, one "/", its name (a file in "/" reads
// "/name").
void appendFilePath(QByteArray &out, const DuplicateTableSnapshot &duplicates, qsizetype k)
{
    const FileTableSnapshot &files = duplicates.store()->source();
    // A duplicate entry leads to its file by row number, and that row in turn gives the folder by
    // number, so the path is put together from two tables.
    const StoredRow &row = files.store()->row(duplicates.store()->entry(k).fileRow);
    const QByteArray &folder = files.store()->folder(row.folder).bytes;
    out += folder;
    if (!folder.endsWith('/'))
        out += '/';
    out += row.nameBytes();
}

} // namespace

bool WriteGroupListing(const DuplicateTableSnapshot &duplicates, QIODevice &out,
                       std::span<const qsizetype> rowOrder, char end)
{
    // Turns a position in the output into a table row; group changes must be looked for between
    // output neighbours, not table neighbours.
    auto rowAt = [rowOrder](qsizetype k) {
        return rowOrder.empty() ? k : rowOrder[size_t(k)];
    };
    constexpr qsizetype FlushSize = 256 * 1024;
    QByteArray buffer;
    auto flush = [&] {
        const bool written = WriteAllBytes(out, buffer);
        buffer.clear();
        return written;
    };
    for (qsizetype k = 0; k < duplicates.count(); ++k) {
        appendFilePath(buffer, duplicates, rowAt(k));
        buffer += end;
        // The end test comes first, so rowAt(k + 1) is never asked past the last row. Rows of
        // groups 1, 1, 2 give path, end, path, end, end, path, end, end.
        if (k + 1 == duplicates.count() ||
            duplicates.group(rowAt(k + 1)) != duplicates.group(rowAt(k)))
            buffer += end;
        // Tested only after a whole entry, so the buffer can pass FlushSize by one path.
        if (buffer.size() >= FlushSize && !flush())
            return false;
    }
    return flush();
}

} // namespace pairsift::cli
