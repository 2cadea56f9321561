// Language files, their choice through "LanguageCodes.csv" and the text lookup,
// on temporary language folders; and the language files the program ships.
#include "core/error.h"
#include "core/filename.h"
#include "i18n/language.h"
#include "results/resultsformat.h"
#include "testenvironment.h"
#include "testtree.h"
#include "walk/searchfilters.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace pairsift;
using pairsift::test::TestTree;

namespace {

// Every English text the program passes through the lookup.
const QStringList TranslatableTexts =
    QStringList{
        // About window
        QStringLiteral("About"), QStringLiteral("OK"), QStringLiteral("Info"),
        QStringLiteral("Credits..."), QStringLiteral("How to uninstall..."),
        QStringLiteral("License..."), QStringLiteral("License"), QStringLiteral("File not found!"),
        // moving files to the trash
        QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Confirmation"),
        QStringLiteral("WARNING"), QStringLiteral("No file selected!"),
        // update notification
        QStringLiteral("UPDATE AVAILABLE"), QStringLiteral("Click to download"),
        // feedback window and its messages
        QStringLiteral("feedback"), QStringLiteral("We would really appreciate your feedback."),
        QStringLiteral("What did you like or dislike?"), QStringLiteral("Include my e-mail:"),
        QStringLiteral("Send"), QStringLiteral("I like it!"), QStringLiteral("I dislike it!"),
        QStringLiteral("Failure"), QStringLiteral("Invalid e-mail address!"),
        QStringLiteral("Success"), QStringLiteral("Your feedback is received."),
        QStringLiteral("Thank you!"),
        QStringLiteral("Something went wrong. Your feedback could not be delivered."),
        QStringLiteral("Please try again later."),
        QStringLiteral(
            "Nothing to send: write a message here, or choose one of the answers above."),
        // the Duplicates list's check helpers and the files the trash command keeps
        QStringLiteral("Check All but One of Each Group"), QStringLiteral("First in the List"),
        QStringLiteral("Newest"), QStringLiteral("Oldest"), QStringLiteral("Shortest Path"),
        QStringLiteral("Check All in This Folder"), QStringLiteral("Uncheck All"),
        QStringLiteral("Not moved, the same file is listed unchecked:"),
        QStringLiteral("Not moved, no other copy is left on disk:"),
        QStringLiteral("Not moved, its content differs from its copy:"),
        QStringLiteral("and %1 more"),
        QStringLiteral("All copies of %1 group(s) are checked: no copy of them will remain."),
        QStringLiteral("Not moved, it is in a reference folder:"),
        QStringLiteral("These files were matched by name only: their contents were not compared. A "
                       "checked file whose content differs from the copies that stay leaves this "
                       "folder with it."),
        QStringLiteral("These files were matched by size only: their contents were not compared. A "
                       "checked file whose content differs from the copies that stay leaves this "
                       "folder with it."),
        // the trash command's progress and summary in the status bar
        QStringLiteral("Moving to the trash: %1 of %2"),
        QStringLiteral("Moved %1 files to the trash (%2)"),
        QStringLiteral("Moved %1 files to the trash (%2); %3 not moved"),
        // reference folders: the folder list, its edit window and menu, the Duplicates list's tip
        QStringLiteral("Role"), QStringLiteral("Search"), QStringLiteral("Reference"),
        QStringLiteral("Role:"),
        QStringLiteral(
            "The files of a reference folder are always kept: no command checks, moves or "
            "replaces them."),
        QStringLiteral("Use as Reference"), QStringLiteral("Use for Search"),
        QStringLiteral("In a reference folder: always kept, never checked or moved"),
        // clones and hard links in the window
        QStringLiteral("Replace Checked Files with Clones"),
        QStringLiteral("Replace Checked Files with Hard Links"),
        QStringLiteral(
            "Share the data of %1 checked file with a copy that stays? It keeps its own name, "
            "owner, permissions and times; only the free space changes."),
        QStringLiteral("Share the data of %1 checked files with a copy that stays? Each keeps its "
                       "own name, owner, permissions and times; only the free space changes."),
        QStringLiteral("Replace %1 checked file with a hard link to a copy that stays?"),
        QStringLiteral("Replace %1 checked files with hard links to a copy that stays?"),
        QStringLiteral("The replaced files' own owner, permissions and times give way to those of "
                       "the copy they are linked to."),
        QStringLiteral("Replacing with clones: %1 of %2"),
        QStringLiteral("Replacing with hard links: %1 of %2"),
        QStringLiteral("Shared %1 files: %2 freed"), QStringLiteral("Linked %1 files: %2 freed"),
        QStringLiteral("This file system cannot share data between files: %1"),
        QStringLiteral("Not linked (%1):"), QStringLiteral("Not shared (%1):"),
        QStringLiteral("shared"), QStringLiteral("linked"),
        QStringLiteral("Not linked, it is in a reference folder:"),
        QStringLiteral("Not linked, the same file is listed unchecked:"),
        QStringLiteral("Not linked, no copy of it stays:"),
        QStringLiteral("Not linked, its content differs from its copy:"),
        QStringLiteral("Not linked, its copies are on another file system:"),
        QStringLiteral("Not shared, it is in a reference folder:"),
        QStringLiteral("Not shared, the same file is listed unchecked:"),
        QStringLiteral("Not shared, no copy of it stays:"),
        QStringLiteral("Not shared, its content differs from its copy:"),
        QStringLiteral("Not shared, its copies are on another file system:"),
        // a clean-up that acts only on what the search saw, and counts files
        QStringLiteral("Not moved, it is in the trash already:"),
        QStringLiteral("Not moved, its folder changed since the search:"),
        QStringLiteral("Not moved, it changed since the search:"),
        QStringLiteral("Not moved, it and its copy may be one file seen through two paths:"),
        QStringLiteral("Not moved, its copy was gone once it had moved, so it was put back:"),
        QStringLiteral("Not linked, it is in the trash:"),
        QStringLiteral("Not linked, its folder changed since the search:"),
        QStringLiteral("Not linked, it changed since the search:"),
        QStringLiteral("Not linked, it changed while being compared:"),
        QStringLiteral("Not linked, its copy has another owner, group or permissions:"),
        QStringLiteral("Not linked, its only copies are in reference folders:"),
        QStringLiteral("Not linked, it is one file with its copy already:"),
        QStringLiteral("Not shared, it is in the trash:"),
        QStringLiteral("Not shared, its folder changed since the search:"),
        QStringLiteral("Not shared, it changed since the search:"),
        QStringLiteral("Not shared, it is one file with its copy already:"),
        QStringLiteral("%1 checked file of a reference folder or in the trash will stay as it is."),
        QStringLiteral(
            "%1 checked files of reference folders or in the trash will stay as they are."),
        QStringLiteral("Do not ask again during this action"),
        QStringLiteral("%1 of them have another owner, group or permissions than their copy (now "
                       "%2); Yes gives them the copy's."),
        QStringLiteral("Moved %1 file to the trash (%2)"),
        QStringLiteral("Moved %1 file to the trash (%2); %3 not moved"),
        QStringLiteral("Linked %1 file: %2 freed"), QStringLiteral("Shared %1 file: %2 freed"),
        QStringLiteral("Linked %1 files: %2 freed; %3 not linked"),
        QStringLiteral("Linked %1 file: %2 freed; %3 not linked"),
        QStringLiteral("Shared %1 files: %2 freed; %3 not shared"),
        QStringLiteral("Shared %1 file: %2 freed; %3 not shared"),
        QStringLiteral("Another file took its place while it was moved; it is in the trash."),
        QStringLiteral("Its copy was gone once it had moved, and it could not be put back: it is "
                       "in the trash."),
        // the main window's status while a stop is under way, and its figures
        // while a run goes on and once it has ended
        QStringLiteral("Stopping..."), QStringLiteral("1 file could not be read"),
        QStringLiteral("%1 files could not be read"), QStringLiteral("1 file"),
        QStringLiteral("%1 files"), QStringLiteral("%1 read"), QStringLiteral("1 group"),
        QStringLiteral("%1 groups"), QStringLiteral("%1 in extra copies"),
        QStringLiteral("1 folder could not be read"),
        QStringLiteral("%1 folders could not be read"),
        // the Search Options window and the filters in the status bar
        QStringLiteral("Search &Options..."), QStringLiteral("Search Options"),
        QStringLiteral("Minimum size:"), QStringLiteral("Maximum size:"),
        QStringLiteral("Sizes in bytes, or with K, M, G or T (1K = 1024 bytes): 500, 8K, %1, 2G. "
                       "Empty: no limit."),
        QStringLiteral("%1 and %2 are the same size."),
        QStringLiteral("Exclude (one pattern per line):"),
        QStringLiteral(
            "A name such as .git, node_modules or *.tmp leaves out every file and folder "
            "of that name; a path such as photos/2019/raw is taken from each listed "
            "folder. * and ? work as in file masks; letter case counts."),
        QStringLiteral("Skip hidden files and folders (names beginning with \".\")"),
        QStringLiteral("Stay on each folder's file system (no drives mounted inside it)"),
        QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Exclude, line %1:"),
        QStringLiteral("The options could not be saved: the settings file cannot be written."),
        QStringLiteral("Filters: %1"), QStringLiteral("at least %1"), QStringLiteral("at most %1"),
        QStringLiteral("from %1 to %2"), QStringLiteral("1 excluded pattern"),
        QStringLiteral("%1 excluded patterns"), QStringLiteral("hidden files skipped"),
        QStringLiteral("one file system per folder"),
        QStringLiteral("Read only files that may have a copy (faster; the Files list shows no "
                       "SHA-1 for the others)"),
        QStringLiteral("only files that may have a copy read"),
        QStringLiteral("Files (%1), %2 read"), QStringLiteral("1 byte"), QStringLiteral("%1 bytes"),
        // a value of the settings file that is no filter, in the status bar
        QStringLiteral("Search options: minimum above maximum: filters not applied"),
        QStringLiteral("Search options: bad minimum size \"%1\": filter not applied"),
        QStringLiteral("Search options: bad maximum size \"%1\": filter not applied"),
        QStringLiteral("Search options: bad exclude pattern \"%1\": filter not applied"),
        // results files: the File menu's items, their dialog, progress and messages,
        // and the files of opened results changed since the search
        QStringLiteral("Open Results..."), QStringLiteral("Save Results..."),
        QStringLiteral("Pairsift results (*.json)"), QStringLiteral("Saving results... (%1%)"),
        QStringLiteral("Opening results... (%1%)"),
        QStringLiteral("Checking the files of the results... (%1%)"),
        QStringLiteral("%1 cannot be opened: %2"),
        QStringLiteral("The results could not be saved to %1: %2"),
        QStringLiteral("Saved the results to %1"),
        QStringLiteral("Opened the results of the search of %1"),
        QStringLiteral("Opened the results in %1"),
        QStringLiteral("1 file changed since the search"),
        QStringLiteral("%1 files changed since the search"),
        // paths on the window's command line that are no folders
        QStringLiteral("Not a folder, left out of the folder list:")}
    // why a results file cannot be opened, as the reader words it
    +
    [] {
        // The wordings are gathered by running ResultsProblemText itself over the combinations
        // below, with a lookup that writes down what it is asked for. A changed wording in the
        // reader therefore shows up in shippedFiles() as a key the language files lack, without a
        // second copy of the text here.
        QStringList texts;
        // Stands in for the text lookup: it notes the English text and hands it back unchanged, so
        // the message is built as if no language were loaded.
        const auto collect = [&texts](const QString &text) {
            // Many combinations of kind and detail ask for the same text, and each is kept once.
            if (!texts.contains(text))
                texts.append(text);
            return text;
        };
        // One object serves all combinations; the loops overwrite its four fields before each
        // call, so nothing carries over from the call before.
        ResultsProblem problem;
        // The loop counts through the enumerators as integers, so it relies on Read being the
        // first, Invalid the last and no gaps between them. An enumerator added outside that range
        // would not be visited, and its text would be missing from the list.
        for (int kind = int(ResultsProblem::Kind::Read); kind <= int(ResultsProblem::Kind::Invalid);
             ++kind) {
            problem.kind = ResultsProblem::Kind(kind);
            // Each kind is tried with each detail, even pairs a real file might not give. The same
            // condition holds as for the kinds: WholeNumberExpected and TooMany must stay the two
            // ends of the enumeration.
            for (int detail = int(ResultsProblem::Detail::WholeNumberExpected);
                 detail <= int(ResultsProblem::Detail::TooMany); ++detail) {
                problem.detail = ResultsProblem::Detail(detail);
                // Two situations are tried for each pair: offset 0 with an empty place, and offset
                // -1 with the place "groups". They can lead to different wordings, so one of them
                // alone might leave texts out.
                for (const qint64 offset : {qint64(0), qint64(-1)}) {
                    problem.offset = offset;
                    problem.where = offset == 0 ? QString() : QStringLiteral("groups");
                    (void)ResultsProblemText(problem, collect);
                }
            }
        }
        return texts;
    }()
    // why a value is no search filter, as the engine words it
    + [] {
          // The filter problems need no collecting lookup: FilterProblemText gives the English
          // text as UTF-8 for a problem, and it is converted here. Repeated texts would do no
          // harm, since the list is only searched and walked through.
          QStringList texts;
          // NotASize and PatternTooLong must remain the first and last enumerators, or the texts
          // of those outside them are not checked against the language files.
          for (int p = int(FilterProblem::NotASize); p <= int(FilterProblem::PatternTooLong); ++p)
              texts.append(QString::fromUtf8(FilterProblemText(FilterProblem(p))));
          return texts;
      }();

// The exact message of the Error thrown for a language file that is not valid UTF-8. invalidUtf8()
// compares it for equality, so the wording is part of the tested behaviour.
const QString NoMapping = QStringLiteral(
    "No mapping for the Unicode character exists in the target multi-byte code page");

// A temporary "Languages" folder.
class Languages
{
public:
    // The folder is created at once, so a test can load it before adding a file. Its path comes
    // from the tree, which must already be built at this point.
    Languages()
        : folder(tree.addFolder("Languages"))
    {
    }
    // The name is taken as bytes, so a test can create one that is not valid UTF-8. Without
    // content the file is empty, which is enough where only the listing of names matters.
    void add(const QByteArray &name, const QByteArray &content = {})
    {
        tree.addFile("Languages/" + name, content);
    }
    // A language file that says which one it is when asked for "About".
    void addMarked(const QByteArray &name) { add(name, "{About}" + name + "\r\n"); }
    // Gives the full path in the form in which CurrentLanguageFile() is compared with it.
    [[nodiscard]] QString path(const QByteArray &name) const
    {
        return tree.path("Languages/" + name);
    }

