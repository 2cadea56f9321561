// Rules for plain text that the language files, the server's replies, the
// feedback window and the help address all read the same way.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace pairsift {

// The text without the spaces and control characters (code points up to
// U+0020) at either end. Other white space, such as a no-break space, stays.
[[nodiscard]] QString TrimControl(const QString &text);

// The text with A to Z lower-cased and every other character as it is, so the
// result never depends on the locale (Turkish dotted I) or on Unicode case
// folding.
[[nodiscard]] QString AsciiLower(QString text);

// The text split into lines at CR LF, at a lone CR and at a lone LF, mixed
// freely. A break at the very end adds no empty last line and an empty text
// has no lines. Every other character, NUL included, stays in its line.
[[nodiscard]] QStringList SplitLines(QStringView text);

} // namespace pairsift
