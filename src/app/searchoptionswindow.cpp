// The Search Options window: see searchoptionswindow.h.
#include "app/searchoptionswindow.h"

#include "core/filename.h"
#include "i18n/language.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace pairsift {

namespace {

// Shows a set of search filters in a window-modal dialog and turns the edited fields back into
// filters. The constructor fills the fields, and readFields() parses and checks them, stopping at
// the first problem, which it reports through showProblem(). save() emits saveRequested() with
// filters that passed, then closes the window unless a problem was shown in the meantime.
// showStoredProblem() puts stored texts into the fields and runs the same checks, without saving
// anything.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The result still holds its placeholders; the caller fills in the offending value, or both sizes
// when the minimum is above the maximum.
QString translatedProblem(FilterProblem problem)
{
    return TranslateText(QString::fromUtf8(FilterProblemText(problem)));
}

} // namespace

QString SizeHintText(const QLocale &locale)
{
    const QChar point = SizeDecimalPoint(locale);
    const QString example = QStringLiteral("1") + point + QStringLiteral("5M");
    QString text = TranslateText(QStringLiteral("Sizes in bytes, or with K, M, G or T (1K = 1024 "
                                                "bytes): 500, 8K, %1, 2G. Empty: no limit."))
                       .arg(example);
    // In a locale with a decimal comma the example reads 1,5M, and this sentence says that 1.5M is
    // accepted as equal. With a point both would read 1.5M, so it is left out.
    if (point != QLatin1Char('.'))
        text += u' ' + TranslateText(QStringLiteral("%1 and %2 are the same size."))
                           .arg(example, QStringLiteral("1.5M"));
    return text;
}

