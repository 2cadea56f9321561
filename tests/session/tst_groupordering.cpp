// The Duplicates list's groups ordered by the space their extra copies take,
// and back: ties, bands, check marks, the current row, rows taken out, a new
// fill, and a group whose files differ in size; the same order for the
// command line's outputs; and the one measure of waste, by distinct files, on
// a tree with hard links.
#include "search/duplicatefigures.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/grouporder.h"
#include "session/duplicatelistmodel.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <unistd.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

// Groups of files by their sizes; group k + 1 is sizes[k]. The rows of the
// file table are numbered through, one folder for all.
struct Groups
{
    FileTable files;
    DuplicateTable duplicates;

    explicit Groups(const QList<QList<qint64>> &sizes)
    {
        qsizetype row = 0;
        std::vector<std::vector<qsizetype>> rows;
        for (const QList<qint64> &group : sizes) {
            rows.emplace_back();
            for (const qint64 size : group) {
                files.append(QStringLiteral("/d"), QByteArray::number(row), size);
                rows.back().push_back(row++);
            }
        }
        duplicates.start(files.snapshot());
        for (size_t k = 0; k < rows.size(); ++k)
            duplicates.appendGroup(rows[k], qint64(k + 1));
    }
};

// The group numbers in list order, each group once.
QList<qint64> groupOrder(const DuplicateListModel &list)
{
    QList<qint64> groups;
    for (const DuplicateListModel::FileRowState &state : list.fileRowStates()) {
        if (groups.isEmpty() || groups.last() != state.group)
            groups.append(state.group);
    }
    return groups;
}

} // namespace

class TestGroupOrdering : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ordersBySpaceAndBack_data();
    void ordersBySpaceAndBack();
    void rowsTakenOutKeepTheOrder();
    void filesOfDifferentSizes();
    void tableRowsForTheCommandLine();
    void hardLinksFreeNothing();
};

void TestGroupOrdering::ordersBySpaceAndBack_data()
{
    QTest::addColumn<int>("fillers");
    // Four groups with bands; then with 96 groups of empty files added, the
    // flat list of 100 groups.
    QTest::newRow("bands") << 0;
    QTest::newRow("flat") << 96;
}

void TestGroupOrdering::ordersBySpaceAndBack()
{
    QFETCH(int, fillers);
    // Extra copies: group 1 takes 20 bytes, group 2 as much (a tie: 1 stays
    // first), group 3 takes 5, group 4 takes 100, the empty files nothing.
    QList<QList<qint64>> sizes = {{10, 10, 10}, {20, 20}, {5, 5}, {100, 100}};
    for (int k = 0; k < fillers; ++k)
        sizes.append({0, 0});
    Groups groups(sizes);
    DuplicateListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.fill(groups.duplicates.snapshot(), Criterion::Size);
    QCOMPARE(list.hasSections(), fillers == 0);

    // The second file of group 2 checked; the current row on group 3's first.
    auto rowOf = [&](qsizetype tableRow) {
        for (const auto &state : list.fileRowStates()) {
            if (state.tableRow == tableRow)
                return state.listRow;
        }
        return -1;
    };
    list.setChecked(rowOf(4), true);
    const QPersistentModelIndex current = list.index(rowOf(5), DuplicateListModel::NameColumn);
    const QList<qint64> found = groupOrder(list);
    const auto before = list.fileRowStates();

    list.setGroupOrder(GroupOrder::Space);
    QList<qint64> expected = {4, 1, 2, 3};
    for (int k = 0; k < fillers; ++k)
        expected.append(5 + k);
    QCOMPARE(groupOrder(list), expected);
    QCOMPARE(list.checkedCount(), 1);
    QVERIFY(list.isChecked(rowOf(4)));
    QCOMPARE(current.row(), rowOf(5));
    QCOMPARE(current.column(), int(DuplicateListModel::NameColumn));
    // Every row still shows its own file and its group's number, and in the
    // list with bands each band is followed by its group's rows alone.
    for (const auto &state : list.fileRowStates()) {
        QCOMPARE(list.index(state.listRow, DuplicateListModel::NameColumn).data().toString(),
                 QString::number(state.tableRow));
        QCOMPARE(list.index(state.listRow, DuplicateListModel::IdColumn).data().toString(),
                 QString::number(state.group));
    }
    if (list.hasSections()) {
        QCOMPARE(list.rowCount(), 4 + 9);
        qint64 bandGroup = -1;
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.isSection(row)) {
                bandGroup = -1;
                continue;
            }
            QVERIFY(row > 0);
            const qint64 group = list.index(row, DuplicateListModel::IdColumn).data().toLongLong();
            if (bandGroup < 0)
                bandGroup = group;
            QCOMPARE(group, bandGroup);
        }
    }

    // A new fill keeps the order asked for, every row unchecked.
    list.fill(groups.duplicates.snapshot(), Criterion::Size);
    QCOMPARE(groupOrder(list), expected);
    QCOMPARE(list.checkedCount(), 0);
    list.setChecked(rowOf(4), true);

    list.setGroupOrder(GroupOrder::Found);
    QCOMPARE(groupOrder(list), found);
    const auto after = list.fileRowStates();
    QCOMPARE(after.size(), before.size());
    for (size_t k = 0; k < after.size(); ++k) {
        QCOMPARE(after[k].listRow, before[k].listRow);
        QCOMPARE(after[k].tableRow, before[k].tableRow);
        QCOMPARE(after[k].checked, before[k].checked);
    }
}

