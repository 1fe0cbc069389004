/*
 * Draws one line of text in a graphics scene and reports left clicks on it. The setters store what
 * paint reads later and request a repaint. The stored size gives the bounding rectangle, which
 * serves as both the text area and the click target.
 */
#include "platform/RotatableLabel.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

RotatableLabel::RotatableLabel(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void RotatableLabel::setText(const QString& text)
{
    if (text == fText)
        return;
    fText = text;
    update();
}

void RotatableLabel::setFont(const QFont& font)
{
    fFont = font;
    update();
}

void RotatableLabel::setFontColor(const QColor& color)
{
    fColor = color;
    update();
}

void RotatableLabel::setAlignment(Qt::Alignment alignment)
{
    fAlignment = alignment;
    update();
}

void RotatableLabel::setSize(const QSizeF& size)
{
    // Must come before fSize changes, since the scene still needs the old bounding rectangle to
    // update its index.
    prepareGeometryChange();
    fSize = size;
}

QRectF RotatableLabel::boundingRect() const
{
    return {QPointF(0, 0), fSize};
}

void RotatableLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (fText.isEmpty())
        return;
    painter->setFont(fFont);
    painter->setPen(fColor);
    painter->drawText(boundingRect(), int(fAlignment | Qt::TextSingleLine), fText);
}

void RotatableLabel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepting the press makes this label receive the release that completes the click.
    event->accept();
}

void RotatableLabel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // A release outside the rectangle cancels the click. pos() is in item coordinates, so the test
    // also holds while the item is rotated.
    if (boundingRect().contains(event->pos()))
        emit clicked(this);
}
