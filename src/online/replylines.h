// The server's replies: short texts read line by line, each line by position.
// TrimControl, which the replies' readers use on lines and fields, is one of
// the plain-text rules in core/plaintext.h.
#pragma once

#include "core/plaintext.h"

#include <QString>
#include <QStringList>

namespace pairsift {

// The reply split into lines at CR LF, at a lone CR and at a lone LF. A break
// at the very end adds no empty last line, an empty reply has no lines, and a
// NUL character ends the text.
[[nodiscard]] QStringList ReplyLines(const QString &reply);

// The value of a line "<tag>value</tag>": the tag is lower-cased (A-Z only),
// the line must begin with the opening and end with the closing tag exactly.
// Anything else, an empty line or an empty tag gives the empty text.
[[nodiscard]] QString TagValue(const QString &line, const QString &tag);

// The line at a position, or the empty text when the reply is shorter.
[[nodiscard]] QString ReplyLine(const QStringList &lines, qsizetype position);

} // namespace pairsift
