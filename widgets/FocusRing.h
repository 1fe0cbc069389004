// The keyboard's mark in the switch panel: a dotted ring around a pin.
// Hidden until the panel has the keyboard; it takes no mouse buttons, so
// clicks go to the panel as before.
#pragma once

#include <QGraphicsItem>

class FocusRing : public QGraphicsItem {
public:
    explicit FocusRing(QGraphicsItem* parent = nullptr);

    // Rings the box (scene coordinates) with a small gap.
    void surround(const QRectF& box);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF fRing;
};
