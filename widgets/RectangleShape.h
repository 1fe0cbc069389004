// A filled rectangle with a plain outline. Its picture is kept as a sprite:
// the window repaints on every pointer move and the rectangle rarely changes.
#pragma once

#include "widgets/SpriteCache.h"

#include <QGraphicsRectItem>

class RectangleShape : public QGraphicsRectItem {
public:
    using QGraphicsRectItem::QGraphicsRectItem;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    SpriteCache fSprites;
};
