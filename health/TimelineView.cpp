/*
 * Draws the timeline and answers hovering from the same stored data. Setting a timeline or names
 * only stores them and asks for a repaint; painting and hover text then read them afresh. Both use
 * the same band geometry, with time mapped to pixels in one and back in the other, so a change to
 * one mapping must be made in the other. Colours and words come from the shared look functions and
 * are turned into Qt brushes here.
 */
#include "health/TimelineView.h"

#include "health/TimelineLook.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

using vornalis::journal::kInputs;
using vornalis::journal::kSwitches;

// The column left of the plot, used by the band names and the legend rows alike; names are cut 6
// pixels short of it to keep clear of the bands.
constexpr int kLabelWidth = 140;
using namespace vornalis::health::timeline;
constexpr QSize kSwatch(kSwatchWidth, kSwatchHeight);

Qt::BrushStyle brushStyle(vornalis::health::Hatch hatch)
{
    using vornalis::health::Hatch;
    switch (hatch) {
    case Hatch::BackDiagonal: return Qt::BDiagPattern;
    case Hatch::ForwardDiagonal: return Qt::FDiagPattern;
    case Hatch::DiagonalCross: return Qt::DiagCrossPattern;
    case Hatch::Horizontal: return Qt::HorPattern;
    case Hatch::Cross: return Qt::CrossPattern;
    case Hatch::Vertical: return Qt::VerPattern;
    }
    // Reached only by a value outside the enum; callers treat this style as nothing to draw.
    return Qt::NoBrush;
}

QBrush brushOf(const vornalis::health::Overlay& overlay)
{
    return QBrush(QColor::fromRgba(overlay.colour), brushStyle(overlay.hatch));
}

QBrush unknownHatch()
{
    return brushOf(vornalis::health::unknownOverlay());
}

// The fill goes first because a pattern brush paints only its lines and lets the fill show between
// them.
void drawSwatch(QPainter& painter, const QRect& box, const QColor& fill, const QBrush& over)
{
    painter.fillRect(box, fill);
    if (over.style() != Qt::NoBrush)
        painter.fillRect(box, over);
    painter.setPen(QColor(0xFF808080));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so the box is
    // shrunk to keep it inside the swatch.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
}

}  // namespace

TimelineView::TimelineView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    // The white window colour is what shows where no span is painted, including stretches when the
    // program was not running.
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    setMouseTracking(true);
}

void TimelineView::setTimeline(vornalis::health::Timeline timeline)
{
    fTimeline = std::move(timeline);
    update();
}

void TimelineView::setNames(const vornalis::health::HealthNames* names)
{
    // Only the pointer is kept, so a later change to the names behind it causes no repaint by
    // itself. Null goes back to the view's own default names.
    fNames = names;
    update();
}

QColor TimelineView::inputColour(int input)
{
    return QColor::fromRgba(vornalis::health::inputColour(input));
}

QBrush TimelineView::overlay(const QString& word, int input, bool proven)
{
    const std::optional<vornalis::health::Overlay> over = vornalis::health::overlayOf(word, input, proven);
    return over ? brushOf(*over) : QBrush(Qt::NoBrush);
}

QStringList TimelineView::faultWords()
{
    // The legend's words but its last, the unknown stretch's.
    std::vector<vornalis::health::LegendItem> items = vornalis::health::legendItems();
    // Relies on the unknown item being last in the legend; "not proven" stays in the list.
    items.pop_back();
    QStringList words;
    for (const vornalis::health::LegendItem& item : items)
        words.append(item.word);
    return words;
}

int TimelineView::plotLeft() const
{
    return kLabelWidth;
}

int TimelineView::plotWidth() const
{
    // Never below 1, even in a window narrower than the margins, since hoverText() divides by the
    // band's width.
    return std::max(1, width() - kLabelWidth - kRightMargin);
}

int TimelineView::axisTop() const
{
    return kTop + kSwitches * (kBandHeight + kBandGap);
}

QRect TimelineView::bandRect(int relay) const
{
    // Relays count from 1: relay 3 starts at 6 + 2 * 26 = 58 pixels.
    return {plotLeft(), kTop + (relay - 1) * (kBandHeight + kBandGap), plotWidth(), kBandHeight};
}

QSize TimelineView::minimumSizeHint() const
{
    // The bands, the axis, the fault legend and one legend row per switch.
    return {kLabelWidth + 300 + kRightMargin, axisTop() + kAxisHeight + (1 + kSwitches) * kLegendRow + 4};
}

QSize TimelineView::sizeHint() const
{
    return {720, minimumSizeHint().height()};
}

QString TimelineView::hoverText(const QPoint& point) const
{
    const vornalis::health::HealthNames& names = fNames ? *fNames : fNoNames;
    for (int r = 1; r <= kSwitches; ++r) {
        const QRect band = bandRect(r);
        if (!band.contains(point))
            continue;
        // At least 1 ms, so that an empty period still gives a usable scale.
        const qint64 length = std::max<qint64>(1, fTimeline.to - fTimeline.from);
        // The reverse of the mapping in paintEvent(): in a one-hour period on a band 600 pixels
        // wide, pixel 150 stands for 900,000 ms, 15 minutes after the start.
        const qint64 t = fTimeline.from + qint64(double(point.x() - band.left()) * double(length) / band.width());
        for (const auto& span : fTimeline.bands[std::size_t(r - 1)]) {
            // Spans include their start but not their end, so a time on the border of two spans
            // belongs to the later one.
            if (t < span.from || t >= span.to)
                continue;
            const auto at = [](qint64 ms) { return vornalis::health::HealthNames::time(QDateTime::fromMSecsSinceEpoch(ms)); };
            return vornalis::health::spanLines(span, r, names, at).join(QLatin1Char('\n'));
        }
        return vornalis::health::nothingRecordedLines(r, names).join(QLatin1Char('\n'));
    }
    return {};
}