    // Must stay above folder: members are initialised in the order of their declaration, and
    // folder is filled by a call on tree.
    TestTree tree;
    QString folder;
};

// Encodes with a byte-order mark in front, which is how the table decoder can tell the encoding.
// The text "1" becomes FF FE 31 00 in little endian and FE FF 00 31 in big endian.
QByteArray utf16(const QString &text, QStringEncoder::Encoding encoding)
{
    // Without WriteBom the encoder would give the bare code units, and the UTF-16 rows would no
    // longer test recognition by the mark.
    QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
    // encode() gives a proxy that works through the encoder; the return type turns it into a
    // QByteArray while the encoder still exists.
    return encoder.encode(text);
}

// Takes a copy and sorts it, so two lists can be compared without relying on the order in which
// the folder's entries are read.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The loaded language is shared by the whole process: LoadLanguage sets it, and TranslateText,
// CurrentLanguageFile and LanguageFileList read it. Tests therefore need init() between them. A
// slot ending in _data supplies the rows for the slot of the same name without that ending.
class TestLanguage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void noLanguageFolder();
    void listsLangTxtFilesOnly();
    void choice_data();
    void choice();
    void lookup_data();
    void lookup();
    void invalidUtf8_data();
    void invalidUtf8();
    void unreadableLanguageFile();
    void unreadableOrSpecialTable();
    void fifoLanguageFileIsNeverOpened();
    void folderNameNotUtf8();
    void languageIds_data();
    void languageIds();
    void tableEncodings_data();
    void tableEncodings();
    void shippedFiles();
    void shippedChoice_data();
    void shippedChoice();
    void qtTranslations_data();
    void qtTranslations();
};

