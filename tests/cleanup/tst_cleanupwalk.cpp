// The clean-up walk on its own, for what no list the window builds can hold:
// a file of a reference folder that is checked all the same.
#include "cleanup/cleanupwalk.h"
#include "search/filetable.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QtTest>

#include <sys/stat.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

bool exists(const QByteArray &path)
{
    struct stat info
    {
    };
    return ::lstat(path.constData(), &info) == 0;
}

} // namespace

class TestCleanupWalk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void referenceFileNeverMoves();
};

void TestCleanupWalk::referenceFileNeverMoves()
{
    // Two copies, both checked, one in a reference folder: it stays, and the
    // other moves, its copy staying.
    TestTree tree;
    tree.addFile("keep/x", "same");
    tree.addFile("copy/x", "same");
    FileTable files;
    files.append(tree.path("keep"), "x", 4, nullptr, FolderRole::Reference);
    files.append(tree.path("copy"), "x", 4);
    DuplicateTable duplicates;
    duplicates.start(files.snapshot());
    const qsizetype group[] = {0, 1};
    duplicates.appendGroup(group, 1);
    std::vector<CleanupRow> rows = {{0, 0, 1, true, true}, {1, 1, 1, true, false}};
    std::atomic<bool> cancelled{false};
    QList<QByteArray> trashed;
    CleanupWalk::Settings settings;
    settings.moveToTrash = [&trashed](const TrashRequest &request) {
        trashed.append(request.path);
        return MoveEntryToTrash(request);
    };
    CleanupWalk walk(duplicates.snapshot(), rows, settings, cancelled);
    const RowOutcome kept = walk.step(0);
    QCOMPARE(kept.kind, RowOutcome::Kind::Refused);
    QCOMPARE(kept.refusal, Refusal::InReferenceFolder);
    const RowOutcome moved = walk.step(1);
    QCOMPARE(moved.kind, RowOutcome::Kind::Done);
    QCOMPARE(moved.bytes, 4);
    QCOMPARE(trashed, QList<QByteArray>({tree.bytes("copy/x")}));
    QVERIFY(exists(tree.bytes("keep/x")));
    QVERIFY(!exists(tree.bytes("copy/x")));
    QVERIFY(exists(qgetenv("XDG_DATA_HOME") + "/Trash/files/x"));
    const auto figures = walk.recountFigures();
    QCOMPARE(figures.size(), size_t(1));
    QCOMPARE(figures[0].first, 1);
    QCOMPARE(figures[0].second, (GroupFigures{1, 0}));
}

PAIRSIFT_CORE_TEST_MAIN(TestCleanupWalk)
#include "tst_cleanupwalk.moc"