bool TimelineView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = hoverText(help->pos());
        // Off the bands an old tip would otherwise stay up; the ignored event can go on to the
        // parent widget.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void TimelineView::paintEvent(QPaintEvent*)
{
    const vornalis::health::HealthNames& names = fNames ? *fNames : fNoNames;
    QPainter painter(this);
    const qint64 from = fTimeline.from;
    const qint64 length = std::max<qint64>(1, fTimeline.to - fTimeline.from);
    // Computed in floating point, so spans that share a time also share an edge, with no gap from
    // rounding.
    const auto xOf = [&](qint64 t) { return plotLeft() + double(t - from) * plotWidth() / double(length); };
    const QFontMetrics metrics(font());

    for (int r = 1; r <= kSwitches; ++r) {
        const QRect band = bandRect(r);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, band.top(), kLabelWidth - 6, kBandHeight), Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(names.relay(r), Qt::ElideRight, kLabelWidth - 6));
        for (const auto& span : fTimeline.bands[std::size_t(r - 1)]) {
            if (!span.running)
                continue;
            // QRect::bottom() is the last row inside the band, so 1 is added to cover its full
            // height.
            const QRectF box(QPointF(xOf(span.from), band.top()), QPointF(xOf(span.to), band.bottom() + 1));
            // Checked before the input colour: an unknown stretch must not look like a selection.
            if (span.unknown) {
                painter.fillRect(box, Qt::white);
                painter.fillRect(box, unknownHatch());
                continue;
            }
            painter.fillRect(box, inputColour(span.input));
            const QBrush over = overlay(span.word, span.input, span.proven);
            if (over.style() != Qt::NoBrush)
                painter.fillRect(box, over);
        }
        painter.setPen(QColor(0xFF808080));
        painter.setBrush(Qt::NoBrush);
        // Drawn after the spans so that they don't cover the outline; a band without spans gets
        // one too.
        painter.drawRect(band);
    }

    // The time axis, in local time.
    const int axis = axisTop();
    const qint64 step = vornalis::health::tickStepMs(length);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(from);
    const qint64 offset = qint64(start.offsetFromUtc()) * 1000;
    painter.setPen(Qt::black);
    // Rounds in local time and then converts back. At UTC+1, 2-hour ticks would otherwise fall on
    // odd hours. The first tick lies strictly after the start: from 09:03 or from 09:00, 10-minute
    // steps begin at 09:10. A tick at the very end is left out.
    for (qint64 tick = ((from + offset) / step + 1) * step - offset; tick < fTimeline.to; tick += step) {
        const int x = int(xOf(tick));
        // The tick marks sit in the gap below the last band, which axisTop() counts in.
        painter.drawLine(x, axis - kBandGap, x, axis - 2);
        painter.drawText(QRect(x - 30, axis, 60, kAxisHeight - 2), Qt::AlignCenter,
                         QDateTime::fromMSecsSinceEpoch(tick).toString(QStringLiteral("HH:mm")));
    }

    // The legend: the patterns, then each switch's inputs by their labels.
    int y = axis + kAxisHeight;
    int x = 8;
    // Captures x by reference, so each call moves the next item right: a 50-pixel word takes 18 +
    // 4 + 50 + 14 = 86 pixels. The items stay on one row.
    const auto legendItem = [&](const QString& word, const QBrush& over) {
        drawSwatch(painter, QRect(QPoint(x, y + 2), kSwatch), Qt::white, over);
        painter.setPen(Qt::black);
        const int textWidth = metrics.horizontalAdvance(word);
        painter.drawText(QRect(x + kSwatch.width() + 4, y, textWidth + 2, kLegendRow), Qt::AlignLeft | Qt::AlignVCenter,
                         word);
        x += kSwatch.width() + 4 + textWidth + 14;
    };
    for (const vornalis::health::LegendItem& item : vornalis::health::legendItems())
        legendItem(item.word, brushOf(item.overlay));
    // Inputs share the plot's width equally: with four inputs in a 720-pixel window each gets 568
    // / 4 = 142 pixels. The floor of 40 leaves 14 for the text, after the swatch and spacing.
    const int itemWidth = std::max(40, (width() - kLabelWidth - kRightMargin) / kInputs);
    for (int r = 1; r <= kSwitches; ++r) {
        // Moved before drawing, so the first switch's row lands below the row of patterns.
        y += kLegendRow;
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, y, kLabelWidth - 6, kLegendRow), Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(names.relay(r), Qt::ElideRight, kLabelWidth - 6));
        for (int k = 1; k <= kInputs; ++k) {
            const int left = kLabelWidth + (k - 1) * itemWidth;
            drawSwatch(painter, QRect(QPoint(left, y + 2), kSwatch), inputColour(k), Qt::NoBrush);
            painter.setPen(Qt::black);
            const int textLeft = left + kSwatch.width() + 4;
            painter.drawText(QRect(textLeft, y, itemWidth - kSwatch.width() - 8, kLegendRow),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(names.input(r, k), Qt::ElideRight, itemWidth - kSwatch.width() - 8));
        }
    }
}
