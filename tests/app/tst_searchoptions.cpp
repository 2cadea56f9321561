// The search filters in the window: the settings they are kept in, the Search
// Options window with its checks, the status bar's summary, the next search
// applying them, and the Duplicates list's "Size" header ordering the groups.
#include "app/filtersummary.h"
#include "app/mainwindow.h"
#include "app/searchoptionswindow.h"
#include "core/settingsstore.h"
#include "i18n/language.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "searchwindow.h"
#include "session/searchfiltersettings.h"
#include "testtree.h"
#include "widgettest.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTabWidget>
#include <QtTest>

using namespace pairsift;
using pairsift::test::TestTree;
using Window = pairsift::test::SearchWindow;

namespace {

// The Search Options window the menu item opened, or null.
SearchOptionsWindow *openOptions(MainWindow &form)
{
    // Triggering a disabled action does nothing, so while the action is disabled this opens no
    // window and the lookup below finds only one that already exists.
    form.searchOptionsAction->trigger();
    // The lookup returns the first match among the form's children, so a test that opens the
    // window twice must wait until the first one is gone, or it may be handed the old one.
    return form.findChild<SearchOptionsWindow *>();
}

// Reads through a store object of its own, so a test compares what was really saved and not the
// copy a main window holds.
SearchFilters storedFilters()
{
    QSettings store = OpenSettingsStore();
    return LoadSearchFilters(store);
}

// Removing a key also removes all keys below it, so this one call drops "Search/MinimumSize",
// "Search/Exclude" and the rest of the group while other settings stay.
void clearStore()
{
    QSettings store = OpenSettingsStore();
    store.remove(QStringLiteral("Search"));
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name without that ending then runs once for each row, fetching the
// columns by name.
class TestSearchOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and before every row of a table, so filters saved by one case cannot
    // leak into the next. The tests rely on this when they expect an empty store at the start.
    void init() { clearStore(); }
    void settingsRoundTrip();
    void summary();
    void badInputKeepsTheWindowOpen_data();
    void badInputKeepsTheWindowOpen();
    void savedFiltersApplyToTheNextSearch();
    void possibleCopiesOnlyLeavesTheOthersUnread();
    void storedValuesThatAreNoFilter_data();
    void storedValuesThatAreNoFilter();
    void sizeFieldsTakeTheLocalesDecimalPoint();
    void sizeHeaderOrdersTheGroups();
};

void TestSearchOptions::settingsRoundTrip()
{
    // Nothing stored: no filter.
    QVERIFY(storedFilters().isEmpty());
    SearchFilters filters;
    // 8 × 1024 bytes, and below it 1.5 × 1024 × 1024 bytes: one whole and one fractional multiple,
    // which the text checks further down expect as "8K" and "1.5M".
    filters.minimumSize = 8192;
    filters.maximumSize = 1572864;
    // The last pattern holds a comma, a semicolon, quotes and a space, so it comes back whole only
    // if the stored form does not split or unquote at those characters.
    filters.excludePatterns = {QStringLiteral(".git"), QStringLiteral("photos/2019/raw"),
                               QStringLiteral("a, b; \"c\"")};
    filters.skipHidden = true;
    filters.oneFileSystem = true;
    filters.readPossibleCopiesOnly = true;
    {
        // The store object lives in its own block because QSettings writes out pending changes
        // when it is destroyed. The read that follows then starts from finished data.
        QSettings store = OpenSettingsStore();
        SaveSearchFilters(store, filters);
    }
    QCOMPARE(storedFilters(), filters);
    // The store holds what a person would write by hand.
    {
        QSettings store = OpenSettingsStore();
        QCOMPARE(store.value(QStringLiteral("Search/MinimumSize")).toString(),
                 QStringLiteral("8K"));
        QCOMPARE(store.value(QStringLiteral("Search/MaximumSize")).toString(),
                 QStringLiteral("1.5M"));
        QCOMPARE(store.value(QStringLiteral("Search/SkipHidden")).toString(),
                 QStringLiteral("true"));
        QCOMPARE(store.value(QStringLiteral("Search/ReadPossibleCopiesOnly")).toString(),
                 QStringLiteral("true"));
        // Values that are no filter are left out, the rest kept.
        store.setValue(QStringLiteral("Search/MinimumSize"), QStringLiteral("12Q"));
        // Four lines, of which one survives: "/" is nothing but a slash, ".git" is good, the third
        // is blank, and "x/../y" holds a ".." part.
        store.setValue(QStringLiteral("Search/Exclude"), QStringLiteral("/\n.git\n\nx/../y"));
        // QVariant's own conversion to bool takes any text but "", "0" and "false" as true, so
        // "off" ends up false below only if the loader interprets the word itself.
        store.setValue(QStringLiteral("Search/OneFileSystem"), QStringLiteral("off"));
    }
    const SearchFilters edited = storedFilters();
    // The unreadable minimum becomes no limit at all, not zero, and does not take the good maximum
    // down with it.
    QVERIFY(!edited.minimumSize);
    QCOMPARE(edited.maximumSize, std::optional<qint64>(1572864));
    QCOMPARE(edited.excludePatterns, QStringList{QStringLiteral(".git")});
    QVERIFY(edited.skipHidden);
    QVERIFY(!edited.oneFileSystem);
    QVERIFY(edited.readPossibleCopiesOnly);
}

void TestSearchOptions::summary()
{
    // Fixed locales keep the expected texts independent of the machine the test runs on.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    SearchFilters filters;
    // With no filter the summary is an empty string, not a bare "Filters:" heading.
    QCOMPARE(FilterSummaryText(filters, english), QString());
    filters.minimumSize = 8192;
    filters.excludePatterns = {QStringLiteral(".git"), QStringLiteral("node_modules"),
                               QStringLiteral("*.tmp")};
    QCOMPARE(FilterSummaryText(filters, english),
             QStringLiteral("Filters: at least 8 KiB, 3 excluded patterns"));
    filters.maximumSize = 1572864;
    // Keeps only ".git", which turns the count into the singular "1 excluded pattern". With both
    // limits set the size part also changes, from "at least" to "from ... to".
    filters.excludePatterns.resize(1);
    filters.skipHidden = true;
    filters.oneFileSystem = true;
    QCOMPARE(FilterSummaryText(filters, english),
             QStringLiteral("Filters: from 8 KiB to 1.5 MiB, 1 excluded pattern, hidden files "
                            "skipped, one file system per folder"));
    QVERIFY(FilterDetailsText(filters, english).contains(QStringLiteral("\n  .git")));
    // Reading only possible copies is named beside the filters, never alone.
    filters.readPossibleCopiesOnly = true;
    // The leading comma in the expected ending shows that this part is joined on after the others.
    QVERIFY(FilterSummaryText(filters, english)
                .endsWith(QStringLiteral(", only files that may have a copy read")));
    SearchFilters modeAlone;
    modeAlone.readPossibleCopiesOnly = true;
    // Reading fewer files leaves none out of the list, so this mode alone does not count as a
    // filter to report.
    QCOMPARE(FilterSummaryText(modeAlone, english), QString());
    // Sizes in the locale's own units, exact where two decimals hold them;
    // bytes in the words of the language file (none here).
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(FilterSizeText(1572864, german), QStringLiteral("1,5 MiB"));
    // No group separator in a byte count: typed back into a size field, a
    // German "1.000" would be one byte.
    QCOMPARE(FilterSizeText(1000, german), QStringLiteral("1000 bytes"));
    QCOMPARE(ParseSizeText(u"1000", SizeDecimalPoint(german)).bytes, 1000);
    QCOMPARE(FilterSizeText(1, english), QStringLiteral("1 byte"));
    // 1280 / 1024 is exactly 1.25, so two decimals hold it and the larger unit can be used without
    // rounding.
    QCOMPARE(FilterSizeText(1280, english), QStringLiteral("1.25 KiB"));
}

// The first three columns are typed into the window. "problem" is how the message must begin, and
// "focus" names the field that must hold the focus afterwards.
void TestSearchOptions::badInputKeepsTheWindowOpen_data()
{
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("focus");
    QTest::newRow("not a size") << "12Q"
                                << ""
                                << ""
                                << "Minimum size: \"12Q\" is not a size"
                                << "minimum";
    QTest::newRow("negative") << ""
                              << "-5"
                              << ""
                              << "Maximum size: \"-5\" is below zero"
                              << "maximum";
    // One more than the largest qint64, 9223372036854775807, so the parser has to notice the
    // overflow instead of wrapping round to a negative number.
    QTest::newRow("2^63") << "9223372036854775808"
                          << ""
                          << ""
                          << "Minimum size: \"9223372036854775808\" is too large"
                          << "minimum";
    // Each size is good by itself. Only the comparison, 8192 against 4096, fails, and the message
    // and the focus go to the minimum field.
    QTest::newRow("minimum above maximum")
        << "8K"
        << "4K"
        << ""
        << "Minimum size: the minimum size 8K is above the maximum size 4K."
        << "minimum";
    QTest::newRow("only slashes") << ""
                                  << ""
                                  << ".git\n\n//\nnode_modules"
                                  << "Exclude, line 3: \"//\" names no file or folder"
                                  << "exclude";
    QTest::newRow("dot folder") << ""
                                << ""
                                << "a/./b"
                                << "Exclude, line 1: \"a/./b\" holds \".\" or \"..\""
                                << "exclude";
}

void TestSearchOptions::badInputKeepsTheWindowOpen()
{
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, exclude);
    QFETCH(QString, problem);
    QFETCH(QString, focus);
    Window window;
    window.form.show();
    // A QPointer turns null when the window is destroyed, so the test can tell "still open" from
    // "closed and deleted" without touching a dead object.
    QPointer<SearchOptionsWindow> options = openOptions(window.form);
    QVERIFY(options);
    QVERIFY(options->isVisible());
    QVERIFY(options->isModal());
    options->minimumSizeEdit->setText(minimum);
    options->maximumSizeEdit->setText(maximum);
    options->excludeEdit->setPlainText(exclude);
    // This box is valid by itself. It is checked so that the later test for an empty store proves
    // that one bad field holds back the whole save, not just its own value.
    options->skipHiddenBox->setChecked(true);
    QTest::mouseClick(options->saveButton, Qt::LeftButton);
    // Lets queued events run first, so that a close put off to the event loop would show up in the
    // checks below.
    QCoreApplication::processEvents();

