/*
 * Shares the panel's input between the controls in the scene and whoever listens to the signals.
 * Presses on a control go to QGraphicsView and others out as panelMouseDown; the panel's keys go
 * out as panelKey only while no scene item has the focus. fFocusFromKeyboard remembers whether the
 * focus is being used by keyboard, and refreshPinFocus combines it with the focus of view and
 * scene to tell whether the pins show theirs. A handler that changes one of these must call
 * refreshPinFocus afterwards.
 */
#include "widgets/RelayPanelView.h"

#include <QCoreApplication>
#include <QGraphicsItem>
#include <QKeyEvent>
#include <QMouseEvent>

#include <optional>

namespace {

// No value means that the key is not the panel's. Any modifier but the keypad flag rules a key
// out, so Ctrl+Left is left to the view.
std::optional<PanelKey> panelKeyOf(const QKeyEvent& event)
{
    // The keypad's keys count as the keys they stand for.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Left: return PanelKey::Left;
    case Qt::Key_Right: return PanelKey::Right;
    case Qt::Key_Up: return PanelKey::Up;
    case Qt::Key_Down: return PanelKey::Down;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: return PanelKey::Select;
    case RelayPanelView::kRenameKey: return PanelKey::Rename;
    default: return std::nullopt;
    }
}

}  // namespace

RelayPanelView::RelayPanelView(QWidget* parent) : QGraphicsView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Every item of the panel sets the pen, brush and font it paints with, so
    // the view need not save and restore the painter around each of them.
    setOptimizationFlags(QGraphicsView::DontSavePainterState);
    setFocusPolicy(Qt::StrongFocus);
}

// Looks through all the items under the point, not just the topmost, so an item that takes no
// mouse buttons does not hide a control beneath it.
bool RelayPanelView::controlAt(const QPointF& point) const
{
    if (!scene())
        return false;
    const QList<QGraphicsItem*> hits = scene()->items(point, Qt::IntersectsItemShape, Qt::DescendingOrder);
    for (const QGraphicsItem* item : hits) {
        if (item->isVisible() && item->isEnabled() && item->acceptedMouseButtons() != Qt::NoButton)
            return true;
    }
    return false;
}

void RelayPanelView::mousePressEvent(QMouseEvent* event)
{
    // Using the mouse puts away the pins' focus mark, even when the press lands on a control.
    fFocusFromKeyboard = false;
    refreshPinFocus();
    if (controlAt(mapToScene(event->position().toPoint())))
        QGraphicsView::mousePressEvent(event);
    else
        emit panelMouseDown(event->button(), event->modifiers(), event->position());
}

// Qt delivers the second press of a quick pair as a double click. Off the controls it counts as
// one more press, so fast clicking loses none.
void RelayPanelView::mouseDoubleClickEvent(QMouseEvent* event)
{
    fFocusFromKeyboard = false;
    refreshPinFocus();
    if (controlAt(mapToScene(event->position().toPoint())))
        QGraphicsView::mouseDoubleClickEvent(event);
    else
        emit panelMouseDown(event->button(), event->modifiers(), event->position());
}

void RelayPanelView::leaveEvent(QEvent* event)
{
    QGraphicsView::leaveEvent(event);
    emit panelMouseLeave();
}

void RelayPanelView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = mapToScene(event->position().toPoint());
    // The view gets each move, since the items' hover handling depends on it; only the signal is
    // held back over a control.
    QGraphicsView::mouseMoveEvent(event);
    if (!controlAt(point))
        emit panelMouseMove(event->modifiers(), event->position());
}

void RelayPanelView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Scene coordinates stay the panel's coordinates, whatever its size.
    setSceneRect(0, 0, width(), height());
    emit resized(size());
}

// Shift+Tab is caught here because QWidget's event() turns it into a focus change before
// keyPressEvent would see it.
bool RelayPanelView::event(QEvent* event)
{
    // Shift+Tab walks the panel's stops backwards: from a control of the
    // scene to the pins, from the pins out of the panel.
    if (event->type() == QEvent::KeyPress && scene()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Tab may arrive as Backtab or as Tab with Shift, so both are accepted.
        const bool backwards = key->key() == Qt::Key_Backtab ||
                               (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (backwards && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            if (scene()->focusItem()) {
                fFocusFromKeyboard = true;
                // Only the scene's item loses the focus; the view keeps it, which is what lets the
                // pins show theirs.
                scene()->setFocusItem(nullptr, Qt::BacktabFocusReason);
                refreshPinFocus();
            } else {
                focusNextPrevChild(false);
            }
            return true;
        }
    }
    return QGraphicsView::event(event);
}

void RelayPanelView::keyPressEvent(QKeyEvent* event)
{
    const std::optional<PanelKey> key = panelKeyOf(*event);
    // A focused control gets the arrows, Space and Enter itself.
    if (!key || !scene() || scene()->focusItem()) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    event->accept();
    fFocusFromKeyboard = true;
    // The mark is brought up to date before the key is announced, so listeners hear of the focus
    // first.
    refreshPinFocus();
    emit panelKey(*key);
}

void RelayPanelView::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        // The scene would hand Tab's focus straight to its first control;
        // the pins come first, and Shift+Tab enters at the scene's last control.
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QGraphicsView::focusInEvent(&plain);
        fFocusFromKeyboard = true;
        if (scene()) {
            // Clears an item the scene may have kept from an earlier visit, so that Backtab starts
            // from the end and Tab stops at the pins.
            scene()->setFocusItem(nullptr, reason);
            if (reason == Qt::BacktabFocusReason) {
                QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
                // sendEvent returns after the scene has handled the key, so the event can live on
                // the stack and refreshPinFocus below sees the final focus item.
                QCoreApplication::sendEvent(scene(), &backtab);
            }
        }
    } else {
        QGraphicsView::focusInEvent(event);
        // Other reasons, such as the window becoming active again, leave the flag alone, so the
        // mark returns as it was.
        if (reason == Qt::MouseFocusReason)
            fFocusFromKeyboard = false;
    }
    refreshPinFocus();
}

void RelayPanelView::focusOutEvent(QFocusEvent* event)
{
    QGraphicsView::focusOutEvent(event);
    refreshPinFocus();
}

void RelayPanelView::refreshPinFocus()
{
    // The view's scene can be replaced, so the connection is moved to the current one at the next
    // call.
    if (scene() != fWatchedScene) {
        if (fWatchedScene)
            disconnect(fWatchedScene, &QGraphicsScene::focusItemChanged, this, nullptr);
        fWatchedScene = scene();
        if (fWatchedScene)
            connect(fWatchedScene, &QGraphicsScene::focusItemChanged, this, &RelayPanelView::refreshPinFocus);
    }
    const bool shown = hasFocus() && fFocusFromKeyboard && scene() && !scene()->focusItem();
    // Listeners hear only of changes, which makes extra calls of this method harmless.
    if (shown == fPinFocusShown)
        return;
    fPinFocusShown = shown;
    emit pinFocusShownChanged(shown);
}
