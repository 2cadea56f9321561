// The main window: see appform.h.
#include "app/appform.h"

#include "about/aboutbox.h"
#include "actions/exportcommand.h"
#include "actions/fileactions.h"
#include "actions/recyclecommand.h"
#include "app/formedit.h"
#include "app/sectionrowdelegate.h"
#include "i18n/language.h"
#include "online/windows/feedbackform.h"
#include "online/windows/updatechecktimer.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "platform/platform.h"
#include "platform/programicons.h"
#include "search/filesearcher.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace pairsift {

namespace {

// Report-style list: grid lines, whole-row selection, no editing, rows of one
// height (a jump to the end of a million rows stays immediate).
void setUpReportView(QTableView *view)
{
    // Shared by the three tables; each sets its own selection mode and model afterwards.
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    // Without this policy the view would not emit customContextMenuRequested, and the menus made
    // by contextMenuFor would never open.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height follows the font, with 6 pixels to spare: a font 16 pixels high gives rows of 22.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(false);
}

// Widths go to the columns from the left, so {300, 108} sets column 0 to 300 and column 1 to 108.
// The model has to be set first: a header without sections ignores the widths.
void setColumnWidths(QTableView *view, std::initializer_list<int> widths)
{
    int column = 0;
    for (int width : widths)
        view->setColumnWidth(column++, width);
}

// The local path a dropped address names, as the file system's bytes.
QByteArray localPathBytes(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // Asking for the encoded path and decoding the percent signs into bytes avoids a detour
    // through Unicode. A name holding %E9, which is not valid UTF-8 by itself, comes out as the
    // single byte E9 and not as a replacement character.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// The owner releases the menu. The menu is also the context of the connection, so the lambda
// cannot run once the menu is gone.
QMenu *contextMenuFor(QTableView *view, QWidget *owner)
{
    auto *menu = new QMenu(owner);
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [view, menu](const QPoint &position) {
                         // The position arrives in the coordinates of the viewport, not of the
                         // view, which also includes the header; mapping from the view would put
                         // the menu too high.
                         menu->popup(view->viewport()->mapToGlobal(position));
                     });
    return menu;
}

} // namespace

TAppForm::TAppForm(Platform &platform, const DeploymentSettings &deployment, QWidget *parent)
    : QMainWindow(parent)
    , m_platform(platform)
    , m_deployment(deployment)
{
    // The layout comes first, because buildMenus attaches its context menus to the tables made
    // there.
    buildLayout();
    buildMenus();
    resize(574, 548);
    // Centres the window on the area that panels leave free. With 1920 x 1080 free from the
    // corner, the centres are (959, 539) and (286, 273), so the window moves to (673, 266).
    // Without a screen the position is left to the system.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Only prepared here; FormCreate connects it and starts it.
    TimerChecker = new QTimer(this);
    TimerChecker->setInterval(1000);

    // While the scan runs, the Files list catches up with the file table a
    // few times a second instead of once per file.
    m_fileListTimer = new QTimer(this);
    m_fileListTimer->setInterval(100);
    // A tick before m_fileListLive is set does nothing, because the table may still hold the files
    // of the run before.
    connect(m_fileListTimer, &QTimer::timeout, this, [this] {
        if (m_fileListLive)
            m_fileList.refresh();
    });

    m_csvExport = new CsvExportCommand(m_platform, this);
}

// The worker has pointers to the flags, tables and folder list of this window, so it must have
// ended before those members are destroyed.
TAppForm::~TAppForm()
{
    stopSearch();
}

