// The machine identifier sent with the update check.
//
// Never the raw machine id: an identifier derived from it for this program
// alone, so the value cannot be matched with what other programs send.
#pragma once

#include <QByteArray>
#include <QString>

namespace pairsift {

// The program's identifier for this machine: HMAC-SHA256 keyed by the 16 bytes
// of the machine id (/etc/machine-id) over the program's fixed application id,
// its first 16 bytes formatted as a lower-case version-4 GUID. The empty text
// when the file is missing, unreadable or does not hold a machine id.
[[nodiscard]] QString
ReadMachineGuid(const QString &machineIdPath = QStringLiteral("/etc/machine-id"));

// The same from the machine id's text (32 hexadecimal digits, optionally
// followed by a line break); the empty text when it is not one.
[[nodiscard]] QString MachineGuidFromMachineId(const QByteArray &machineIdText);

} // namespace pairsift
