// Fonts sized in pixels: see pixelfont.h.
#include "platform/pixelfont.h"

namespace pairsift {

QFont pixelFont(const QFont &base, int pixelSize, bool bold, bool underline)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

} // namespace pairsift
