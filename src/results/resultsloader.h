// The tables of a results file, made as a search would have made them: the
// file table with what the disk shows of each folder and file now, and the
// duplicate table of its groups with their check marks.
//
// A clean-up acts only on what its table says the search saw
// (SeenFolders). So the folders and files of the groups are looked up now,
// the way the walk reached them: from the folder-list row whose walk met
// them (the row's folder opened as given), each folder below with
// openat(O_NOFOLLOW | O_DIRECTORY) and fstat, each file with
// fstatat(AT_SYMLINK_NOFOLLOW). Where the file records an inode, the folder
// or file found must have it (device numbers may change when the system
// starts again; inode numbers do not). A path no longer reached that way, or
// reached as something else, stays in the tables, shown, but as nothing the
// search saw: every action refuses it ("it changed since the search", "its
// folder changed since the search").
//
// A results file without a folder list (pairsift-cli --json before it wrote
// one) has each file's folder taken as a listed folder, opened by its path as
// it stands when the file is opened: what stood there when the report was
// written cannot be known.
#pragma once

#include "cleanup/seenfolders.h"
#include "results/resultsdocument.h"
#include "search/duplicatefigures.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"

#include <atomic>
#include <memory>
#include <vector>

namespace pairsift {

struct ResultsLoadOptions
{
    // Of the size texts of the file table (OpenResultsFile; LoadResults
    // takes the document's).
    QChar thousandsSeparator = QLatin1Char(',');
    // Folders that hold reference files (pairsift-cli --reference with
    // --from): each is added to the folder list as a reference row, and
    // every file of the results in it or below it, by its path, is a file of
    // a reference folder.
    QStringList referenceFolders;
    // Count the groups' figures by distinct files (CountGroupFigures) from
    // what the files were found to be, as a search does at its end.
    bool countFigures = false;
};

// A file of the groups that is not what the results file says any more.
struct ChangedFile
{
    QByteArray path;
    SeenState state = SeenState::Changed;
};

struct LoadedResults
{
    // Its folder list includes the reference folders of the options.
    ResultsHeader header;
    bool tableComplete = false;
    FileTableSnapshot files;
    DuplicateTableSnapshot duplicates;
    // The same rows, for a table to take them over (FileTable::adopt()).
    std::shared_ptr<RowStore> fileStore;
    std::shared_ptr<DuplicateStore> duplicateStore;
    // One per duplicate row: its check mark (never a reference file's).
    std::vector<char> checked;
    // The files of the groups found gone or changed, and the first of them.
    qsizetype changedFiles = 0;
    std::vector<ChangedFile> changedExamples;
    // Reference folders of the options that hold no file of the groups.
    QStringList emptyReferenceFolders;
    // When the options asked for them: each group's figures, by group number.
    std::optional<std::vector<GroupFigures>> figures;
};

// Filled in while the tables are made, for a progress display on another
// thread.
struct ResultsLoadProgress
{
    std::atomic<qsizetype> filesToCheck{0};
    std::atomic<qsizetype> filesChecked{0};
};

struct ResultsLoad
{
    // Found once the whole file was read: a folder of the file table that
    // is not inside the folder of its walk (offset -1).
    ResultsProblem problem;
    std::shared_ptr<LoadedResults> results;
};

// The changed files kept by name.
inline constexpr size_t KeptChangedFiles = 200;

// Makes the tables of `document`, which it empties on the way. `stop` ends
// the work (Kind::Stopped).
[[nodiscard]] ResultsLoad LoadResults(ResultsDocument &document,
                                      const ResultsLoadOptions &options = {},
                                      ResultsLoadProgress *progress = nullptr,
                                      const std::atomic<bool> *stop = nullptr);

// Reading and loading together, from a file (`path`, or standard input for
// "-" when `allowStandardInput`).
struct ResultsOpenProgress
{
    // Of the file, when its size is known beforehand; 0 otherwise.
    std::atomic<qint64> totalBytes{0};
    std::atomic<qint64> bytesRead{0};
    // Once reading is over: the files being checked on the disk.
    std::atomic<bool> checking{false};
    ResultsLoadProgress load;
};
[[nodiscard]] ResultsLoad OpenResultsFile(const QByteArray &path, bool allowStandardInput,
                                          const ResultsLoadOptions &options = {},
                                          ResultsOpenProgress *progress = nullptr,
                                          const std::atomic<bool> *stop = nullptr);

} // namespace pairsift
