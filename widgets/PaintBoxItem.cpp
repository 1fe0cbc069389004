/*
 * Keeps a box and a callback: setSize sets the box, and paint hands it to the callback, or draws
 * nothing while there is none.
 */
#include "widgets/PaintBoxItem.h"

#include <QPainter>

PaintBoxItem::PaintBoxItem(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void PaintBoxItem::setSize(const QSizeF& size)
{
    // Must come before fSize changes, so the scene can still find the old box.
    prepareGeometryChange();
    fSize = size;
    setTransformOriginPoint(size.width(), size.height() / 2.0);
}

QRectF PaintBoxItem::boundingRect() const
{
    return {QPointF(0, 0), fSize};
}

void PaintBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!fOnPainting)
        return;
    const QRectF clip = boundingRect();
    painter->save();
    painter->setClipRect(clip, Qt::IntersectClip);
    fOnPainting(painter, clip);
    painter->restore();
}
