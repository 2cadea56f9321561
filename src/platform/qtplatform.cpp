// The desktop interface on a real Linux desktop: see qtplatform.h.
#include "platform/qtplatform.h"

#include "platform/shell.h"
#include "platform/trash.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace pairsift {

namespace {

QMessageBox::Icon toQtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString messageTextForDisplay(const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QStringList FoldersNamedIn(const QString &nameField, const QString &directory)
{
    QStringList names;
    if (nameField.contains(u'"')) {
        // Every second piece between quotes is a name; the rest separates them.
        const QStringList pieces = nameField.split(u'"');
        for (qsizetype i = 1; i < pieces.size(); i += 2)
            names.append(pieces.at(i));
    } else {
        names.append(nameField);
    }

    const QString base = directory.endsWith(u'/') ? directory : directory + u'/';
    QStringList folders;
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        if (name.startsWith(u'/')) {
            folders.append(name);
        } else if (name.startsWith(u'~') && (name.size() == 1 || name.at(1) == u'/') &&
                   !QFileInfo::exists(base + name)) {
            folders.append(QDir::homePath() + name.mid(1));
        } else {
            folders.append(base + name);
        }
    }
    return folders;
}

QStringList ChosenFolders(const QString &nameField, const QString &directory,
                          const QStringList &selected)
{
    const QStringList candidates =
        nameField.isEmpty() ? selected : FoldersNamedIn(nameField, directory);
    QStringList folders;
    for (const QString &folder : candidates) {
        if (QFileInfo(folder).isDir())
            folders.append(folder);
    }
    return folders;
}

FolderPicker::FolderPicker(QWidget *parent, const QString &startFolder)
    : QFileDialog(parent, QStringLiteral("Select folder:"), startFolder)
{
    // Qt's own dialog: the desktop portals pick one folder at a time, and the
    // folder list wants several at once.
    setFileMode(QFileDialog::Directory);
    setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog |
               QFileDialog::DontResolveSymlinks);
    setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    if (!startFolder.isEmpty())
        selectFile(startFolder);
    const auto views = findChildren<QAbstractItemView *>();
    for (QAbstractItemView *view : views)
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QLineEdit *FolderPicker::nameField() const
{
    return findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

QListView *FolderPicker::folderView() const
{
    return findChild<QListView *>(QStringLiteral("listView"));
}

QStringList FolderPicker::chosenFolders() const
{
    const QLineEdit *field = nameField();
    return ChosenFolders(field ? field->text() : QString(), directory().absolutePath(),
                         selectedFiles());
}

void FolderPicker::accept()
{
    const QLineEdit *field = nameField();
    QListView *view = folderView();
    if (field && view && !field->text().isEmpty())
        view->selectionModel()->clearSelection();
    QFileDialog::accept();
}

QStringList QtPlatform::chooseFolders(QWidget *parent, const QString &startFolder)
{
    FolderPicker dialog(parent, startFolder);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenFolders();
}

QString QtPlatform::chooseCsvFile(QWidget *parent, const QString &lastFileName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV File (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setSizeGripEnabled(true);
    if (!lastFileName.isEmpty())
        dialog.selectFile(lastFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void QtPlatform::showMessage(QWidget *parent, const QString &caption, const QString &text,
                             MessageIcon icon)
{
    QMessageBox box(toQtIcon(icon), caption, messageTextForDisplay(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtPlatform::askYesNo(QWidget *parent, const QString &caption, const QString &text,
                          const QString &yesText, const QString &noText)
{
    QMessageBox box(QMessageBox::Question, caption, messageTextForDisplay(text),
                    QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(yesText, QMessageBox::YesRole);
    QPushButton *no = box.addButton(noText, QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void QtPlatform::openFile(const QByteArray &path)
{
    openWithDefaultProgram(path);
}

void QtPlatform::revealFile(const QByteArray &path)
{
    revealInFileManager(path);
}

void QtPlatform::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

TrashOutcome QtPlatform::moveToTrash(const QByteArray &path)
{
    // Called off the window's thread (the trash command's walk), so a slow
    // file system never freezes the window.
    return moveFileToTrash(path);
}

void QtPlatform::beep()
{
    QApplication::beep();
}

void QtPlatform::setBusyCursor(bool busy)
{
    // One override at most, so a repeated call never leaves the cursor stuck.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace pairsift
