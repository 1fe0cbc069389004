// A text label in a graphics scene: fixed size, own font and alignment, no
// word wrap, turned about a chosen point, and clickable.
#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QStaticText>

#include "widgets/SpriteCache.h"

class RotatableLabel : public QGraphicsObject {
    Q_OBJECT
public:
    explicit RotatableLabel(QGraphicsItem* parent = nullptr);

    QString text() const { return fText; }
    void setText(const QString& text);

    QFont font() const { return fFont; }
    void setFont(const QFont& font);
    QColor fontColor() const { return fColor; }
    void setFontColor(const QColor& color);
    Qt::Alignment alignment() const { return fAlignment; }
    void setAlignment(Qt::Alignment alignment);

    QSizeF size() const { return fSize; }
    void setSize(const QSizeF& size);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void clicked(RotatableLabel* label);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QString fText;
    QFont fFont;
    QColor fColor = Qt::black;
    Qt::Alignment fAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QSizeF fSize;
    // The laid-out text, kept between paints: the window repaints on every
    // pointer move, and laying out forty labels each time is the bulk of it.
    QStaticText fLayout;
    bool fLayoutValid = false;
    SpriteCache fSprites;
    void invalidate();
};