// Qt Test calls this before each test function and before each data row, so a row that expects
// English cannot be upset by a translation loaded in the row before it.
void TestLanguage::init()
{
    ResetLanguage();
}

void TestLanguage::noLanguageFolder()
{
    // Nothing has been loaded since init(), so the lookup has no translations and must give the
    // text back.
    QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));

    // A language that was loaded is gone once a start finds no folder.
    Languages languages;
    languages.add("LanguageCodes.csv", "1031,Deutsch.lang.txt\n");
    languages.add("Deutsch.lang.txt", "{About}Über\n");
    // This load has to succeed first; otherwise the checks after the missing folder would pass
    // even if old translations were kept.
    LoadLanguage(languages.folder, 1031);
    QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("Über"));

    // Neither "Missing" nor the folder inside it exists.
    const QString missing = languages.tree.path("Missing/Languages");
    LoadLanguage(missing, 1031);
    // The folder that was asked for is still reported although it is not there; only the file
    // list, the current file and the translations are empty.
    QCOMPARE(LanguageFolder(), missing);
    QVERIFY(LanguageFileList().isEmpty());
    QVERIFY(CurrentLanguageFile().isEmpty());
    QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));

    // A file where the folder should be is no folder either.
    languages.tree.addFile("Plain");
    // The load before this one already left no language, so this step checks mainly that a plain
    // file raises no error and gives an empty list.
    LoadLanguage(languages.tree.path("Plain"), 1031);
    QVERIFY(LanguageFileList().isEmpty());
    QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));
}

void TestLanguage::listsLangTxtFilesOnly()
{
    Languages languages;
    languages.add("Deutsch.lang.txt");
    // The ending that counts is "lang.txt" without a dot before it, so this name is listed, as is
    // the bare "lang.txt" below.
    languages.add("Deutschlang.txt");
    languages.add("Upper.LANG.TXT");
    languages.add("lang.txt");
    languages.add(".Hidden.lang.txt");
    // The byte E9 is Latin-1 and not valid UTF-8 here. The name must still be listed, in the form
    // FileName::fromBytes gives it, rather than be dropped or altered.
    languages.add("Caf\xe9.lang.txt");
    languages.add("notes.txt");
    // The ending has to close the name: with ".bak" after it the file is left out.
    languages.add("Deutsch.lang.txt.bak");
    languages.add("LanguageCodes.csv");
    // A folder is left out even when its name has the right ending, and so is the link to a folder
    // made below.
    languages.tree.addFolder("Languages/Folder.lang.txt");
    languages.tree.addFolder("Elsewhere");
    languages.tree.addSymlink("Languages/FolderLink.lang.txt", languages.tree.bytes("Elsewhere"));
    // A link without a target is listed: it is not known to be a folder, and its name fits.
    // Listing thus does not promise that the file can be opened.
    languages.tree.addSymlink("Languages/Dangling.lang.txt", "nowhere");

    LoadLanguage(languages.folder, 1031);
    QCOMPARE(LanguageFolder(), languages.folder);
    const QStringList expected = {
        QStringLiteral("Deutsch.lang.txt"), QStringLiteral("Deutschlang.txt"),
        QStringLiteral("Upper.LANG.TXT"),   QStringLiteral("lang.txt"),
        QStringLiteral(".Hidden.lang.txt"), FileName::fromBytes("Caf\xe9.lang.txt"),
        QStringLiteral("Dangling.lang.txt")};
    // Both sides are sorted, so the test fixes which names are listed but not their order.
    QCOMPARE(sorted(LanguageFileList()), sorted(expected));
    // The table exists but is empty, so no file is chosen however many are listed.
    QVERIFY(CurrentLanguageFile().isEmpty());
}

