// A period of the journal drawn as one band per switch, named by its relay
// label: coloured by the selected input, overlaid with one colour and
// pattern per fault word of the diagnosis (and one for a selection not
// proven without a fault word), blank where the program was not running.
// Under the time axis a legend names the patterns and, per switch, each
// input's colour by its label; hovering a band tells its span, input and
// diagnosis.
#pragma once

#include "health/HealthNames.h"
#include "health/HealthTimeline.h"

#include <QBrush>
#include <QColor>
#include <QWidget>

class TimelineView : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(QWidget* parent = nullptr);

    void setTimeline(vornalis::health::Timeline timeline);
    const vornalis::health::Timeline& timeline() const { return fTimeline; }
    // The names to draw by; the window keeps them and outlives the view.
    void setNames(const vornalis::health::HealthNames* names);

    // The fill of an input's band (0: nothing selected).
    static QColor inputColour(int input);
    // What is drawn over a span: the pattern of its fault word, or of a
    // selection not proven; Qt::NoBrush when there is nothing to say.
    static QBrush overlay(const QString& word, int input, bool proven);
    // The words that have a pattern of their own, as the legend shows them.
    static QStringList faultWords();
    static constexpr QRgb kUnprovenHatch = 0xFF8B0000;

    // The band of a switch (1..5) and the text shown on hovering a point;
    // empty off the bands.
    QRect bandRect(int relay) const;
    QString hoverText(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int plotLeft() const;
    int plotWidth() const;
    int axisTop() const;

    vornalis::health::Timeline fTimeline;
    const vornalis::health::HealthNames* fNames = nullptr;
    vornalis::health::HealthNames fNoNames;
};
