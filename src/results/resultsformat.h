// The results file: what a search found, as JSON, written by the window's
// "Save Results..." and by pairsift-cli --json, read by "Open Results..." and
// by pairsift-cli --from. The README's "Results files" section describes the
// format for people and scripts.
//
// The document is the one pairsift-cli --json has always written
// ("criterion", "interrupted", "groups" of "group", "size", "sha1" and
// "paths"), so that every report written before opens, with what the window
// needs besides: the format's name and version, the program and the time of
// the search, the folder list, the filters, and the file table with each
// file's inode and each duplicate's check mark. A path is the file's bytes:
// UTF-8 as it stands, a byte that is not UTF-8 as the escape \udcXX.
#pragma once

#include "search/records.h"
#include "walk/folderrow.h"
#include "walk/searchfilters.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pairsift {

// The value of the "format" key.
inline constexpr char ResultsFormatName[] = "pairsift-results";
// The newest version this program reads and the one it writes; a file
// without a "version" is of version 0 (pairsift-cli --json before it had one),
// which differs only in what it lacks.
inline constexpr int ResultsFormatVersion = 1;

// The columns of a row of the file table, in this order.
inline constexpr const char *ResultsTableColumns[] = {"folder", "name",  "size",   "sha1",
                                                      "inode",  "group", "checked"};

// "name", "size" or "content".
[[nodiscard]] const char *CriterionKey(Criterion criterion);
// "search" or "reference".
[[nodiscard]] const char *FolderRoleKey(FolderRole role);

// What a results file says of the search besides its tables.
struct ResultsHeader
{
    int version = 0;
    // The program that wrote it ("Pairsift 1.2.0.0"); empty when not given.
    QString program;
    // When the search started; invalid when not given.
    QDateTime searched;
    Criterion criterion = Criterion::Content;
    // A stop left the search's results incomplete.
    bool interrupted = false;
    // The folder-list rows the search walked, in the order it walked them,
    // each with the role it has now. A file without a folder list (earlier
    // reports) leaves it empty.
    bool hasFolderList = false;
    QList<FolderRow> folders;
    // The filters of the search, when the file says.
    std::optional<SearchFilters> filters;
};

// Why a results file could not be read, as the person is told.
struct ResultsProblem
{
    enum class Kind
    {
        None,
        // The file could not be opened or read (systemError).
        Read,
        // It is JSON, but not a results file.
        NotResults,
        // A newer version of the format (version).
        Newer,
        // It ends in the middle (offset).
        Truncated,
        // What stands at offset is no JSON.
        Syntax,
        // Bytes at offset that are not UTF-8, or an escape that stands for
        // no byte.
        Encoding,
        // Something follows the document (offset).
        TrailingData,
        // A value of the wrong kind, or one the format does not allow
        // (where, offset, detail).
        Invalid,
        // The reading was stopped: nothing to tell.
        Stopped,
    };
    enum class Detail
    {
        None,
        WholeNumberExpected,
        TextExpected,
        TrueOrFalseExpected,
        ListExpected,
        ObjectExpected,
        OutOfRange,
        KeyTwice,
        // The key `key` of the object at `where` is missing.
        KeyMissing,
        NotAFilePath,
        GroupNumberTwice,
        NotSha1,
        NotAllowedValue,
        NoSuchListedFolder,
        NotInsideItsWalk,
        NoSuchTableFolder,
        UnknownColumns,
        TooLong,
        TooDeep,
        TooMany,
    };

    Kind kind = Kind::None;
    Detail detail = Detail::None;
    // Where in the document, as a script would reach it: groups[3].paths[1].
    QString where;
    QString key;
    qint64 offset = 0;
    int systemError = 0;
    int version = 0;

    [[nodiscard]] bool ok() const { return kind == Kind::None; }
};

// The reason in English, for pairsift-cli. The window passes its text lookup
// as `translate`: every English text given to it is a key of the language
// files.
[[nodiscard]] QString
ResultsProblemText(const ResultsProblem &problem,
                   const std::function<QString(const QString &)> &translate = nullptr);

} // namespace pairsift
