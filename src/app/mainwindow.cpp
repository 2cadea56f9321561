// The main window: see mainwindow.h.
#include "app/mainwindow.h"

#include "about/aboutwindow.h"
#include "actions/checkallbutone.h"
#include "actions/exportcommand.h"
#include "actions/fileactions.h"
#include "actions/replacecommand.h"
#include "actions/resultsfilecommand.h"
#include "actions/trashcommand.h"
#include "app/duplicaterowdelegate.h"
#include "app/filtersummary.h"
#include "app/folderrowwindow.h"
#include "app/reportview.h"
#include "app/searchoptionswindow.h"
#include "app/statusfigures.h"
#include "app/statusline.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "fingerprintcache/fingerprintcache.h"
#include "i18n/language.h"
#include "onlinewindows/feedbackwindow.h"
#include "onlinewindows/updatechecktimer.h"
#include "platform/platform.h"
#include "platform/programicons.h"
#include "platform/windowplacement.h"
#include "session/searchfiltersettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QStyleHints>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace pairsift {

namespace {

// The local path a dropped address names, as the file system's bytes.
QByteArray localPathBytes(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace

MainWindow::MainWindow(Platform &platform, const DeploymentSettings &deployment, QWidget *parent)
    : QMainWindow(parent)
    , m_platform(platform)
    , m_deployment(deployment)
{
    setupControls(this, {&m_folders, &m_session.fileList(), &m_session.duplicateList()});
    connectControls();
    // The client area as laid out lies below the menu bar.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    PlaceWindowOnScreen(*this);

    m_csvExport = new CsvExportCommand(m_platform, this);
    m_resultsFile = new ResultsFileCommand(m_platform, this);
    connect(m_resultsFile, &ResultsFileCommand::progressChanged, statusText, &QLabel::setText);
    connect(m_resultsFile, &ResultsFileCommand::saved, this, [this](const QString &path) {
        statusText->setText(
            TranslateText(QStringLiteral("Saved the results to %1"))
                .arg(QLatin1Char('"') + FileName::forDisplay(path) + QLatin1Char('"')));
    });
    connect(m_resultsFile, &ResultsFileCommand::opened, this, &MainWindow::showOpenedResults);
    connect(m_resultsFile, &ResultsFileCommand::finished, this, &MainWindow::updateResultsCommands);
    bindSession();
    setStoredFilters(readStoredFilters());
    updateResultsCommands();
}

MainWindow::~MainWindow()
{
    // The run ends before the widgets it reports to.
    m_session.abandon();
}

void MainWindow::bindSession()
{
    connect(&m_session, &SearchSession::statusChanged, statusText, &QLabel::setText);
    connect(&m_session, &SearchSession::filesCounted, this, [this](qsizetype fileCount) {
        m_filesCounted = fileCount;
        resultTabs->setTabText(resultTabs->indexOf(filesPage),
                               QStringLiteral("Files (%1)").arg(fileCount));
    });
    connect(&m_session, &SearchSession::groupingFinished, this, [this](qint64 groupCount) {
        trashButton->setEnabled(groupCount != 0);
        resultTabs->setTabText(resultTabs->indexOf(duplicatesPage),
                               QStringLiteral("Duplicates (%1)").arg(groupCount));
    });
    connect(&m_session, &SearchSession::progressTick, this, &MainWindow::showScanFigures);
    connect(&m_session, &SearchSession::runFinished, this, &MainWindow::runFinished);
    // A folder row made a reference row after the search protects its files
    // in the Duplicates list at once, and made a search row again frees them.
    connect(&m_folders, &QAbstractItemModel::dataChanged, this,
            [this] { m_session.applyFolderRoles(m_folders); });
    // A clean-up recounts the figures of the groups it touched.
    connect(&m_session.duplicateList(), &DuplicateListModel::figuresChanged, this, [this] {
        if (!isSearching() && m_lastOutcome.grouped)
            showEndFigures();
    });
    // Whenever the Duplicates list is emptied or built anew, its section rows
    // get their spans again.
    connect(&m_session.duplicateList(), &QAbstractItemModel::modelReset, this,
            [this] { ApplySectionSpans(duplicateView, m_session.duplicateList()); });
    // The bands move with their groups when the order changes.
    connect(&m_session.duplicateList(), &QAbstractItemModel::layoutChanged, this, [this] {
        ApplySectionSpans(duplicateView, m_session.duplicateList());
        if (duplicateView->currentIndex().isValid())
            duplicateView->scrollTo(duplicateView->currentIndex());
    });
}

void MainWindow::connectControls()
{
    connect(addButton, &QPushButton::clicked, this, &MainWindow::addFolders);
    connect(removeButton, &QPushButton::clicked, this, &MainWindow::removeSelectedFolders);
    connect(editButton, &QPushButton::clicked, this, &MainWindow::editSelectedFolder);
    connect(searchButton, &QPushButton::clicked, this, &MainWindow::searchButtonClicked);
    connect(trashButton, &QPushButton::clicked, this, &MainWindow::moveCheckedToTrash);
    // A double-click runs the list's Open, whatever was double-clicked.
    connect(filesView, &QAbstractItemView::doubleClicked, this, &MainWindow::openFile);
    connect(duplicateView, &QAbstractItemView::doubleClicked, this, &MainWindow::openDuplicate);
    connect(addFoldersAction, &QAction::triggered, this, &MainWindow::addFolders);
    connect(folderMenuAddAction, &QAction::triggered, this, &MainWindow::addFolders);
    connect(removeFolderAction, &QAction::triggered, this, &MainWindow::removeSelectedFolders);
    connect(editFileMaskAction, &QAction::triggered, this, &MainWindow::editSelectedFolder);
    connect(folderRoleAction, &QAction::triggered, this, &MainWindow::toggleSelectedFolderRole);
    // The role item says what it would make of the first selected row.
    auto nameRoleAction = [this] {
        const QList<int> rows = selectedFolderRows();
        const bool reference =
            !rows.isEmpty() && m_folders.row(rows.constFirst()).role == FolderRole::Reference;
        folderRoleAction->setText(reference ? TranslateText(QStringLiteral("Use for Search"))
                                            : TranslateText(QStringLiteral("Use as Reference")));
        folderRoleAction->setEnabled(!rows.isEmpty());
    };
    nameRoleAction();
    connect(folderMenu, &QMenu::aboutToShow, this, nameRoleAction);
    connect(exitAction, &QAction::triggered, this, &MainWindow::exitProgram);
    connect(onlineHelpAction, &QAction::triggered, this, &MainWindow::openOnlineHelp);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(sendFeedbackAction, &QAction::triggered, this, &MainWindow::showFeedback);
    connect(openFileAction, &QAction::triggered, this, &MainWindow::openFile);
    connect(revealFileAction, &QAction::triggered, this, &MainWindow::revealFile);
    connect(openDuplicateAction, &QAction::triggered, this, &MainWindow::openDuplicate);
    connect(revealDuplicateAction, &QAction::triggered, this, &MainWindow::revealDuplicate);
    connect(searchOptionsAction, &QAction::triggered, this, &MainWindow::showSearchOptions);
    connect(exportFileListAction, &QAction::triggered, this, &MainWindow::exportFileList);
    connect(exportDuplicateListAction, &QAction::triggered, this, &MainWindow::exportDuplicateList);
    connect(openResultsAction, &QAction::triggered, this, &MainWindow::openResults);
    connect(saveResultsAction, &QAction::triggered, this, &MainWindow::saveResults);

    // The Duplicates list's check helpers act in one pass on the list; Delete
    // there is the button (and does nothing while the button is disabled).
    DuplicateListModel &duplicates = m_session.duplicateList();
    const std::pair<QAction *, KeepRule> keepRules[] = {
        {keepFirstAction, KeepRule::First},
        {keepNewestAction, KeepRule::Newest},
        {keepOldestAction, KeepRule::Oldest},
        {keepShortestPathAction, KeepRule::ShortestPath}};
    for (const auto &[action, rule] : keepRules) {
        connect(action, &QAction::triggered, &duplicates,
                [&duplicates, rule] { CheckAllButOneOfEachGroup(duplicates, rule); });
    }
    connect(checkAllInFolderAction, &QAction::triggered, this,
            [this] { m_session.duplicateList().checkAllInFolderOf(SelectedRow(duplicateView)); });
    connect(uncheckAllAction, &QAction::triggered, &duplicates, &DuplicateListModel::uncheckAll);
    connect(replaceWithClonesAction, &QAction::triggered, this,
            [this] { replaceChecked(CleanupAction::Clone); });
    connect(replaceWithHardLinksAction, &QAction::triggered, this,
            [this] { replaceChecked(CleanupAction::HardLink); });
    connect(duplicateView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) {
                if (section != DuplicateListModel::SizeColumn)
                    return;
                setDuplicateGroupOrder(m_session.duplicateList().groupOrder() == GroupOrder::Found
                                           ? GroupOrder::Space
                                           : GroupOrder::Found);
            });
    auto *deleteKey = new QShortcut(QKeySequence::Delete, duplicateView);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, trashButton, &QPushButton::click);
}

