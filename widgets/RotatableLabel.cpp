#include "widgets/RotatableLabel.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

RotatableLabel::RotatableLabel(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void RotatableLabel::invalidate()
{
    fLayoutValid = false;
    fSprites.clear();
    update();
}

void RotatableLabel::setText(const QString& text)
{
    if (text == fText)
        return;
    fText = text;
    invalidate();
}

void RotatableLabel::setFont(const QFont& font)
{
    fFont = font;
    invalidate();
}

void RotatableLabel::setFontColor(const QColor& color)
{
    fColor = color;
    invalidate();
}

void RotatableLabel::setAlignment(Qt::Alignment alignment)
{
    fAlignment = alignment;
    invalidate();
}

void RotatableLabel::setSize(const QSizeF& size)
{
    prepareGeometryChange();
    fSize = size;
    invalidate();
}

QRectF RotatableLabel::boundingRect() const
{
    return {QPointF(0, 0), fSize};
}

void RotatableLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (fText.isEmpty())
        return;
    if (!fLayoutValid) {
        fLayout.setText(fText);
        fLayout.setTextFormat(Qt::PlainText);
        fLayout.setPerformanceHint(QStaticText::AggressiveCaching);
        fLayout.prepare(QTransform(), fFont);
        fLayoutValid = true;
    }
    // Single line, no wrap: place the text by its alignment in the label's box.
    const QSizeF textSize = fLayout.size();
    qreal x = 0;
    if (fAlignment & Qt::AlignHCenter)
        x = (fSize.width() - textSize.width()) / 2.0;
    else if (fAlignment & Qt::AlignRight)
        x = fSize.width() - textSize.width();
    const qreal y = (fSize.height() - textSize.height()) / 2.0;
    // Only the text is painted, so only its box is kept.
    const QRectF area(QPointF(x, y), textSize);
    // The window repaints on every pointer move; the turned text is kept as
    // drawn rather than drawn again.
    fSprites.draw(painter, QString(), area, [&](QPainter* canvas) {
        canvas->setFont(fFont);
        canvas->setPen(fColor);
        canvas->drawStaticText(QPointF(x, y), fLayout);
    });
}

void RotatableLabel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepting the press makes this label receive the release that completes the click.
    event->accept();
}

void RotatableLabel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (boundingRect().contains(event->pos()))
        emit clicked(this);
}
