// The main window: see appform.h.
#include "app/mainwindow.h"

#include "about/aboutwindow.h"
#include "actions/exportcommand.h"
#include "actions/fileactions.h"
#include "actions/recyclecommand.h"
#include "app/folderrowwindow.h"
#include "app/reportview.h"
#include "app/sectionrowdelegate.h"
#include "app/statusfigures.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "i18n/language.h"
#include "onlinewindows/feedbackwindow.h"
#include "onlinewindows/updatechecktimer.h"
#include "platform/platform.h"
#include "platform/programicons.h"
#include "platform/windowplacement.h"
#include "fingerprintcache/fingerprintcache.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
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

TAppForm::TAppForm(Platform &platform, const DeploymentSettings &deployment, QWidget *parent)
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

TAppForm::~TAppForm()
{
    // The run ends before the widgets it reports to.
    m_session.abandon();
}

void TAppForm::bindSession()
{
    connect(&m_session, &SearchSession::statusChanged, StatusText, &QLabel::setText);
    connect(&m_session, &SearchSession::filesCounted, this, [this](qsizetype fileCount) {
        PageControl1->setTabText(PageControl1->indexOf(TabSheet1),
                                 QStringLiteral("Files (%1)").arg(fileCount));
    });
    connect(&m_session, &SearchSession::groupingFinished, this, [this](qint64 groupCount) {
        ButtonDelete->setEnabled(groupCount != 0);
        PageControl1->setTabText(PageControl1->indexOf(TabSheet2),
                                 QStringLiteral("Duplicates (%1)").arg(groupCount));
    });
    connect(&m_session, &SearchSession::progressTick, this, &TAppForm::showScanFigures);
    connect(&m_session, &SearchSession::runFinished, this, &TAppForm::runFinished);
    // Whenever the Duplicates list is emptied or built anew, its section rows
    // get their spans again.
    connect(&m_session.duplicateList(), &QAbstractItemModel::modelReset, this,
            [this] { ApplySectionSpans(ListView3, m_session.duplicateList()); });
}

void TAppForm::connectControls()
{
    connect(ButtonAdd, &QPushButton::clicked, this, &TAppForm::ButtonAddClick);
    connect(ButtonRemove, &QPushButton::clicked, this, &TAppForm::ButtonRemoveClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TAppForm::ButtonEditClick);
    connect(ButtonSearch, &QPushButton::clicked, this, &TAppForm::ButtonSearchClicked);
    connect(ButtonDelete, &QPushButton::clicked, this, &TAppForm::ButtonDeleteClick);
    // A double-click runs the list's Open, whatever was double-clicked.
    connect(ListView2, &QAbstractItemView::doubleClicked, this, &TAppForm::Open1Click);
    connect(ListView3, &QAbstractItemView::doubleClicked, this, &TAppForm::Open2Click);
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

    // The Duplicates list's check helpers act in one pass on the list; Delete
    // there is the button (and does nothing while the button is disabled).
    DuplicateListModel &duplicates = m_session.duplicateList();
    connect(CheckAllButFirst2, &QAction::triggered, &duplicates,
            &DuplicateListModel::checkAllButFirstOfEachGroup);
    connect(CheckAllInFolder2, &QAction::triggered, this,
            [this] { m_session.duplicateList().checkAllInFolderOf(SelectedRow(ListView3)); });
    connect(UncheckAll2, &QAction::triggered, &duplicates, &DuplicateListModel::uncheckAll);
    auto *deleteKey = new QShortcut(QKeySequence::Delete, ListView3);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, ButtonDelete, &QPushButton::click);
}

void TAppForm::FormCreate()
{
    m_identity = AppIdentity::ofThisProgram();
    setWindowTitle(m_identity.applicationName);
    setAcceptDrops(true);
    m_separators = LocaleSeparators::of(QLocale::system());
    if (!m_updateCheck) {
        m_updateCheck =
            ConnectTimerChecker(TimerChecker, this, m_platform, m_identity, m_deployment);
        TimerChecker->start();
    }
    LoadLanguage();
}

void TAppForm::ButtonAddClick()
{
    const QStringList folders = m_platform.chooseFolders(this, m_lastFolder);
    if (folders.isEmpty())
        return;
    m_lastFolder = folders.constFirst();
    for (const QString &folder : folders)
        AddMyFolder(folder);
}

void TAppForm::AddMyFolder(const QString &folderName)
{
    m_folders.appendRow({folderName, QStringLiteral("*.*")});
}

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
    const FolderRow row = m_folders.row(selected.constFirst());
    auto *editor = new TFormEdit(row.folder, row.mask, this);
    PlaceWindow(*editor, frameGeometry());
    connect(editor, &TFormEdit::saveRequested, this,
            [this](const QString &folder, const QString &mask) {
                // The row selected now, not the one selected when the window
                // opened; with none selected there is nothing to write into.
                const QList<int> rows = selectedFolderRows();
                if (!rows.isEmpty())
                    m_folders.setRow(rows.constFirst(), {folder, mask});
            });
    editor->show();
}

