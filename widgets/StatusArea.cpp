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

void StatusArea::setItems(const QStringList& items, bool alarm, const QStringList& hover)
{
    const QString hoverText = (hover.isEmpty() ? items : hover).join(QLatin1Char('\n'));
    if (items == fItems && alarm == fAlarm && hoverText == toolTip())
        return;
    fItems = items;
    fAlarm = alarm;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, alarm ? QColor(139, 0, 0) : QColor(0, 0, 0));
    setPalette(colours);
    setToolTip(hoverText);
    // A screen reader hears every item in full, not the line cut to the window's width.
    setAccessibleName(QStringLiteral("Status: ") + (hover.isEmpty() ? items : hover).join(QStringLiteral("; ")));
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
