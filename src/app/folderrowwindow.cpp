// The edit window for one folder-list row: see folderrowwindow.h.
#include "app/folderrowwindow.h"

#include "app/folderlistmodel.h"
#include "i18n/language.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pairsift {

// Fills its fields once from the arguments and gives their contents back once, through
// saveRequested. It knows neither the folder list nor the row it edits, so the listener has to
// remember which row is meant. Both buttons end in close(), which also releases the window, so a
// pointer kept to it must be a guarded one.
FolderRowWindow::FolderRowWindow(const QString &folder, const QString &mask, FolderRole role,
                                 QWidget *parent)
    // A tool window of the main window: it stays above it, needs no taskbar
    // entry of its own, and does not block it.
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    // Qt deletes the window itself after closing, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Edit"));

    auto *folderLabel = new QLabel(QStringLiteral("Folder Name:"), this);
    auto *maskLabel = new QLabel(QStringLiteral("File Mask:"), this);
    folderEdit = new QLineEdit(folder, this);
    maskEdit = new QLineEdit(mask, this);
    folderLabel->setBuddy(folderEdit);
    maskLabel->setBuddy(maskEdit);
    auto *roleLabel = new QLabel(TranslateText(QStringLiteral("Role:")), this);
    roleBox = new QComboBox(this);
    // Each entry carries its role as a number, which save() reads back whatever the translated
    // text says. The order counts too: setCurrentIndex() below takes Search as 0 and Reference as
    // 1.
    roleBox->addItem(FolderRoleText(FolderRole::Search), int(FolderRole::Search));
    roleBox->addItem(FolderRoleText(FolderRole::Reference), int(FolderRole::Reference));
    roleBox->setCurrentIndex(role == FolderRole::Reference ? 1 : 0);
    roleBox->setToolTip(TranslateText(
        QStringLiteral("The files of a reference folder are always kept: no command checks, "
                       "moves or replaces them.")));
    roleLabel->setBuddy(roleBox);
    saveButton = new QPushButton(QStringLiteral("Save"), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton *button : {saveButton, cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(folderLabel, 0, 0);
    grid->addWidget(folderEdit, 0, 1);
    grid->addWidget(maskLabel, 1, 0);
    grid->addWidget(maskEdit, 1, 1);
    grid->addWidget(roleLabel, 2, 0);
    grid->addWidget(roleBox, 2, 1, Qt::AlignLeft);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    grid->addLayout(buttons, 3, 0, 1, 2);

    setFixedSize(406, 101 + 27);

    // Typing goes to the mask as soon as the window is shown.
    maskEdit->selectAll();
    // The window is not visible yet; Qt remembers the field and gives it the keyboard focus once
    // the window becomes active.
    maskEdit->setFocus(Qt::OtherFocusReason);

    connect(saveButton, &QPushButton::clicked, this, &FolderRowWindow::save);
    connect(cancelButton, &QPushButton::clicked, this, &FolderRowWindow::cancel);
}

void FolderRowWindow::save()
{
    // Sent before close(), while the fields still hold what was typed. The entry's number is one
    // of the two stored in the constructor, so the cast gives a valid role.
    Q_EMIT saveRequested(folderEdit->text(), maskEdit->text(),
                         FolderRole(roleBox->currentData().toInt()));
    close();
}

void FolderRowWindow::cancel()
{
    // Nothing is emitted, so the row stays as it was.
    close();
}

} // namespace pairsift
