// The main window's controls: see appformcontrols.h.
#include "app/mainwindowcontrols.h"

#include "app/reportview.h"
#include "app/resultlistview.h"
#include "app/sectionrowdelegate.h"
#include "i18n/language.h"
#include "platform/programicons.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pairsift {

void AppFormControls::setupControls(QMainWindow *window, const Models &models)
{
    buildLayout(window, models);
    buildMenus(window);
    TimerChecker = new QTimer(window);
    TimerChecker->setInterval(1000);
}

void AppFormControls::buildLayout(QMainWindow *window, const Models &models)
{
    auto *central = new QWidget(window);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(3);

    GroupBox1 = new QGroupBox(QStringLiteral("Match by"), central);
    GroupBox1->setFixedHeight(57);
    CheckBox1 = new QRadioButton(QStringLiteral("Name"), GroupBox1);
    CheckBox2 = new QRadioButton(QStringLiteral("Size"), GroupBox1);
    CheckBox3 = new QRadioButton(QStringLiteral("Content (SHA-1)"), GroupBox1);
    CheckBox1->setChecked(true);
    auto *criteria = new QHBoxLayout(GroupBox1);
    for (QRadioButton *button : {CheckBox1, CheckBox2, CheckBox3})
        criteria->addWidget(button);
    criteria->addStretch();
    column->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral("Folders"), central);
    GroupBox2->setFixedHeight(144);
    ListView1 = new QTableView(GroupBox2);
    SetUpReportView(ListView1);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setModel(models.folders);
    SetColumnWidths(ListView1, {300, 108});
    // The folder column takes the room the mask column leaves, so both fit
    // without a horizontal scroll bar.
    ListView1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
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
    TabSheet1 = new QWidget;
    ListView2 = new ResultListView(TabSheet1);
    SetUpReportView(ListView2);
    ListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView2->setModel(models.files);
    SetColumnWidths(ListView2, {200, 150, 100, 80});
    auto *filesPage = new QVBoxLayout(TabSheet1);
    filesPage->setContentsMargins(0, 0, 0, 0);
    filesPage->addWidget(ListView2);
    PageControl1->addTab(TabSheet1, QStringLiteral("Files"));

    TabSheet2 = new QWidget;
    ListView3 = new ResultListView(TabSheet2);
    SetUpReportView(ListView3);
    ListView3->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView3->setItemDelegate(new SectionRowDelegate(ListView3));
    ListView3->setModel(models.duplicates);
    SetColumnWidths(ListView3, {50, 150, 150, 100, 100});
    // With 100 groups or more only the group number tells groups apart: it
    // shows in full up to seven digits.
    ListView3->setColumnWidth(
        0, std::max(ListView3->columnWidth(0), CheckBoxColumnWidth(ListView3, 7)));
    auto *deletePanel = new QWidget(TabSheet2);
    deletePanel->setFixedHeight(41);
    ButtonDelete =
        new QPushButton(QStringLiteral("Move Checked Files to Recycle Bin"), deletePanel);
    ButtonDelete->setFixedWidth(321);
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
    column->addWidget(PageControl1, 1);

    window->setCentralWidget(central);

    StatusBar1 = new QStatusBar(window);
    StatusBar1->setSizeGripEnabled(true);
    StatusText = new QLabel(StatusBar1);
    StatusText->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(StatusText, 1);
    StatusFigures = new QLabel(StatusBar1);
    StatusFigures->setTextFormat(Qt::PlainText);
    StatusBar1->addPermanentWidget(StatusFigures);
    window->setStatusBar(StatusBar1);
}

void AppFormControls::buildMenus(QMainWindow *window)
{
    QMenu *file = window->menuBar()->addMenu(QStringLiteral("&File"));
    AddFolders1 = file->addAction(programIcon(QStringLiteral("add-folder")),
                                  QStringLiteral("Add Folders..."));
    file->addSeparator();
    ExportFileList1 =
        file->addAction(programIcon(QStringLiteral("save")), QStringLiteral("Export File List..."));
    ExportDuplicateList1 = file->addAction(programIcon(QStringLiteral("save")),
                                           QStringLiteral("Export Duplicate List..."));
    file->addSeparator();
    Exit1 = file->addAction(programIcon(QStringLiteral("exit")), QStringLiteral("Exit"));

    QMenu *help = window->menuBar()->addMenu(QStringLiteral("&Help"));
    OnlineHelp1 =
        help->addAction(programIcon(QStringLiteral("help")), QStringLiteral("Online Help"));
    OnlineHelp1->setShortcut(QKeySequence(Qt::Key_F1));
    OnlineHelp1->setShortcutContext(Qt::ApplicationShortcut);
    help->addSeparator();
    SendFeedback1 = help->addAction(programIcon(QStringLiteral("feedback")),
                                    QStringLiteral("Send &Feedback..."));
    About1 = help->addAction(programIcon(QStringLiteral("about")), QStringLiteral("&About..."));

    PopupMenu1 = ContextMenuFor(ListView2, window);
    Open1 = PopupMenu1->addAction(QStringLiteral("Open"));
    Explore1 = PopupMenu1->addAction(QStringLiteral("Explore"));
    PopupMenu1->setDefaultAction(Open1);

    PopupMenu2 = ContextMenuFor(ListView3, window);
    Open2 = PopupMenu2->addAction(QStringLiteral("Open"));
    Explore2 = PopupMenu2->addAction(QStringLiteral("Explore"));
    PopupMenu2->setDefaultAction(Open2);
    PopupMenu2->addSeparator();
    CheckAllButFirst2 = PopupMenu2->addAction(QString());
    CheckAllInFolder2 = PopupMenu2->addAction(QString());
    UncheckAll2 = PopupMenu2->addAction(QString());
    // The language is loaded after the controls are built, so these texts
    // are looked up when the menu opens.
    auto translateChecks = [this] {
        CheckAllButFirst2->setText(
            TranslateText(QStringLiteral("Check All but the First of Each Group")));
        CheckAllInFolder2->setText(TranslateText(QStringLiteral("Check All in This Folder")));
        UncheckAll2->setText(TranslateText(QStringLiteral("Uncheck All")));
    };
    translateChecks();
    QObject::connect(PopupMenu2, &QMenu::aboutToShow, PopupMenu2, translateChecks);

    PopupMenu3 = ContextMenuFor(ListView1, window);
    Add1 = PopupMenu3->addAction(QStringLiteral("Add..."));
    Remove1 = PopupMenu3->addAction(QStringLiteral("Remove"));
    EditFileMask1 = PopupMenu3->addAction(QStringLiteral("Edit File Mask..."));
}

} // namespace pairsift