    QVERIFY(options);
    QVERIFY(options->isVisible());
    QVERIFY2(options->problemLabel->isVisible(), qPrintable(problem));
    QVERIFY2(options->problemLabel->text().startsWith(problem),
             qPrintable(options->problemLabel->text()));
    // The exclude field is the default, and the two size fields replace it when the row names
    // them.
    QWidget *field = options->excludeEdit;
    if (focus == u"minimum")
        field = options->minimumSizeEdit;
    else if (focus == u"maximum")
        field = options->maximumSizeEdit;
    // The window's own focusWidget() is asked, not the application's, because it holds the right
    // child even when the test window is not the active one.
    QCOMPARE(options->focusWidget(), field);
    // Nothing changed: the store, the filters, the status bar.
    QVERIFY(storedFilters().isEmpty());
    QVERIFY(window.form.searchFilters().isEmpty());
    QVERIFY(window.form.statusFilters->isHidden());

    // Cancel leaves everything as it was.
    QTest::mouseClick(options->cancelButton, Qt::LeftButton);
    // The deletion comes through the event loop, so this keeps processing events until the pointer
    // is null.
    QTRY_VERIFY(!options);
    QVERIFY(storedFilters().isEmpty());
}

void TestSearchOptions::possibleCopiesOnlyLeavesTheOthersUnread()
{
    // Off by default. Checked and saved, the next search by content lists
    // every file, with no SHA-1 for the one whose size nothing shares, finds
    // the same group, and its Files tab says how many files were read.
    TestTree tree;
    // The two copies are 4 bytes long and the third file is 20, so size alone shows that "one/c"
    // can have no copy. That gives three files listed and two read.
    tree.addFile("one/a", "same");
    tree.addFile("one/b", "same");
    tree.addFile("one/c", "of a size of its own");
    Window window;
    window.form.show();
    window.form.addFolder(tree.path("one"));
    window.form.contentButton->setChecked(true);

    SearchOptionsWindow *options = openOptions(window.form);
    QVERIFY(options);
    QVERIFY(!options->possibleCopiesBox->isChecked());
    QVERIFY(options->possibleCopiesBox->text().startsWith(
        QStringLiteral("Read only files that may have a copy (faster; ")));
    options->possibleCopiesBox->setChecked(true);
    QTest::mouseClick(options->saveButton, Qt::LeftButton);
    // Waits until the saved window is really gone, since the later openOptions() would otherwise
    // find this one instead of a new one.
    QTRY_VERIFY(!window.form.findChild<SearchOptionsWindow *>());
    QVERIFY(storedFilters().readPossibleCopiesOnly);
    QVERIFY(window.form.statusFilters->isHidden());

    QVERIFY(window.search());
    const FileTable &files = window.form.session().files();
    QCOMPARE(files.count(), 3);
    // Comparing the two bools tests both directions: "c" must have an empty SHA-1 field, and "a"
    // and "b" must have a filled one.
    for (qsizetype k = 0; k < files.count(); ++k)
        QCOMPARE(files.field(k, 3).isEmpty(), files.field(k, 1) == u"c");
    QCOMPARE(window.form.session().duplicates().groupCount(), 1);
    // The tab is looked up by its page, so the check does not depend on the order of the tabs.
    QCOMPARE(
        window.form.resultTabs->tabText(window.form.resultTabs->indexOf(window.form.filesPage)),
        QStringLiteral("Files (3), 2 read"));

    // Opened again, the box is as saved.
    options = openOptions(window.form);
    QVERIFY(options->possibleCopiesBox->isChecked());
    options->reject();
}

