// A results file as read, before its tables are made: what it says, checked
// against the format, and nothing looked up on the disk yet.
//
// The rows of its file table go straight into the file table to be, without
// their folders (which need the whole file to be made): a million rows are
// never held twice. The paths of the groups are kept as compactly, names as
// bytes in blocks that never move, each folder text once.
#pragma once

#include "reading/sha1digest.h"
#include "results/resultsformat.h"
#include "search/rowstore.h"
#include "search/stablevector.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace pairsift {

// Bytes kept in blocks that never move.
class ByteArena
{
public:
    ByteArena() = default;
    Q_DISABLE_COPY_MOVE(ByteArena)
    // A copy of `bytes`, valid while the arena lives.
    const char *store(QByteArrayView bytes);

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_cursor = nullptr;
    qsizetype m_room = 0;
};

struct ResultsDocument
{
    // The size texts of its file table take this separator.
    explicit ResultsDocument(QChar thousandsSeparator = QLatin1Char(','))
        : table(std::make_shared<RowStore>(thousandsSeparator))
    {
    }
    Q_DISABLE_COPY_MOVE(ResultsDocument)

    ResultsHeader header;

    // Every folder text the file names, once each, as bytes: those of the
    // file table and those of the groups' paths.
    std::vector<QByteArray> folderTexts;
    QHash<QByteArray, quint32> folderTextIndex;
    quint32 folderText(const QByteArray &text);

    // The file table, when the file has one ("files").
    bool hasTable = false;
    // It holds every file the search found, not only the duplicates.
    bool tableComplete = false;
    struct TableFolder
    {
        quint32 text = 0;
        // Indexes into header.folders: the folder-list rows whose walks met
        // it, the first first. None: the folder is a listed folder itself.
        std::vector<quint32> walks;
        std::optional<quint64> inode;
    };
    std::vector<TableFolder> tableFolders;
    // Its rows, in order: each row's folder is its place in tableFolders
    // until the loading gives it its folder of the table, and what was seen
    // of its file is SeenFile::Source::None, with the inode the file records
    // (RowFlag::HasInode).
    std::shared_ptr<RowStore> table;
    // Beside each row: its group as the file numbers them (0: none), and
    // RowFlags.
    std::vector<qint64> rowGroups;
    enum RowFlag : quint8
    {
        Checked = 1,
        HasInode = 2,
    };
    std::vector<quint8> rowFlags;

    // The groups, in the file's order, and their paths, each split into its
    // folder text and its name.
    struct Group
    {
        qint64 number = 0;
        std::optional<qint64> size;
        std::optional<Sha1Digest> digest;
        qsizetype firstPath = 0;
        qsizetype pathCount = 0;
    };
    std::vector<Group> groups;
    struct Path
    {
        const char *name = nullptr;
        quint32 folderText = 0;
        quint16 nameLength = 0;
        [[nodiscard]] QByteArrayView nameBytes() const { return {name, nameLength}; }
    };
    std::unique_ptr<StableVector<Path, 10>> paths = std::make_unique<StableVector<Path, 10>>();
    std::unique_ptr<ByteArena> pathNames = std::make_unique<ByteArena>();
};

} // namespace pairsift
