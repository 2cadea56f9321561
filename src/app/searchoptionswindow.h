// The Search Options window: the filters every later search of the window
// applies.
#pragma once

#include "search/searchfilters.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pairsift {

// Modal to the main window while open. It shows the filters it was opened
// with; "Save" checks every field and hands the filters to whoever listens,
// then closes. A value that is no filter (a size like "12Q", a minimum above
// the maximum, a pattern of only "/") is named under the fields, with its
// field, and the window stays open with that field in focus. "Cancel" and the
// title bar close without changes. Released when it closes.
class SearchOptionsWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit SearchOptionsWindow(const SearchFilters &filters, QWidget *parent = nullptr);

    QLineEdit *minimumSizeEdit = nullptr;
    QLineEdit *maximumSizeEdit = nullptr;
    QPlainTextEdit *excludeEdit = nullptr;
    QCheckBox *skipHiddenBox = nullptr;
    QCheckBox *oneFileSystemBox = nullptr;
    QLabel *problemLabel = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // Shows a problem under the fields (the store could not be written...).
    void showProblem(const QString &text);

Q_SIGNALS:
    // The filters as the fields give them; the listener keeps them and may
    // answer with showProblem(), which keeps the window open.
    void saveRequested(const SearchFilters &filters);

private:
    void save();
    // The filters of the fields, or nothing (and the problem shown).
    [[nodiscard]] std::optional<SearchFilters> readFields();
    bool m_problemShown = false;
};

} // namespace pairsift
