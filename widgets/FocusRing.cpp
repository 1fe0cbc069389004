#include "widgets/FocusRing.h"

#include <QPainter>

namespace {

constexpr qreal kGap = 4.0;
constexpr qreal kPenWidth = 2.0;

}  // namespace

FocusRing::FocusRing(QGraphicsItem* parent) : QGraphicsItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // Above the switches, whose pins it rings.
    setZValue(1000);
    hide();
}

void FocusRing::surround(const QRectF& box)
{
    const QRectF ring = box.adjusted(-kGap, -kGap, kGap, kGap);
    if (ring == fRing)
        return;
    prepareGeometryChange();
    fRing = ring;
}

QRectF FocusRing::boundingRect() const
{
    const qreal half = kPenWidth / 2.0 + 1.0;
    return fRing.adjusted(-half, -half, half, half);
}

void FocusRing::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The panel does not save the painter around its items: set everything used.
    QPen pen(Qt::black, kPenWidth, Qt::DotLine, Qt::FlatCap, Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(fRing);
}
