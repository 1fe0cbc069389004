#include "widgets/StatusArea.h"

#include <QMouseEvent>

StatusArea::StatusArea(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The line takes what room the bar has; a long text is shortened, not
    // allowed to widen the window.
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StatusArea::setItems(const QStringList& items, bool alarm)
{
    if (items == fItems && alarm == fAlarm)
        return;
    fItems = items;
    fAlarm = alarm;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, alarm ? QColor(139, 0, 0) : QColor(0, 0, 0));
    setPalette(colours);
    setToolTip(items.join(QLatin1Char('\n')));
    // A screen reader hears every item, not the line cut to the window's width.
    setAccessibleName(QStringLiteral("Status: ") + items.join(QStringLiteral("; ")));
    showLine();
}

void StatusArea::showLine()
{
    const QString line = fItems.isEmpty() ? QString() : fItems.constFirst();
    // Until the bar is on screen its width may say nothing: the whole line
    // stands, and showing it or a resize shortens it (a window laid out
    // before it is shown gets no resize when it appears).
    setText(isVisible() ? fontMetrics().elidedText(line, Qt::ElideRight, qMax(1, contentsRect().width())) : line);
}

void StatusArea::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showLine();
}

void StatusArea::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    showLine();
}

void StatusArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(event);
}