// Each row gives a table, the language files beside it, the language identifier and the file that
// should be chosen. An empty last column means that no language is loaded and the texts stay
// English.
void TestLanguage::choice_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<int>("langId");
    QTest::addColumn<QByteArray>("chosen");

    // The name literal is split after \xa7 because a hexadecimal escape takes in each hex digit
    // that follows: "\xa7ais" would read the "a" as part of the number. The other split literals
    // are split for the same reason.
    const QList<QByteArray> deFr = {"Deutsch.lang.txt", "Fran\xc3\xa7"
                                                        "ais.lang.txt"};
    // A default QByteArray is null, which choice() takes as the sign to create no table at all, as
    // opposed to an empty one.
    QTest::newRow("no table") << QByteArray() << deFr << 1031 << QByteArray();
    QTest::newRow("one line") << QByteArray("1031,Deutsch.lang.txt") << deFr << 1031
                              << QByteArray("Deutsch.lang.txt");
    QTest::newRow("no line for the language") << QByteArray("1036,Fran\xc3\xa7"
                                                            "ais.lang.txt\r\n")
                                              << deFr << 1031 << QByteArray();
    // The identifier matches, but its file is not in the folder, and no other German file is tried
    // in its place.
    QTest::newRow("line names a missing file")
        << QByteArray("1031,Deutsch (Schweiz).lang.txt\n") << deFr << 1031 << QByteArray();
    // Blanks and control characters are stripped from both ends of each part, so " \t1031 \t" is
    // read as "1031" and the \x01 after the name is dropped. Blanks inside a name would be another
    // matter.
    QTest::newRow("blanks and controls around both parts")
        << QByteArray(" \t1031 \t,\t Deutsch.lang.txt \x01 \r\n") << deFr << 1031
        << QByteArray("Deutsch.lang.txt");
    // The identifier is matched as written, not by its value: 01031 and, in the next row, 0x0407
    // both equal 1031 as numbers, yet neither line is used.
    QTest::newRow("leading zero") << QByteArray("01031,Deutsch.lang.txt\n") << deFr << 1031
                                  << QByteArray();
    QTest::newRow("hexadecimal") << QByteArray("0x0407,Deutsch.lang.txt\n") << deFr << 1031
                                 << QByteArray();
    // The table's spelling may differ in case, but the chosen path must use the spelling on disk,
    // since a case-sensitive file system would not open the other.
    QTest::newRow("lower-case name, listed as on disk")
        << QByteArray("1031,deutsch.LANG.txt\n") << deFr << 1031 << QByteArray("Deutsch.lang.txt");
    QTest::newRow("only ASCII letters fold") << QByteArray("1036,FRAN\xc3\x87"
                                                           "AIS.lang.txt\n")
                                             << deFr << 1036 << QByteArray();
    // The first line with the identifier decides, and later ones are not looked at.
    QTest::newRow("upper of two lines for one identifier wins")
        << QByteArray("1036,Deutsch.lang.txt\n1036,Fran\xc3\xa7"
                      "ais.lang.txt\n")
        << deFr << 1036 << QByteArray("Deutsch.lang.txt");
    // The search ends at the first line for 1031 even though its file is missing; the usable
    // second line is no fallback.
    QTest::newRow("upper line wins even when its file is missing")
        << QByteArray("1031,Missing.lang.txt\n1031,Deutsch.lang.txt\n") << deFr << 1031
        << QByteArray();
    QTest::newRow("lines without a comma are skipped")
        << QByteArray("1031 Fran\xc3\xa7"
                      "ais.lang.txt\nnotes\n1031,Deutsch.lang.txt")
        << deFr << 1031 << QByteArray("Deutsch.lang.txt");
    // Only the first comma separates: the line gives "1031" and "Odd,name.lang.txt", so a file
    // name may itself hold commas.
    QTest::newRow("split at the first comma")
        << QByteArray("1031,Odd,name.lang.txt\n") << QList<QByteArray>{"Odd,name.lang.txt"} << 1031
        << QByteArray("Odd,name.lang.txt");
    QTest::newRow("name without the dot before lang")
        << QByteArray("1031,Deutschlang.txt\n") << QList<QByteArray>{"Deutschlang.txt"} << 1031
        << QByteArray("Deutschlang.txt");
    // The file exists and the table names it, but its name does not end in "lang.txt", so it is
    // not in the list from which the choice is made.
    QTest::newRow("only listed files can be chosen")
        << QByteArray("1031,Deutsch.txt\n") << QList<QByteArray>{"Deutsch.txt"} << 1031
        << QByteArray();
    // A lone CR ends a line too. If it did not, the whole table would be one line for 1036 and
    // nothing would be found for 1031.
    QTest::newRow("lines end with CR only") << QByteArray("1036,Fran\xc3\xa7"
                                                          "ais.lang.txt\r1031,Deutsch.lang.txt\r")
                                            << deFr << 1031 << QByteArray("Deutsch.lang.txt");
    // The mark must be removed before the lines are read; left in place it would stand before
    // "1036", and the first line would not match.
    QTest::newRow("UTF-8 table with byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                                    "1036,Fran\xc3\xa7"
                                                                    "ais.lang.txt\n")
                                                      << deFr << 1036
                                                      << QByteArray("Fran\xc3\xa7"
                                                                    "ais.lang.txt");
    // The table is UTF-16 while the file name on disk is UTF-8, so the name has to be decoded
    // before it can match. The wanted line is the second, which also shows that CR LF is
    // recognised after decoding.
    QTest::newRow("UTF-16 LE table")
        << utf16(QStringLiteral("1031,Deutsch.lang.txt\r\n1055,T\u00fcrk\u00e7e.lang.txt\r\n"),
                 QStringEncoder::Utf16LE)
        << QList<QByteArray>{"T\xc3\xbcrk\xc3\xa7"
                             "e.lang.txt"}
        << 1055
        << QByteArray("T\xc3\xbcrk\xc3\xa7"
                      "e.lang.txt");
    QTest::newRow("UTF-16 BE table")
        << utf16(QStringLiteral("1055,T\u00fcrk\u00e7e.lang.txt\n"), QStringEncoder::Utf16BE)
        << QList<QByteArray>{"T\xc3\xbcrk\xc3\xa7"
                             "e.lang.txt"}
        << 1055
        << QByteArray("T\xc3\xbcrk\xc3\xa7"
                      "e.lang.txt");
    // 65535 is the largest value a quint16 holds, so the upper end of the range must work like
    // other identifiers.
    QTest::newRow("identifier 65535") << QByteArray("65535,Deutsch.lang.txt\n") << deFr << 65535
                                      << QByteArray("Deutsch.lang.txt");
}

