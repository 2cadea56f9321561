// Search filters: see searchfilters.h.
#include "walk/searchfilters.h"

#include "core/filename.h"

#include <limits>

namespace pairsift {

namespace {

// Converts size text to byte counts and back, and finds the first problem in a set of filters.
// ParseSizeText() walks the text once with a single index, through sign, digits, fraction, unit
// and suffix, and checks the range only after the value is computed in 128 bits. SizeText() puts a
// unit letter on what SplitSize() returns, while CheckFilters() checks the limits first and then
// passes each pattern to CheckExcludePattern(). The functions share constants but no mutable
// state, so they need no order of calls.
constexpr qsizetype MaxSizeTextLength = 64;
constexpr qsizetype MaxPatternBytes = 4096;
// Fraction digits past the 18th stand for less than a byte even in T.
constexpr unsigned long long FractionScaleLimit = 1000000000000000000ULL;
// The order carries meaning: a letter's index plus one is its power of 1024, from K = 1 to T = 4.
// SplitSize() starts at 4, so a longer list needs a higher start there.
constexpr const char UnitLetters[] = "KMGT";

// Wide enough for any digits times any unit without overflow checks.
__extension__ typedef unsigned __int128 Wide;

// ASCII digits only: QChar::isDigit() also takes digits of other scripts, for which subtracting
// '0' gives wrong values.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

const char *FilterProblemText(FilterProblem problem)
{
    switch (problem) {
    case FilterProblem::None:
        break;
    case FilterProblem::NotASize:
        return "\"%1\" is not a size: write a number of bytes, or a number with K, M, G or T "
               "(1K = 1024 bytes), such as 500, 8K, 1.5M or 2G.";
    case FilterProblem::NegativeSize:
        return "\"%1\" is below zero: a size cannot be negative.";
    case FilterProblem::SizeTooLarge:
        return "\"%1\" is too large: a size must be below 8 EiB (2^63 bytes).";
    case FilterProblem::MinimumAboveMaximum:
        return "the minimum size %1 is above the maximum size %2.";
    case FilterProblem::EmptyPattern:
        return "an exclude pattern cannot be empty.";
    case FilterProblem::PatternWithoutName:
        return "\"%1\" names no file or folder: a pattern is a name such as .git or *.tmp, or "
               "a path such as photos/2019/raw.";
    case FilterProblem::PatternWithDotFolder:
        return "\"%1\" holds \".\" or \"..\": a path pattern names folders below each listed "
               "folder, such as photos/2019/raw.";
    case FilterProblem::PatternTooLong:
        return "\"%1\" is too long for a pattern (at most 4096 bytes).";
    }
    // Reached for None. Without a default case, compilers can warn when a new problem has no text.
    return "";
}

QChar SizeDecimalPoint(const QLocale &locale)
{
    const QString point = locale.decimalPoint();
    return point.size() == 1 ? point.front() : QLatin1Char('.');
}

ParsedSize ParseSizeText(QStringView text, QChar decimalPoint)
{
    const QStringView t = text.trimmed();
    // Measured after trimming, so surrounding spaces do not use up the length.
    if (t.isEmpty() || t.size() > MaxSizeTextLength)
        return {0, FilterProblem::NotASize};
    qsizetype i = 0;
    const bool negative = t.front() == QLatin1Char('-');
    if (negative)
        ++i;

    // The whole part saturates past 2^64: anything that large is too large
    // whatever its unit.
    Wide whole = 0;
    int digits = 0;
    for (; i < t.size() && isDigit(t[i]); ++i, ++digits)
        whole = std::min<Wide>(whole * 10 + (t[i].unicode() - u'0'), Wide(1) << 64);
    // Kept as an integer over a power of ten to avoid floating-point rounding: "1.5M" gives 5 over
    // 10, hence 1048576 + 5 * 1048576 / 10 = 1572864. Digits beyond the scale limit are still
    // consumed, but no longer change the value.
    Wide fraction = 0;
    Wide fractionScale = 1;
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == decimalPoint)) {
        for (++i; i < t.size() && isDigit(t[i]); ++i, ++digits) {
            if (fractionScale < FractionScaleLimit) {
                fraction = fraction * 10 + (t[i].unicode() - u'0');
                fractionScale *= 10;
            }
        }
    }
    // Digits on both sides of the point count together, so ".5K" (512) and "5.K" pass, while "."
    // and "K" do not.
    if (digits == 0)
        return {0, FilterProblem::NotASize};
    while (i < t.size() && t[i].isSpace())
        ++i;

