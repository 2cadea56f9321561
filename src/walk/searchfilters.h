// What a search leaves out: files by size, files and folders by name or path,
// hidden entries, and the file systems mounted below a listed folder. The
// window fills it from its settings, pairsift-cli from its arguments; both read
// sizes and check patterns through the functions here, so a value means the
// same in either place.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace pairsift {

struct SearchFilters
{
    // Files smaller than the minimum or larger than the maximum get no row
    // (and are never read). Bytes; no value: no limit.
    std::optional<qint64> minimumSize;
    std::optional<qint64> maximumSize;
    // Patterns of names and paths left out (ExcludePatterns): an excluded
    // folder is not entered, an excluded file gets no row.
    QStringList excludePatterns;
    // Files and folders whose names begin with "." are left out.
    bool skipHidden = false;
    // Folders on another file system than their folder-list row's folder (the
    // mount points below it) are not entered.
    bool oneFileSystem = false;
    // Not a filter, but kept with them: the window's searches by content
    // read only the files whose size another file listed shares
    // (SearchOptions::candidatesOnly). Every file is listed all the same.
    bool readPossibleCopiesOnly = false;

    // No filter set: the search lists every file it meets.
    [[nodiscard]] bool isEmpty() const
    {
        return !minimumSize && !maximumSize && excludePatterns.isEmpty() && !skipHidden &&
               !oneFileSystem;
    }
    [[nodiscard]] bool hasSizeLimit() const { return minimumSize || maximumSize; }
    // Whether a file of this size is within the limits.
    [[nodiscard]] bool admitsSize(qint64 size) const
    {
        return (!minimumSize || size >= *minimumSize) && (!maximumSize || size <= *maximumSize);
    }

    friend bool operator==(const SearchFilters &, const SearchFilters &) = default;
};

// Why a value cannot be a filter.
enum class FilterProblem
{
    None,
    NotASize,
    NegativeSize,
    SizeTooLarge,
    MinimumAboveMaximum,
    EmptyPattern,
    PatternWithoutName,
    PatternWithDotFolder,
    PatternTooLong,
};

// The problem in English, for the command line as it stands and for the
// window through its text lookup. "%1" is the value (for
// MinimumAboveMaximum: the minimum, "%2" the maximum).
[[nodiscard]] const char *FilterProblemText(FilterProblem problem);

struct ParsedSize
{
    qint64 bytes = 0;
    FilterProblem problem = FilterProblem::None;
};

// A size as a person writes it: a number of bytes ("500"), or a number with a
// unit K, M, G or T of 1024 bytes, 1024 K... ("8K", "1.5M", "2 G"; letter
// case ignored; "KB", "KiB" and a "B" after bytes read the same). A fraction
// of a unit is rounded down to whole bytes; a fraction of a byte, a sign, a
// size of 2^63 bytes or more and a text longer than 64 characters are
// problems. Spaces around the text are ignored; an empty text is NotASize
// (the window reads an empty field as no limit before it asks here). The
// fraction follows a "." or `decimalPoint` (the window passes its locale's,
// so "1,5M" reads as 1.5M in German; the command line and the settings file
// keep to ".").
[[nodiscard]] ParsedSize ParseSizeText(QStringView text, QChar decimalPoint = QLatin1Char('.'));

// The locale's decimal separator when it is one character, else ".".
[[nodiscard]] QChar SizeDecimalPoint(const QLocale &locale);

// A size as ParseSizeText() reads it back exactly, in the largest unit that
// gives at most two decimals: 8192 reads "8K", 1572864 "1.5M", 1000 "1000".
[[nodiscard]] QString SizeText(qint64 bytes);

// The same split for display: the number with at most two decimals, a point
// as its separator, and the unit's power of 1024 (0 for bytes, 1 for K, ...).
struct SizeInUnits
{
    QString number;
    int power = 0;
};
[[nodiscard]] SizeInUnits SplitSize(qint64 bytes);

// Whether a text can be an exclude pattern: not empty, not only "/", no "."
// or ".." between its "/", at most 4096 bytes.
[[nodiscard]] FilterProblem CheckExcludePattern(QStringView pattern);

// The first problem of a whole set of filters, and where it is.
struct FilterCheck
{
    enum class Field
    {
        None,
        MinimumSize,
        MaximumSize,
        Exclude,
    };
    Field field = Field::None;
    FilterProblem problem = FilterProblem::None;
    // The exclude pattern at fault.
    qsizetype patternIndex = -1;

    [[nodiscard]] bool ok() const { return problem == FilterProblem::None; }
};

// Limits below zero, a minimum above the maximum, and patterns
// CheckExcludePattern() refuses.
[[nodiscard]] FilterCheck CheckFilters(const SearchFilters &filters);

} // namespace pairsift
