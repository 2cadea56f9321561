// Fonts sized in pixels, so a window's text keeps its size in its fixed
// layout whatever the screen's dots per inch.
#pragma once

#include <QFont>

namespace pairsift {

// The base font at a pixel size, bold and underlined as asked.
[[nodiscard]] QFont pixelFont(const QFont &base, int pixelSize, bool bold = false,
                              bool underline = false);

} // namespace pairsift
