// The real desktop layer, for the parts that need no person: the trash (in
// the test's own XDG_DATA_HOME), file addresses, message texts and the folder
// picker (shown offscreen, typed into and clicked like a person would).
#include "core/uniquefd.h"
#include "platform/qtplatform.h"
#include "platform/shell.h"
#include "testtree.h"
#include "widgettest.h"

#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pairsift;
using pairsift::test::TestTree;

class TestQtPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trashMovesTheExactFile();
    void fileAddressesKeepTheBytes();
    void messageLineBreaks_data();
    void messageLineBreaks();
    void questionDefaultAnswer_data();
    void questionDefaultAnswer();
    void chosenFolders_data();
    void chosenFolders();
    void pickerTakesTheTypedNameAlone();
    void pickerTakesSeveralClickedFolders();
};

void TestQtPlatform::trashMovesTheExactFile()
{
    // The entry of an open folder, as a clean-up hands it over: moved to the
    // home trash under its exact name, its path recorded byte for byte.
    QtPlatform platform;
    TestTree tree;
    tree.addFile("bad \xff name.txt", "x");
    const UniqueFd folder(::open(tree.rootBytes().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(folder);
    struct stat info
    {
    };
    QVERIFY(::fstatat(folder.get(), "bad \xff name.txt", &info, AT_SYMLINK_NOFOLLOW) == 0);
    TrashRequest request{folder.get(), "bad \xff name.txt", tree.bytes("bad \xff name.txt"),
                         quint64(info.st_dev), quint64(info.st_ino)};
    const TrashOutcome moved = platform.moveToTrash(request);
    QVERIFY2(moved.moved, qPrintable(moved.error));
    QVERIFY(::lstat(tree.bytes("bad \xff name.txt").constData(), &info) != 0);
    const QByteArray trash = qgetenv("XDG_DATA_HOME") + "/Trash";
    QVERIFY(::lstat(QByteArray(trash + "/files/bad \xff name.txt").constData(), &info) == 0);
    // Through its bytes: Qt would open a repaired name.
    const UniqueFd record(
        ::open(QByteArray(trash + "/info/bad \xff name.txt.trashinfo").constData(), O_RDONLY));
    QVERIFY(record);
    QByteArray recorded(4096, '\0');
    recorded.resize(::read(record.get(), recorded.data(), size_t(recorded.size())));
    QVERIFY2(recorded.startsWith(QByteArray(
                 "[Trash Info]\nPath=" + tree.bytes("bad \xff name.txt").toPercentEncoding("/") +
                 "\nDeletionDate=")),
             recorded.constData());

    // Nothing of that name any more: nothing moves, and the reason is said.
    const TrashOutcome missing = platform.moveToTrash(request);
    QVERIFY(!missing.moved);
    QVERIFY(!missing.error.isEmpty());
}

void TestQtPlatform::fileAddressesKeepTheBytes()
{
    QCOMPARE(fileUri("/data/caf\xe9 #%.txt"), QByteArray("file:///data/caf%E9%20%23%25.txt"));
    QCOMPARE(fileUri("/data/\xc3\xa9t\xc3\xa9"), QByteArray("file:///data/%C3%A9t%C3%A9"));
}

void TestQtPlatform::messageLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // "|" stands for the zero-width space where a line may break.
    QTest::newRow("carriage returns") << "One.\r\rTwo.\r\nThree"
                                      << "One.\n\nTwo.\nThree";
    QTest::newRow("prose as it is") << "Not moved, no other copy is left on disk:"
                                    << "Not moved, no other copy is left on disk:";
    QTest::newRow("after each slash") << "Gone: /home/a b/c.txt\r/x/"
                                      << "Gone: /|home/|a b/|c.txt\n/|x/";
    const QString name(30, u'n');
    QTest::newRow("a long name") << "/" + name + name
                                 << "/|" + name.left(24) + "|" + name.mid(24) + name.left(18) +
                                        "|" + name.left(12);
    QTest::newRow("a space starts a new run") << QString(20, u'x') + " " + QString(20, u'y')
                                              << QString(20, u'x') + " " + QString(20, u'y');
    // Letters with their combining accent stay together.
    const QString accented = QString(QStringLiteral("e\u0301")).repeated(30);
    QTest::newRow("graphemes") << accented << accented.left(48) + "|" + accented.mid(48);
}

void TestQtPlatform::messageLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    shown.replace(u'|', u'\u200B');
    QCOMPARE(messageTextForDisplay(text), shown);
}

void TestQtPlatform::questionDefaultAnswer_data()
{
    QTest::addColumn<bool>("noIsDefault");
    QTest::newRow("yes") << false;
    QTest::newRow("no, when the question warns") << true;
}

