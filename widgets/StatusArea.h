// The top bar's status area: one line, the most important item first,
// shortened with an ellipsis when it does not fit; the whole text and every
// further item in its hover text. A click on it is reported.
#pragma once

#include <QLabel>
#include <QStringList>

class StatusArea : public QLabel {
    Q_OBJECT
public:
    explicit StatusArea(QWidget* parent = nullptr);

    // The items, most important first; alarm draws the line in dark red.
    // hover: what the hover text lists, one line each (every item in full);
    // the items themselves when empty.
    void setItems(const QStringList& items, bool alarm, const QStringList& hover = {});
    const QStringList& items() const { return fItems; }
    bool alarm() const { return fAlarm; }

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showLine();

    QStringList fItems;
    bool fAlarm = false;
};
