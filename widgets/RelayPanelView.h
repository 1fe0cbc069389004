// The switch panel: a graphics view whose scene coordinates are the panel's
// own. Presses and pointer moves that no control of the scene takes are
// reported as the panel's own mouse-down and mouse-move.
//
// The panel is also one stop of the window's Tab order: first the pins
// (the keys below, while no control of the scene has the focus), then each
// control of the scene that takes Tab, then on out of the panel.
#pragma once

#include <QGraphicsView>
#include <QPointer>

// What a key means to the pins of the panel.
enum class PanelKey { Left, Right, Up, Down, Select, Rename };

class RelayPanelView : public QGraphicsView {
    Q_OBJECT
public:
    explicit RelayPanelView(QWidget* parent = nullptr);

    // True when a visible control of the scene that takes mouse buttons lies
    // under the point (scene coordinates).
    bool controlAt(const QPointF& point) const;

    // True while the pins have the keyboard: the panel has the focus, no
    // control of the scene has it, and it came from the keyboard (Tab, or a
    // key pressed since) rather than from a click, so that the pointer alone
    // never changes the drawing.
    bool pinFocusShown() const { return fPinFocusShown; }

    // The key that starts renaming the focused pin's label.
    static constexpr Qt::Key kRenameKey = Qt::Key_F4;

signals:
    void panelMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF point);
    void panelMouseMove(Qt::KeyboardModifiers modifiers, QPointF point);
    void panelMouseLeave();
    void resized(QSize size);
    // A key for the pins, while pinFocusShown().
    void panelKey(PanelKey key);
    void pinFocusShownChanged(bool shown);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The second press of a double-click is a press like any other.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refreshPinFocus();

    bool fFocusFromKeyboard = false;
    bool fPinFocusShown = false;
    QPointer<QGraphicsScene> fWatchedScene;
};