void TestQtPlatform::questionDefaultAnswer()
{
    // Enter presses the default button; Esc always answers No.
    QFETCH(bool, noIsDefault);
    QtPlatform platform;
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QString defaultText;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            defaultText = box->defaultButton()->text();
            QTest::keyClick(box, Qt::Key(key));
        });
        const bool yes = platform.askYesNo(
            nullptr, QStringLiteral("Confirmation"), QStringLiteral("Sure?"), QStringLiteral("Yes"),
            QStringLiteral("No"), noIsDefault ? DefaultAnswer::No : DefaultAnswer::Yes);
        QCOMPARE(defaultText, noIsDefault ? QStringLiteral("No") : QStringLiteral("Yes"));
        QCOMPARE(yes, key == Qt::Key_Return && !noIsDefault);
    }
}

void TestQtPlatform::chosenFolders_data()
{
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("chosen");
    const QStringList selectedB{QStringLiteral("@/b"), QStringLiteral("@/big")};
    // The typed name wins over what the dialog selected along the way.
    QTest::newRow("typed name") << "big" << selectedB << QStringList{"@/big"};
    QTest::newRow("typed full path") << "@/big" << selectedB << QStringList{"@/big"};
    QTest::newRow("typed from home") << "~/x/big" << selectedB << QStringList{"~/x/big"};
    QTest::newRow("home itself") << "~" << QStringList{} << QStringList{"~"};
    QTest::newRow("a folder named ~ here") << "~" << selectedB << QStringList{"@/~"};
    QTest::newRow("several in quotes")
        << "\"big\" \"b\"" << selectedB << QStringList{"@/big", "@/b"};
    QTest::newRow("name with blanks") << "two words" << selectedB << QStringList{"@/two words"};
    QTest::newRow("relative path") << "x/big" << QStringList{} << QStringList{"@/x/big"};
    // Names that are no folder are left out; the dialog itself refuses the
    // first of them.
    QTest::newRow("missing") << "bigger" << selectedB << QStringList{};
    QTest::newRow("a file") << "file.txt" << QStringList{} << QStringList{};
    // An empty field: the folders selected by clicking, in their order.
    QTest::newRow("empty field") << "" << QStringList{"@/big", "@/b"}
                                 << QStringList{"@/big", "@/b"};
    QTest::newRow("nothing at all") << "" << QStringList{} << QStringList{};
}

void TestQtPlatform::chosenFolders()
{
    QFETCH(QString, nameField);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, chosen);
    TestTree tree;
    for (const char *folder : {"b", "big", "x/big", "~", "two words"})
        tree.addFolder(folder);
    tree.addFile("file.txt");
    const QString home = QDir::homePath();
    QDir().mkpath(home + QStringLiteral("/x/big"));
    // "@" stands for the tree, a leading "~" for the home folder.
    auto place = [&](QStringList paths) {
        for (QString &path : paths) {
            path.replace(QStringLiteral("@"), tree.root());
            if (path.startsWith(u'~'))
                path = home + path.mid(1);
        }
        return paths;
    };
    nameField.replace(QStringLiteral("@"), tree.root());
    // "~" names the folder of that name only where one is: a second tree
    // without it.
    QString directory = tree.root();
    TestTree plain;
    if (QTest::currentDataTag() == QLatin1String("home itself"))
        directory = plain.root();
    QCOMPARE(ChosenFolders(nameField, directory, place(selected)), place(chosen));
}

namespace {

// Shows the picker on a folder and waits until its list shows the entries.
bool showPickerOn(FolderPicker &picker, const QString &folder, int entries)
{
    picker.setDirectory(folder);
    picker.show();
    const QListView *view = picker.folderView();
    return QTest::qWaitForWindowExposed(&picker) && view &&
           QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= entries; });
}

} // namespace

void TestQtPlatform::pickerTakesTheTypedNameAlone()
{
    TestTree tree;
    tree.addFolder("x/b");
    tree.addFolder("x/big");
    FolderPicker picker(nullptr, QString());
    QVERIFY(showPickerOn(picker, tree.path("x"), 2));

    // Typed key by key, as a person types, into the name field.
    QLineEdit *field = picker.nameField();
    QVERIFY(field);
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, tree.path("x/big"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(picker.result(), int(QDialog::Accepted));
    QCOMPARE(picker.chosenFolders(), QStringList{tree.path("x/big")});
}

void TestQtPlatform::pickerTakesSeveralClickedFolders()
{
    TestTree tree;
    for (const char *folder : {"x/a", "x/b", "x/c"})
        tree.addFolder(folder);
    FolderPicker picker(nullptr, QString());
    QVERIFY(showPickerOn(picker, tree.path("x"), 3));

    QListView *view = picker.folderView();
    auto click = [&](const char *name, Qt::KeyboardModifiers modifiers) {
        const QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex entry = model->index(row, 0, view->rootIndex());
            if (entry.data().toString() == QLatin1String(name)) {
                view->scrollTo(entry);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                                  view->visualRect(entry).center());
                return true;
            }
        }
        return false;
    };
    QVERIFY(click("c", Qt::NoModifier));
    QVERIFY(click("a", Qt::ControlModifier));
    picker.accept();
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    // In the order they were clicked, as the name field lists them.
    QCOMPARE(picker.chosenFolders(), (QStringList{tree.path("x/c"), tree.path("x/a")}));
}

PAIRSIFT_WIDGET_TEST_MAIN(TestQtPlatform)
#include "tst_qtplatform.moc"
