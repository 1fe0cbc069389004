#include "widgets/RelayPanelView.h"

#include <QGraphicsItem>
#include <QMouseEvent>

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
}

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
    if (controlAt(mapToScene(event->position().toPoint())))
        QGraphicsView::mousePressEvent(event);
    else
        emit panelMouseDown(event->button(), event->modifiers(), event->position());
}

void RelayPanelView::mouseDoubleClickEvent(QMouseEvent* event)
{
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
