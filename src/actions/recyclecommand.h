// "Move Checked Files to Recycle Bin": the checked files of the Duplicates
// list go to the trash, after one question.
#pragma once

#include "platform/platform.h"

#include <QByteArray>
#include <QString>

class QWidget;

namespace pairsift {

class DuplicateListModel;

// The question, with the number of checked rows after two carriage returns:
// "[1 file selected]" or "[n files selected]".
[[nodiscard]] QString RecycleQuestion(qsizetype checkedCount);

// Hands one file to the trash. It stays where it is when nothing exists at the
// path (not even a dangling link) or the trash refuses it, and the outcome
// says why. A link is trashed itself, never what it points to.
[[nodiscard]] TrashOutcome MoveToRecycleBin(Platform &platform, const QByteArray &path);

// The whole command: with no checked row a warning; otherwise the question,
// then every checked row in list order, each moved file's row taken out of the
// list (the tables keep it), a message for each file that is missing or stays,
// with the trash's reason. Unchecked rows are never touched.
void MoveCheckedFilesToRecycleBin(Platform &platform, DuplicateListModel &list, QWidget *parent);

} // namespace pairsift