// Builds the window from top to bottom: criteria, folders, search button, the two result pages and
// the status bar. The slots are connected last, when all the widgets they use exist.
void TAppForm::buildLayout()
{
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(3);

    GroupBox1 = new QGroupBox(QStringLiteral("Match by"), central);
    GroupBox1->setFixedHeight(57);
    CheckBox1 = new QRadioButton(QStringLiteral("Name"), GroupBox1);
    CheckBox2 = new QRadioButton(QStringLiteral("Size"), GroupBox1);
    CheckBox3 = new QRadioButton(QStringLiteral("Content (SHA-1)"), GroupBox1);
    // Radio buttons with the same parent exclude each other, so from here on one of the three is
    // on, which criterion() relies on.
    CheckBox1->setChecked(true);
    auto *criteria = new QHBoxLayout(GroupBox1);
    for (QRadioButton *button : {CheckBox1, CheckBox2, CheckBox3})
        criteria->addWidget(button);
    criteria->addStretch();
    column->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral("Folders"), central);
    GroupBox2->setFixedHeight(144);
    ListView1 = new QTableView(GroupBox2);
    setUpReportView(ListView1);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The model comes before the column widths, which need its columns to exist; the same order
    // holds for the other two tables.
    ListView1->setModel(&m_folders);
    setColumnWidths(ListView1, {300, 108});
    auto *folderButtons = new QWidget(GroupBox2);
    folderButtons->setFixedWidth(142);
    ButtonAdd = new QPushButton(programIcon(QStringLiteral("add-folder")), QStringLiteral("Add..."),
                                folderButtons);
    ButtonRemove = new QPushButton(QStringLiteral("Remove"), folderButtons);
    ButtonEdit = new QPushButton(QStringLiteral("Edit File Mask..."), folderButtons);
    auto *buttonColumn = new QVBoxLayout(folderButtons);
    buttonColumn->setContentsMargins(3, 0, 0, 0);
    buttonColumn->setSpacing(3);
    for (QPushButton *button : {ButtonAdd, ButtonRemove, ButtonEdit}) {
        button->setFixedHeight(25);
        buttonColumn->addWidget(button);
    }
    buttonColumn->addStretch();
    auto *folderRow = new QHBoxLayout(GroupBox2);
    folderRow->setContentsMargins(3, 3, 3, 3);
    folderRow->addWidget(ListView1, 1);
    folderRow->addWidget(folderButtons);
    column->addWidget(GroupBox2);

    Panel1 = new QWidget(central);
    Panel1->setFixedHeight(35);
    ButtonSearch = new QPushButton(programIcon(QStringLiteral("sign-right")),
                                   QStringLiteral("START SEARCH"), Panel1);
    ButtonSearch->setFixedWidth(182);
    auto *searchRow = new QHBoxLayout(Panel1);
    searchRow->setContentsMargins(0, 2, 0, 2);
    searchRow->addWidget(ButtonSearch);
    searchRow->addStretch();
    column->addWidget(Panel1);

    PageControl1 = new QTabWidget(central);
    // Made without a parent: addTab hands the page to the tab widget, which then owns it.
    TabSheet1 = new QWidget;
    ListView2 = new QTableView(TabSheet1);
    setUpReportView(ListView2);
    ListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView2->setModel(&m_fileList);
    setColumnWidths(ListView2, {200, 150, 100, 80});
    auto *filesPage = new QVBoxLayout(TabSheet1);
    filesPage->setContentsMargins(0, 0, 0, 0);
    filesPage->addWidget(ListView2);
    PageControl1->addTab(TabSheet1, QStringLiteral("Files"));

    TabSheet2 = new QWidget;
    ListView3 = new QTableView(TabSheet2);
    setUpReportView(ListView3);
    ListView3->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView3->setModel(&m_duplicateList);
    ListView3->setItemDelegate(new SectionRowDelegate(ListView3));
    setColumnWidths(ListView3, {50, 150, 150, 100, 100});
    auto *deletePanel = new QWidget(TabSheet2);
    deletePanel->setFixedHeight(41);
    ButtonDelete =
        new QPushButton(QStringLiteral("Move Checked Files to Recycle Bin"), deletePanel);
    ButtonDelete->setFixedWidth(321);
    // Stays off until a search has found groups; searcherGroupingFinished switches it.
    ButtonDelete->setEnabled(false);
    auto *deleteRow = new QHBoxLayout(deletePanel);
    deleteRow->setContentsMargins(3, 3, 3, 3);
    deleteRow->addWidget(ButtonDelete);
    deleteRow->addStretch();
    auto *duplicatesPage = new QVBoxLayout(TabSheet2);
    duplicatesPage->setContentsMargins(0, 0, 0, 0);
    duplicatesPage->setSpacing(0);
    duplicatesPage->addWidget(ListView3);
    duplicatesPage->addWidget(deletePanel);
    PageControl1->addTab(TabSheet2, QStringLiteral("Duplicates"));
    PageControl1->setCurrentWidget(TabSheet1);
    // The only part with a stretch factor. The rows above have fixed heights, so extra height of
    // the window goes to the result lists.
    column->addWidget(PageControl1, 1);

    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(true);
    StatusText = new QLabel(StatusBar1);
    // The text may contain file names, and one that looks like markup must be shown as it is
    // spelled.
    StatusText->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(StatusText, 1);
    setStatusBar(StatusBar1);

    connect(ButtonAdd, &QPushButton::clicked, this, &TAppForm::ButtonAddClick);
    connect(ButtonRemove, &QPushButton::clicked, this, &TAppForm::ButtonRemoveClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TAppForm::ButtonEditClick);
    connect(ButtonSearch, &QPushButton::clicked, this, &TAppForm::ButtonSearchClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TAppForm::ButtonDeleteClick);
    // A double-click runs the list's Open, whatever was double-clicked.
    connect(ListView2, &QAbstractItemView::doubleClicked, this, &TAppForm::Open1Click);
    connect(ListView3, &QAbstractItemView::doubleClicked, this, &TAppForm::Open2Click);
}

