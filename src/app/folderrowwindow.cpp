// The edit window for one folder-list row: see formedit.h.
#include "app/folderrowwindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pairsift {

TFormEdit::TFormEdit(const QString &folder, const QString &mask, QWidget *parent)
    // A tool window of the main window: it stays above it, needs no taskbar
    // entry of its own, and does not block it.
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Edit"));

    auto *folderLabel = new QLabel(QStringLiteral("Folder Name:"), this);
    auto *maskLabel = new QLabel(QStringLiteral("File Mask:"), this);
    Edit1 = new QLineEdit(folder, this);
    Edit2 = new QLineEdit(mask, this);
    folderLabel->setBuddy(Edit1);
    maskLabel->setBuddy(Edit2);
    Button1 = new QPushButton(QStringLiteral("Save"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton *button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(folderLabel, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(maskLabel, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    grid->addLayout(buttons, 2, 0, 1, 2);

    setFixedSize(406, 101);

    connect(Button1, &QPushButton::clicked, this, &TFormEdit::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormEdit::Button2Click);
}

void TFormEdit::Button1Click()
{
    Q_EMIT saveRequested(Edit1->text(), Edit2->text());
    close();
}

void TFormEdit::Button2Click()
{
    close();
}

} // namespace pairsift
