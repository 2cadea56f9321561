// The keep rules on groups of real files whose modification times are set,
// with ties, files gone since the search and files of reference folders.
#include "cleanup/keeprule.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "testenvironment.h"
#include "testtree.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

// One file of a case's group: its folder (whose length sets the path's),
// its modification time in seconds (0: deleted after the search) and
// whether a reference folder holds it.
struct CaseFile
{
    const char *folder;
    qint64 seconds;
    bool reference = false;
};

struct KeepCase
{
    const char *name;
    QList<CaseFile> files;
    // The files each rule checks, as their places in the group: First,
    // Newest, Oldest, Shortest Path.
    const char *checked[4];
};

const QList<KeepCase> &keepCases()
{
    static const QList<KeepCase> cases = {
        {"distinct times", {{"bb", 100}, {"a", 300}, {"ccc", 200}}, {"12", "02", "12", "02"}},
        {"ties go to the first",
         {{"ccc", 200}, {"a", 300}, {"b", 300}, {"dd", 200}},
         {"123", "023", "123", "023"}},
        {"a file gone since the search",
         {{"a", 0}, {"bb", 100}, {"ccc", 200}},
         {"12", "1", "2", "12"}},
        {"every file gone", {{"a", 0}, {"bb", 0}}, {"1", "", "", "1"}},
        {"a reference file is the one kept",
         {{"a", 100}, {"bbbb", 50, true}, {"cc", 300}},
         {"02", "02", "02", "02"}},
        {"a reference file and a file gone",
         {{"a", 0}, {"bbbb", 50, true}, {"cc", 300}},
         {"02", "2", "2", "02"}},
        {"wholly in reference folders", {{"a", 100, true}, {"bb", 200, true}}, {"", "", "", ""}},
    };
    return cases;
}

constexpr KeepRule Rules[] = {KeepRule::First, KeepRule::Newest, KeepRule::Oldest,
                              KeepRule::ShortestPath};
constexpr const char *RuleNames[] = {"first", "newest", "oldest", "shortest path"};

void setModified(const QByteArray &path, qint64 seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 123}};
    QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, 0) == 0);
}

} // namespace

class TestKeepRule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rules_data();
    void rules();
};

void TestKeepRule::rules_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rule");
    for (int k = 0; k < keepCases().size(); ++k) {
        for (int rule = 0; rule < 4; ++rule)
            QTest::addRow("%s, %s", keepCases()[k].name, RuleNames[rule]) << k << rule;
    }
}

void TestKeepRule::rules()
{
    QFETCH(int, index);
    QFETCH(int, rule);
    const KeepCase &c = keepCases()[index];
    TestTree tree;
    FileTable files;
    for (const CaseFile &file : c.files) {
        const QByteArray path = QByteArray(file.folder) + "/same";
        tree.addFile(path, "x");
        setModified(tree.bytes(path), file.seconds);
        files.append(tree.path(file.folder), "same", 1, nullptr,
                     file.reference ? FolderRole::Reference : FolderRole::Search);
    }
    for (const CaseFile &file : c.files) {
        if (file.seconds == 0)
            QVERIFY(::unlink(tree.bytes(QByteArray(file.folder) + "/same").constData()) == 0);
    }
    DuplicateTable duplicates;
    duplicates.start(files.snapshot());
    QList<qsizetype> rows;
    for (qsizetype k = 0; k < c.files.size(); ++k)
        rows.append(k);
    duplicates.appendGroup(rows, 1);
    const DuplicateTableSnapshot table = duplicates.snapshot();

    // The times as the window reads them, every row asked for.
    const std::vector<qint64> times = ReadModificationTimes(table, rows);
    QCOMPARE(times.size(), size_t(c.files.size()));
    std::vector<KeepCandidate> group;
    for (qsizetype k = 0; k < c.files.size(); ++k) {
        const CaseFile &file = c.files[k];
        QCOMPARE(times[size_t(k)],
                 file.seconds == 0 ? NoModificationTime : file.seconds * 1'000'000'000 + 123);
        group.push_back({table.isReference(k), times[size_t(k)], table.pathBytes(k).size()});
    }
    std::vector<bool> checked;
    CheckAllButOne(Rules[rule], group, checked);
    QByteArray places;
    for (size_t k = 0; k < checked.size(); ++k) {
        if (checked[k])
            places.append(char('0' + k));
    }
    QCOMPARE(places, QByteArray(c.checked[rule]));
}

PAIRSIFT_CORE_TEST_MAIN(TestKeepRule)
#include "tst_keeprule.moc"
