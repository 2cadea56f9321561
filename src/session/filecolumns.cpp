// The file columns of the result lists: see filecolumns.h.
#include "session/filecolumns.h"

#include <QStringList>

namespace pairsift {

QString FileColumnCaption(int column)
{
    static const QStringList captions = {QStringLiteral("Directory"), QStringLiteral("Name"),
                                         QStringLiteral("Size"), QStringLiteral("SHA-1")};
    return captions.value(column);
}

} // namespace pairsift