// The actions share the slots of the buttons: adding a folder from the File menu, the context menu
// or the button ends in ButtonAddClick, so a change there reaches all three.
void TAppForm::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    AddFolders1 = file->addAction(programIcon(QStringLiteral("add-folder")),
                                  QStringLiteral("Add Folders..."));
    file->addSeparator();
    ExportFileList1 =
        file->addAction(programIcon(QStringLiteral("save")), QStringLiteral("Export File List..."));
    ExportDuplicateList1 = file->addAction(programIcon(QStringLiteral("save")),
                                           QStringLiteral("Export Duplicate List..."));
    file->addSeparator();
    Exit1 = file->addAction(programIcon(QStringLiteral("exit")), QStringLiteral("Exit"));

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    OnlineHelp1 =
        help->addAction(programIcon(QStringLiteral("help")), QStringLiteral("Online Help"));
    OnlineHelp1->setShortcut(QKeySequence(Qt::Key_F1));
    // With the default context F1 would work only while this window is active; this lets other
    // windows of the program that are not modal use it too.
    OnlineHelp1->setShortcutContext(Qt::ApplicationShortcut);
    help->addSeparator();
    SendFeedback1 = help->addAction(programIcon(QStringLiteral("feedback")),
                                    QStringLiteral("Send &Feedback..."));
    About1 = help->addAction(programIcon(QStringLiteral("about")), QStringLiteral("&About..."));

    PopupMenu1 = contextMenuFor(ListView2, this);
    Open1 = PopupMenu1->addAction(QStringLiteral("Open"));
    Explore1 = PopupMenu1->addAction(QStringLiteral("Explore"));
    // Marks the entry that a double-click runs; the double-click itself is connected to the same
    // slot in buildLayout.
    PopupMenu1->setDefaultAction(Open1);

    PopupMenu2 = contextMenuFor(ListView3, this);
    Open2 = PopupMenu2->addAction(QStringLiteral("Open"));
    Explore2 = PopupMenu2->addAction(QStringLiteral("Explore"));
    PopupMenu2->setDefaultAction(Open2);

    PopupMenu3 = contextMenuFor(ListView1, this);
    Add1 = PopupMenu3->addAction(QStringLiteral("Add..."));
    Remove1 = PopupMenu3->addAction(QStringLiteral("Remove"));
    EditFileMask1 = PopupMenu3->addAction(QStringLiteral("Edit File Mask..."));

    connect(AddFolders1, &QAction::triggered, this, &TAppForm::ButtonAddClick);
    connect(Add1, &QAction::triggered, this, &TAppForm::ButtonAddClick);
    connect(Remove1, &QAction::triggered, this, &TAppForm::ButtonRemoveClick);
    connect(EditFileMask1, &QAction::triggered, this, &TAppForm::ButtonEditClick);
    connect(Exit1, &QAction::triggered, this, &TAppForm::ExitClick);
    connect(OnlineHelp1, &QAction::triggered, this, &TAppForm::OnlineHelpClick);
    connect(About1, &QAction::triggered, this, &TAppForm::About1Click);
    connect(SendFeedback1, &QAction::triggered, this, &TAppForm::SendFeedback1Click);
    connect(Open1, &QAction::triggered, this, &TAppForm::Open1Click);
    connect(Explore1, &QAction::triggered, this, &TAppForm::Explore1Click);
    connect(Open2, &QAction::triggered, this, &TAppForm::Open2Click);
    connect(Explore2, &QAction::triggered, this, &TAppForm::Explore2Click);
    connect(ExportFileList1, &QAction::triggered, this, &TAppForm::ExportFileList1Click);
    connect(ExportDuplicateList1, &QAction::triggered, this, &TAppForm::ExportDuplicateList1Click);
}

