// How the main window's result lists hold up at scale: a million rows in the
// file table and a hundred thousand in the Duplicates list. Fills the window's
// search session directly, then times what a person does: the list catching
// up, building the Duplicates list, jumping to the end and back, selecting,
// checking, and taking rows out; then the check helpers on a million rows in
// pairs, where "Check All but One of Each Group" (First) checks 500,000 rows in
// one pass (goal: under 200 ms, painted), and the groups put in order of the
// space their extra copies take, and back (goal: under 1 s each, painted);
// then "Newest" on half a million real files in pairs, their times read
// while the window paints (goal: under 1 s, painted).
//
//   pairsift-bench-resultlists [FILES] [DUPLICATE_ROWS] [REAL_FILES]
//
// The real files (500,000 by default, empty) are made in a temporary folder
// and removed at the end.
//
// Runs offscreen unless a display is asked for (QT_QPA_PLATFORM).
#include "app/mainwindow.h"
#include "fakeplatform.h"
#include "localdeployment.h"
#include "reading/sha1digest.h"
#include "testtree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;

namespace {

double milliseconds(QElapsedTimer &timer)
{
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

// Lets the view lay itself out and paint, as the event loop would.
void settle(QTableView *view)
{
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

void report(const char *what, double ms)
{
    std::printf("%-52s %10.1f ms\n", what, ms);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype files = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1'000'000;
    const qsizetype duplicateRows = argc > 2 ? QByteArray(argv[2]).toLongLong() : 100'000;

    test::FakePlatform platform;
    MainWindow form(platform, test::localDeployment());
    SearchSession &session = form.session();
    form.resize(1000, 800);
    form.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    FileTable &table = session.files();
    const qsizetype perFolder = 1000;
    Sha1Digest digest{};
    for (qsizetype k = 0; k < files; ++k) {
        static quint32 folder = 0;
        if (k % perFolder == 0)
            folder = table.addFolder(QStringLiteral("/data/photos/archive %1").arg(k / perFolder));
        digest[0] = quint8(k);
        digest[1] = quint8(k >> 8);
        const QByteArray name = QByteArray("IMG_") + QByteArray::number(k) + ".jpg";
        table.append(folder, name, 1000 + k % 5000, &digest);
    }
    std::printf("%lld files, %lld duplicate rows\n", static_cast<long long>(files),
                static_cast<long long>(duplicateRows));
    report("file table filled (not the window's work)", milliseconds(timer));

    QTableView *filesView = form.filesView;
    session.fileList().refresh();
    settle(filesView);
    report("Files list catches up with all rows", milliseconds(timer));
    filesView->scrollToBottom();
    settle(filesView);
    report("Files list: jump to the end and paint", milliseconds(timer));
    filesView->selectRow(int(files - 1));
    settle(filesView);
    report("Files list: select the last row", milliseconds(timer));
    for (int step = 0; step < 100; ++step) {
        filesView->verticalScrollBar()->setValue(filesView->verticalScrollBar()->value() -
                                                 filesView->verticalScrollBar()->pageStep());
        settle(filesView);
    }
    report("Files list: 100 pages up, each painted (total)", milliseconds(timer));
    filesView->scrollToTop();
    settle(filesView);
    report("Files list: back to the top", milliseconds(timer));

    // Groups of two: with 50,000 groups the Duplicates list is flat.
    DuplicateTable &duplicates = session.duplicates();
    duplicates.start(table.snapshot());
    for (qsizetype k = 0; k + 1 < duplicateRows && k + 1 < files; k += 2) {
        const qsizetype pair[] = {k, k + 1};
        duplicates.appendGroup(pair, k / 2 + 1);
    }
    milliseconds(timer);
    form.resultTabs->setCurrentIndex(1);
    QTableView *duplicatesView = form.duplicateView;
    form.fillDuplicateList();
    settle(duplicatesView);
    report("Duplicates list built and painted (flat)", milliseconds(timer));
    duplicatesView->scrollToBottom();
    settle(duplicatesView);
    report("Duplicates list: jump to the end and paint", milliseconds(timer));
    DuplicateListModel &list = session.duplicateList();
    for (int row = 0; row < list.rowCount(); row += 2)
        list.setData(list.index(row, 0), Qt::Checked, Qt::CheckStateRole);
    settle(duplicatesView);
    report("Duplicates list: check every other row", milliseconds(timer));
    for (int removed = 0; removed < 1000; ++removed)
        list.removeFileRow(0);
    settle(duplicatesView);
    report("Duplicates list: take out 1,000 rows one by one", milliseconds(timer));
    std::vector<int> everyOther;
    for (int row = 0; row < list.rowCount(); row += 2)
        everyOther.push_back(row);
    list.removeFileRows(everyOther);
    settle(duplicatesView);
    report("Duplicates list: take out every other row at once", milliseconds(timer));

    // Every file in a pair: half a million groups, a million rows.
    duplicates.start(table.snapshot());
    for (qsizetype k = 0; k + 1 < files; k += 2) {
        const qsizetype pair[] = {k, k + 1};
        duplicates.appendGroup(pair, k / 2 + 1);
    }
    form.fillDuplicateList();
    settle(duplicatesView);
    milliseconds(timer);
    list.checkAllButOneOfEachGroup(KeepRule::First);
    settle(duplicatesView);
    const double checkAll = milliseconds(timer);
    std::printf("(%lld rows checked)\n", static_cast<long long>(list.checkedCount()));
    report("Check All but One of Each Group, First (goal < 200)", checkAll);
    list.uncheckAll();
    settle(duplicatesView);
    report("Uncheck All", milliseconds(timer));
    duplicatesView->selectRow(list.rowCount() / 2);
    settle(duplicatesView);
    milliseconds(timer);
    list.checkAllInFolderOf(list.rowCount() / 2);
    settle(duplicatesView);
    report("Check All in This Folder", milliseconds(timer));
    // A click on the "Size" header: the groups by the space their extra
    // copies take, the checked rows and the selected one carried along.
    form.setDuplicateGroupOrder(GroupOrder::Space);
    settle(duplicatesView);
    const double bySpace = milliseconds(timer);
    std::printf("(%lld rows reordered)\n", static_cast<long long>(list.rowCount()));
    report("Biggest groups first (goal < 1000)", bySpace);
    form.setDuplicateGroupOrder(GroupOrder::Found);
    settle(duplicatesView);
    report("Back to the order found (goal < 1000)", milliseconds(timer));

    // The made-up rows stay readable for the last section: the real files
    // below take the file table's place.
    const FileTableSnapshot madeUpRows = table.snapshot();

    // "Newest" reads every file's time on a thread of its own while the
    // window goes on painting: real files, in 500 folders, in pairs.
    const qsizetype realFiles = argc > 3 ? QByteArray(argv[3]).toLongLong() : 500'000;
    {
        test::TestTree tree;
        const qsizetype perRealFolder = 1000;
        table.clear();
        for (qsizetype k = 0; k < realFiles; ++k) {
            static quint32 folder = 0;
            const QByteArray folderName = "d" + QByteArray::number(k / perRealFolder);
            if (k % perRealFolder == 0) {
                tree.addFolder(folderName);
                folder = table.addFolder(tree.path(folderName));
            }
            const QByteArray name = "IMG_" + QByteArray::number(k) + ".jpg";
            const QByteArray path = tree.bytes(folderName + "/" + name);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const timespec times[2] = {{1'600'000'000 + k % 7919, 0},
                                       {1'600'000'000 + k % 7919, 0}};
            ::futimens(fd, times);
            ::close(fd);
            table.append(folder, name, 0);
        }
        duplicates.start(table.snapshot());
        for (qsizetype k = 0; k + 1 < realFiles; k += 2) {
            const qsizetype pair[] = {k, k + 1};
            duplicates.appendGroup(pair, k / 2 + 1);
        }
        form.fillDuplicateList();
        settle(duplicatesView);
        std::printf("%lld real files made\n", static_cast<long long>(realFiles));
        // The files' entries are in the system's cache, as after a search.
        milliseconds(timer);
        int paints = 0;
        QTimer painter;
        painter.setInterval(16);
        QObject::connect(&painter, &QTimer::timeout, [&] {
            duplicatesView->viewport()->repaint();
            ++paints;
        });
        painter.start();
        list.checkAllButOneOfEachGroup(KeepRule::Newest);
        painter.stop();
        settle(duplicatesView);
        const double newest = milliseconds(timer);
        std::printf("(%lld rows checked, %d paints meanwhile)\n",
                    static_cast<long long>(list.checkedCount()), paints);
        report("Check All but One of Each Group, Newest (goal < 1000)", newest);
        list.uncheckAll();
        settle(duplicatesView);
        milliseconds(timer);
        list.checkAllButOneOfEachGroup(KeepRule::Oldest);
        settle(duplicatesView);
        report("... Oldest, right after", milliseconds(timer));
        form.session().duplicateList().clear();
        duplicates.clear();
        table.clear();
    }

    // 99 groups of the made-up rows (fewer when there are not enough of
    // them): the list is in sections, one spanned header row per group.
    duplicates.start(madeUpRows);
    const qsizetype perGroup = std::max<qsizetype>(2, duplicateRows / 99);
    const qint64 groups = std::min<qint64>(99, madeUpRows.count() / perGroup);
    for (qint64 group = 1; group <= groups; ++group) {
        QList<qsizetype> rows;
        for (qsizetype k = 0; k < perGroup; ++k)
            rows.append((group - 1) * perGroup + k);
        duplicates.appendGroup(rows, group);
    }
    milliseconds(timer);
    form.fillDuplicateList();
    settle(duplicatesView);
    std::printf("(%lld sections)\n", static_cast<long long>(groups));
    report("Duplicates list built and painted (99 sections)", milliseconds(timer));
    duplicatesView->scrollToBottom();
    settle(duplicatesView);
    report("Duplicates list: jump to the end and paint", milliseconds(timer));
    return 0;
}
