// The edit window for one folder-list row.
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace pairsift {

// A small non-modal tool window of the main window (above it, centred over it
// when opened) with the folder and the file mask of a row; it opens with the
// mask selected, ready to be typed over. "Save" hands both texts, exactly as
// typed, to whoever listens (the main window writes them into the row the
// window was opened for) and closes; "Cancel" or the title bar close without
// changes. Neither button reacts to Enter or Esc. Released when it closes.
class FolderRowWindow final : public QWidget
{
    Q_OBJECT
public:
    FolderRowWindow(const QString &folder, const QString &mask, QWidget *parent = nullptr);

    QLineEdit *folderEdit = nullptr;
    QLineEdit *maskEdit = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;

Q_SIGNALS:
    void saveRequested(const QString &folder, const QString &mask);

private:
    void save();
    void cancel();
};

} // namespace pairsift