void TestSearchOptions::savedFiltersApplyToTheNextSearch()
{
    TestTree tree;
    // 9000 bytes is above the 8192 limit set below and 1 byte is under it. The copies in .git and
    // node_modules are big as well, so only the patterns can leave them out. Of the six files, two
    // remain.
    tree.addFile("one/big", QByteArray(9000, 'b'));
    tree.addFile("two/big", QByteArray(9000, 'b'));
    tree.addFile("one/small", "s");
    tree.addFile("two/small", "s");
    tree.addFile("two/.git/big", QByteArray(9000, 'b'));
    tree.addFile("two/node_modules/big", QByteArray(9000, 'b'));
    Window window;
    window.form.show();
    window.form.addFolder(tree.path("one"));
    window.form.addFolder(tree.path("two"));

    SearchOptionsWindow *options = openOptions(window.form);
    QVERIFY(options);
    QCOMPARE(options->minimumSizeEdit->text(), QString());
    // Blanks around the value and a small "k" are accepted. The blank line and the line end at the
    // close of the exclude text must add no patterns.
    options->minimumSizeEdit->setText(QStringLiteral(" 8k "));
    options->excludeEdit->setPlainText(QStringLiteral(".git\n\nnode_modules\n"));
    QTest::mouseClick(options->saveButton, Qt::LeftButton);
    QTRY_VERIFY(!window.form.findChild<SearchOptionsWindow *>());

    SearchFilters expected;
    expected.minimumSize = 8192;
    expected.excludePatterns = {QStringLiteral(".git"), QStringLiteral("node_modules")};
    QCOMPARE(storedFilters(), expected);
    QCOMPARE(window.form.searchFilters(), expected);
    QVERIFY(window.form.statusFilters->isVisible());
    QCOMPARE(window.form.statusFilters->text(), FilterSummaryText(expected, QLocale()));
    // Stops before the unit, because the text is made with the default locale of the machine and
    // the unit may be written differently there.
    QVERIFY(window.form.statusFilters->text().startsWith(QStringLiteral("Filters: at least 8")));
    {
        // A window opened later says so before its first search.
        Window later;
        // This window was never shown, so isVisible() would be false for its children in any case.
        // isHidden() tells whether the label itself was hidden.
        QVERIFY(!later.form.statusFilters->isHidden());
        QCOMPARE(later.form.statusFilters->text(), window.form.statusFilters->text());
    }

    // The next search lists only the two big files; while it runs the
    // options wait.
    bool disabledWhileRunning = false;
    // One signal that arrives while the action is disabled is enough to set the flag, since |=
    // never clears it again.
    connect(&window.form.session(), &SearchSession::statusChanged, &window.form, [&] {
        disabledWhileRunning |= !window.form.searchOptionsAction->isEnabled();
        // Called directly because a disabled action would ignore a trigger. The function itself
        // has to refuse while a search runs, which the check for no open window confirms
        // afterwards.
        window.form.showSearchOptions();
    });
    QVERIFY(window.search());
    QVERIFY(disabledWhileRunning);
    QVERIFY(!window.form.findChild<SearchOptionsWindow *>());
    QVERIFY(window.form.searchOptionsAction->isEnabled());
    QCOMPARE(window.form.session().files().count(), 2);
    QVERIFY(window.form.statusFilters->isVisible());

    // Opened again, the window shows what was saved; a value edited in the
    // store by hand is what the next search applies.
    options = openOptions(window.form);
    // The field shows the stored form, not the " 8k " that was typed, and the patterns return
    // without their blank line.
    QCOMPARE(options->minimumSizeEdit->text(), QStringLiteral("8K"));
    QCOMPARE(options->excludeEdit->toPlainText(), QStringLiteral(".git\nnode_modules"));
    options->reject();
    {
        QSettings store = OpenSettingsStore();
        // The window is not told of this change, so the six files listed next show that a search
        // reads the store again when it starts. Empty values count as no filter.
        store.setValue(QStringLiteral("Search/MinimumSize"), QString());
        store.setValue(QStringLiteral("Search/Exclude"), QString());
    }
    QVERIFY(window.search());
    QCOMPARE(window.form.session().files().count(), 6);
    QVERIFY(window.form.statusFilters->isHidden());
}

