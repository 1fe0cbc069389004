/*
 * Draws a rectangle by way of a sprite cache. paint puts the look of brush and pen into a key and
 * hands it to fSprites with the area to cover and a callback that paints the picture. Whatever
 * paintRectangle takes from the brush or pen must show in the key, or two looks would share one
 * sprite.
 */
#include "widgets/RectangleShape.h"

#include <QPainter>

namespace {

// What decides the picture: the fill's and the outline's colours and kinds.
QString describe(const QBrush& brush)
{
    // A solid opaque black brush gives "1:4278190080"; a gradient adds its stops, each as position
    // and colour.
    QString text = QString::number(int(brush.style()));
    text += QLatin1Char(':');
    text += QString::number(brush.color().rgba());
    if (const QGradient* gradient = brush.gradient()) {
        for (const QGradientStop& stop : gradient->stops()) {
            text += QLatin1Char(';');
            text += QString::number(stop.first);
            text += QLatin1Char('=');
            text += QString::number(stop.second.rgba());
        }
    }
    return text;
}

void paintRectangle(QPainter* painter, const QRectF& r, const QBrush& fill, const QPen& outline)
{
    painter->fillRect(r, fill);
    if (outline.style() == Qt::NoPen)
        return;
    // The outline is centred on the edges, as a stroke of that width would be.
    const qreal w = outline.widthF();
    const qreal h = w / 2.0;
    const QBrush ink = outline.brush();
    // The sides fit between the top and bottom strips, so translucent ink is not laid twice at the
    // corners. For a 10 by 10 box and width 2 the strips are 12 wide and the sides 8 high.
    painter->fillRect(QRectF(r.left() - h, r.top() - h, r.width() + w, w), ink);
    painter->fillRect(QRectF(r.left() - h, r.bottom() - h, r.width() + w, w), ink);
    painter->fillRect(QRectF(r.left() - h, r.top() + h, w, r.height() - w), ink);
    painter->fillRect(QRectF(r.right() - h, r.top() + h, w, r.height() - w), ink);
}

}  // namespace

void RectangleShape::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF r = rect();
    const QBrush fill = brush();
    const QPen outline = pen();
    if (fSprites.size() > 8)
        fSprites.clear();  // only the current look is worth keeping
    const QString key = describe(fill) + QLatin1Char('/') + describe(outline.brush()) + QLatin1Char('/') +
                        QString::number(outline.widthF()) + QLatin1Char('/') + QString::number(int(outline.style()));
    // The outline reaches half its width outside the rectangle; for width 2 that is 1, and the
    // margin is 3.
    const qreal margin = outline.widthF() + 1.0;
    fSprites.draw(painter, key, r.adjusted(-margin, -margin, margin, margin),
                  [&](QPainter* canvas) { paintRectangle(canvas, r, fill, outline); });
}
