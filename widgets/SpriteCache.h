// Small pictures that are drawn the same way on every paint (pin circles,
// contact dots, slanted wires, label texts), kept as pixmaps in device
// pixels once drawn. The window repaints on every pointer move, and drawing
// antialiased shapes and text afresh each time costs far more than copying
// the pixels they produced.
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>

class QPainter;

class SpriteCache {
public:
    using Paint = std::function<void(QPainter*)>;

    // Paints what `paint` would paint inside `area` (canvas coordinates) on
    // the canvas. The first time, it is drawn into a pixmap with the canvas'
    // transform and sub-pixel offset; after that the pixmap is copied. A
    // canvas with a perspective or a device pixel ratio other than 1 is
    // painted directly.
    void draw(QPainter* canvas, const QString& key, const QRectF& area, const Paint& paint);

    void clear() { fSprites.clear(); }
    qsizetype size() const { return fSprites.size(); }

private:
    // What decides a sprite's pixels: the caller's name for the picture, and
    // the device placement (sub-pixel offset, turn and scale, size) in fixed
    // point.
    struct Key {
        QString name;
        std::array<qint64, 8> placement;
        friend bool operator==(const Key& a, const Key& b)
        {
            return a.placement == b.placement && a.name == b.name;
        }
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            return qHashRange(key.placement.begin(), key.placement.end(), qHash(key.name, seed));
        }
    };
    struct Sprite {
        QPixmap pixels;
        // The parts of the pixmap that hold anything, copied one by one so
        // that a long slanted line does not copy its empty corners.
        QList<QRect> parts;
    };
    QHash<Key, Sprite> fSprites;
};