// Builds the folder for one row, loads it and checks both the file chosen and the text it yields.
void TestLanguage::choice()
{
    QFETCH(QByteArray, table);
    QFETCH(QList<QByteArray>, files);
    QFETCH(int, langId);
    QFETCH(QByteArray, chosen);

    Languages languages;
    // Tests for null rather than empty: a null table means no LanguageCodes.csv is written.
    if (!table.isNull())
        languages.add("LanguageCodes.csv", table);
    // Each file translates "About" to its own name, so the lookup below shows whose content was
    // read, not merely which path is reported.
    for (const QByteArray &name : std::as_const(files))
        languages.addMarked(name);

    LoadLanguage(languages.folder, quint16(langId));
    // With nothing chosen, both the path and the translation have to be absent; a path alone could
    // hide translations that stayed loaded.
    if (chosen.isEmpty()) {
        QVERIFY(CurrentLanguageFile().isEmpty());
        QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));
    } else {
        QCOMPARE(CurrentLanguageFile(), languages.path(chosen));
        // For "Deutsch.lang.txt" the file holds "{About}Deutsch.lang.txt", so the translation
        // equals the file's name.
        QCOMPARE(TranslateText(QStringLiteral("About")), QString::fromUtf8(chosen));
    }
}

// The rows look up texts in the single language file written by lookup(), so a row and its line
// there have to be changed together. Where the expected text equals the key, the line in question
// must not be used or gives no translation.
void TestLanguage::lookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The file begins with a UTF-8 byte-order mark. Were it kept, the first line would not begin
    // with a brace and its translation would be lost.
    QTest::newRow("first line after the byte-order mark")
        << QStringLiteral("About") << QStringLiteral("\u00dcber");
    // The file has "{OK}OK!" above "{OK}Okay"; the upper line wins, as in the table of
    // identifiers.
    QTest::newRow("upper of two lines for one key")
        << QStringLiteral("OK") << QStringLiteral("OK!");
    // The file has an empty "{Info}" above "{Info}Information". The empty line still claims the
    // key, so the lower one is not used, and an empty translation falls back to English.
    QTest::newRow("empty translation keeps English")
        << QStringLiteral("Info") << QStringLiteral("Info");
    // The file has "{credits...}" with a small c. Unlike file names in the table, keys are
    // compared with their letter case.
    QTest::newRow("key differs in letter case")
        << QStringLiteral("Credits...") << QStringLiteral("Credits...");
    // The brace must be the first character of the line: " {Send}Senden" counts as a note.
    QTest::newRow("blank before the brace") << QStringLiteral("Send") << QStringLiteral("Send");
    // Keys are compared whole, so "{License agreement}" does not answer for "License".
    QTest::newRow("key is only a prefix of the line's key")
        << QStringLiteral("License") << QStringLiteral("License");
    // The key ends at the first closing brace; later braces belong to the translation and stay in
    // it.
    QTest::newRow("translation holds a brace")
        << QStringLiteral("License...") << QStringLiteral("Lizenz} {und} mehr...");
    // Blanks are part of the translation, here two before and a blank and a tab after. Only the
    // line end is cut off, in contrast to the table, where both parts are trimmed.
    QTest::newRow("blanks around the translation stay")
        << QStringLiteral("Yes") << QStringLiteral("  Ja \t");
    // The fixture mixes line ends: "{No}Nein" closes with a lone CR and "{Confirmation}" with a
    // lone LF, while most lines use CR LF. Each must end the line without leaving a stray
    // character in the translation.
    QTest::newRow("after a CR line end") << QStringLiteral("No") << QStringLiteral("Nein");
    QTest::newRow("after an LF line end")
        << QStringLiteral("Confirmation") << QStringLiteral("Best\u00e4tigung");
    // A blank line and a line without a leading brace stand before this one; both are passed over
    // without ending the reading.
    QTest::newRow("after a note line") << QStringLiteral("WARNING") << QStringLiteral("WARNUNG");
    QTest::newRow("last line without a line end")
        << QStringLiteral("Thank you!") << QStringLiteral("Danke!");
    QTest::newRow("no line for the text")
        << QStringLiteral("Not translated") << QStringLiteral("Not translated");
    // An empty text is looked up like others, matches no key and comes back empty.
    QTest::newRow("empty text") << QString() << QString();
}

void TestLanguage::lookup()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    Languages languages;
    languages.add("LanguageCodes.csv", "1031,Deutsch.lang.txt\n");
    languages.add("Deutsch.lang.txt", "\xef\xbb\xbf{About}\xc3\x9c"
                                      "ber\r\n"
                                      "{OK}OK!\r\n"
                                      "{OK}Okay\r\n"
                                      "{Info}\r\n"
                                      "{Info}Information\r\n"
                                      "{credits...}Mitwirkende...\r\n"
                                      " {Send}Senden\r\n"
                                      "{License agreement}Lizenzvertrag\r\n"
                                      "{License...}Lizenz} {und} mehr...\r\n"
                                      "{Yes}  Ja \t\r\n"
                                      "{No}Nein\r"
                                      "{Confirmation}Best\xc3\xa4tigung\n"
                                      "\n"
                                      "Only a note; the next line is a translation.\n"
                                      "{WARNING}WARNUNG\r\n"
                                      "{Thank you!}Danke!");
    LoadLanguage(languages.folder, 1031);
    // Confirms that the file was loaded, so a row that expects English shows a failed lookup and
    // not a failed load.
    QCOMPARE(CurrentLanguageFile(), languages.path("Deutsch.lang.txt"));
    QCOMPARE(TranslateText(text), expected);
}

// Each row is a whole language file and whether it is valid UTF-8. The valid rows all translate
// "About", which invalidUtf8() relies on.
void TestLanguage::invalidUtf8_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");

    // DC opens a two-byte sequence, but the "b" that follows is no continuation byte.
    QTest::newRow("Latin-1 byte") << QByteArray("{About}\xdc"
                                                "ber\n")
                                  << false;
    // The first line is sound and the fault is in the second, so the row shows that one bad byte
    // discards the whole file.
    QTest::newRow("lone continuation byte") << QByteArray("{About}Info\n{OK}\x80\n") << false;
    // C0 AF would spell "/" in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("overlong encoding") << QByteArray("{About}\xc0\xaf\n") << false;
    // ED A0 80 works out to U+D800, a surrogate, which is no character of its own and may not
    // appear in UTF-8.
    QTest::newRow("encoded surrogate") << QByteArray("{About}\xed\xa0\x80\n") << false;
    // F4 90 80 80 works out to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("{About}\xf4\x90\x80\x80\n") << false;
    // E2 82 are the first two bytes of a three-byte sequence. The end of the file must count as an
    // error, not as a wait for more input.
    QTest::newRow("sequence cut off at the end") << QByteArray("{About}Info\n\xe2\x82") << false;
    // The mark FF FE cannot occur in UTF-8. UTF-16 is accepted for the table of identifiers but
    // not for a language file.
    QTest::newRow("UTF-16 with byte-order mark")
        << utf16(QStringLiteral("{About}Info\n"), QStringEncoder::Utf16LE) << false;
    QTest::newRow("four-byte character") << QByteArray("{About}\xf0\x9f\x98\x80\n") << true;
    // U+FFFD is what decoders commonly put in place of bad bytes, so finding it in the decoded
    // text does not prove an error. This row has it as genuine content and must load.
    QTest::newRow("U+FFFD itself") << QByteArray("{About}\xef\xbf\xbd\n") << true;
}

