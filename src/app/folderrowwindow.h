// The edit window for one folder-list row.
#pragma once

#include "walk/folderrow.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace pairsift {

// A small non-modal tool window of the main window (above it, centred over it
// when opened) with the folder, the file mask and the role of a row; it opens
// with the mask selected, ready to be typed over. "Save" hands both texts,
// exactly as typed, and the role chosen to whoever listens (the main window
// writes them into the row the window was opened for) and closes; "Cancel"
// or the title bar close without changes. Neither button reacts to Enter or
// Esc. Released when it closes.
class FolderRowWindow final : public QWidget
{
    Q_OBJECT
public:
    FolderRowWindow(const QString &folder, const QString &mask, FolderRole role,
                    QWidget *parent = nullptr);

    QLineEdit *folderEdit = nullptr;
    QLineEdit *maskEdit = nullptr;
    // "Search", then "Reference".
    QComboBox *roleBox = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;

Q_SIGNALS:
    void saveRequested(const QString &folder, const QString &mask, pairsift::FolderRole role);

private:
    void save();
    void cancel();
};

} // namespace pairsift
