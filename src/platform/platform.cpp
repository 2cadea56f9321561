// The desktop interface: see platform.h.
#include "platform/platform.h"

namespace pairsift {

Platform::~Platform() = default;

} // namespace pairsift