void TestGroupOrdering::rowsTakenOutKeepTheOrder()
{
    Groups groups({{10, 10}, {30, 30}, {20, 20}});
    DuplicateListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.fill(groups.duplicates.snapshot(), Criterion::Content);
    list.setGroupOrder(GroupOrder::Space);
    QCOMPARE(groupOrder(list), (QList<qint64>{2, 3, 1}));

    // Group 2 keeps one file: it stays where it stood...
    const auto states = list.fileRowStates();
    list.removeFileRow(states[1].listRow);
    QCOMPARE(groupOrder(list), (QList<qint64>{2, 3, 1}));
    // ...until the list is ordered again: a lone file frees nothing.
    list.setGroupOrder(GroupOrder::Found);
    list.setGroupOrder(GroupOrder::Space);
    QCOMPARE(groupOrder(list), (QList<qint64>{3, 1, 2}));
    QVERIFY(list.isSection(0));
    QCOMPARE(list.index(1, 0).data().toString(), QStringLiteral("3"));
}

void TestGroupOrdering::filesOfDifferentSizes()
{
    // Under Name the files of a group differ in size: every file but the
    // first counts, as "Check All but the First of Each Group" would free.
    Groups groups({{1000, 1, 1}, {1, 500}, {300, 300}});
    DuplicateListModel list;
    list.fill(groups.duplicates.snapshot(), Criterion::Name);
    list.setGroupOrder(GroupOrder::Space);
    QCOMPARE(groupOrder(list), (QList<qint64>{2, 3, 1}));
}

void TestGroupOrdering::tableRowsForTheCommandLine()
{
    Groups groups({{10, 10}, {-1, -1}, {40, 40, 40}, {30, 30}});
    const DuplicateTableSnapshot table = groups.duplicates.snapshot();
    const std::vector<qsizetype> found = OrderedDuplicateRows(table, GroupOrder::Found, {});
    QCOMPARE(QList<qsizetype>(found.begin(), found.end()),
             (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // By the groups' figures; a group they do not cover frees nothing.
    std::vector<GroupFigures> figures(4);
    figures[1] = {2, 10};
    figures[2] = {2, 0};
    figures[3] = {3, 80};
    const std::vector<qsizetype> space = OrderedDuplicateRows(table, GroupOrder::Space, figures);
    QCOMPARE(QList<qsizetype>(space.begin(), space.end()),
             (QList<qsizetype>{4, 5, 6, 0, 1, 2, 3, 7, 8}));
    QVERIFY(OrderedDuplicateRows(DuplicateTableSnapshot(), GroupOrder::Space, {}).empty());
}

void TestGroupOrdering::hardLinksFreeNothing()
{
    // Group 1: a file of 3000 bytes and a hard link to it, which free
    // nothing; group 2: two copies of 2500 bytes; group 3: two copies of 1000
    // bytes and a hard link to the first, one copy's worth.
    TestTree tree;
    tree.addFolder("b");
    tree.addFolder("c");
    tree.addFile("a/one", QByteArray(3000, '1'));
    QCOMPARE(::link(tree.bytes("a/one").constData(), tree.bytes("b/one").constData()), 0);
    tree.addFile("a/two", QByteArray(2500, '2'));
    tree.addFile("b/two", QByteArray(2500, '2'));
    tree.addFile("a/three", QByteArray(1000, '3'));
    tree.addFile("b/three", QByteArray(1000, '3'));
    QCOMPARE(::link(tree.bytes("a/three").constData(), tree.bytes("c/three").constData()), 0);
    FileTable files;
    const QList<std::pair<const char *, const char *>> rows = {
        {"a", "one"},   {"b", "one"},   {"a", "two"},  {"b", "two"},
        {"a", "three"}, {"b", "three"}, {"c", "three"}};
    for (const auto &[folder, name] : rows)
        files.append(tree.path(folder), name, QFileInfo(tree.path(folder) + u'/' + name).size());
    DuplicateTable duplicates;
    duplicates.start(files.snapshot());
    duplicates.appendGroup(std::vector<qsizetype>{0, 1}, 1);
    duplicates.appendGroup(std::vector<qsizetype>{2, 3}, 2);
    duplicates.appendGroup(std::vector<qsizetype>{4, 5, 6}, 3);
    const DuplicateTableSnapshot table = duplicates.snapshot();

    const std::vector<GroupFigures> figures = CountGroupFigures(table);
    QCOMPARE(figures.size(), size_t(4));
    QCOMPARE(figures[1], (GroupFigures{1, 0}));
    QCOMPARE(figures[2], (GroupFigures{2, 2500}));
    QCOMPARE(figures[3], (GroupFigures{2, 1000}));
    // The status bar: two groups, 3500 bytes in extra copies.
    QCOMPARE(TotalOf(figures), (DuplicateFigures{2, 3500}));

    // pairsift-cli --order space: the real pair first, the link last.
    const std::vector<qsizetype> space = OrderedDuplicateRows(table, GroupOrder::Space, figures);
    QCOMPARE(QList<qsizetype>(space.begin(), space.end()), (QList<qsizetype>{2, 3, 4, 5, 6, 0, 1}));

    // The window: built before the run has counted (every row a file of its
    // own, so the link's group comes first), then ordered by the count.
    DuplicateListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.setGroupOrder(GroupOrder::Space);
    list.fill(table, Criterion::Content);
    QCOMPARE(groupOrder(list), (QList<qint64>{1, 2, 3}));
    const QPersistentModelIndex current = list.index(1, DuplicateListModel::NameColumn);
    list.setGroupFigures(figures);
    QCOMPARE(groupOrder(list), (QList<qint64>{2, 3, 1}));
    QCOMPARE(list.figures(), std::optional<DuplicateFigures>(DuplicateFigures{2, 3500}));
    QCOMPARE(list.index(current.row(), DuplicateListModel::NameColumn).data().toString(),
             QStringLiteral("one"));
}

PAIRSIFT_CORE_TEST_MAIN(TestGroupOrdering)
#include "tst_groupordering.moc"
