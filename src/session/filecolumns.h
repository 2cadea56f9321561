// The columns both result lists show for each file.
#pragma once

#include <QString>

namespace pairsift {

// The caption of a file's column, in the order both lists show them:
// "Directory", "Name", "Size", "SHA-1". Empty past the last.
[[nodiscard]] QString FileColumnCaption(int column);

} // namespace pairsift