// The second step of construction, to be called before the window is used: title, drops,
// separators and language are set here. The identity is read first, since the title and the update
// check take it.
void TAppForm::FormCreate()
{
    m_identity = AppIdentity::ofThisProgram();
    setWindowTitle(m_identity.applicationName);
    setAcceptDrops(true);
    m_separators = LocaleSeparators::of(QLocale::system());
    if (!m_updateCheck) {
        // Guarded so that a repeated call neither connects the timer twice nor starts it again.
        m_updateCheck =
            ConnectTimerChecker(TimerChecker, this, m_platform, m_identity, m_deployment);
        TimerChecker->start();
    }
    LoadLanguage();
}

void TAppForm::ButtonAddClick()
{
    // An empty list means the dialog was cancelled; the folder it opens in next time then stays
    // the same.
    const QStringList folders = m_platform.chooseFolders(this, m_lastFolder);
    if (folders.isEmpty())
        return;
    m_lastFolder = folders.constFirst();
    for (const QString &folder : folders)
        AddMyFolder(folder);
}

// The common way in for chosen and dropped folders. A new row starts with the mask "*.*", which
// ButtonEditClick lets the person change.
void TAppForm::AddMyFolder(const QString &folderName)
{
    m_folders.appendRow({folderName, QStringLiteral("*.*")});
}

