// The Duplicates list's model on its own: files of reference folders, which
// nothing checks; the keep rules applied to the list; the section rows of
// groups whose files all left the list.
#include "session/duplicatelistmodel.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

// A file of a hand-made group: folder, name and role.
struct ListedFile
{
    QString folder;
    QByteArray name;
    FolderRole role = FolderRole::Search;
};

// A Duplicates list made straight from tables: one group per list of files,
// each file its own row of the file table.
struct HandMadeList
{
    FileTable files;
    DuplicateTable duplicates;
    DuplicateListModel list;
    QAbstractItemModelTester tester{&list, QAbstractItemModelTester::FailureReportingMode::QtTest};

    explicit HandMadeList(const QList<QList<ListedFile>> &groups)
    {
        for (const QList<ListedFile> &group : groups) {
            for (const ListedFile &file : group)
                files.append(file.folder, file.name, 1, nullptr, file.role);
        }
        duplicates.start(files.snapshot());
        qsizetype next = 0;
        for (qsizetype group = 0; group < groups.size(); ++group) {
            QList<qsizetype> rows;
            for (qsizetype k = 0; k < groups[group].size(); ++k)
                rows.append(next++);
            duplicates.appendGroup(rows, group + 1);
        }
        list.fill(duplicates.snapshot(), Criterion::Content);
    }

    // The list rows, each as "-" for a section, else its group number, "r"
    // for a reference file and "x" when checked.
    [[nodiscard]] QStringList rows() const
    {
        QStringList shown;
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.isSection(row)) {
                shown.append(QStringLiteral("-"));
                continue;
            }
            QString text = list.index(row, 0).data().toString();
            if (list.isReference(row))
                text += u'r';
            if (list.isChecked(row))
                text += u'x';
            shown.append(text);
        }
        return shown;
    }
};

const QString Ref = QStringLiteral("/originals");
const QString Copies = QStringLiteral("/copies");
const QString Old = QStringLiteral("/old copies");

// "Check All but One of Each Group" as the window does it, the disk read on
// this thread.
void checkAllButOne(DuplicateListModel &list, KeepRule rule)
{
    list.checkAllButOneOfEachGroup(rule,
                                   ReadKeepRuleFacts(list.table(), rule, list.timedRows(rule)));
}

} // namespace

class TestDuplicateListModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void referenceFilesNeverChecked();
    void keepRulesReadTimesWhenApplied();
    void emptiedGroupsLoseTheirSection();
};

