// What a search needs from a store of earlier fingerprints: see fingerprintstore.h.
#include "reading/fingerprintstore.h"

namespace pairsift {

FingerprintStore::~FingerprintStore() = default;

} // namespace pairsift
