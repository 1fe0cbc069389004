// The single-line edit box that renames labels in place: a frameless line
// edit in the scene that can take any label's place, size, text settings
// and turn about its bottom-left corner.
#pragma once

#include <QGraphicsProxyWidget>

class QLineEdit;

class RotatableEditBox : public QGraphicsProxyWidget {
    Q_OBJECT
public:
    explicit RotatableEditBox(QGraphicsItem* parent = nullptr);

    QLineEdit* lineEdit() const { return fLineEdit; }

    // Resizes the box and keeps its turning point at the bottom-left corner.
    void setBoxSize(const QSizeF& size);
    void setTextSettings(const QFont& font, const QColor& color, Qt::Alignment alignment);

private:
    QLineEdit* fLineEdit;
};