void TestLanguage::invalidUtf8()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);

    Languages languages;
    languages.add("LanguageCodes.csv", "1031,Deutsch.lang.txt\n");
    languages.add("Deutsch.lang.txt", content);
    try {
        LoadLanguage(languages.folder, 1031);
        // Reached when nothing was thrown, which is right for valid rows alone.
        QVERIFY2(valid, "no error for a file that is not valid UTF-8");
        QVERIFY(TranslateText(QStringLiteral("About")) != QStringLiteral("About"));
    } catch (const Error &error) {
        // The reverse check: an error for a valid row fails the test and prints the message.
        QVERIFY2(!valid, qPrintable(error.message()));
        QCOMPARE(error.message(), NoMapping);
        // Loaded, but with an empty table: even lines before the bad bytes
        // are not used.
        QCOMPARE(CurrentLanguageFile(), languages.path("Deutsch.lang.txt"));
        QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));
    }
}

void TestLanguage::unreadableLanguageFile()
{
    // /proc/self/mem is a regular file whose first bytes no process can read
    // (address 0 is never mapped): a read error even for root.
    {
        // The block gives this case its own folder, removed before the second case builds another.
        Languages languages;
        languages.add("LanguageCodes.csv", "1031,Deutsch.lang.txt\n");
        languages.tree.addSymlink("Languages/Deutsch.lang.txt", "/proc/self/mem");
        try {
            LoadLanguage(languages.folder, 1031);
            QFAIL("no error for an unreadable language file");
        } catch (const Error &error) {
            // The message has to name the file as well as the system's reason, so that a user can
            // tell which file is at fault.
            QVERIFY2(error.message().contains(languages.path("Deutsch.lang.txt")),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains(qt_error_string(EIO)), qPrintable(error.message()));
        }
        // The file counts as the current one although reading it failed: it was chosen, but it
        // supplies no translations.
        QCOMPARE(CurrentLanguageFile(), languages.path("Deutsch.lang.txt"));
        QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));
    }

    // Permission bits do not hold root back, so the second case could not fail as expected. The
    // first case has already been checked by then.
    if (::geteuid() == 0)
        QSKIP("root reads files without read permission");
    Languages languages;
    languages.add("LanguageCodes.csv", "1031,Deutsch.lang.txt\n");
    languages.add("Deutsch.lang.txt", "{About}\xc3\x9c"
                                      "ber\n");
    // Mode 0 takes away read permission from the owner too, so opening the file fails with EACCES,
    // where the case above fails with EIO.
    QVERIFY(::chmod(languages.tree.bytes("Languages/Deutsch.lang.txt").constData(), 0) == 0);
    try {
        LoadLanguage(languages.folder, 1031);
        QFAIL("no error for a language file without read permission");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(languages.path("Deutsch.lang.txt")),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(qt_error_string(EACCES)), qPrintable(error.message()));
    }
    QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));
}

void TestLanguage::unreadableOrSpecialTable()
{
    // A table that cannot be read counts as a table without lines, and one that
    // is a folder or a FIFO as no table: no error, no translation, no hang.
    Languages languages;
    // A usable German file is present throughout, so the absence of a language comes from the
    // table and not from a missing file.
    languages.addMarked("Deutsch.lang.txt");
    languages.tree.addSymlink("Languages/LanguageCodes.csv", "/proc/self/mem");
    LoadLanguage(languages.folder, 1031);
    QVERIFY(CurrentLanguageFile().isEmpty());

    // unlink() removes the link itself and leaves its target alone, which frees the name for the
    // next kind of table.
    QVERIFY(::unlink(languages.tree.bytes("Languages/LanguageCodes.csv").constData()) == 0);
    // Opening a FIFO for reading normally blocks until a writer comes. No writer exists here, so
    // the load can return only if it does not wait for one.
    languages.tree.addFifo("Languages/LanguageCodes.csv");
    LoadLanguage(languages.folder, 1031);
    QVERIFY(CurrentLanguageFile().isEmpty());

    QVERIFY(::unlink(languages.tree.bytes("Languages/LanguageCodes.csv").constData()) == 0);
    languages.tree.addFolder("Languages/LanguageCodes.csv");
    LoadLanguage(languages.folder, 1031);
    QVERIFY(CurrentLanguageFile().isEmpty());
    // Checked once at the end, after three loads in a row, none of which may leave a translation
    // behind.
    QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));
}

void TestLanguage::fifoLanguageFileIsNeverOpened()
{
    // Opening a FIFO for reading waits for a writer: start-up would hang.
    Languages languages;
    languages.add("LanguageCodes.csv", "1031,Deutsch.lang.txt\n");
    languages.tree.addFifo("Languages/Deutsch.lang.txt");
    LoadLanguage(languages.folder, 1031);
    // The FIFO is listed, since listing goes by the name and leaves out folders. Being listed is
    // thus not enough to be loaded, as the next check shows.
    QCOMPARE(LanguageFileList(), QStringList{QStringLiteral("Deutsch.lang.txt")});
    QVERIFY(CurrentLanguageFile().isEmpty());
    QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("About"));
}

void TestLanguage::folderNameNotUtf8()
{
    // A program unpacked into a folder whose name is not valid UTF-8 still
    // finds and reads its language files.
    TestTree tree;
    // The byte E4 followed by "c" is not valid UTF-8. The tree is used directly because the
    // Languages helper fixes the folder's name.
    tree.addFile("Spr\xe4"
                 "che/Languages/LanguageCodes.csv",
                 "1031,Deutsch.lang.txt\n");
    tree.addFile("Spr\xe4"
                 "che/Languages/Deutsch.lang.txt",
                 "{About}\xc3\x9c"
                 "ber\n");
    const QString folder = tree.path("Spr\xe4"
                                     "che/Languages");
    // The folder is passed as a QString, yet the files must be opened under the original byte E4.
    // A plain conversion through UTF-8 would lose it and no table would be found.
    LoadLanguage(folder, 1031);
    QCOMPARE(CurrentLanguageFile(), folder + QStringLiteral("/Deutsch.lang.txt"));
    QCOMPARE(TranslateText(QStringLiteral("About")), QStringLiteral("\u00dcber"));
}

