// The Search Options window: the filters every later search of the window
// applies.
#pragma once

#include "session/searchfiltersettings.h"
#include "walk/searchfilters.h"

#include <QDialog>
#include <QLocale>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pairsift {

// How the size fields read: units, examples in the locale's own decimal
// form, and that a point reads the same where the locale's separator is
// another.
[[nodiscard]] QString SizeHintText(const QLocale &locale);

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
    QCheckBox *possibleCopiesBox = nullptr;
    QLabel *problemLabel = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // Shows a problem under the fields (the store could not be written...).
    void showProblem(const QString &text);
    // The values of the settings file that were left out, back in their
    // fields, the first of them named under the fields and in focus, as Save
    // would show it. Nothing when the store had no such value.
    void showStoredProblem(const StoredSearchFilters &stored);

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
