// Groups of duplicates for standard output and JSON: see groupoutput.h.
#include "cli/groupoutput.h"

#include "core/filename.h"
#include "csv/csvwriter.h"
#include "search/duplicatetable.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pairsift::cli {

namespace {

// Appends the row's path: its folder, one "/", its name (a file in "/" reads
// "/name").
void appendFilePath(QByteArray &out, const DuplicateTableSnapshot &duplicates, qsizetype k)
{
    const FileTableSnapshot &files = duplicates.store()->source();
    const StoredRow &row = files.store()->row(duplicates.store()->entry(k).fileRow);
    const QByteArray &folder = files.store()->folder(row.folder).bytes;
    out += folder;
    if (!folder.endsWith('/'))
        out += '/';
    out += row.nameBytes();
}

const StoredRow &fileRow(const DuplicateTableSnapshot &duplicates, qsizetype k)
{
    return duplicates.store()->source().store()->row(duplicates.store()->entry(k).fileRow);
}

// A path for the JSON document. A byte that is not UTF-8 stands in the text as
// the lone surrogate U+DC00 + byte (FileName::fromBytes, the window's mapping
// too). QJsonDocument writes a character it cannot encode as UTF-8 as a \uXXXX
// escape, so the byte comes out as \udcXX, which Python reads back as the same
// surrogate and os.fsencode turns into the byte again; tst_cli holds Qt to it.
QString jsonPath(const QByteArray &bytes)
{
    return FileName::fromBytes(bytes);
}

QString criterionName(Criterion criterion)
{
    switch (criterion) {
    case Criterion::Name:
        return QStringLiteral("name");
    case Criterion::Size:
        return QStringLiteral("size");
    case Criterion::Content:
        break;
    }
    return QStringLiteral("content");
}

} // namespace

bool WriteGroupListing(const DuplicateTableSnapshot &duplicates, QIODevice &out,
                       std::span<const qsizetype> rowOrder, char end)
{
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
        if (k + 1 == duplicates.count() ||
            duplicates.group(rowAt(k + 1)) != duplicates.group(rowAt(k)))
            buffer += end;
        if (buffer.size() >= FlushSize && !flush())
            return false;
    }
    return flush();
}

QByteArray GroupsJson(const DuplicateTableSnapshot &duplicates, Criterion criterion,
                      bool interrupted, std::span<const qsizetype> rowOrder)
{
    auto rowAt = [rowOrder](qsizetype k) {
        return rowOrder.empty() ? k : rowOrder[size_t(k)];
    };
    QJsonArray groups;
    QJsonArray paths;
    for (qsizetype k = 0; k < duplicates.count(); ++k) {
        const qsizetype tableRow = rowAt(k);
        QByteArray path;
        appendFilePath(path, duplicates, tableRow);
        paths.append(jsonPath(path));
        if (k + 1 < duplicates.count() &&
            duplicates.group(rowAt(k + 1)) == duplicates.group(tableRow))
            continue;
        // The group's last row: the group is complete.
        QJsonObject group;
        group.insert(QLatin1String("group"), duplicates.group(tableRow));
        const StoredRow &row = fileRow(duplicates, tableRow);
        if (criterion != Criterion::Name)
            group.insert(QLatin1String("size"), row.size);
        if (criterion == Criterion::Content && row.hasDigest)
            group.insert(QLatin1String("sha1"), Sha1Hex(row.digest));
        group.insert(QLatin1String("paths"), paths);
        groups.append(group);
        paths = QJsonArray();
    }
    QJsonObject document;
    document.insert(QLatin1String("criterion"), criterionName(criterion));
    document.insert(QLatin1String("interrupted"), interrupted);
    document.insert(QLatin1String("groups"), groups);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

} // namespace pairsift::cli
