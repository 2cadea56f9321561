// The desktop, seen through one small interface.
//
// Every window and action reaches dialogs, message boxes, the shell, the trash,
// the browser, the beep and the cursor only through Platform. The program runs
// with QtPlatform; the tests hand a recording fake to the same constructors, so
// no test ever shows a real dialog or touches the person's desktop.
#pragma once

#include "cleanup/trash.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QUrl;
class QWidget;

namespace pairsift {

enum class MessageIcon
{
    None,
    Information,
    Warning,
    Error,
    Question,
};

// What a file dialog chooses a file for.
enum class FileDialogPurpose
{
    // An existing file, to read.
    Open,
    // A file to write, asking before one is replaced.
    Save,
};

struct FileDialogRequest
{
    FileDialogPurpose purpose = FileDialogPurpose::Open;
    // One filter, as the person reads it: "Pairsift results (*.json)".
    QString nameFilter;
    // Added to a name typed without one, when saving.
    QString defaultSuffix;
    // Offered, with its folder, when not empty.
    QString lastFileName;
};

// The button of a question that Enter presses.
enum class DefaultAnswer
{
    Yes,
    No,
};

class Platform
{
public:
    Platform() = default;
    virtual ~Platform();
    Q_DISABLE_COPY_MOVE(Platform)

    // Folder picker with several folders at once: title "Select folder:",
    // accept button "Select", opening at startFolder with its text in the name
    // field. Returns the chosen folders in the picker's order; an empty list
    // means the person cancelled.
    [[nodiscard]] virtual QStringList chooseFolders(QWidget *parent,
                                                    const QString &startFolder) = 0;

    // Save dialog for a CSV file: filter "CSV File (*.csv)", default suffix
    // "csv", a question before replacing a file, offering lastFileName.
    // Returns the chosen path, or an empty text when cancelled.
    [[nodiscard]] virtual QString chooseCsvFile(QWidget *parent, const QString &lastFileName) = 0;

    // The desktop's file dialog, for one kind of file. Returns the chosen
    // path, or an empty text when the person cancelled.
    [[nodiscard]] virtual QString chooseFile(QWidget *parent, const FileDialogRequest &request) = 0;

    // A modal message with only an OK button. The text is always plain text.
    virtual void showMessage(QWidget *parent, const QString &caption, const QString &text,
                             MessageIcon icon) = 0;

    // showMessage() for a message that may come again and again during one
    // action, with a check box captioned `quietText` under the text, not
    // ticked. True when the person ticked it before OK: the action then
    // gathers the rest instead of showing them.
    [[nodiscard]] virtual bool showRepeatedMessage(QWidget *parent, const QString &caption,
                                                   const QString &text, MessageIcon icon,
                                                   const QString &quietText) = 0;

    // A modal question with two buttons captioned yesText and noText; the
    // second answers Esc. The first is the default (Enter) unless the question
    // warns of what Yes would do: then the second is. True when the first was
    // pressed.
    [[nodiscard]] virtual bool askYesNo(QWidget *parent, const QString &caption,
                                        const QString &text, const QString &yesText,
                                        const QString &noText,
                                        DefaultAnswer defaultAnswer = DefaultAnswer::Yes) = 0;

    // Opens a file with the desktop's default program for its type. The path is
    // the file's exact bytes. Failures are the desktop's affair.
    virtual void openFile(const QByteArray &path) = 0;

    // Shows the file selected in the desktop's file manager, or at least its
    // folder.
    virtual void revealFile(const QByteArray &path) = 0;

    // Opens an address in the default browser. Failures are ignored.
    virtual void openUrl(const QUrl &url) = 0;

    // Moves one file, the entry of an open folder that a clean-up has just
    // checked, to the freedesktop.org trash, from where the desktop's trash
    // window can restore it (MoveEntryToTrash). Never deletes anything for
    // good. Blocks until the file has moved or stayed, and may be called
    // from any thread: the trash command calls it from a thread of its own,
    // never the window's.
    [[nodiscard]] virtual TrashOutcome moveToTrash(const TrashRequest &request) = 0;

    // The desktop's default beep.
    virtual void beep() = 0;

    // The busy (arrow with hourglass) cursor over the whole program, or back to
    // the normal one. The window stays usable under it.
    virtual void setBusyCursor(bool busy) = 0;
};

} // namespace pairsift