SearchOptionsWindow::SearchOptionsWindow(const SearchFilters &filters, QWidget *parent)
    : QDialog(parent)
{
    // The dialog deletes itself once it is closed, by Save or by Cancel, so it has to be created
    // with new and its pointer must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(TranslateText(QStringLiteral("Search Options")));

    // Sizes as the settings keep them, with the locale's decimal separator.
    const QChar point = SizeDecimalPoint(QLocale());
    // An unset limit becomes an empty field, which readFields() reads back as no limit.
    auto sizeText = [point](const std::optional<qint64> &size) {
        return size ? SizeText(*size).replace(QLatin1Char('.'), point) : QString();
    };
    minimumSizeEdit = new QLineEdit(sizeText(filters.minimumSize), this);
    maximumSizeEdit = new QLineEdit(sizeText(filters.maximumSize), this);
    for (QLineEdit *edit : {minimumSizeEdit, maximumSizeEdit})
        edit->setMaxLength(64);
    auto *minimumLabel = plainLabel(TranslateText(QStringLiteral("Minimum size:")), this);
    auto *maximumLabel = plainLabel(TranslateText(QStringLiteral("Maximum size:")), this);
    minimumLabel->setBuddy(minimumSizeEdit);
    maximumLabel->setBuddy(maximumSizeEdit);
    auto *sizeNote = plainLabel(SizeHintText(QLocale()), this);

    auto *excludeLabel =
        plainLabel(TranslateText(QStringLiteral("Exclude (one pattern per line):")), this);
    excludeEdit = new QPlainTextEdit(this);
    excludeEdit->setPlainText(filters.excludePatterns.join(QLatin1Char('\n')));
    // Without wrapping, one line on the screen is one pattern, matching the line number a problem
    // message gives.
    excludeEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control instead of putting a tab character into a pattern.
    excludeEdit->setTabChangesFocus(true);
    excludeLabel->setBuddy(excludeEdit);
    auto *excludeHint = plainLabel(
        TranslateText(QStringLiteral(
            "A name such as .git, node_modules or *.tmp leaves out every file and folder of "
            "that name; a path such as photos/2019/raw is taken from each listed folder. * and ? "
            "work as in file masks; letter case counts.")),
        this);

    skipHiddenBox = new QCheckBox(
        TranslateText(QStringLiteral("Skip hidden files and folders (names beginning with \".\")")),
        this);
    skipHiddenBox->setChecked(filters.skipHidden);
    oneFileSystemBox =
        new QCheckBox(TranslateText(QStringLiteral(
                          "Stay on each folder's file system (no drives mounted inside it)")),
                      this);
    oneFileSystemBox->setChecked(filters.oneFileSystem);
    possibleCopiesBox = new QCheckBox(
        TranslateText(QStringLiteral("Read only files that may have a copy (faster; the Files "
                                     "list shows no SHA-1 for the others)")),
        this);
    possibleCopiesBox->setChecked(filters.readPossibleCopiesOnly);

    // Messages quote what was typed; as plain text, a pattern such as <b>x</b> is shown literally
    // and not as markup.
    problemLabel = plainLabel(QString(), this);
    QPalette warning = problemLabel->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    problemLabel->setPalette(warning);
    problemLabel->hide();

    saveButton = new QPushButton(TranslateText(QStringLiteral("Save")), this);
    cancelButton = new QPushButton(TranslateText(QStringLiteral("Cancel")), this);
    // Enter in a size field presses Save; in the exclude list it still starts a new line.
    saveButton->setDefault(true);

    auto *sizes = new QGridLayout;
    sizes->addWidget(minimumLabel, 0, 0);
    sizes->addWidget(minimumSizeEdit, 0, 1);
    sizes->addWidget(maximumLabel, 0, 2);
    sizes->addWidget(maximumSizeEdit, 0, 3);
    sizes->setColumnStretch(1, 1);
    sizes->setColumnStretch(3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    auto *column = new QVBoxLayout(this);
    column->addLayout(sizes);
    column->addWidget(sizeNote);
    column->addSpacing(6);
    column->addWidget(excludeLabel);
    // The one row with a stretch factor, so extra height goes to the pattern list.
    column->addWidget(excludeEdit, 1);
    column->addWidget(excludeHint);
    column->addSpacing(6);
    column->addWidget(skipHiddenBox);
    column->addWidget(oneFileSystemBox);
    column->addWidget(possibleCopiesBox);
    column->addWidget(problemLabel);
    column->addLayout(buttons);
    // Wide enough for about 70 average characters, but at least 460 pixels: at 6 pixels a
    // character 420 is raised to 460, at 8 it is 560. The 60 extra pixels of height go to the
    // pattern list.
    resize(qMax(sizeNote->fontMetrics().averageCharWidth() * 70, 460), sizeHint().height() + 60);

    // Connected to save() and not to accept(), because a failed check has to keep the window open.
    connect(saveButton, &QPushButton::clicked, this, &SearchOptionsWindow::save);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void SearchOptionsWindow::showStoredProblem(const StoredSearchFilters &stored)
{
    if (stored.problem.ok())
        return;
    // The store's own texts, the values left out among them, checked as Save
    // checks them: the field at fault is named and has the focus.
    minimumSizeEdit->setText(stored.minimumText);
    maximumSizeEdit->setText(stored.maximumText);
    excludeEdit->setPlainText(stored.excludeText);
    // Called for its effects: on failure it has already shown the message and set the focus. The
    // filters it returns on success are dropped; they take effect through Save.
    if (readFields())
        problemLabel->hide(); // what the window reads as a filter after all
}

// The flag outlives the call so that save() can tell, after emitting its signal, whether a problem
// was reported meanwhile.
void SearchOptionsWindow::showProblem(const QString &text)
{
    problemLabel->setText(text);
    problemLabel->show();
    m_problemShown = true;
}

// Checks the minimum, the maximum, the two together, then the patterns in order. The values
// collect in a local object, so a failure part way through hands nothing half-read to the caller.
std::optional<SearchFilters> SearchOptionsWindow::readFields()
{
    SearchFilters filters;
    auto readSize = [this](QLineEdit *edit, const QString &field, std::optional<qint64> &size) {
        const QString text = edit->text();
        if (text.trimmed().isEmpty())
            return true; // no limit
        // Uses the same decimal separator the constructor wrote the sizes with, so an untouched
        // field reads back.
        const ParsedSize parsed = ParseSizeText(text, SizeDecimalPoint(QLocale()));
        if (parsed.problem == FilterProblem::None) {
            size = parsed.bytes;
            return true;
        }
        showProblem(field + u' ' +
                    translatedProblem(parsed.problem).arg(FileName::forDisplay(text.trimmed())));
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return false;
    };
    const QString minimumField = TranslateText(QStringLiteral("Minimum size:"));
    if (!readSize(minimumSizeEdit, minimumField, filters.minimumSize) ||
        !readSize(maximumSizeEdit, TranslateText(QStringLiteral("Maximum size:")),
                  filters.maximumSize))
        return std::nullopt;
    // Runs before any pattern is added, so it compares just the two sizes: 8K against 500 is 8192
    // above 500 and stops here. Other results are passed over, as the patterns get their own check
    // below.
    if (const FilterCheck check = CheckFilters(filters);
        check.problem == FilterProblem::MinimumAboveMaximum) {
        showProblem(minimumField + u' ' +
                    translatedProblem(check.problem)
                        .arg(minimumSizeEdit->text().trimmed(), maximumSizeEdit->text().trimmed()));
        minimumSizeEdit->setFocus(Qt::OtherFocusReason);
        minimumSizeEdit->selectAll();
        return std::nullopt;
    }

    // Blank lines only space the list out.
    const QStringList lines = excludeEdit->toPlainText().split(QLatin1Char('\n'));
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const QString &pattern = lines[line];
        // Trimming serves this test alone; the pattern is checked and kept with its spaces, which
        // can be part of a file name.
        if (pattern.trimmed().isEmpty())
            continue;
        if (const FilterProblem problem = CheckExcludePattern(pattern);
            problem != FilterProblem::None) {
            // The line number and the pattern go into separate strings before these are joined, so
            // a %1 inside a pattern is not replaced.
            showProblem(TranslateText(QStringLiteral("Exclude, line %1:")).arg(line + 1) + u' ' +
                        translatedProblem(problem).arg(FileName::forDisplay(pattern)));
            // Selects the whole faulty line, so typing replaces it. Blocks count from 0 like the
            // loop, hence no + 1 here.
            QTextCursor cursor(excludeEdit->document()->findBlockByNumber(int(line)));
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            excludeEdit->setTextCursor(cursor);
            excludeEdit->setFocus(Qt::OtherFocusReason);
            return std::nullopt;
        }
        filters.excludePatterns.append(pattern);
    }
    filters.skipHidden = skipHiddenBox->isChecked();
    filters.oneFileSystem = oneFileSystemBox->isChecked();
    filters.readPossibleCopiesOnly = possibleCopiesBox->isChecked();
    return filters;
}

void SearchOptionsWindow::save()
{
    // Must be cleared before the fields are read and the signal goes out; left over from an
    // earlier attempt, it would keep the window open after a good save.
    m_problemShown = false;
    problemLabel->hide();
    const std::optional<SearchFilters> filters = readFields();
    if (!filters)
        return;
    // A directly connected slot runs before this returns. If it calls showProblem(), for instance
    // because storing failed, the flag is set and the window stays open with the user's input.
    Q_EMIT saveRequested(*filters);
    if (!m_problemShown)
        accept();
}

} // namespace pairsift