void TAppForm::OnlineHelpClick()
{
    m_platform.openUrl(QUrl(HelpAddress(m_deployment.websiteAddress, m_identity.productName)));
}

void TAppForm::About1Click()
{
    // A new window each time, modal to this window; it releases itself on
    // closing.
    auto *box = new TAboutBox(m_platform, m_identity, m_deployment, this);
    box->exec();
}

void TAppForm::SendFeedback1Click()
{
    // A new window each time, modal to this window; it releases itself on
    // closing.
    auto *form = new TFeedbackForm(m_platform, m_identity, m_deployment, this);
    form->exec();
}

void TAppForm::ExitClick()
{
    // No question, also while a search runs.
    close();
    QCoreApplication::quit();
}

void TAppForm::Open1Click()
{
    if (const int row = SelectedRow(ListView2); row >= 0)
        OpenRowFile(m_platform, m_session.fileList().pathAt(row));
}

void TAppForm::Explore1Click()
{
    if (const int row = SelectedRow(ListView2); row >= 0)
        ExploreRowFile(m_platform, m_session.fileList().pathAt(row));
}

void TAppForm::Open2Click()
{
    if (const int row = SelectedRow(ListView3); row >= 0)
        OpenRowFile(m_platform, m_session.duplicateList().pathAt(row));
}

void TAppForm::Explore2Click()
{
    if (const int row = SelectedRow(ListView3); row >= 0)
        ExploreRowFile(m_platform, m_session.duplicateList().pathAt(row));
}

void TAppForm::ButtonDeleteClick()
{
    MoveCheckedFilesToRecycleBin(m_platform, m_session.duplicateList(), this);
}

void TAppForm::ExportFileList1Click()
{
    m_csvExport->exportFileList(m_session.files(), m_separators.list);
}

void TAppForm::ExportDuplicateList1Click()
{
    m_csvExport->exportDuplicateList(m_session.duplicates(), m_separators.list);
}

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

void TAppForm::ButtonSearchClicked()
{
    // A stop takes effect within milliseconds, so the second click of a
    // double-click on "STOP" would land on "START SEARCH" and wipe the lists
    // of the run just stopped: pressing STOP twice is pressing it once.
    if (m_stopClicked.isValid() &&
        m_stopClicked.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    ButtonSearchClick();
}

void TAppForm::ButtonSearchClick()
{
    // A running search is stopped whatever the folder list holds by now.
    if (ButtonSearch->text() == QStringLiteral("STOP")) {
        m_stopClicked.start();
        requestStop();
        return;
    }
    if (m_folders.rowCount() == 0) {
        ButtonAddClick();
        if (m_folders.rowCount() > 0)
            ButtonSearchClick();
        return;
    }

    m_platform.setBusyCursor(true);
    setCriterionEnabled(false);
    ButtonSearch->setText(QStringLiteral("STOP"));
    ButtonSearch->setIcon(programIcon(QStringLiteral("stop")));
    StatusText->clear();
    StatusFigures->clear();
    StatusFigures->setToolTip({});
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), QStringLiteral("Files"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QStringLiteral("Duplicates"));

    SearchOptions options;
    options.criterion = criterion();
    m_runCriterion = options.criterion;
    options.thousandsSeparator = m_separators.thousands;
    options.locale = QLocale();
    options.fingerprintCache = UserFingerprintCache(); // the switch as it stands now
    m_session.start(options, m_folders);
}

void TAppForm::FillDuplicateList()
{
    m_session.fillDuplicateList();
}

void TAppForm::showScanFigures()
{
    const SearchProgress &progress = m_session.progress();
    StatusFigures->setText(ScanFiguresText(progress.filesFound.load(std::memory_order_relaxed),
                                           progress.bytesRead.load(std::memory_order_relaxed),
                                           m_runCriterion, QLocale()));
}

void TAppForm::runFinished(const SearchOutcome &outcome)
{
    StatusFigures->setText(
        EndFiguresText(outcome, m_session.progress(), m_runCriterion, QLocale()));
    StatusFigures->setToolTip(UnreadFoldersText(outcome, QLocale()));

    // The end of a run takes effect at once: no new run can start in between.
    setCriterionEnabled(true);
    ButtonSearch->setText(QStringLiteral("START SEARCH"));
    ButtonSearch->setIcon(programIcon(QStringLiteral("sign-right")));
    m_platform.setBusyCursor(false);
    m_platform.beep();
    Q_EMIT searchFinished();
}

void TAppForm::closeEvent(QCloseEvent *event)
{
    // No question, also while a search runs: the files being hashed are given
    // up, and the program ends.
    m_session.abandon();
    QMainWindow::closeEvent(event);
}

void TAppForm::dragEnterEvent(QDragEnterEvent *event)
{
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
        if (DirectoryExists(path))
            AddMyFolder(FileName::fromBytes(path));
    }
}

} // namespace pairsift