// The sizes and patterns are put into the store as raw text, as if edited by hand. The same text
// can be good or bad depending on the locale, so the locale is a column too: "1,5M" is refused in
// English and is 1572864 bytes in German.
void TestSearchOptions::storedValuesThatAreNoFilter_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("exclude");
    // What the next search applies, what the filter line says, and what the
    // Search Options window says of the value, in which field.
    QTest::addColumn<qint64>("applyMinimum"); // -1: no limit
    // Values must have exactly the column's type, which is why the rows write qint64(-1) and not a
    // plain -1.
    QTest::addColumn<qint64>("applyMaximum");
    QTest::addColumn<QStringList>("applyPatterns");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("focus");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // When the limits contradict each other neither is applied, as there is no telling which is
    // wrong. The pattern is unaffected and still counted.
    QTest::newRow("minimum above maximum")
        << english << "8K"
        << "4K"
        << ".git" << qint64(-1) << qint64(-1) << QStringList{".git"}
        << "Search options: minimum above maximum: filters not applied \u00B7 Filters: 1 "
           "excluded pattern"
        << "Minimum size: the minimum size 8K is above the maximum size 4K."
        << "minimum";
    // Only the bad minimum is dropped. The maximum of 1M, 1048576 bytes, still applies and follows
    // the warning on the same line.
    QTest::newRow("not a size") << english << "12Q"
                                << "1M"
                                << "" << qint64(-1) << qint64(1048576) << QStringList()
                                << "Search options: bad minimum size \"12Q\": filter not applied "
                                   "\u00B7 Filters: at most 1 MiB"
                                << "Minimum size: \"12Q\" is not a size"
                                << "minimum";
    // Nothing usable remains, so the line is the warning alone, without the dot and the "Filters:"
    // part.
    QTest::newRow("negative maximum")
        << english << ""
        << "-5"
        << "" << qint64(-1) << qint64(-1) << QStringList()
        << "Search options: bad maximum size \"-5\": filter not applied"
        << "Maximum size: \"-5\" is below zero"
        << "maximum";
    QTest::newRow("decimal comma in English")
        << english << "1,5M"
        << ""
        << "" << qint64(-1) << qint64(-1) << QStringList()
        << "Search options: bad minimum size \"1,5M\": filter not applied"
        << "Minimum size: \"1,5M\" is not a size"
        << "minimum";
    QTest::newRow("pattern of slashes")
        << english << ""
        << ""
        << ".git\n\n//\nnode_modules" << qint64(-1) << qint64(-1)
        << QStringList{".git", "node_modules"}
        << "Search options: bad exclude pattern \"//\": filter not applied \u00B7 Filters: 2 "
           "excluded patterns"
        << "Exclude, line 3: \"//\" names no file or folder"
        << "exclude";
    // As the German window reads it: no problem at all.
    QTest::newRow("decimal comma in German")
        << german << "1,5M"
        << ""
        << "" << qint64(1572864) << qint64(-1) << QStringList() << "Filters: at least 1,5 MiB"
        << QString() << QString();
}

