// A SHA-1 digest as the tables keep it: 20 bytes, shown as 40 uppercase hex digits.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace pairsift {

using Sha1Digest = std::array<std::uint8_t, 20>;

// Most significant byte first, digits 0-9 and A-F, no separators.
[[nodiscard]] QString Sha1Hex(const Sha1Digest &digest);
// The same digits as Latin-1 bytes, for the CSV writer. Writes 40 bytes.
void Sha1HexInto(const Sha1Digest &digest, char *out);

} // namespace pairsift
