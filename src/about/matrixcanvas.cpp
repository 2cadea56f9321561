// The surface of the falling letters: see matrixcanvas.h.
#include "about/matrixcanvas.h"

#include <QFontMetrics>
#include <QPainter>

namespace pairsift {

QColor MatrixColour(int value)
{
    return QColor(value * 150 / 255, value, value * 100 / 255);
}

QColor DropHeadColour(int brightness)
{
    return MatrixColour(brightness * 255 / 100);
}

QColor DropTrailColour(int brightness)
{
    return MatrixColour(brightness * 255 / 100 / 3);
}

MatrixCanvas::~MatrixCanvas() = default;

namespace {

// A font's pixel size is its em, which is smaller than the full cell, so take
// the largest size whose cell fits the letter cells' height.
QFont letterFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    for (int pixels = MatrixCellSize.height(); pixels > 4; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= MatrixCellSize.height())
            break;
    }
    return font;
}

} // namespace

ImageMatrixCanvas::ImageMatrixCanvas()
    : m_font(letterFont())
{
    const QFontMetrics metrics(m_font);
    m_ascent = metrics.ascent();
    m_cellHeight = metrics.height();
}

void ImageMatrixCanvas::resize(const QSize &size)
{
    m_image = QImage(size, QImage::Format_RGB32);
    m_image.fill(Qt::black);
}

void ImageMatrixCanvas::fillBlack(const QRect &rect)
{
    if (m_image.isNull())
        return;
    QPainter painter(&m_image);
    painter.fillRect(rect, Qt::black);
}

void ImageMatrixCanvas::drawCharacter(const QPoint &topLeft, QChar character, const QColor &colour)
{
    if (m_image.isNull())
        return;
    QPainter painter(&m_image);
    painter.setFont(m_font);
    const QString text(character);
    // Opaque: the letter's whole extent is blackened first, so a letter written
    // over another never shows both.
    const int width = painter.fontMetrics().horizontalAdvance(text);
    painter.fillRect(QRect(topLeft, QSize(width, m_cellHeight)), Qt::black);
    painter.setPen(colour);
    painter.drawText(topLeft + QPoint(0, m_ascent), text);
}

} // namespace pairsift
