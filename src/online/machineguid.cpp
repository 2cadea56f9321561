// The machine identifier: see machineguid.h.
#include "online/machineguid.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>

namespace pairsift {

namespace {

// Fixed for this program forever: changing it changes every machine's
// identifier.
constexpr std::array<unsigned char, 16> ApplicationId = {
    0xd9, 0x56, 0x06, 0x96, 0x7e, 0x48, 0x41, 0x31, 0x99, 0xcd, 0xa8, 0x4a, 0x0e, 0x5a, 0x05, 0x99};

} // namespace

QString MachineGuidFromMachineId(const QByteArray &machineIdText)
{
    QByteArray text = machineIdText;
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.size() != 32)
        return {};
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    const QByteArray machineId = QByteArray::fromHex(text);
    // An all-zero id is systemd's "not set yet".
    if (machineId.count('\0') == machineId.size())
        return {};

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestLength = 0;
    if (!HMAC(EVP_sha256(), machineId.constData(), int(machineId.size()), ApplicationId.data(),
              ApplicationId.size(), digest.data(), &digestLength) ||
        digestLength < 16)
        return {};

    // Version 4, variant 1, as machine-id(5) asks of application-specific ids.
    digest[6] = (digest[6] & 0x0f) | 0x40;
    digest[8] = (digest[8] & 0x3f) | 0x80;
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(digest.data()), 16).toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

QString ReadMachineGuid(const QString &machineIdPath)
{
    QFile file(machineIdPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A machine id is 33 bytes; a longer file is not one.
    return MachineGuidFromMachineId(file.read(64));
}

} // namespace pairsift
