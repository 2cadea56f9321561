// SHA-1 digests as text: see sha1digest.h.
#include "reading/sha1digest.h"

namespace pairsift {

// Turns each digest byte into two hex characters, high nibble first, so 0xAF gives "AF"; no
// terminator is written, hence the explicit 40 in Sha1Hex.
void Sha1HexInto(const Sha1Digest &digest, char *out)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (std::uint8_t byte : digest) {
        *out++ = Digits[byte >> 4];
        *out++ = Digits[byte & 0x0F];
    }
}

QString Sha1Hex(const Sha1Digest &digest)
{
    char text[40];
    Sha1HexInto(digest, text);
    return QString::fromLatin1(text, 40);
}

} // namespace pairsift
