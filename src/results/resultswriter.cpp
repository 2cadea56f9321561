// Writing a results file: see resultswriter.h.
#include "results/resultswriter.h"

#include "core/filename.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <unordered_map>

namespace pairsift {

namespace {

// Turns search results into one JSON object, written piece by piece to a QIODevice: a header, then
// groups of duplicate paths, then, when there is a file table, its folders and rows. write() first
// settles which file table and which duplicate rows to use, because the later steps read them from
// m_files and m_rows. Every step appends to the shared m_buffer, which flush() hands to the device
// once it holds 256 KiB, so memory for the text stays small however many rows there are. A false
// return from flush() means a stop or a failed write, and ends the whole run.
constexpr qsizetype FlushSize = 256 * 1024;

// Takes a value from 0 to 15 and gives lower-case digits: 11 becomes 'a' + 11 - 10, which is 'b'.
char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

template<typename Number> void appendNumber(QByteArray &out, Number value)
{
    // The longest 64-bit integer takes 20 characters, sign included, so the conversion cannot run
    // out of room. to_chars adds no terminating zero, hence the explicit length in the append.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

// Goes through bytes because AppendJsonString escapes bytes, not UTF-16 units.
void appendText(QByteArray &out, const QString &text)
{
    AppendJsonString(out, FileName::toBytes(text));
}

void appendFlag(QByteArray &out, bool value)
{
    out += value ? "true" : "false";
}

// Where a row of the file table stands in the groups written.
struct Mark
{
    qsizetype fileRow = 0;
    qint64 group = 0;
    bool checked = false;
};

// Good for one write() only, as the row count and the stop mark are never reset. It keeps
// references to the results and the device, so both must outlive it.
class Writer
{
public:
    Writer(const ResultsToWrite &results, QIODevice &out, std::atomic<qsizetype> *rowsWritten,
           const std::atomic<bool> *stop)
        : m_results(results)
        , m_out(out)
        , m_rowsWritten(rowsWritten)
        , m_stop(stop)
    {
    }

    CsvWriteResult write();

private:
    bool flush(bool always = false);
    void countRow();
    void writeHeader();
    bool writeGroups();
    bool writeTable();

    const ResultsToWrite &m_results;
    QIODevice &m_out;
    std::atomic<qsizetype> *m_rowsWritten;
    const std::atomic<bool> *m_stop;
    QByteArray m_buffer;
    qsizetype m_written = 0;
    // Tells a stop apart from a device error, since flush() returns false for both.
    bool m_stopped = false;

    const RowStore *m_files = nullptr;
    qsizetype m_fileCount = 0;
    std::vector<qsizetype> m_rows; // of the duplicate table
};

// The stop flag is looked at only when the buffer is about to go out, so a stop takes effect at
// the next full buffer or at the final forced flush, even if little was written.
bool Writer::flush(bool always)
{
    if (!always && m_buffer.size() < FlushSize)
        return true;
    if (m_stop && m_stop->load(std::memory_order_relaxed)) {
        m_stopped = true;
        return false;
    }
    const bool written = WriteAllBytes(m_out, m_buffer);
    m_buffer.clear();
    return written;
}

// Publishes the count once in 1024 rows to keep the atomic store out of most iterations; write()
// stores the exact figure at the end.
void Writer::countRow()
{
    ++m_written;
    if (m_rowsWritten && (m_written & 1023) == 0)
        m_rowsWritten->store(m_written, std::memory_order_relaxed);
}

// Leaves the outer object open for the groups and the table. "format" and "version" are always
// there, so each later member can bring its own leading comma, and those not known are left out.
void Writer::writeHeader()
{
    const ResultsHeader &header = m_results.header;
    QByteArray &out = m_buffer;
    out += "{\n    \"format\": ";
    AppendJsonString(out, ResultsFormatName);
    out += ",\n    \"version\": ";
    appendNumber(out, ResultsFormatVersion);
    if (!header.program.isEmpty()) {
        out += ",\n    \"program\": ";
        appendText(out, header.program);
    }
    if (header.searched.isValid()) {
        out += ",\n    \"searched\": ";
        appendText(out, header.searched.toUTC().toString(Qt::ISODate));
    }
    out += ",\n    \"criterion\": ";
    AppendJsonString(out, CriterionKey(header.criterion));
    out += ",\n    \"interrupted\": ";
    appendFlag(out, header.interrupted);
    // A known but empty folder list is written as [], which keeps it apart from a list that was
    // not recorded.
    if (header.hasFolderList) {
        out += ",\n    \"folders\": [";
        for (qsizetype k = 0; k < header.folders.size(); ++k) {
            const FolderRow &row = header.folders.at(k);
            out += k == 0 ? "\n        {\"folder\": " : ",\n        {\"folder\": ";
            appendText(out, row.folder);
            out += ", \"mask\": ";
            appendText(out, row.mask);
            out += ", \"role\": ";
            AppendJsonString(out, FolderRoleKey(row.role));
            out += '}';
        }
        out += header.folders.isEmpty() ? "]" : "\n    ]";
    }
    if (header.filters) {
        const SearchFilters &filters = *header.filters;
        out += ",\n    \"filters\": {\"minimumSize\": ";
        // null stands for an absent bound, so that it differs from a bound of 0.
        if (filters.minimumSize)
            appendNumber(out, *filters.minimumSize);
        else
            out += "null";
        out += ", \"maximumSize\": ";
        if (filters.maximumSize)
            appendNumber(out, *filters.maximumSize);
        else
            out += "null";
        out += ", \"exclude\": [";
        for (qsizetype k = 0; k < filters.excludePatterns.size(); ++k) {
            if (k > 0)
                out += ", ";
            appendText(out, filters.excludePatterns.at(k));
        }
        out += "], \"skipHidden\": ";
        appendFlag(out, filters.skipHidden);
        out += ", \"oneFileSystem\": ";
        appendFlag(out, filters.oneFileSystem);
        out += '}';
    }
}

// Finds the start and end of a group by comparing neighbours in m_rows, so the rows of one group
// must stand together: groups 3, 3, 7 give two objects, while 3, 7, 3 would give three, with group
// 3 twice.
bool Writer::writeGroups()
{
    const DuplicateTableSnapshot &duplicates = m_results.duplicates;
    const Criterion criterion = m_results.header.criterion;
    QByteArray &out = m_buffer;
    out += ",\n    \"groups\": [";
    // May be null, but then m_rows is empty and the loop never uses it.
    const DuplicateStore *store = duplicates.store();
    bool firstGroup = true;
    for (size_t k = 0; k < m_rows.size(); ++k) {
        const qsizetype tableRow = m_rows[k];
        const qint64 group = duplicates.group(tableRow);
        const bool starts = k == 0 || duplicates.group(m_rows[k - 1]) != group;
        const qsizetype fileRow = store->entry(tableRow).fileRow;
        const StoredRow &row = m_files->row(fileRow);
        if (starts) {
            out += firstGroup ? "\n        {\n            \"group\": "
                              : ",\n        {\n            \"group\": ";
            firstGroup = false;
            appendNumber(out, group);
            // Under Name the files of a group may differ in size.
            if (criterion != Criterion::Name) {
                // The first written row of the group speaks for all of them, here and for the
                // digest below.
                out += ",\n            \"size\": ";
                appendNumber(out, row.size);
            }
            if (criterion == Criterion::Content && row.hasDigest) {
                char hex[40];
                Sha1HexInto(row.digest, hex);
                out += ",\n            \"sha1\": \"";
                out.append(hex, 40);
                out += '"';
            }
            out += ",\n            \"paths\": [\n                ";
        } else {
            out += ",\n                ";
        }
        QByteArray path = m_files->folder(row.folder).bytes;
        // The root folder already ends in a slash: "/" and "a" give "/a", while "/x" and "a" give
        // "/x/a".
        if (!path.endsWith('/'))
            path += '/';
        path += row.nameBytes();
        AppendJsonString(out, path);
        const bool ends = k + 1 == m_rows.size() || duplicates.group(m_rows[k + 1]) != group;
        if (ends)
            out += "\n            ]\n        }";
        countRow();
        if (!flush())
            return false;
    }
    out += firstGroup ? "]" : "\n    ]";
    return true;
}

// Picks the file rows, then the folders they need, and only then writes, because each row refers
// to its folder by the position that folder got in the written list.
bool Writer::writeTable()
{
    const DuplicateTableSnapshot &duplicates = m_results.duplicates;
    const DuplicateStore *store = duplicates.store();
    // The groups' rows of the file table, in its order, with their group and
    // check mark.
    std::vector<Mark> marks;
    marks.reserve(m_rows.size());
    for (const qsizetype tableRow : m_rows) {
        // `checked` is indexed by the row of the duplicate table, not by the position in m_rows.
        // Rows past its end count as unchecked.
        const bool checked =
            size_t(tableRow) < m_results.checked.size() && m_results.checked[size_t(tableRow)] != 0;
        marks.push_back({store->entry(tableRow).fileRow, duplicates.group(tableRow), checked});
    }
    // The order by file row puts repeated rows side by side for the removal below, and lets the
    // rows loop find its marks in one forward pass.
    std::sort(marks.begin(), marks.end(),
              [](const Mark &a, const Mark &b) { return a.fileRow < b.fileRow; });

    std::vector<qsizetype> fileRows;
    if (m_results.wholeTable) {
        fileRows.resize(size_t(m_fileCount));
        std::iota(fileRows.begin(), fileRows.end(), qsizetype(0));
    } else {
        for (const Mark &mark : marks) {
            if (fileRows.empty() || fileRows.back() != mark.fileRow)
                fileRows.push_back(mark.fileRow);
        }
    }

    // Their folders and every folder above them up to the listed folders,
    // so that the way down to each file is recorded.
    quint32 folderLimit = 0;
    for (const qsizetype fileRow : fileRows)
        folderLimit = std::max(folderLimit, m_files->row(fileRow).folder + 1);
    // -1 means a folder is not needed and 0 that it is; the writing loop then replaces the 0 with
    // the folder's position in the output.
    std::vector<qint64> place(folderLimit, -1);
    for (const qsizetype fileRow : fileRows)
        place[m_files->row(fileRow).folder] = 0;
    // Going from high to low carries the mark all the way up in one pass, provided a parent has a
    // lower number than its child. With files only in folder 5, whose parent is 2, whose parent is
    // 0, folders 0, 2 and 5 are marked and later get positions 0, 1 and 2.
    for (quint32 folder = folderLimit; folder-- > 0;) {
        const quint32 parent = m_files->folder(folder).seen.parent;
        if (place[folder] == 0 && parent != SeenFolder::NoParent && parent < folderLimit)
            place[parent] = 0;
    }
    // Gathered by folder once, so that the loop below need not search the whole list for each
    // folder.
    std::unordered_map<quint32, std::vector<quint32>> laterWalks;
    for (const FolderWalk &later : m_files->laterWalks()) {
        if (later.folder < folderLimit)
            laterWalks[later.folder].push_back(later.walk);
    }
    const auto walkCount = quint32(m_results.header.folders.size());

    QByteArray &out = m_buffer;
    out += ",\n    \"files\": {\n        \"complete\": ";
    appendFlag(out, m_results.wholeTable);
    out += ",\n        \"folders\": [";
    qint64 written = 0;
    for (quint32 folder = 0; folder < folderLimit; ++folder) {
        if (place[folder] < 0)
            continue;
        place[folder] = written;
        const StoredFolder &stored = m_files->folder(folder);
        out += written == 0 ? "\n            {\"path\": " : ",\n            {\"path\": ";
        ++written;
        AppendJsonString(out, stored.bytes);
        out += ", \"walks\": [";
        bool firstWalk = true;
        // Drops walk numbers that have no entry in the header's folder list. firstWalk changes
        // only when a number is really written, so a dropped one leaves no stray comma.
        auto appendWalk = [&](quint32 walk) {
            if (walk >= walkCount || !m_results.header.hasFolderList)
                return;
            if (!firstWalk)
                out += ", ";
            firstWalk = false;
            appendNumber(out, walk);
        };
        if (stored.walk != NoWalk)
            appendWalk(stored.walk);
        if (const auto later = laterWalks.find(folder); later != laterWalks.end()) {
            for (const quint32 walk : later->second)
                appendWalk(walk);
        }
        out += "], \"inode\": ";
        // A folder found changed when a results file was opened keeps the
        // inode that file recorded.
        if (stored.seen.inode != 0)
            appendNumber(out, stored.seen.inode);
        else
            out += "null";
        out += '}';
        if (!flush())
            return false;
    }
    out += written == 0 ? "]" : "\n        ]";
    out += ",\n        \"columns\": [";
    for (size_t k = 0; k < std::size(ResultsTableColumns); ++k) {
        if (k > 0)
            out += ", ";
        AppendJsonString(out, ResultsTableColumns[k]);
    }
    out += "],\n        \"rows\": [";
    // Marks and file rows both ascend, so this only moves forward. With marks at file rows 1 and
    // 4, row 0 gets group 0 and false, row 1 takes the first mark, rows 2 and 3 get 0 and false
    // again, and row 4 takes the second.
    auto mark = marks.cbegin();
    for (size_t k = 0; k < fileRows.size(); ++k) {
        const qsizetype fileRow = fileRows[k];
        const StoredRow &row = m_files->row(fileRow);
        out += k == 0 ? "\n            [" : ",\n            [";
        appendNumber(out, place[row.folder]);
        out += ", ";
        AppendJsonString(out, row.nameBytes());
        out += ", ";
        appendNumber(out, row.size);
        out += ", ";
        if (row.hasDigest) {
            char hex[40];
            Sha1HexInto(row.digest, hex);
            out += '"';
            out.append(hex, 40);
            out += '"';
        } else {
            out += "null";
        }
        out += ", ";
        // null only when the row has neither an inode source nor an inode of its own; otherwise
        // the number comes from seenFile().
        if (row.inodeSource != SeenFile::Source::None || row.inode != 0)
            appendNumber(out, m_files->seenFile(fileRow).inode);
        else
            out += "null";
        while (mark != marks.cend() && mark->fileRow < fileRow)
            ++mark;
        const bool grouped = mark != marks.cend() && mark->fileRow == fileRow;
        out += ", ";
        appendNumber(out, grouped ? mark->group : qint64(0));
        out += ", ";
        appendFlag(out, grouped && mark->checked);
        out += ']';
        countRow();
        if (!flush())
            return false;
    }
    out += fileRows.empty() ? "]\n    }" : "\n        ]\n    }";
    return true;
}

CsvWriteResult Writer::write()
{
    const DuplicateTableSnapshot &duplicates = m_results.duplicates;
    // The results' own file table comes first, then the one the duplicates were built on. The
    // snapshot stays in a local until the end because m_files is a plain pointer that owns
    // nothing.
    const FileTableSnapshot files = m_results.files.store() ? m_results.files
                                    : duplicates.store()    ? duplicates.store()->source()
                                                            : FileTableSnapshot();
    m_files = files.store();
    m_fileCount = files.count();
    // Groups of another file table than the one written (a search stopped
    // while it walked, after an earlier grouping) have no rows to name.
    if (duplicates.store() && duplicates.store()->source().store() == m_files) {
        // Without a list of rows the whole duplicate table is written; a list that is present but
        // empty gives no groups.
        if (!m_results.rows) {
            m_rows.resize(size_t(duplicates.count()));
            std::iota(m_rows.begin(), m_rows.end(), qsizetype(0));
        } else {
            m_rows = *m_results.rows;
        }
    }

    writeHeader();
    bool ok = writeGroups();
    if (ok && m_files)
        ok = writeTable();
    if (ok) {
        // The closing brace is added only after every part succeeded, so output that was stopped
        // or failed never ends as a complete object.
        m_buffer += "\n}\n";
        ok = flush(true);
    }
    if (m_rowsWritten)
        m_rowsWritten->store(m_written);
    if (ok)
        return {};
    // Checked before the general error, as the device has no error of its own to report after a
    // stop.
    if (m_stopped)
        return {CsvWriteResult::Failure::Write, QStringLiteral("Stopped"),
                QStringLiteral("stopped")};
    return {CsvWriteResult::Failure::Write, QStringLiteral("Stream write error"),
            m_out.errorString()};
}

} // namespace

// Copies runs of plain ASCII in one append and handles just the bytes that end a run: quotes,
// backslashes, control characters and bytes from 0x80 up. Valid UTF-8 characters go out unescaped.
void AppendJsonString(QByteArray &out, QByteArrayView bytes)
{
    out += '"';
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        qsizetype run = i;
        while (run < size) {
            const auto c = static_cast<unsigned char>(bytes[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++run;
        }
        out.append(bytes.data() + i, run - i);
        i = run;
        if (i == size)
            break;
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            const qsizetype length = FileName::characterLength(bytes, i);
            if (length >= 2) {
                out.append(bytes.data() + i, length);
                i += length;
            } else {
                // A byte that is not UTF-8: the lone surrogate U+DC00 + byte,
                // as the program's lossless text has it.
                out += "\\udc";
                out += hexDigit(c >> 4);
                out += hexDigit(c & 0xF);
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hexDigit(c >> 4);
            out += hexDigit(c & 0xF);
        }
        ++i;
    }
    out += '"';
}

// The total to set against rowsWritten: a duplicate counts once in its group and once in the
// table, so 10 duplicates in a whole table of 100 files give 110. It is an upper bound, since
// write() merges repeated file rows and skips groups that belong to another file table.
qsizetype ResultsRowCount(const ResultsToWrite &results)
{
    const qsizetype groupRows =
        results.rows ? qsizetype(results.rows->size()) : results.duplicates.count();
    const qsizetype fileRows =
        results.wholeTable
            ? (results.files.store()        ? results.files.count()
               : results.duplicates.store() ? results.duplicates.store()->source().count()
                                            : 0)
            : groupRows;
    return groupRows + fileRows;
}

// Both `rowsWritten` and `stop` may be null, which turns off progress and stopping.
CsvWriteResult WriteResults(const ResultsToWrite &results, QIODevice &out,
                            std::atomic<qsizetype> *rowsWritten, const std::atomic<bool> *stop)
{
    Writer writer(results, out, rowsWritten, stop);
    return writer.write();
}

} // namespace pairsift