void TestSearchOptions::storedValuesThatAreNoFilter()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, exclude);
    QFETCH(qint64, applyMinimum);
    QFETCH(qint64, applyMaximum);
    QFETCH(QStringList, applyPatterns);
    QFETCH(QString, line);
    QFETCH(QString, problem);
    QFETCH(QString, focus);
    // A default-made QLocale is a copy of the current default, so it has to be taken before the
    // default changes.
    const QLocale before;
    QLocale::setDefault(locale);
    // A failed check returns from the function at once. The guard puts the old locale back on that
    // path as well, so later tests are not run in the wrong one.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    {
        // Written before the window is made, because the window must report bad values as soon as
        // it opens, before any search.
        QSettings store = OpenSettingsStore();
        store.setValue(QStringLiteral("Search/MinimumSize"), minimum);
        store.setValue(QStringLiteral("Search/MaximumSize"), maximum);
        store.setValue(QStringLiteral("Search/Exclude"), exclude);
    }
    TestTree tree;
    tree.addFile("one/a", QByteArray(9000, 'a'));
    Window window;
    window.form.show();
    window.form.addFolder(tree.path("one"));

    // Said at once in the filter line, the value left out, the rest kept;
    // the same for the search, which applies only what the line claims.
    SearchFilters expected;
    // Only -1 stands for no limit here, so a column value of 0 would count as a real limit.
    if (applyMinimum >= 0)
        expected.minimumSize = applyMinimum;
    if (applyMaximum >= 0)
        expected.maximumSize = applyMaximum;
    expected.excludePatterns = applyPatterns;
    QCOMPARE(window.form.searchFilters(), expected);
    QVERIFY(window.form.statusFilters->isVisible());
    QCOMPARE(window.form.statusFilters->text(), line);
    QVERIFY(window.search());
    QCOMPARE(window.form.searchFilters(), expected);
    QCOMPARE(window.form.statusFilters->text(), line);
    if (!problem.isEmpty())
        QVERIFY2(window.form.statusFilters->toolTipText().contains(problem),
                 qPrintable(window.form.statusFilters->toolTipText()));

    // The Search Options window opens with the value in its field, named, in
    // focus.
    QPointer<SearchOptionsWindow> options = openOptions(window.form);
    QVERIFY(options);
    // The stored text appears as it is, even when it cannot be read as a size, so the user can
    // correct it instead of finding an empty field.
    QCOMPARE(options->minimumSizeEdit->text(), minimum);
    // Asks whether the label would show within its window. It must be hidden in the one row that
    // has no problem.
    QCOMPARE(options->problemLabel->isVisibleTo(options), !problem.isEmpty());
    if (problem.isEmpty()) {
        options->reject();
        return;
    }
    QVERIFY2(options->problemLabel->text().startsWith(problem),
             qPrintable(options->problemLabel->text()));
    QWidget *field = options->excludeEdit;
    if (focus == u"minimum")
        field = options->minimumSizeEdit;
    else if (focus == u"maximum")
        field = options->maximumSizeEdit;
    QCOMPARE(options->focusWidget(), field);

    // Mended and saved, the line says no more of it.
    options->minimumSizeEdit->clear();
    options->maximumSizeEdit->clear();
    // Only the patterns that were good go back in, one to a line, and both size fields are empty,
    // so the save has nothing left to refuse.
    options->excludeEdit->setPlainText(applyPatterns.join(u'\n'));
    QTest::mouseClick(options->saveButton, Qt::LeftButton);
    QTRY_VERIFY(!options);
    QVERIFY(!window.form.statusFilters->text().contains(QStringLiteral("Search options")));
    QCOMPARE(window.form.searchFilters().excludePatterns, applyPatterns);
}