// A Windows language identifier holds the language in its low ten bits and the country variant
// above them. German is 7, so Germany is 1 * 1024 + 7 = 1031, Switzerland 2 * 1024 + 7 = 2055 and
// Austria 3 * 1024 + 7 = 3079.
void TestLanguage::languageIds_data()
{
    QTest::addColumn<QString>("uiLanguage");
    QTest::addColumn<int>("langId");

    QTest::newRow("English (United States)") << QStringLiteral("en-US") << 1033;
    // The C locale names no language and is treated as English (United States).
    QTest::newRow("C locale") << QStringLiteral("C") << 1033;
    QTest::newRow("German (Germany)") << QStringLiteral("de-DE") << 1031;
    // A language without a country gets the identifier of one default country, here Germany,
    // rather than the bare 7.
    QTest::newRow("German without country") << QStringLiteral("de") << 1031;
    // The script between language and country does not disturb the match.
    QTest::newRow("German with script") << QStringLiteral("de-Latn-DE") << 1031;
    QTest::newRow("German (Austria)") << QStringLiteral("de-AT") << 3079;
    QTest::newRow("German (Switzerland)") << QStringLiteral("de-CH") << 2055;
    // A known language with a country that has no identifier of its own gives the bare language
    // number 7. shippedChoice_data() has a row for 7, so such users still get German.
    QTest::newRow("German (Belgium), no LANGID of its own") << QStringLiteral("de-BE") << 7;
    QTest::newRow("French without country") << QStringLiteral("fr") << 1036;
    QTest::newRow("French (Canada)") << QStringLiteral("fr-CA") << 3084;
    QTest::newRow("Spanish without country") << QStringLiteral("es") << 3082;
    QTest::newRow("Spanish (Mexico)") << QStringLiteral("es-MX") << 2058;
    // 419 is a region number and not a two-letter country: 22 * 1024 + 10 = 22538, with 10 for
    // Spanish.
    QTest::newRow("Spanish (Latin America)") << QStringLiteral("es-419") << 22538;
    // Portuguese alone means Brazil, 1 * 1024 + 22 = 1046. Portugal has to be named to get 2 *
    // 1024 + 22 = 2070.
    QTest::newRow("Portuguese without country") << QStringLiteral("pt") << 1046;
    QTest::newRow("Portuguese (Portugal)") << QStringLiteral("pt-PT") << 2070;
    QTest::newRow("Turkish without country") << QStringLiteral("tr") << 1055;
    // Here the script decides, as no country is given.
    QTest::newRow("Chinese (Traditional)") << QStringLiteral("zh-Hant") << 1028;
    // 0 is the answer for a language that is not known.
    QTest::newRow("unknown language") << QStringLiteral("xx") << 0;
}

void TestLanguage::languageIds()
{
    QFETCH(QString, uiLanguage);
    QFETCH(int, langId);
    QCOMPARE(int(LanguageIdOf(uiLanguage)), langId);
}

// The rows give the table's bytes, the name of the locale's encoding and the text expected. A
// byte-order mark takes precedence over the locale, which matters only for a table without one.
void TestLanguage::tableEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("localeEncoding");
    QTest::addColumn<QString>("text");

    const QString francais = QStringLiteral("1036,Fran\u00e7ais.lang.txt\r\n");
    QTest::newRow("UTF-8 locale") << QByteArray("1036,Fran\xc3\xa7"
                                                "ais.lang.txt\r\n")
                                  << QByteArray("UTF-8") << francais;
    QTest::newRow("Latin-1 locale") << QByteArray("1036,Fran\xe7"
                                                  "ais.lang.txt\r\n")
                                    << QByteArray("ISO-8859-1") << francais;
    // Read as Latin-1, the two bytes C3 A7 would become two characters; the mark has to win over
    // the locale.
    QTest::newRow("UTF-8 byte-order mark over a Latin-1 locale")
        << QByteArray("\xef\xbb\xbf"
                      "1036,Fran\xc3\xa7"
                      "ais.lang.txt\r\n")
        << QByteArray("ISO-8859-1") << francais;
    QTest::newRow("UTF-16 LE") << utf16(francais, QStringEncoder::Utf16LE)
                               << QByteArray("ANSI_X3.4-1968") << francais;
    QTest::newRow("UTF-16 BE") << utf16(francais, QStringEncoder::Utf16BE)
                               << QByteArray("ANSI_X3.4-1968") << francais;
    QTest::newRow("empty") << QByteArray() << QByteArray("UTF-8") << QString();
}

void TestLanguage::tableEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, localeEncoding);
    QFETCH(QString, text);
    // The decoder is called directly with the encoding's name, so the rows do not depend on the
    // locale the test runs in.
    QCOMPARE(DecodeLanguageTable(bytes, localeEncoding.constData()), text);
}

