// The switch panel: a graphics view whose scene coordinates are the panel's
// own. Presses and pointer moves that no control of the scene takes are
// reported as the panel's own mouse-down and mouse-move.
#pragma once

#include <QGraphicsView>

class RelayPanelView : public QGraphicsView {
    Q_OBJECT
public:
    explicit RelayPanelView(QWidget* parent = nullptr);

    // True when a visible control of the scene that takes mouse buttons lies
    // under the point (scene coordinates).
    bool controlAt(const QPointF& point) const;

signals:
    void panelMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF point);
    void panelMouseMove(Qt::KeyboardModifiers modifiers, QPointF point);
    void panelMouseLeave();
    void resized(QSize size);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The second press of a double-click is a press like any other.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
