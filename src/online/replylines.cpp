// Reply lines and tags: see replylines.h.
#include "online/replylines.h"

namespace pairsift {

QStringList ReplyLines(const QString &reply)
{
    // A reply ends at its first NUL: what follows is never read. This cut is
    // the replies' own; the language files keep a NUL inside its line.
    QStringView text(reply);
    if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0)
        text = text.left(nul);
    return SplitLines(text);
}

QString TagValue(const QString &line, const QString &tag)
{
    if (line.isEmpty() || tag.isEmpty())
        return {};
    // Lower-cased by A to Z only, so the tag never changes under a Turkish
    // locale or through Unicode case folding.
    const QString name = AsciiLower(tag);
    const QString opening = u'<' + name + u'>';
    const QString closing = QStringLiteral("</") + name + u'>';
    if (line.size() < opening.size() + closing.size() || !line.startsWith(opening) ||
        !line.endsWith(closing))
        return {};
    return line.mid(opening.size(), line.size() - opening.size() - closing.size());
}

QString ReplyLine(const QStringList &lines, qsizetype position)
{
    return position >= 0 && position < lines.size() ? lines.at(position) : QString();
}

} // namespace pairsift