// The selection model gives no promise about order, so the rows are sorted: picking row 4 and then
// row 1 yields 1, 4. Callers can take the first entry as the topmost row.
QList<int> TAppForm::selectedFolderRows() const
{
    QList<int> rows;
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TAppForm::ButtonRemoveClick()
{
    m_folders.removeRowList(selectedFolderRows());
}

void TAppForm::ButtonEditClick()
{
    const QList<int> selected = selectedFolderRows();
    if (selected.isEmpty())
        return;
    // A copy, so the editor is filled from the values of this moment and does not depend on the
    // row staying where it is.
    const FolderRow row = m_folders.row(selected.constFirst());
    auto *editor = new TFormEdit(row.folder, row.mask, this);
    connect(editor, &TFormEdit::saveRequested, this,
            [this](const QString &folder, const QString &mask) {
                // The row selected now, not the one selected when the window
                // opened; with none selected there is nothing to write into.
                const QList<int> rows = selectedFolderRows();
                if (!rows.isEmpty())
                    m_folders.setRow(rows.constFirst(), {folder, mask});
            });
    // Returns at once, unlike exec(): the list can change while the editor is open, which is why
    // the save handler looks up the selection again.
    editor->show();
}

void TAppForm::OnlineHelpClick()
{
    m_platform.openUrl(QUrl(HelpAddress(m_deployment.websiteAddress, m_identity.productName)));
}

void TAppForm::About1Click()
{
    // A new window each time, shown modally; it releases itself on closing.
    auto *box = new TAboutBox(m_platform, m_identity, m_deployment, this);
    box->exec();
}

void TAppForm::SendFeedback1Click()
{
    // A new window each time, shown modally; it releases itself on closing.
    auto *form = new TFeedbackForm(m_platform, m_identity, m_deployment, this);
    form->exec();
}

void TAppForm::ExitClick()
{
    // No question, also while a search runs.
    close();
    // Closing runs closeEvent, which stops a search and waits for it; quitting afterwards ends the
    // program even if another of its windows is still open.
    QCoreApplication::quit();
}

// Returns -1 when nothing is selected; the callers test for that before they ask a model about the
// row.
int TAppForm::selectedRow(const QTableView *view)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void TAppForm::Open1Click()
{
    if (const int row = selectedRow(ListView2); row >= 0)
        OpenRowFile(m_platform, m_fileList.folderAt(row), m_fileList.nameAt(row));
}

void TAppForm::Explore1Click()
{
    if (const int row = selectedRow(ListView2); row >= 0)
        ExploreRowFile(m_platform, m_fileList.folderAt(row), m_fileList.nameAt(row));
}

void TAppForm::Open2Click()
{
    // Section rows are headings without a file, so opening or exploring them does nothing. A
    // double-click reaches this slot for such rows too.
    if (const int row = selectedRow(ListView3); row >= 0 && !m_duplicateList.isSection(row))
        OpenRowFile(m_platform, m_duplicateList.folderAt(row), m_duplicateList.nameAt(row));
}

void TAppForm::Explore2Click()
{
    if (const int row = selectedRow(ListView3); row >= 0 && !m_duplicateList.isSection(row))
        ExploreRowFile(m_platform, m_duplicateList.folderAt(row), m_duplicateList.nameAt(row));
}

void TAppForm::ButtonDeleteClick()
{
    MoveCheckedFilesToRecycleBin(m_platform, m_duplicateList, this);
}

void TAppForm::ExportFileList1Click()
{
    m_csvExport->exportFileList(m_files, m_separators.list);
}

void TAppForm::ExportDuplicateList1Click()
{
    m_csvExport->exportDuplicateList(m_duplicates, m_separators.list);
}

// Name is the answer when neither of the others is on, so there is no state without a criterion.
Criterion TAppForm::criterion() const
{
    if (CheckBox3->isChecked())
        return Criterion::Content;
    if (CheckBox2->isChecked())
        return Criterion::Size;
    return Criterion::Name;
}

void TAppForm::setCriterionEnabled(bool enabled)
{
    for (QRadioButton *button : {CheckBox1, CheckBox2, CheckBox3})
        button->setEnabled(enabled);
}

// One button with three uses: with no folder it first asks for some, during a run it stops the
// search, and otherwise it starts one. Starting resets the state of the last run, paints the
// emptied window, then sets up and connects the worker before it runs.
void TAppForm::ButtonSearchClick()
{
    if (m_folders.rowCount() == 0) {
        ButtonAddClick();
        // Calls itself at most once, because the folder list is no longer empty the second time.
        // After a cancelled dialog nothing starts.
        if (m_folders.rowCount() > 0)
            ButtonSearchClick();
        return;
    }
    // The caption is the state of the button: it reads STOP from the start of a run until
    // searcherRunFinished sets it back. Both places and this comparison must use the same text.
    if (ButtonSearch->text() == QStringLiteral("STOP")) {
        requestStop();
        return;
    }

    // Cleared before the worker exists. A flag left from the last STOP would halt the new run, and
    // searcherRunFinished would not report it as finished.
    m_stopFlag.store(false);
    m_platform.setBusyCursor(true);
    setCriterionEnabled(false);
    ButtonSearch->setText(QStringLiteral("STOP"));
    ButtonSearch->setIcon(programIcon(QStringLiteral("stop")));
    // Goes off before the list is cleared, so a later tick cannot fill it again from the old
    // table, which the worker has yet to empty.
    m_fileListLive = false;
    m_fileList.clear();
    m_duplicateList.clear();
    ListView3->clearSpans();
    StatusText->clear();
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), QStringLiteral("Files"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QStringLiteral("Duplicates"));
    m_stopwatch.start();
    // The emptied lists and the new captions are painted before the worker
    // starts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    TFileSearcher::Setup setup;
    setup.options.criterion = criterion();
    setup.options.thousandsSeparator = m_separators.thousands;
    // Kept in m_runLocale as well, so the closing text written by the window uses the same locale
    // as the texts of the worker.
    setup.options.locale = m_runLocale = QLocale();
    setup.options.stopwatch = m_stopwatch;
    setup.options.abandonFlag = &m_abandonFlag;
    // These are addresses of members, not copies. The worker fills the tables and reads the flags
    // while the window is alive, so the window must not go before stopSearch has waited for it.
    setup.files = &m_files;
    setup.duplicates = &m_duplicates;
    setup.stopFlag = &m_stopFlag;
    setup.folders = &m_folders;
    m_searcher = std::make_unique<TFileSearcher>(setup);
    TFileSearcher *searcher = m_searcher.get();
    connect(searcher, &TFileSearcher::statusChanged, this, &TAppForm::searcherStatusChanged);
    connect(searcher, &TFileSearcher::filesCounted, this, &TAppForm::searcherFilesCounted);
    connect(searcher, &TFileSearcher::groupingStarted, this, &TAppForm::searcherGroupingStarted);
    connect(searcher, &TFileSearcher::groupingProgressed, this,
            &TAppForm::searcherGroupingProgressed);
    connect(searcher, &TFileSearcher::groupingFinished, this, &TAppForm::searcherGroupingFinished);
    connect(searcher, &TFileSearcher::fillDuplicateList, this, &TAppForm::FillDuplicateList);
    connect(searcher, &TFileSearcher::runFinished, this, &TAppForm::searcherRunFinished);
    // Sent after the window's own connections but before the start, so a listener can connect to
    // the worker without missing its first signal.
    Q_EMIT searchStarting(searcher);
    m_fileListTimer->start();
    searcher->start();
}

