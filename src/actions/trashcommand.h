// "Move Checked Files to Recycle Bin": the checked files of the Duplicates
// list go to the trash, after one question, and never the last copy of data.
#pragma once

#include "platform/platform.h"
#include "session/duplicatelistmodel.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QWidget;

namespace pairsift {

// The question, with the number of checked rows after two carriage returns:
// "[1 file selected]" or "[n files selected]"; when some groups would keep no
// copy, one more paragraph that says how many.
[[nodiscard]] QString TrashQuestion(qsizetype checkedCount, qsizetype allCopiesGroups = 0);

// The groups of the list in which every row is checked: moving the checked
// files would leave no copy of them.
[[nodiscard]] qsizetype
AllCopiesCheckedGroupCount(const std::vector<DuplicateListModel::FileRowState> &rows);

// Hands one file to the trash. It stays where it is when nothing exists at the
// path (not even a dangling link) or the trash refuses it, and the outcome
// says why. A link is trashed itself, never what it points to.
[[nodiscard]] TrashOutcome MoveToTrash(Platform &platform, const QByteArray &path);

// The whole command: with no checked row a warning; otherwise the question,
// then every checked row in list order. Unchecked rows are never touched.
//
// Rows of the list can name the same directory entry (a folder listed twice,
// with its own subfolder, or through a link or bind mount), and moving it
// takes every such row's file at once. So a checked file moves only when no
// unchecked row names the same entry and its group keeps another copy: another
// entry that still exists, or one this walk has moved (when the person checked
// every copy). Under Content its bytes must also equal those of such a copy,
// read now: a digest can collide and a file can change after the search. A row
// whose entry went with another row leaves the list quietly; the files kept by
// these rules stay checked and are listed in one message at the end.
//
// Identities, comparisons and moves run on a thread of their own while the
// window keeps painting; a missing file or one the trash refuses gets its
// message on the way, as before, and moved rows leave the list in one pass.
void MoveCheckedFilesToTrash(Platform &platform, DuplicateListModel &list, QWidget *parent);

} // namespace pairsift
