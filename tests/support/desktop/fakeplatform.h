// A desktop that records every call and answers from a script, so windows and
// actions run headless and no test ever shows a real dialog.
#pragma once

#include "platform/platform.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace pairsift::test {

class FakePlatform final : public Platform
{
public:
    struct Message
    {
        QString caption;
        QString text;
        MessageIcon icon = MessageIcon::None;
        // showRepeatedMessage: the check box's caption (empty otherwise).
        QString quietText;
    };
    struct Question
    {
        QString caption;
        QString text;
        QString yesText;
        QString noText;
        DefaultAnswer defaultAnswer = DefaultAnswer::Yes;
    };

    // Scripted answers, taken from the front one per call. An empty script
    // answers "cancelled" (no folders, no file name) or "No".
    QList<QStringList> folderAnswers;
    QList<QString> csvFileAnswers;
    // For chooseFile(), whatever the purpose.
    QList<QString> fileAnswers;
    QList<bool> yesNoAnswers;
    // Whether the check box of a repeated message is ticked, one per call;
    // not ticked once the script is empty.
    QList<bool> quietAnswers;
    // What a move to the trash does; the real freedesktop.org trash unless a
    // test replaces it. Runs on the trash command's own thread, one file at a
    // time, while the window's thread only keeps its event loop going: a
    // handler touches no widget and no model, and trashedFiles is read once
    // the command has returned.
    // The handler gets the file's path (the request's); the real trash
    // moves the request's entry.
    std::function<TrashOutcome(const QByteArray &)> trashHandler;

    // Recorded calls.
    QStringList folderDialogStarts;
    QStringList csvDialogStarts;
    QList<FileDialogRequest> fileDialogs;
    QList<Message> messages;
    QList<Question> questions;
    QList<QByteArray> openedFiles;
    QList<QByteArray> revealedFiles;
    QList<QUrl> openedUrls;
    QList<QByteArray> trashedFiles;
    int beeps = 0;
    QList<bool> cursorChanges;
    bool busy = false;

    // Runs after every message or question is recorded, while the "dialog" is
    // open: lets a test act at that moment (or check what is on screen).
    std::function<void()> onModal;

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
};

} // namespace pairsift::test