void TestLanguage::shippedFiles()
{
    // Every file the table names is there, valid UTF-8, and translates every
    // text; a line for a text the program never asks for is a misspelt key.
    const QDir folder(QStringLiteral(PAIRSIFT_SHIPPED_LANGUAGES));
    QFile tableFile(folder.filePath(QStringLiteral("LanguageCodes.csv")));
    QVERIFY(tableFile.open(QIODevice::ReadOnly));
    // A fixed encoding name keeps the result the same whatever locale the test machine uses.
    const QString table = DecodeLanguageTable(tableFile.readAll(), "ANSI_X3.4-1968");
    // A set, because several identifiers lead to one file: six German ones in shippedChoice_data()
    // share "Deutsch.lang.txt".
    QSet<QString> named;
    for (const QString &line : table.split(QLatin1Char('\n'))) {
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        // For "1031,Deutsch.lang.txt\r" the comma is at 4 and the rest from 5 on is the name;
        // trimming removes the CR that splitting at LF leaves. Lines without a comma are passed
        // over, as the program does.
        if (comma >= 0)
            named.insert(line.mid(comma + 1).trimmed());
    }
    // Keeps the test from passing on an empty or misread table, for which the loop below would
    // check nothing. Six is the number of different files that shippedChoice_data() expects.
    QVERIFY(named.size() >= 6);

    QSet<QString> shipped;
    for (const QString &name :
         folder.entryList({QStringLiteral("*lang.txt")}, QDir::Files | QDir::NoDotAndDotDot))
        shipped.insert(name);
    // Equality checks both directions: a named file that is absent fails, and so does a file that
    // no line of the table names, since it could not be chosen.
    QCOMPARE(shipped, named);

    for (const QString &name : std::as_const(named)) {
        QFile file(folder.filePath(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
        // Stateless makes a sequence cut off at the end an error at once; otherwise the decoder
        // would hold it back for a further call and report nothing.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(file.readAll());
        // Has to come after the decoding into a QString above, since the error state is set while
        // the bytes are converted.
        QVERIFY2(!decoder.hasError(), qPrintable(name));

        QHash<QString, QString> translations;
        // CR LF stands first among the alternatives, so the pair is taken as one line end. The
        // expression is static to be compiled once for all files.
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
        for (const QString &line : text.split(lineEnd)) {
            // Lines that do not begin with a brace are notes, under the same rule that lookup()
            // tests.
            if (!line.startsWith(QLatin1Char('{')))
                continue;
            const qsizetype close = line.indexOf(QLatin1Char('}'));
            // For "{OK}Gut" the closing brace is at 3, so the key is the 2 characters from 1 on,
            // and the translation inserted below starts at 4.
            const QString key = line.mid(1, close - 1);
            QVERIFY2(TranslatableTexts.contains(key), qPrintable(name + u": " + key));
            // The lookup uses the upper of two lines for a key, so a second one would be a
            // translation that is not shown.
            QVERIFY2(!translations.contains(key), qPrintable(name + u": twice " + key));
            translations.insert(key, line.mid(close + 1));
        }
        for (const QString &key : TranslatableTexts) {
            const QString translation = translations.value(key);
            // A key without a line gives an empty value from the hash, so a missing translation
            // and a blank one fail in the same check.
            QVERIFY2(!translation.trimmed().isEmpty(), qPrintable(name + u": no " + key));
            // A count goes where the translation has its place holder.
            for (const QLatin1String holder : {QLatin1String("%1"), QLatin1String("%2")})
                QVERIFY2(translation.contains(holder) == key.contains(holder),
                         qPrintable(name + u": place holder of " + key));
        }
    }
}

// Maps identifiers to the shipped file each should load. An empty file name stands for a language
// without one, where the program stays English.
void TestLanguage::shippedChoice_data()
{
    QTest::addColumn<int>("langId");
    QTest::addColumn<QString>("file");

    const QString german = QStringLiteral("Deutsch.lang.txt");
    const QString french = QStringLiteral("Fran\u00e7ais.lang.txt");
    const QString spanish = QStringLiteral("Espa\u00f1ol.lang.txt");
    const QString brazilian = QStringLiteral("Portugu\u00eas (Brasil).lang.txt");
    const QString portuguese = QStringLiteral("Portugu\u00eas (Portugal).lang.txt");
    const QString turkish = QStringLiteral("T\u00fcrk\u00e7e.lang.txt");
    // All six have 7 in their low ten bits, for instance 5 * 1024 + 7 = 5127, and the last is the
    // bare 7 that LanguageIdOf() gives for de-BE. The table is matched by the exact number, so
    // each needs a line of its own.
    for (int id : {1031, 3079, 2055, 4103, 5127, 7})
        QTest::addRow("German %d", id) << id << german;
    // The same for French, whose number is 12: 6 * 1024 + 12 = 6156.
    for (int id : {1036, 2060, 3084, 4108, 5132, 6156, 12})
        QTest::addRow("French %d", id) << id << french;
    // The same for Spanish, whose number is 10. It includes 22538, which LanguageIdOf() gives for
    // es-419.
    for (int id : {1034, 3082, 2058, 11274, 9226, 21514, 22538, 10})
        QTest::addRow("Spanish %d", id) << id << spanish;
    QTest::newRow("Brazilian Portuguese") << 1046 << brazilian;
    QTest::newRow("Portuguese (Portugal)") << 2070 << portuguese;
    // The bare number 22 goes to the file for Portugal, whereas "pt" without a country becomes
    // 1046 and so gets the Brazilian one.
    QTest::newRow("Portuguese, a country without its own identifier") << 22 << portuguese;
    QTest::newRow("Turkish") << 1055 << turkish;
    QTest::newRow("Turkish, no region") << 31 << turkish;
    QTest::newRow("English (United States)") << 1033 << QString();
    // Italian has no shipped file, so its identifier has to lead to no choice rather than to some
    // other language.
    QTest::newRow("Italian") << 1040 << QString();
}

void TestLanguage::shippedChoice()
{
    QFETCH(int, langId);
    QFETCH(QString, file);

    const QString folder = QStringLiteral(PAIRSIFT_SHIPPED_LANGUAGES);
    LoadLanguage(folder, quint16(langId));
    // For languages without a file the check ends here; there is no translation to look for.
    if (file.isEmpty()) {
        QVERIFY(CurrentLanguageFile().isEmpty());
        return;
    }
    QCOMPARE(CurrentLanguageFile(), folder + u'/' + file);
    // The path alone does not show that the content was read, so one text must also come out
    // different from its English form.
    QVERIFY(TranslateText(QStringLiteral("No file selected!")) !=
            QStringLiteral("No file selected!"));
}

// Each row gives the language, whether Qt has a file for it, and two of Qt's own texts afterwards.
// "OK" is the same word in several of the languages, so in those rows the file dialog's text is
// what shows that the language changed.
void TestLanguage::qtTranslations_data()
{
    QTest::addColumn<QString>("uiLanguage");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("lookIn");
    QTest::addColumn<QString>("ok");
    QTest::newRow("German") << "de-DE" << true << "Suchen in:"
                            << "OK";
    // There is no need for a separate Swiss file: the German texts are expected for de-CH as well.
    QTest::newRow("German, Swiss") << "de-CH" << true << "Suchen in:"
                                   << "OK";
    QTest::newRow("Turkish") << "tr-TR" << true << "Arama konumu:"
                             << "Tamam";
    QTest::newRow("Brazilian") << "pt-BR" << true << "Procurar em:"
                               << "OK";
    // A language Qt has no file for leaves its texts in English.
    QTest::newRow("Swahili") << "sw-KE" << false << "Look in:"
                             << "OK";
    // An empty language name reports that nothing was loaded and leaves Qt's texts in English.
    QTest::newRow("none") << "" << false << "Look in:"
                          << "OK";
}

void TestLanguage::qtTranslations()
{
    QFETCH(QString, uiLanguage);
    QFETCH(bool, loaded);
    QFETCH(QString, lookIn);
    QFETCH(QString, ok);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The German file stands for the whole set: where it is absent the translations are taken as
    // not installed, and the rows are skipped instead of failing.
    if (!QFile::exists(folder + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's translations are not installed (Debian package qt6-translations-l10n)");
    // Set up before the first load, so it also runs when a failed comparison leaves the function
    // early. init() calls only ResetLanguage(), so this is where the test itself puts Qt's texts
    // back.
    const auto reset = qScopeGuard([&] { LoadQtTranslations(QStringLiteral("en-US"), folder); });
    // Another language first: the second call replaces it.
    LoadQtTranslations(QStringLiteral("fr-FR"), folder);
    // For Swahili and the empty name this call returns false, yet the French texts loaded just
    // before must be gone too: the rows expect English, not what was there earlier.
    QCOMPARE(LoadQtTranslations(uiLanguage, folder), loaded);
    // The first argument is the context under which Qt files the text; the same words under
    // another context would not be found.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), ok);
}

// The test class is declared in this source file and uses Q_OBJECT, so the .moc file generated
// from it has to be included below, after the class is complete.
PAIRSIFT_CORE_TEST_MAIN(TestLanguage)
#include "tst_language.moc"
