// The main window: see mainwindow.h.
#include "app/mainwindow.h"

#include "about/aboutwindow.h"
#include "actions/exportcommand.h"
#include "actions/fileactions.h"
#include "actions/trashcommand.h"
#include "app/duplicaterowdelegate.h"
#include "app/folderrowwindow.h"
#include "app/reportview.h"
#include "app/statusfigures.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "fingerprintcache/fingerprintcache.h"
#include "i18n/language.h"
#include "onlinewindows/feedbackwindow.h"
#include "onlinewindows/updatechecktimer.h"
#include "platform/platform.h"
#include "platform/programicons.h"
#include "platform/windowplacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyleHints>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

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
    resize(574, 548 + menuBar()->sizeHint().height());
    PlaceWindowOnScreen(*this);

    m_csvExport = new CsvExportCommand(m_platform, this);
    bindSession();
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
    // A clean-up recounts the figures of the groups it touched.
    connect(&m_session.duplicateList(), &DuplicateListModel::figuresChanged, this, [this] {
        if (!isSearching() && m_lastOutcome.grouped)
            showEndFigures();
    });
    // Whenever the Duplicates list is emptied or built anew, its section rows
    // get their spans again.
    connect(&m_session.duplicateList(), &QAbstractItemModel::modelReset, this,
            [this] { ApplySectionSpans(duplicateView, m_session.duplicateList()); });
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
    connect(addFolderAction, &QAction::triggered, this, &MainWindow::addFolders);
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
    connect(exportFileListAction, &QAction::triggered, this, &MainWindow::exportFileList);
    connect(exportDuplicateListAction, &QAction::triggered, this, &MainWindow::exportDuplicateList);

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
                [&duplicates, rule] { duplicates.checkAllButOneOfEachGroup(rule); });
    }
    connect(checkAllInFolderAction, &QAction::triggered, this,
            [this] { m_session.duplicateList().checkAllInFolderOf(SelectedRow(duplicateView)); });
    connect(uncheckAllAction, &QAction::triggered, &duplicates, &DuplicateListModel::uncheckAll);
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
            ConnectUpdateCheck(checkTimer, this, m_platform, m_identity, m_deployment);
        checkTimer->start();
    }
    LoadLanguage();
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
    m_folders.appendRow({folderName, QStringLiteral("*.*")});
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
    const QList<int> selected = selectedFolderRows();
    if (selected.isEmpty())
        return;
    const FolderRow row = m_folders.row(selected.constFirst());
    auto *editor = new FolderRowWindow(row.folder, row.mask, row.role, this);
    PlaceWindow(*editor, frameGeometry());
    connect(editor, &FolderRowWindow::saveRequested, this,
            [this](const QString &folder, const QString &mask, FolderRole role) {
                // The row selected now, not the one selected when the window
                // opened; with none selected there is nothing to write into.
                const QList<int> rows = selectedFolderRows();
                if (!rows.isEmpty())
                    m_folders.setRow(rows.constFirst(), {folder, mask, role});
            });
    editor->show();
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
    MoveCheckedFilesToTrash(m_platform, m_session.duplicateList(), this);
}

void MainWindow::exportFileList()
{
    m_csvExport->exportFileList(m_session.files(), m_separators.list);
}

void MainWindow::exportDuplicateList()
{
    m_csvExport->exportDuplicateList(m_session.duplicates(), m_separators.list);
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
    // of the run just stopped: pressing STOP twice is pressing it once.
    if (m_stopClicked.isValid() &&
        m_stopClicked.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    startOrStopSearch();
}

void MainWindow::startOrStopSearch()
{
    // A running search is stopped whatever the folder list holds by now.
    if (searchButton->text() == QStringLiteral("STOP")) {
        m_stopClicked.start();
        requestStop();
        return;
    }
    if (m_folders.rowCount() == 0) {
        addFolders();
        if (m_folders.rowCount() > 0)
            startOrStopSearch();
        return;
    }

    m_platform.setBusyCursor(true);
    setCriterionEnabled(false);
    searchButton->setText(QStringLiteral("STOP"));
    searchButton->setIcon(programIcon(QStringLiteral("stop")));
    statusText->clear();
    statusFigures->clear();
    statusFigures->setToolTip({});
    m_lastOutcome = {};
    resultTabs->setTabText(resultTabs->indexOf(filesPage), QStringLiteral("Files"));
    resultTabs->setTabText(resultTabs->indexOf(duplicatesPage), QStringLiteral("Duplicates"));

    SearchOptions options;
    options.criterion = criterion();
    m_runCriterion = options.criterion;
    options.thousandsSeparator = m_separators.thousands;
    options.locale = QLocale();
    options.fingerprintCache = UserFingerprintCache(); // the switch as it stands now
    m_session.start(options, m_folders);
}

void MainWindow::fillDuplicateList()
{
    m_session.fillDuplicateList();
}

void MainWindow::showScanFigures()
{
    const SearchProgress &progress = m_session.progress();
    statusFigures->setText(ScanFiguresText(progress.filesFound.load(std::memory_order_relaxed),
                                           progress.bytesRead.load(std::memory_order_relaxed),
                                           m_runCriterion, QLocale()));
}

void MainWindow::showEndFigures()
{
    statusFigures->setText(EndFiguresText(m_lastOutcome, m_session.duplicateList().figures(),
                                          m_session.progress(), m_runCriterion, QLocale()));
}

void MainWindow::runFinished(const SearchOutcome &outcome)
{
    m_lastOutcome = outcome;
    showEndFigures();
    statusFigures->setToolTip(UnreadFoldersText(outcome, QLocale()));

    // The end of a run takes effect at once: no new run can start in between.
    setCriterionEnabled(true);
    searchButton->setText(QStringLiteral("START SEARCH"));
    searchButton->setIcon(programIcon(QStringLiteral("sign-right")));
    m_platform.setBusyCursor(false);
    m_platform.beep();
    Q_EMIT searchFinished();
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
