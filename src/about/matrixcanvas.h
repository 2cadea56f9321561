// Where the About window's falling letters are drawn, and their colours.
//
// The animation only ever does two things to its surface: blacken one cell and
// write one letter on an opaque black cell. Keeping that behind MatrixCanvas
// lets the window draw into a picture it shows (so repaints keep the letters)
// and lets the tests record every cell the animation touches.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace pairsift {

// The cell of one letter: the animation's grid is the window's size in cells.
inline constexpr QSize MatrixCellSize(8, 12);

// The green of a letter for an intensity value v (0 to 255): red v × 150 / 255,
// green v, blue v × 100 / 255, each rounded down.
[[nodiscard]] QColor MatrixColour(int value);
// A drop's head colour for its brightness (0 to 99 per cent): the colour of
// brightness × 255 / 100.
[[nodiscard]] QColor DropHeadColour(int brightness);
// The dimmer colour of the cell just above the head: a third of the head value.
[[nodiscard]] QColor DropTrailColour(int brightness);

class MatrixCanvas
{
public:
    MatrixCanvas() = default;
    virtual ~MatrixCanvas();
    Q_DISABLE_COPY_MOVE(MatrixCanvas)

    // Fills the rectangle with black.
    virtual void fillBlack(const QRect &rect) = 0;
    // Writes one letter with its cell's top-left corner at topLeft, in the given
    // colour on an opaque black background.
    virtual void drawCharacter(const QPoint &topLeft, QChar character, const QColor &colour) = 0;
};

// The window's own surface: a picture of the animation area that the window
// paints whole. What lies outside the picture is clipped.
class ImageMatrixCanvas final : public MatrixCanvas
{
public:
    ImageMatrixCanvas();

    // A black picture of the given size; the old letters are gone.
    void resize(const QSize &size);
    [[nodiscard]] const QImage &image() const { return m_image; }
    // The face the letters are written in: a monospaced face whose full
    // character cell (internal leading included) is at most as high as a
    // MatrixCellSize.
    [[nodiscard]] const QFont &font() const { return m_font; }

    void fillBlack(const QRect &rect) override;
    void drawCharacter(const QPoint &topLeft, QChar character, const QColor &colour) override;

private:
    QImage m_image;
    QFont m_font;
    int m_ascent = 0;
    int m_cellHeight = 0;
};

} // namespace pairsift