void MainWindow::initialize()
{
    m_identity = AppIdentity::ofThisProgram();
    setWindowTitle(m_identity.applicationName);
    setAcceptDrops(true);
    m_separators = LocaleSeparators::of(QLocale::system());
    if (!m_updateCheck) {
        m_updateCheck =
            ConnectUpdateCheck(updateCheckTimer, this, m_platform, m_identity, m_deployment);
        updateCheckTimer->start();
    }
    LoadLanguage();
    // In the language just loaded.
    setStoredFilters(m_storedFilters);
}

void MainWindow::addFolders()
{
    const QStringList folders = m_platform.chooseFolders(this, m_lastFolder);
    if (folders.isEmpty())
        return;
    m_lastFolder = folders.constFirst();
    for (const QString &folder : folders)
        addFolder(folder);
}

void MainWindow::addFolder(const QString &folderName)
{
    m_folders.appendRow({folderName, DefaultFileMask});
}

QList<int> MainWindow::selectedFolderRows() const
{
    QList<int> rows;
    const QModelIndexList selected = folderView->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MainWindow::removeSelectedFolders()
{
    m_folders.removeRowList(selectedFolderRows());
}

void MainWindow::editSelectedFolder()
{
    // One edit window at a time: another Edit File Mask brings the open one
    // forward (a window closed but not yet released counts as gone).
    if (m_rowEditor && !m_rowEditor->isHidden()) {
        m_rowEditor->setWindowState(m_rowEditor->windowState() & ~Qt::WindowMinimized);
        m_rowEditor->raise();
        m_rowEditor->activateWindow();
        return;
    }
    const QList<int> selected = selectedFolderRows();
    if (selected.isEmpty())
        return;
    const FolderRow row = m_folders.row(selected.constFirst());
    auto *editor = new FolderRowWindow(row.folder, row.mask, row.role, this);
    m_rowEditor = editor;
    PlaceWindow(*editor, frameGeometry());
    // Save writes into the row the window was opened for, wherever rows
    // added or removed meanwhile have moved it, whatever is selected by then.
    const QPersistentModelIndex editedRow = m_folders.index(selected.constFirst(), 0);
    connect(editor, &FolderRowWindow::saveRequested, this,
            [this, editedRow](const QString &folder, const QString &mask, FolderRole role) {
                if (editedRow.isValid())
                    m_folders.setRow(editedRow.row(), {folder, mask, role});
            });
    // A row removed takes its edit window with it: there is nothing left to
    // write into, and Save must not write into another row.
    connect(&m_folders, &QAbstractItemModel::rowsRemoved, editor, [editor, editedRow] {
        if (!editedRow.isValid())
            editor->close();
    });
    editor->show();
    editor->raise();
    editor->activateWindow();
}

void MainWindow::toggleSelectedFolderRole()
{
    const QList<int> rows = selectedFolderRows();
    if (rows.isEmpty())
        return;
    const bool reference = m_folders.row(rows.constFirst()).role == FolderRole::Reference;
    m_folders.setRole(rows, reference ? FolderRole::Search : FolderRole::Reference);
}

void MainWindow::openOnlineHelp()
{
    m_platform.openUrl(QUrl(HelpAddress(m_deployment.websiteAddress, m_identity.productName)));
}

void MainWindow::showAbout()
{
    // A new window each time, modal to this window; it releases itself on
    // closing.
    auto *box = new AboutWindow(m_platform, m_identity, m_deployment, this);
    box->exec();
}

void MainWindow::showFeedback()
{
    // A new window each time, modal to this window; it releases itself on
    // closing.
    auto *form = new FeedbackWindow(m_platform, m_identity, m_deployment, this);
    form->exec();
}

void MainWindow::exitProgram()
{
    // No question, also while a search runs.
    close();
    QCoreApplication::quit();
}

void MainWindow::openFile()
{
    if (const int row = SelectedRow(filesView); row >= 0)
        OpenRowFile(m_platform, m_session.fileList().pathAt(row));
}

void MainWindow::revealFile()
{
    if (const int row = SelectedRow(filesView); row >= 0)
        ExploreRowFile(m_platform, m_session.fileList().pathAt(row));
}

void MainWindow::openDuplicate()
{
    if (const int row = SelectedRow(duplicateView); row >= 0)
        OpenRowFile(m_platform, m_session.duplicateList().pathAt(row));
}

void MainWindow::revealDuplicate()
{
    if (const int row = SelectedRow(duplicateView); row >= 0)
        ExploreRowFile(m_platform, m_session.duplicateList().pathAt(row));
}

void MainWindow::moveCheckedToTrash()
{
    // The walk's progress takes the status text; at its end, its summary,
    // whatever it moved.
    const TrashSummary summary =
        MoveCheckedFilesToTrash(m_platform, m_session.duplicateList(), this,
                                [this](const QString &text) { statusText->setText(text); });
    if (summary.walked)
        statusText->setText(TrashSummaryText(summary, QLocale()));
}

void MainWindow::replaceChecked(CleanupAction action)
{
    const ReplaceSummary summary =
        ReplaceCheckedFiles(m_platform, m_session.duplicateList(), this, action,
                            [this](const QString &text) { statusText->setText(text); });
    if (summary.walked)
        statusText->setText(ReplaceSummaryText(summary, action, QLocale()));
}

void MainWindow::exportFileList()
{
    m_csvExport->exportFileList(m_session.files(), m_separators.list);
}

void MainWindow::exportDuplicateList()
{
    m_csvExport->exportDuplicateList(m_session.duplicates(), m_separators.list);
}

void MainWindow::saveResults()
{
    if (isSearching() || m_resultsFile->isBusy() || !m_session.hasResults())
        return;
    ResultsToWrite results = m_session.resultsToWrite();
    const AppIdentity identity = AppIdentity::ofThisProgram();
    results.header.program =
        identity.productName + QLatin1Char(' ') + FullVersionText(ReadFixedFileVersion());
    m_resultsFile->save(std::move(results));
    updateResultsCommands();
}

void MainWindow::openResults()
{
    if (isSearching() || m_resultsFile->isBusy())
        return;
    m_resultsFile->open(m_separators.thousands);
    updateResultsCommands();
}

void MainWindow::updateResultsCommands()
{
    const bool free = !isSearching() && !m_resultsFile->isBusy();
    openResultsAction->setEnabled(free);
    saveResultsAction->setEnabled(free && m_session.hasResults());
    // A search would empty the tables the opened file is about to fill.
    if (!isSearching())
        searchButton->setEnabled(!m_resultsFile->isOpening());
}

void MainWindow::showOpenedResults(const QString &path,
                                   const std::shared_ptr<const LoadedResults> &results,
                                   const std::vector<GroupFigures> &figures)
{
    if (isSearching())
        return;
    const ResultsHeader &header = results->header;
    // The folder list the search walked, each row with the role it had;
    // a file without one leaves the folder list as it is.
    std::vector<quint64> keys;
    if (!header.folders.isEmpty()) {
        m_folders.setRows(header.folders);
        for (int row = 0; row < m_folders.folderCount(); ++row)
            keys.push_back(m_folders.keyedFolderAt(row)->key);
    }
    QRadioButton *const criterionButtons[] = {nameButton, sizeButton, contentButton};
    criterionButtons[int(header.criterion)]->setChecked(true);
    m_runCriterion = header.criterion;
    m_session.adoptResults(*results, keys, figures);

    const qint64 groups = results->duplicates.groupCount();
    resultTabs->setTabText(resultTabs->indexOf(filesPage),
                           QStringLiteral("Files (%1)").arg(results->files.count()));
    resultTabs->setTabText(resultTabs->indexOf(duplicatesPage),
                           QStringLiteral("Duplicates (%1)").arg(groups));
    trashButton->setEnabled(groups != 0);
    m_lastOutcome = {};
    m_lastOutcome.grouped = true;
    m_lastOutcome.groupCount = groups;
    m_lastOutcome.stopped = header.interrupted;
    m_lastOutcome.interruptionReported = header.interrupted;
    m_changedSinceSearch = results->changedFiles;
    showEndFigures();
    statusFigures->setToolTip({});
    const QLocale locale;
    statusText->setText(
        header.searched.isValid()
            ? TranslateText(QStringLiteral("Opened the results of the search of %1"))
                  .arg(locale.toString(header.searched.toLocalTime(), QLocale::ShortFormat))
            : TranslateText(QStringLiteral("Opened the results in %1"))
                  .arg(QLatin1Char('"') + FileName::forDisplay(path) + QLatin1Char('"')));
}

void MainWindow::showSearchOptions()
{
    if (isSearching())
        return;
    auto *window = new SearchOptionsWindow(m_storedFilters.filters, this);
    window->showStoredProblem(m_storedFilters);
    connect(window, &SearchOptionsWindow::saveRequested, this,
            [this, window](const SearchFilters &filters) {
                if (!SaveSearchFilters(filters)) {
                    window->showProblem(TranslateText(
                        QStringLiteral("The options could not be saved: the settings file "
                                       "cannot be written.")));
                    return;
                }
                setStoredFilters(readStoredFilters());
            });
    PlaceWindow(*window, frameGeometry());
    window->open();
}

void MainWindow::setStoredFilters(const StoredSearchFilters &stored)
{
    m_storedFilters = stored;
    const QLocale locale;
    // A value left out comes first, then the filters that do apply.
    QStringList texts = {StoredProblemText(stored), FilterSummaryText(stored.filters, locale)};
    QStringList details = {StoredProblemDetails(stored), FilterDetailsText(stored.filters, locale)};
    texts.removeAll(QString());
    details.removeAll(QString());
    statusFilters->setText(texts.join(QStringLiteral(" \u00B7 ")));
    statusFilters->setToolTip(details.join(u'\n'));
    statusFilters->setVisible(!texts.isEmpty());
}

StoredSearchFilters MainWindow::readStoredFilters()
{
    // Sizes as the Search Options window reads them.
    return ReadSearchFilters(SizeDecimalPoint(QLocale()));
}

void MainWindow::setDuplicateGroupOrder(GroupOrder order)
{
    m_session.duplicateList().setGroupOrder(order);
    QHeaderView *header = duplicateView->horizontalHeader();
    header->setSortIndicatorShown(order == GroupOrder::Space);
    if (order == GroupOrder::Space)
        header->setSortIndicator(DuplicateListModel::SizeColumn, Qt::DescendingOrder);
}

Criterion MainWindow::criterion() const
{
    if (contentButton->isChecked())
        return Criterion::Content;
    if (sizeButton->isChecked())
        return Criterion::Size;
    return Criterion::Name;
}

void MainWindow::setCriterionEnabled(bool enabled)
{
    for (QRadioButton *button : {nameButton, sizeButton, contentButton})
        button->setEnabled(enabled);
}

void MainWindow::searchButtonClicked()
{
    // A stop takes effect within milliseconds, so the second click of a
    // double-click on "STOP" would land on "START SEARCH" and wipe the lists
    // of the run just stopped: pressing STOP twice is pressing it once. A
    // click meant for STOP that lands just after the run ended by itself
    // would do the same, and the second click of a double-click on "START
    // SEARCH" would stop the run it has just started.
    if (m_searchButtonTurned.isValid() &&
        m_searchButtonTurned.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    const bool starting = !isSearching();
    startOrStopSearch();
    if (starting && isSearching())
        m_searchButtonTurned.start();
}

void MainWindow::startOrStopSearch()
{
    // A running search is stopped whatever the folder list holds by now.
    if (isSearching()) {
        m_searchButtonTurned.start();
        requestStop();
        showStopTaken();
        return;
    }
    // The tables are about to be filled from a results file.
    if (m_resultsFile->isOpening())
        return;
    if (m_folders.rowCount() == 0) {
        addFolders();
        if (m_folders.rowCount() > 0)
            startOrStopSearch();
        return;
    }

    m_platform.setBusyCursor(true);
    setCriterionEnabled(false);
    // A run keeps the filters it started with.
    searchOptionsAction->setEnabled(false);
    searchButton->setText(QStringLiteral("STOP"));
    searchButton->setIcon(programIcon(QStringLiteral("stop")));
    statusText->clear();
    statusFigures->clear();
    statusFigures->setToolTip({});
    m_lastOutcome = {};
    m_changedSinceSearch = 0;
    resultTabs->setTabText(resultTabs->indexOf(filesPage), QStringLiteral("Files"));
    resultTabs->setTabText(resultTabs->indexOf(duplicatesPage), QStringLiteral("Duplicates"));

    SearchOptions options;
    options.criterion = criterion();
    m_runCriterion = options.criterion;
    options.thousandsSeparator = m_separators.thousands;
    options.locale = QLocale();
    options.fingerprintCache = UserFingerprintCache(); // the switch as it stands now
    // As the store holds them now, edited by hand or not.
    setStoredFilters(readStoredFilters());
    options.filters = m_storedFilters.filters;
    options.candidatesOnly = options.filters.readPossibleCopiesOnly;
    m_session.start(options, m_folders);
    updateResultsCommands();
}

void MainWindow::fillDuplicateList()
{
    m_session.fillDuplicateList();
}

void MainWindow::showScanFigures()
{
    // The files met, not only those read: while a large file is read, the
    // ones found after it count as well.
    const SearchProgress &progress = m_session.progress();
    statusFigures->setText(ScanFiguresText(progress.filesMet.load(std::memory_order_relaxed),
                                           progress.bytesRead.load(std::memory_order_relaxed),
                                           m_runCriterion, QLocale()));
}

void MainWindow::showEndFigures()
{
    statusFigures->setText(EndFiguresText(m_lastOutcome, m_session.duplicateList().figures(),
                                          m_session.progress(), m_runCriterion, QLocale(),
                                          m_changedSinceSearch));
}

void MainWindow::showStopTaken()
{
    // The run ends within milliseconds as a rule, but a folder on a slow or
    // absent network share can hold the walk inside one call for a long time:
    // the button greys at once and takes no further click, and the status
    // text says the stop is under way until the run's own report replaces it.
    if (!searchButton->isEnabled())
        return;
    // A disabled button passes the keyboard focus on; it comes back at the
    // end unless the person has moved it meanwhile.
    m_stopMovedFocus = focusWidget() == searchButton;
    searchButton->setEnabled(false);
    m_focusAfterStop = focusWidget();
    statusText->setText(TranslateText(QStringLiteral("Stopping...")));
}

void MainWindow::runFinished(const SearchOutcome &outcome)
{
    m_lastOutcome = outcome;
    showEndFigures();
    // Files nothing shares a size with were not read: the tab says how many
    // were.
    if (outcome.filesLeftUnread > 0) {
        resultTabs->setTabText(resultTabs->indexOf(filesPage),
                               TranslateText(QStringLiteral("Files (%1), %2 read"))
                                   .arg(m_filesCounted)
                                   .arg(m_filesCounted - outcome.filesLeftUnread));
    }
    statusFigures->setToolTip(UnreadFoldersText(outcome, QLocale()));

    // The end of a run takes effect at once: no new run can start in between.
    setCriterionEnabled(true);
    searchOptionsAction->setEnabled(true);
    searchButton->setText(QStringLiteral("START SEARCH"));
    searchButton->setIcon(programIcon(QStringLiteral("sign-right")));
    searchButton->setEnabled(true);
    if (std::exchange(m_stopMovedFocus, false) && focusWidget() == m_focusAfterStop)
        searchButton->setFocus(Qt::OtherFocusReason);
    m_searchButtonTurned.start();
    updateResultsCommands();
    m_platform.setBusyCursor(false);
    m_platform.beep();
    Q_EMIT searchFinished();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Once the lists have their size: from then on the columns are the
    // person's to resize.
    if (!m_columnsFitted && !event->spontaneous()) {
        m_columnsFitted = true;
        fitListColumns();
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Shorter than laid out (a screen too small for the window at a large
    // scale factor, or the person's choice): the folder box gives way first,
    // down to what its buttons need, so the result lists keep their rows.
    const int shortBy = ClientHeight + menuBar()->sizeHint().height() - height();
    const int lowest = std::min(folderBox->minimumSizeHint().height(), FolderBoxHeight);
    folderBox->setMaximumHeight(std::clamp(FolderBoxHeight - shortBy, lowest, FolderBoxHeight));
    // Shorter still, START SEARCH and the trash button leave their rows.
    setCompact(shortBy > FolderBoxHeight - lowest);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // No question, also while a search runs: the files being hashed are given
    // up, and the program ends.
    m_session.abandon();
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    addDroppedFolders(event->mimeData()->urls());
    event->acceptProposedAction();
}

void MainWindow::addDroppedFolders(const QList<QUrl> &urls)
{
    // Each dropped folder becomes a row, in drop order; files and anything else
    // are passed over without a word. The path keeps its exact bytes.
    for (const QUrl &url : urls) {
        const QByteArray path = localPathBytes(url);
        if (DirectoryExists(path))
            addFolder(FileName::fromBytes(path));
    }
}

} // namespace pairsift
