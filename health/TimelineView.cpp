#include "health/TimelineView.h"

#include <QDateTime>
#include <QPainter>

namespace {

constexpr int kLabelWidth = 64;
constexpr int kBandHeight = 22;
constexpr int kBandGap = 8;
constexpr int kTop = 8;
constexpr int kRightMargin = 12;

// Ticks at whole steps of local time: 10 minutes for an hour, 2 hours for a day.
qint64 tickStepMs(qint64 length)
{
    return length <= 2 * 3600 * 1000LL ? 10 * 60 * 1000LL : 2 * 3600 * 1000LL;
}

}  // namespace

TimelineView::TimelineView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    setMinimumHeight(kTop + vornalis::journal::kSwitches * (kBandHeight + kBandGap) + 24);
}

void TimelineView::setTimeline(vornalis::journal::Timeline timeline)
{
    fTimeline = std::move(timeline);
    update();
}

QColor TimelineView::inputColour(int input)
{
    switch (input) {
    case 1: return QColor(0xFF4C78A8);
    case 2: return QColor(0xFFF2A93B);
    case 3: return QColor(0xFF54A24B);
    case 4: return QColor(0xFFB279A2);
    default: return QColor(0xFFD9D9D9);
    }
}

void TimelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int plotLeft = kLabelWidth;
    const int plotWidth = std::max(1, width() - kLabelWidth - kRightMargin);
    const qint64 from = fTimeline.from;
    const qint64 length = std::max<qint64>(1, fTimeline.to - fTimeline.from);
    const auto xOf = [&](qint64 t) { return plotLeft + double(t - from) * plotWidth / double(length); };

    const QBrush hatch(QColor::fromRgba(kUnprovenHatch), Qt::BDiagPattern);
    for (int r = 0; r < vornalis::journal::kSwitches; ++r) {
        const int top = kTop + r * (kBandHeight + kBandGap);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, top, kLabelWidth - 6, kBandHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Relay %1").arg(r + 1));
        painter.setPen(Qt::NoPen);
        for (const auto& span : fTimeline.bands[std::size_t(r)]) {
            if (!span.running)
                continue;
            const QRectF box(QPointF(xOf(span.from), top), QPointF(xOf(span.to), top + kBandHeight));
            painter.fillRect(box, inputColour(span.input));
            if (span.input != 0 && !span.proven)
                painter.fillRect(box, hatch);
        }
        painter.setPen(QColor(0xFF808080));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(plotLeft, top, plotWidth, kBandHeight));
    }

    // The time axis, in local time.
    const int axisTop = kTop + vornalis::journal::kSwitches * (kBandHeight + kBandGap);
    const qint64 step = tickStepMs(length);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(from);
    const qint64 offset = qint64(start.offsetFromUtc()) * 1000;
    qint64 tick = ((from + offset) / step + 1) * step - offset;
    painter.setPen(Qt::black);
    for (; tick < fTimeline.to; tick += step) {
        const int x = int(xOf(tick));
        painter.drawLine(x, axisTop - kBandGap, x, axisTop - 2);
        painter.drawText(QRect(x - 30, axisTop, 60, 16), Qt::AlignCenter,
                         QDateTime::fromMSecsSinceEpoch(tick).toString(QStringLiteral("HH:mm")));
    }
}
