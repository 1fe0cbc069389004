// A period of the journal drawn as one band per switch: coloured by the
// selected input, hatched in dark red where the selection was not proven,
// blank where the program was not running.
#pragma once

#include "journal/JournalReader.h"

#include <QColor>
#include <QWidget>

class TimelineView : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(QWidget* parent = nullptr);

    void setTimeline(vornalis::journal::Timeline timeline);
    const vornalis::journal::Timeline& timeline() const { return fTimeline; }

    // The fill of an input's band (0: nothing selected).
    static QColor inputColour(int input);
    static constexpr QRgb kUnprovenHatch = 0xFF8B0000;

    QSize sizeHint() const override { return {720, 220}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    vornalis::journal::Timeline fTimeline;
};