void TAppForm::searcherStatusChanged(const QString &text)
{
    // The first report of a run comes after the worker has emptied the file
    // table: from here on the Files list may follow the table.
    m_fileListLive = true;
    StatusText->setText(text);
}

// The file table is complete now. One last refresh shows what came in since the last tick, and the
// timer can rest.
void TAppForm::searcherFilesCounted(qsizetype fileCount)
{
    m_fileListLive = true;
    m_fileList.refresh();
    m_fileListTimer->stop();
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1),
                             QStringLiteral("Files (%1)").arg(fileCount));
}

// Rows and spans go together, since spans are stored by row number and would otherwise stay on
// rows that are no longer headings.
void TAppForm::searcherGroupingStarted()
{
    m_duplicateList.clear();
    ListView3->clearSpans();
}

// The signal carries no text; the window fetches the latest from the worker. The check covers a
// report that arrives after the worker has been released.
void TAppForm::searcherGroupingProgressed()
{
    if (m_searcher)
        StatusText->setText(m_searcher->takeProgressText());
}

void TAppForm::searcherGroupingFinished(qint64 groupCount)
{
    ButtonDelete->setEnabled(groupCount != 0);
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2),
                             QStringLiteral("Duplicates (%1)").arg(groupCount));
}

// Replaces the whole list with a snapshot of the groups found. Painting is off meanwhile, so the
// table is not redrawn for each span.
void TAppForm::FillDuplicateList()
{
    ListView3->setUpdatesEnabled(false);
    ListView3->clearSpans();
    m_duplicateList.fill(m_duplicates.snapshot());
    if (m_duplicateList.hasSections()) {
        const int rows = m_duplicateList.rowCount();
        for (int row = 0; row < rows; ++row) {
            if (m_duplicateList.isSection(row))
                ListView3->setSpan(row, 0, 1, DuplicateListModel::ColumnCount);
        }
    }
    ListView3->setUpdatesEnabled(true);
}

