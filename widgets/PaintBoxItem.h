// A scene item that lets its owner paint it, turning about the middle of its
// right edge. Its painting is clipped to its own box.
#pragma once

#include <QGraphicsObject>

#include <functional>

class PaintBoxItem : public QGraphicsObject {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter*, const QRectF&)>;

    explicit PaintBoxItem(QGraphicsItem* parent = nullptr);

    void setOnPainting(Painter painter) { fOnPainting = std::move(painter); }

    QSizeF size() const { return fSize; }
    // Also moves the turning point to the middle of the right edge.
    void setSize(const QSizeF& size);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    Painter fOnPainting;
    QSizeF fSize;
};
