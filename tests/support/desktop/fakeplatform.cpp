// The recording desktop for tests: see fakeplatform.h.
#include "fakeplatform.h"

#include "cleanup/trash.h"

namespace pairsift::test {

// The start folder is recorded before the script is looked at, so a call that gets no answer is
// still seen. takeFirst() needs a non-empty list, hence the check.
QStringList FakePlatform::chooseFolders(QWidget *, const QString &startFolder)
{
    folderDialogStarts.append(startFolder);
    return folderAnswers.isEmpty() ? QStringList() : folderAnswers.takeFirst();
}

QString FakePlatform::chooseCsvFile(QWidget *, const QString &lastFileName)
{
    csvDialogStarts.append(lastFileName);
    return csvFileAnswers.isEmpty() ? QString() : csvFileAnswers.takeFirst();
}

QString FakePlatform::chooseFile(QWidget *, const FileDialogRequest &request)
{
    fileDialogs.append(request);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

void FakePlatform::showMessage(QWidget *, const QString &caption, const QString &text,
                               MessageIcon icon)
{
    // Recorded before the hook runs, so onModal finds this message at the end of the list.
    messages.append({caption, text, icon});
    if (onModal)
        onModal();
}

bool FakePlatform::showRepeatedMessage(QWidget *, const QString &caption, const QString &text,
                                       MessageIcon icon, const QString &quietText)
{
    messages.append({caption, text, icon, quietText});
    if (onModal)
        onModal();
    // The answer is taken only after onModal has run, so the hook can still add the one for this
    // very call.
    return quietAnswers.isEmpty() ? false : quietAnswers.takeFirst();
}

bool FakePlatform::askYesNo(QWidget *, const QString &caption, const QString &text,
                            const QString &yesText, const QString &noText,
                            DefaultAnswer defaultAnswer)
{
    questions.append({caption, text, yesText, noText, defaultAnswer});
    if (onModal)
        onModal();
    // Taken after the hook, as in showRepeatedMessage().
    return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
}

// Only the path is kept, as bytes; no program is started.
void FakePlatform::openFile(const QByteArray &path)
{
    openedFiles.append(path);
}

void FakePlatform::revealFile(const QByteArray &path)
{
    revealedFiles.append(path);
}

void FakePlatform::openUrl(const QUrl &url)
{
    openedUrls.append(url);
}

// The path is recorded before the move is tried, so trashedFiles lists the requests, including
// those whose outcome is a failure.
TrashOutcome FakePlatform::moveToTrash(const TrashRequest &request)
{
    trashedFiles.append(request.path);
    return trashHandler ? trashHandler(request.path) : MoveEntryToTrash(request);
}

void FakePlatform::beep()
{
    ++beeps;
}

// The list keeps every call, repeats included, while `busy` holds the last state: true, true,
// false leaves three entries and `busy` false. A test can thus see that the cursor was busy for a
// while.
void FakePlatform::setBusyCursor(bool isBusy)
{
    cursorChanges.append(isBusy);
    busy = isBusy;
}

} // namespace pairsift::test
