// "Move Checked Files to Recycle Bin": see recyclecommand.h.
#include "actions/recyclecommand.h"

#include "core/appidentity.h"
#include "core/error.h"
#include "core/filename.h"
#include "core/filesystem.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "search/duplicatelistmodel.h"

#include <cxxabi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace pairsift {

namespace {

// The class name of an error object, as a person reads it.
QString errorClassName(const std::exception &error)
{
    if (dynamic_cast<const Error *>(&error))
        return QStringLiteral("Error");
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : typeid(error).name());
}

QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

QString RecycleQuestion(qsizetype checkedCount)
{
    return QStringLiteral("Are you sure you want to move selected files to recycle bin?\r\r[") +
           QString::number(checkedCount) +
           (checkedCount == 1 ? QStringLiteral(" file selected]")
                              : QStringLiteral(" files selected]"));
}

TrashOutcome MoveToRecycleBin(Platform &platform, const QByteArray &path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0)
        return {false, QString::fromLocal8Bit(std::strerror(errno))};
    return platform.moveToTrash(path);
}

void MoveCheckedFilesToRecycleBin(Platform &platform, DuplicateListModel &list, QWidget *parent)
{
    const qsizetype checked = list.checkedCount();
    if (checked == 0) {
        platform.showMessage(parent, TranslateText(QStringLiteral("WARNING")),
                             TranslateText(QStringLiteral("No file selected!")),
                             MessageIcon::Warning);
        return;
    }
    if (!platform.askYesNo(parent, TranslateText(QStringLiteral("Confirmation")),
                           RecycleQuestion(checked), TranslateText(QStringLiteral("Yes")),
                           TranslateText(QStringLiteral("No"))))
        return;

    const QString title = ApplicationTitle();
    // A search started earlier may empty and refill the list while a message
    // is open or a file is being moved: the rows this walk was going through
    // are then gone, and it ends rather than act on rows nobody checked.
    const quint64 generation = list.generation();
    auto listReplaced = [&list, generation] {
        return list.generation() != generation;
    };
    // The row count is read again before every step: a moved file's row leaves
    // the list and the next row moves up into the same index.
    for (int row = 0; row < list.rowCount() && !listReplaced();) {
        if (!list.isChecked(row)) {
            ++row;
            continue;
        }
        const QByteArray path = list.pathAt(row);
        const QString shown = FileName::forDisplay(FileName::fromBytes(path));
        if (!FileExists(path)) {
            platform.showMessage(parent, title, QStringLiteral("File not found: ") + shown,
                                 MessageIcon::None);
            ++row;
            continue;
        }
        try {
            const TrashOutcome outcome = MoveToRecycleBin(platform, path);
            if (listReplaced())
                return;
            if (outcome.moved) {
                list.removeFileRow(row);
                continue;
            }
            QString text = QStringLiteral("File cannot be deleted: ") + shown;
            if (!outcome.error.isEmpty())
                text += QStringLiteral("\r\r") + outcome.error;
            platform.showMessage(parent, title, text, MessageIcon::None);
        } catch (const std::exception &error) {
            platform.showMessage(parent, title,
                                 errorClassName(error) +
                                     QStringLiteral(" error raised, with message : ") +
                                     errorText(error),
                                 MessageIcon::None);
        }
        ++row;
    }
}

} // namespace pairsift
