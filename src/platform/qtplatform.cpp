// The desktop interface on a real Linux desktop: see qtplatform.h.
#include "platform/qtplatform.h"

#include "cleanup/trash.h"
#include "platform/shell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBoundaryFinder>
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

// A run of this many characters without a place to break gets one.
constexpr int LongestUnbrokenRun = 24;
// Shows nothing, but lets a line break there.
constexpr QChar ZeroWidthSpace = u'\u200B';

QString withLineFeeds(const QString &text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

// A message box that shows its text through messageTextForDisplay() but
// copies it (Ctrl+C) as it is, without the breaks added for display: a path
// copied from a message must name the file.
class MessageBox final : public QMessageBox
{
public:
    MessageBox(Icon icon, const QString &caption, const QString &text, QWidget *parent)
        : QMessageBox(icon, caption, messageTextForDisplay(text), NoButton, parent)
        , m_text(withLineFeeds(text))
    {
        setTextFormat(Qt::PlainText);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(m_text);
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

private:
    QString m_text;
};

} // namespace

QString messageTextForDisplay(const QString &text)
{
    // A long path wraps instead of running off the screen: a zero-width space
    // after each "/", and within any run of characters too long to fit
    // otherwise (a name of 250 bytes), lets the line break there. Between
    // graphemes only, so no character is split from its marks.
    const QString lines = withLineFeeds(text);
    QString shown;
    shown.reserve(lines.size() + lines.size() / 8);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, lines);
    qsizetype start = 0;
    int run = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        const QStringView grapheme = QStringView(lines).sliced(start, end - start);
        shown += grapheme;
        start = end;
        if (grapheme.front().isSpace()) {
            run = 0;
        } else if (grapheme == u'/' || ++run == LongestUnbrokenRun) {
            if (end < lines.size())
                shown += ZeroWidthSpace;
            run = 0;
        }
    }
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

QString QtPlatform::chooseFile(QWidget *parent, const FileDialogRequest &request)
{
    QFileDialog dialog(parent);
    const bool saving = request.purpose == FileDialogPurpose::Save;
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(request.nameFilter);
    if (saving)
        dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setSizeGripEnabled(true);
    if (!request.lastFileName.isEmpty())
        dialog.selectFile(request.lastFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void QtPlatform::showMessage(QWidget *parent, const QString &caption, const QString &text,
                             MessageIcon icon)
{
    MessageBox box(toQtIcon(icon), caption, text, parent);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool QtPlatform::showRepeatedMessage(QWidget *parent, const QString &caption, const QString &text,
                                     MessageIcon icon, const QString &quietText)
{
    MessageBox box(toQtIcon(icon), caption, text, parent);
    box.setStandardButtons(QMessageBox::Ok);
    auto *quiet = new QCheckBox(quietText, &box);
    box.setCheckBox(quiet);
    box.exec();
    return quiet->isChecked();
}

bool QtPlatform::askYesNo(QWidget *parent, const QString &caption, const QString &text,
                          const QString &yesText, const QString &noText,
                          DefaultAnswer defaultAnswer)
{
    MessageBox box(QMessageBox::Question, caption, text, parent);
    QPushButton *yes = box.addButton(yesText, QMessageBox::YesRole);
    QPushButton *no = box.addButton(noText, QMessageBox::NoRole);
    box.setDefaultButton(defaultAnswer == DefaultAnswer::Yes ? yes : no);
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

TrashOutcome QtPlatform::moveToTrash(const TrashRequest &request)
{
    // Called off the window's thread (the trash command's walk), so a slow
    // file system never freezes the window.
    return MoveEntryToTrash(request);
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