    int power = 0;
    if (i < t.size()) {
        const char letter = char(t[i].toUpper().unicode());
        for (int unit = 0; UnitLetters[unit] != '\0'; ++unit) {
            if (letter == UnitLetters[unit]) {
                power = unit + 1;
                ++i;
                break;
            }
        }
    }
    // "KiB", "KB", "B": the bytes are said again.
    QStringView rest = t.mid(i);
    // The "iB" form needs a unit before it: "8KiB" passes, "8iB" does not.
    if (power > 0 && rest.compare(QLatin1String("iB"), Qt::CaseInsensitive) == 0)
        rest = {};
    else if (rest.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
        rest = {};
    if (!rest.isEmpty())
        return {0, FilterProblem::NotASize};
    if (power == 0 && fraction != 0)
        return {0, FilterProblem::NotASize}; // no file holds half a byte

    const Wide unit = Wide(1) << (10 * power);
    const Wide bytes = whole * unit + fraction * unit / fractionScale;
    // Tested after the syntax, so "-abc" is NotASize and "-5K" NegativeSize. Even "-0" counts as
    // negative.
    if (negative)
        return {0, FilterProblem::NegativeSize};
    if (bytes > Wide(std::numeric_limits<qint64>::max()))
        return {0, FilterProblem::SizeTooLarge};
    return {qint64(bytes), FilterProblem::None};
}

SizeInUnits SplitSize(qint64 bytes)
{
    // Tries the largest unit first and takes it only if the hundredths come out exact. 1572864 is
    // below G and gives 150 hundredths of M; 1025 leaves a remainder in K and falls through to
    // plain bytes, as do zero and negative values.
    for (int power = 4; power > 0; --power) {
        const Wide unit = Wide(1) << (10 * power);
        if (bytes <= 0 || Wide(bytes) < unit || Wide(bytes) * 100 % unit != 0)
            continue;
        const auto hundredths = qint64(Wide(bytes) * 100 / unit);
        QString number = QString::number(hundredths / 100);
        if (const qint64 cents = hundredths % 100; cents != 0) {
            // The tens digit is written even when zero, to hold its place; a zero last digit is
            // dropped, so 50 reads ".5" and 25 reads ".25".
            number += QLatin1Char('.') + QString::number(cents / 10);
            if (cents % 10 != 0)
                number += QString::number(cents % 10);
        }
        return {number, power};
    }
    return {QString::number(bytes), 0};
}

QString SizeText(qint64 bytes)
{
    const SizeInUnits split = SplitSize(bytes);
    if (split.power == 0)
        return split.number;
    return split.number + QLatin1Char(UnitLetters[split.power - 1]);
}

FilterProblem CheckExcludePattern(QStringView pattern)
{
    if (pattern.isEmpty())
        return FilterProblem::EmptyPattern;
    if (FileName::toBytes(pattern).size() > MaxPatternBytes)
        return FilterProblem::PatternTooLong;
    bool named = false;
    // Skipping empty parts lets "/photos//raw/" pass and leaves "/" with no name at all. Whole
    // parts are compared, so ".git" is not taken for a dot folder.
    for (const QStringView part : pattern.tokenize(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return FilterProblem::PatternWithDotFolder;
        named = true;
    }
    return named ? FilterProblem::None : FilterProblem::PatternWithoutName;
}

FilterCheck CheckFilters(const SearchFilters &filters)
{
    using Field = FilterCheck::Field;
    auto sizeProblem = [](const std::optional<qint64> &size) {
        return size && *size < 0 ? FilterProblem::NegativeSize : FilterProblem::None;
    };
    if (const FilterProblem problem = sizeProblem(filters.minimumSize);
        problem != FilterProblem::None)
        return {Field::MinimumSize, problem};
    if (const FilterProblem problem = sizeProblem(filters.maximumSize);
        problem != FilterProblem::None)
        return {Field::MaximumSize, problem};
    // Equal limits pass and admit exactly one size. The minimum is the field reported, though
    // either value may be the mistaken one.
    if (filters.minimumSize && filters.maximumSize && *filters.minimumSize > *filters.maximumSize)
        return {Field::MinimumSize, FilterProblem::MinimumAboveMaximum};
    for (qsizetype index = 0; index < filters.excludePatterns.size(); ++index) {
        if (const FilterProblem problem = CheckExcludePattern(filters.excludePatterns[index]);
            problem != FilterProblem::None)
            return {Field::Exclude, problem, index};
    }
    return {};
}

} // namespace pairsift