void TestDuplicateListModel::referenceFilesNeverChecked()
{
    const FolderRole reference = FolderRole::Reference;
    HandMadeList made({{{Ref, "a", reference}, {Copies, "a"}, {Old, "a"}},
                       {{Ref, "b", reference}, {Ref + QStringLiteral("/sub"), "b", reference}},
                       {{Copies, "c"}, {Old, "c"}}});
    DuplicateListModel &list = made.list;
    QCOMPARE(made.rows(), QStringList({"-", "1r", "1", "1", "-", "2r", "2r", "-", "3", "3"}));

    // Its box shows, drawn as kept, and cannot be ticked.
    const QModelIndex box = list.index(1, DuplicateListModel::IdColumn);
    QVERIFY(list.flags(box).testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(!list.flags(box).testFlag(Qt::ItemIsEnabled));
    QVERIFY(list.flags(list.index(1, DuplicateListModel::NameColumn)).testFlag(Qt::ItemIsEnabled));
    QVERIFY(list.data(box, DuplicateListModel::ReferenceRole).toBool());
    QVERIFY(!list.data(list.index(2, 0), DuplicateListModel::ReferenceRole).toBool());
    QVERIFY(!list.setData(box, Qt::Checked, Qt::CheckStateRole));
    list.setChecked(1, true);
    QCOMPARE(list.checkedCount(), 0);

    // Every keep rule keeps the reference files; a group wholly in reference
    // folders gets no check.
    for (const KeepRule rule : {KeepRule::First, KeepRule::ShortestPath}) {
        list.uncheckAll();
        checkAllButOne(list, rule);
        QCOMPARE(made.rows(),
                 QStringList({"-", "1r", "1x", "1x", "-", "2r", "2r", "-", "3", "3x"}));
    }

    // The folder of a reference file is a reference folder: nothing in it is
    // checked; the folder of a copy checks its copies only.
    list.uncheckAll();
    list.checkAllInFolderOf(1);
    QCOMPARE(list.checkedCount(), 0);
    list.checkAllInFolderOf(2);
    QCOMPARE(made.rows(), QStringList({"-", "1r", "1x", "1", "-", "2r", "2r", "-", "3x", "3"}));

    const std::vector<DuplicateListModel::FileRowState> states = list.fileRowStates();
    QCOMPARE(states.size(), size_t(7));
    QVERIFY(states[0].reference && !states[1].reference && states[3].reference);
}

void TestDuplicateListModel::keepRulesReadTimesWhenApplied()
{
    // The times are those on disk when the rule is applied, not at the
    // search: the file made newest after the list was built is the one kept.
    TestTree tree;
    HandMadeList made({{{tree.path("a"), "f"}, {tree.path("b"), "f"}, {tree.path("c"), "f"}}});
    const qint64 seconds[] = {300, 100, 200};
    const char *folders[] = {"a", "b", "c"};
    for (int k = 0; k < 3; ++k) {
        const QByteArray path = QByteArray(folders[k]) + "/f";
        tree.addFile(path, "x");
        const timespec times[2] = {{seconds[k], 0}, {seconds[k], 0}};
        QVERIFY(::utimensat(AT_FDCWD, tree.bytes(path).constData(), times, 0) == 0);
    }
    checkAllButOne(made.list, KeepRule::Newest);
    QCOMPARE(made.rows(), QStringList({"-", "1", "1x", "1x"}));
    checkAllButOne(made.list, KeepRule::Oldest);
    QCOMPARE(made.rows(), QStringList({"-", "1x", "1", "1x"}));
    const timespec later[2] = {{500, 0}, {500, 0}};
    QVERIFY(::utimensat(AT_FDCWD, tree.bytes("c/f").constData(), later, 0) == 0);
    QVERIFY(::unlink(tree.bytes("b/f").constData()) == 0);
    checkAllButOne(made.list, KeepRule::Newest);
    QCOMPARE(made.rows(), QStringList({"-", "1x", "1", "1"}));
}

void TestDuplicateListModel::emptiedGroupsLoseTheirSection()
{
    // A few rows at a time, and many runs at once (the list is then reset).
    HandMadeList made({{{Copies, "a"}, {Old, "a"}},
                       {{Copies, "b"}, {Old, "b"}, {Ref, "b"}},
                       {{Copies, "c"}, {Old, "c"}}});
    DuplicateListModel &list = made.list;
    list.removeFileRows(std::vector<int>{4, 5, 6});
    QCOMPARE(made.rows(), QStringList({"-", "1", "1", "-", "3", "3"}));
    list.removeFileRow(2);
    QCOMPARE(made.rows(), QStringList({"-", "1", "-", "3", "3"}));
    list.removeFileRows(std::vector<int>{1, 3, 4});
    QCOMPARE(made.rows(), QStringList());

    QList<QList<ListedFile>> groups;
    for (int group = 0; group < 40; ++group) {
        const QByteArray name = "f" + QByteArray::number(group);
        groups.append({{Copies, name}, {Old, name}});
    }
    HandMadeList many(groups);
    std::vector<int> evenGroups; // each with its section at 3 * group
    QStringList expected;
    for (int group = 0; group < 40; ++group) {
        if (group % 2 == 0) {
            evenGroups.push_back(3 * group + 1);
            evenGroups.push_back(3 * group + 2);
        } else {
            const QString number = QString::number(group + 1);
            expected << QStringLiteral("-") << number << number;
        }
    }
    // The first row of group 2 stays checked.
    many.list.setChecked(4, true);
    expected[1] = QStringLiteral("2x");
    many.list.removeFileRows(evenGroups);
    QCOMPARE(many.rows(), expected);
    QCOMPARE(many.list.checkedCount(), 1);
}

PAIRSIFT_CORE_TEST_MAIN(TestDuplicateListModel)
#include "tst_duplicatelistmodel.moc"
