// The desktop interface on a real Linux desktop, with Qt, GIO and D-Bus.
#pragma once

#include "platform/platform.h"

#include <QFileDialog>

class QLineEdit;
class QListView;

namespace pairsift {

// The folders a name field names: one name, or several in double quotes
// ("a" "b", as the dialog writes a selection of several). A name is taken in
// `directory` when it is relative; a leading "~" stands for the home folder
// unless `directory` holds an entry of that very name.
[[nodiscard]] QStringList FoldersNamedIn(const QString &nameField, const QString &directory);

// What the folder picker chose. When the name field holds text, only the
// folders it names: while a name is typed, the dialog selects the entries that
// match each prefix on its own ("b" on the way to "big") and keeps them
// selected, and those were never chosen. Clicking several entries writes all
// their names into the field, so that choice passes unchanged. With an empty
// field, the folders selected in the list. Names that are no existing folder
// are left out.
[[nodiscard]] QStringList ChosenFolders(const QString &nameField, const QString &directory,
                                        const QStringList &selected);

// The folder picker: Qt's own dialog in folder mode with several folders at
// once, title "Select folder:", accept button "Select".
class FolderPicker final : public QFileDialog
{
    Q_OBJECT
public:
    FolderPicker(QWidget *parent, const QString &startFolder);
    Q_DISABLE_COPY_MOVE(FolderPicker)

    [[nodiscard]] QLineEdit *nameField() const;
    [[nodiscard]] QListView *folderView() const;
    // The folders chosen, in the dialog's order; meaningful once accepted.
    [[nodiscard]] QStringList chosenFolders() const;

    // A typed name counts alone: the entries the dialog selected while it was
    // typed are let go first, so the dialog checks the typed folder exists.
    void accept() override;
};

class QtPlatform final : public Platform
{
public:
    QtPlatform() = default;

    QStringList chooseFolders(QWidget *parent, const QString &startFolder) override;
    QString chooseCsvFile(QWidget *parent, const QString &lastFileName) override;
    QString chooseFile(QWidget *parent, const FileDialogRequest &request) override;
    void showMessage(QWidget *parent, const QString &caption, const QString &text,
                     MessageIcon icon) override;
    bool showRepeatedMessage(QWidget *parent, const QString &caption, const QString &text,
                             MessageIcon icon, const QString &quietText) override;
    bool askYesNo(QWidget *parent, const QString &caption, const QString &text,
                  const QString &yesText, const QString &noText,
                  DefaultAnswer defaultAnswer) override;
    void openFile(const QByteArray &path) override;
    void revealFile(const QByteArray &path) override;
    void openUrl(const QUrl &url) override;
    TrashOutcome moveToTrash(const TrashRequest &request) override;
    void beep() override;
    void setBusyCursor(bool busy) override;

private:
    bool m_busy = false;
};

// The text a message box shows. Message texts join their parts with carriage
// returns alone, which a label shows as line breaks only once they are line
// feeds; and a long path gets places where its line may break (zero-width
// spaces), which only the box's display has.
[[nodiscard]] QString messageTextForDisplay(const QString &text);

} // namespace pairsift
