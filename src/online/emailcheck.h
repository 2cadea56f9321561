// The e-mail address check of the feedback window.
#pragma once

#include <QString>

namespace pairsift {

// Whether the text looks like an e-mail address: ASCII letters, digits and
// "_.+-" before the "@", then a label, a dot and more labels ending in a
// letter or digit. Case-sensitive; anything outside ASCII fails.
[[nodiscard]] bool IsValidEmail(const QString &text);

} // namespace pairsift