// Brings the window back to rest and then lets go of the worker. The status shows the finished
// text if no stop was asked for, the interrupted text if one was and the worker has not reported
// it, and otherwise keeps what the worker wrote.
void TAppForm::searcherRunFinished(const SearchOutcome &outcome, qint64 elapsedNanoseconds)
{
    // The end of a run takes effect at once: no new run can start in between.
    m_fileListTimer->stop();
    // If the run gave no report at all, the table may still hold the files of an earlier one, so
    // the list stays empty.
    if (m_fileListLive)
        m_fileList.refresh();
    setCriterionEnabled(true);
    ButtonSearch->setText(QStringLiteral("START SEARCH"));
    ButtonSearch->setIcon(programIcon(QStringLiteral("sign-right")));
    // A STOP pressed after the worker's last polling point still counts.
    if (!m_stopFlag.load())
        StatusText->setText(FinishedText(elapsedNanoseconds, m_runLocale));
    else if (!outcome.interruptionReported)
        StatusText->setText(InterruptedText(elapsedNanoseconds, m_runLocale));
    m_platform.setBusyCursor(false);
    m_platform.beep();
    if (m_searcher) {
        // The signal comes from a worker whose thread may still be winding down; it has to end
        // before the object is destroyed.
        m_searcher->wait();
        m_searcher.reset();
    }
    // Sent last, when the worker is gone and the button starts a search again, so a listener finds
    // the window idle.
    Q_EMIT searchFinished();
}

// Called from closeEvent and again from the destructor; the second call finds no worker and
// returns. It blocks until the thread has ended.
void TAppForm::stopSearch()
{
    if (!m_searcher)
        return;
    // The window is going: the files being hashed are given up too.
    m_abandonFlag.store(true);
    // Both flags are set before the wait, which would otherwise last until the search had run its
    // full course.
    m_stopFlag.store(true);
    // Its last reports are dropped with the window: nothing queued reaches a
    // released widget.
    m_searcher->disconnect(this);
    m_searcher->wait();
    m_searcher.reset();
    // Lowered again because ButtonSearchClick resets only the stop flag; left up, it would make a
    // later search from this window give up its files.
    m_abandonFlag.store(false);
}

void TAppForm::closeEvent(QCloseEvent *event)
{
    // No question, also while a search runs: the worker stops after the
    // files in hand, and the program ends.
    stopSearch();
    // Comes after the worker has ended, so whatever closing sets off no longer meets a running
    // search.
    QMainWindow::closeEvent(event);
}

void TAppForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts anything with addresses, even if none is a folder; the sorting out happens in
    // WMDropFiles once they are dropped.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TAppForm::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TAppForm::dropEvent(QDropEvent *event)
{
    WMDropFiles(event->mimeData()->urls());
    event->acceptProposedAction();
}

void TAppForm::WMDropFiles(const QList<QUrl> &urls)
{
    // Each dropped folder becomes a row, in drop order; files and anything else
    // are passed over without a word. The path keeps its exact bytes.
    for (const QUrl &url : urls) {
        const QByteArray path = localPathBytes(url);
        // The folder is tested by its raw bytes and turned into text only for the row, so a name
        // that is not valid UTF-8 is still found on disk.
        if (DirectoryExists(path))
            AddMyFolder(FileName::fromBytes(path));
    }
}

} // namespace pairsift
