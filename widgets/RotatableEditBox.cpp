/*
 * Wraps a line edit in a scene proxy: text settings go to the inner widget, while a size goes to
 * both and also moves the turning point.
 */
#include "widgets/RotatableEditBox.h"

#include "widgets/SingleLineValidator.h"

#include <QLineEdit>
#include <QPalette>

RotatableEditBox::RotatableEditBox(QGraphicsItem* parent) : QGraphicsProxyWidget(parent)
{
    fLineEdit = new QLineEdit;
    fLineEdit->setFrame(false);
    fLineEdit->setMinimumSize(1, 1);
    fLineEdit->setValidator(new SingleLineValidator(fLineEdit));
    setWidget(fLineEdit);  // the proxy takes ownership of the line edit
    setBoxSize({100, 22});
}

void RotatableEditBox::setBoxSize(const QSizeF& size)
{
    fLineEdit->setFixedSize(size.toSize());
    resize(size);
    // Item y grows downwards, so the initial 100 by 22 box turns about (0, 22); a changed height
    // moves that point.
    setTransformOriginPoint(0, size.height());
}

void RotatableEditBox::setTextSettings(const QFont& font, const QColor& color, Qt::Alignment alignment)
{
    fLineEdit->setFont(font);
    QPalette palette = fLineEdit->palette();
    palette.setColor(QPalette::Text, color);
    fLineEdit->setPalette(palette);
    fLineEdit->setAlignment(alignment);
}