void TestSearchOptions::sizeFieldsTakeTheLocalesDecimalPoint()
{
    const QLocale before;
    // Set before the window is made, so that everything it reads or shows uses the German decimal
    // comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    Window window;
    window.form.show();
    SearchOptionsWindow *options = openOptions(window.form);
    QVERIFY(options);
    // The hint says both forms.
    QVERIFY(SizeHintText(QLocale()).contains(QStringLiteral("500, 8K, 1,5M, 2G")));
    QVERIFY(SizeHintText(QLocale()).contains(QStringLiteral("1,5M and 1.5M")));
    QVERIFY(!SizeHintText(QLocale(QLocale::English)).contains(QStringLiteral("1,5M")));
    // One field uses the comma and the other the point, and both must be read: 1.5 × 1048576 =
    // 1572864 and 2.5 × 1048576 = 2621440. The minimum stays below the maximum, so the save goes
    // through.
    options->minimumSizeEdit->setText(QStringLiteral("1,5M"));
    options->maximumSizeEdit->setText(QStringLiteral("2.5M"));
    QTest::mouseClick(options->saveButton, Qt::LeftButton);
    QTRY_VERIFY(!window.form.findChild<SearchOptionsWindow *>());
    QCOMPARE(window.form.searchFilters().minimumSize, std::optional<qint64>(1572864));
    QCOMPARE(window.form.searchFilters().maximumSize, std::optional<qint64>(2621440));
    // The file keeps the point, whatever the locale.
    QSettings store = OpenSettingsStore();
    // A stored comma would stop being a size once the program ran in English, as the "1,5M" row
    // above shows.
    QCOMPARE(store.value(QStringLiteral("Search/MinimumSize")).toString(), QStringLiteral("1.5M"));
}

