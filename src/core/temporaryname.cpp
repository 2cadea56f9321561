// The program's temporary names: see temporaryname.h.
#include "core/temporaryname.h"

#include <QRandomGenerator>

namespace pairsift {

QByteArray NewTemporaryName(QByteArrayView kind)
{
    QByteArray name;
    // A 64-bit number has at most 13 digits in base 36, so 16 bytes hold it and the dash.
    name.reserve(TemporaryNamePrefix.size() + kind.size() + 16 + TemporaryNameSuffix.size());
    name.append(TemporaryNamePrefix);
    name.append(kind);
    name.append('-');
    name.append(QByteArray::number(QRandomGenerator::global()->generate64(), 36));
    name.append(TemporaryNameSuffix);
    return name;
}

bool IsTemporaryName(QByteArrayView name)
{
    // The suffix alone, ".pairsift-tmp", also begins with the prefix; the length test keeps it
    // from passing.
    return name.size() > TemporaryNamePrefix.size() + TemporaryNameSuffix.size() &&
           name.startsWith(TemporaryNamePrefix) && name.endsWith(TemporaryNameSuffix);
}

bool IsTemporaryName(QByteArrayView name, QByteArrayView kind)
{
    // The first test guarantees the length sliced() needs, and the size test must precede the
    // index. The dash ends the kind, so "link" does not match a "linked-" name.
    return IsTemporaryName(name) && name.sliced(TemporaryNamePrefix.size()).startsWith(kind) &&
           name.size() > TemporaryNamePrefix.size() + kind.size() &&
           name[TemporaryNamePrefix.size() + kind.size()] == '-';
}

} // namespace pairsift