void TestSearchOptions::sizeHeaderOrdersTheGroups()
{
    // Three groups, found in folder order: 1 frees 10 bytes, 2 frees 3000,
    // 3 frees 200 (two extra copies of 100).
    TestTree tree;
    // Files "1" and "2" have a copy in each of a, b and c, and file "3" has one in each of c, d
    // and e, so each group has three members.
    for (const char *folder : {"a", "b", "c"}) {
        tree.addFile(QByteArray(folder) + "/1", QByteArray(10, 'x'));
        tree.addFile(QByteArray(folder) + "/2", QByteArray(3000, 'y'));
    }
    tree.addFile("c/3", QByteArray(100, 'z'));
    tree.addFile("d/3", QByteArray(100, 'z'));
    tree.addFile("e/3", QByteArray(100, 'z'));
    Window window;
    window.form.resize(900, 700);
    window.form.show();
    for (const char *folder : {"a", "b", "c", "d", "e"})
        window.form.addFolder(tree.path(folder));
    window.form.contentButton->setChecked(true);
    QVERIFY(window.search());
    DuplicateListModel &list = window.form.session().duplicateList();
    // Reduces the file rows to the sequence of their groups by dropping neighbours with the same
    // number. A group torn apart by the sorting would appear twice, and the size check of 3 would
    // fail.
    auto groupsShown = [&list] {
        QList<qint64> groups;
        for (const auto &state : list.fileRowStates()) {
            if (groups.isEmpty() || groups.last() != state.group)
                groups.append(state.group);
        }
        return groups;
    };
    const QList<qint64> found = groupsShown();
    QCOMPARE(found.size(), 3);
    // Checks the last file before any sorting, so the later counts show that the check mark
    // survives when the rows move. listRow is the row in the list, which also holds the section
    // rows, and not the position among the files.
    list.setChecked(list.fileRowStates().back().listRow, true);

    // The view is needed beside the model because column spans belong to the table view and are
    // kept by row, so they must be set anew when groups move.
    QTableView *view = window.form.duplicateView;
    QHeaderView *header = view->horizontalHeader();
    window.form.resultTabs->setCurrentIndex(1);
    auto clickSize = [&] {
        // Aims at the middle of the section, since a press near its edge would start a resize. The
        // position is worked out at each click, and the click goes to the viewport, which is where
        // the header takes its mouse events.
        const int x = header->sectionViewportPosition(DuplicateListModel::SizeColumn) +
                      header->sectionSize(DuplicateListModel::SizeColumn) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickSize();
    QCOMPARE(list.groupOrder(), GroupOrder::Space);
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), int(DuplicateListModel::SizeColumn));
    // With one copy kept, the groups can free 2 × 3000 = 6000, 2 × 100 = 200 and 2 × 10 = 20
    // bytes. The check below strips all but the digits from the first row's size, so separators
    // and units in the locale's style do not matter.
    const QList<qint64> bySpace = groupsShown();
    QCOMPARE(bySpace.size(), 3);
    // The group of the 3000-byte files first, then the three 100-byte copies,
    // then the 10-byte files.
    QCOMPARE(list.index(list.fileRowStates().front().listRow, DuplicateListModel::SizeColumn)
                 .data()
                 .toString()
                 .remove(QRegularExpression(QStringLiteral("\\D"))),
             QStringLiteral("3000"));
    QCOMPARE(list.checkedCount(), 1);
    // The bands moved with their groups.
    for (int row = 0; row < list.rowCount(); ++row)
        QCOMPARE(view->columnSpan(row, 0),
                 list.isSection(row) ? int(DuplicateListModel::ColumnCount) : 1);

    // The second click does not reverse the order. It returns to the order the groups were found
    // in, and the sort arrow goes away with it.
    clickSize();
    QCOMPARE(list.groupOrder(), GroupOrder::Found);
    QVERIFY(!header->isSortIndicatorShown());
    QCOMPARE(groupsShown(), found);
    QCOMPARE(list.checkedCount(), 1);
}

// The test class is declared in a .cpp file, so the code moc makes for its Q_OBJECT has to be
// included after it, or the program would not link.
PAIRSIFT_WIDGET_TEST_MAIN(TestSearchOptions)
#include "tst_searchoptions.moc"
