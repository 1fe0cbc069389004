#include "health/TimelineView.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

using vornalis::journal::kInputs;
using vornalis::journal::kSwitches;

constexpr int kLabelWidth = 140;
constexpr int kBandHeight = 20;
constexpr int kBandGap = 6;
constexpr int kTop = 6;
constexpr int kRightMargin = 12;
constexpr int kAxisHeight = 18;
constexpr int kLegendRow = 17;
constexpr QSize kSwatch(18, 12);

// Ticks at whole steps of local time: 10 minutes for an hour, 2 hours for a day.
qint64 tickStepMs(qint64 length)
{
    return length <= 2 * 3600 * 1000LL ? 10 * 60 * 1000LL : 2 * 3600 * 1000LL;
}

struct FaultLook {
    const char* word;  // the diagnosis text, or its start for STUCK k
    QRgb colour;
    Qt::BrushStyle pattern;
};

// One colour and pattern per fault word; a selection not proven without a
// fault word (before its first readback, or on simulated success) last.
constexpr FaultLook kFaults[] = {
    {"NO CONTACT", 0xFF8B0000, Qt::BDiagPattern},
    {"SEVERAL", 0xFF6A1B9A, Qt::FDiagPattern},
    {"WRONG INPUT", 0xFFD84315, Qt::DiagCrossPattern},
    {"STUCK", 0xFF000000, Qt::HorPattern},
    {"CARD ERROR", 0xFF455A64, Qt::CrossPattern},
};
constexpr FaultLook kNotProven{"not proven", 0xFF8B0000, Qt::VerPattern};
// A stretch whose state the journal cannot tell: grey hatching on white.
constexpr FaultLook kUnknown{"unknown", 0xFF606060, Qt::BDiagPattern};

QBrush unknownHatch()
{
    return QBrush(QColor::fromRgba(kUnknown.colour), kUnknown.pattern);
}

const FaultLook* lookOf(const QString& word)
{
    for (const FaultLook& look : kFaults) {
        if (word.startsWith(QLatin1String(look.word)))
            return &look;
    }
    return nullptr;
}

QString duration(qint64 ms)
{
    const qint64 s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
}

void drawSwatch(QPainter& painter, const QRect& box, const QColor& fill, const QBrush& over)
{
    painter.fillRect(box, fill);
    if (over.style() != Qt::NoBrush)
        painter.fillRect(box, over);
    painter.setPen(QColor(0xFF808080));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
}

}  // namespace

TimelineView::TimelineView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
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
    fNames = names;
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

QBrush TimelineView::overlay(const QString& word, int input, bool proven)
{
    if (const FaultLook* look = lookOf(word))
        return QBrush(QColor::fromRgba(look->colour), look->pattern);
    if (input != 0 && !proven)
        return QBrush(QColor::fromRgba(kNotProven.colour), kNotProven.pattern);
    return Qt::NoBrush;
}

QStringList TimelineView::faultWords()
{
    QStringList words;
    for (const FaultLook& look : kFaults)
        words.append(QString::fromLatin1(look.word) + (look.pattern == Qt::HorPattern ? QStringLiteral(" k") : QString()));
    words.append(QString::fromLatin1(kNotProven.word));
    return words;
}

int TimelineView::plotLeft() const
{
    return kLabelWidth;
}

int TimelineView::plotWidth() const
{
    return std::max(1, width() - kLabelWidth - kRightMargin);
}

int TimelineView::axisTop() const
{
    return kTop + kSwitches * (kBandHeight + kBandGap);
}

QRect TimelineView::bandRect(int relay) const
{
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
        const qint64 length = std::max<qint64>(1, fTimeline.to - fTimeline.from);
        const qint64 t = fTimeline.from + qint64(double(point.x() - band.left()) * double(length) / band.width());
        for (const auto& span : fTimeline.bands[std::size_t(r - 1)]) {
            if (t < span.from || t >= span.to)
                continue;
            const auto at = [](qint64 ms) { return vornalis::health::HealthNames::time(QDateTime::fromMSecsSinceEpoch(ms)); };
            QStringList lines{at(span.from) + QStringLiteral(" to ") + at(span.to) + QStringLiteral(" (") +
                                  duration(span.to - span.from) + QLatin1Char(')'),
                              names.relay(r)};
            if (!span.running) {
                lines.append(QStringLiteral("The program was not running."));
                return lines.join(QLatin1Char('\n'));
            }
            if (span.unknown) {
                lines.append(QStringLiteral("State unknown: the program ended without closing its journal, "
                                            "or events were lost."));
                return lines.join(QLatin1Char('\n'));
            }
            lines.append(span.input == 0 ? QStringLiteral("Nothing selected")
                                         : QStringLiteral("Input ") + names.input(r, span.input) +
                                               (span.proven ? QStringLiteral(", proven") : QStringLiteral(", not proven")));
            lines.append(QStringLiteral("Diagnosis: ") +
                         (span.word.isEmpty() ? QStringLiteral("no readback yet") : span.word));
            if (!span.by.isEmpty())
                lines.append(QStringLiteral("Selected from: ") + span.by);
            return lines.join(QLatin1Char('\n'));
        }
        return names.relay(r) + QStringLiteral("\nNothing recorded then.");
    }
    return {};
}

bool TimelineView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = hoverText(help->pos());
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
            const QRectF box(QPointF(xOf(span.from), band.top()), QPointF(xOf(span.to), band.bottom() + 1));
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
        painter.drawRect(band);
    }

    // The time axis, in local time.
    const int axis = axisTop();
    const qint64 step = tickStepMs(length);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(from);
    const qint64 offset = qint64(start.offsetFromUtc()) * 1000;
    painter.setPen(Qt::black);
    for (qint64 tick = ((from + offset) / step + 1) * step - offset; tick < fTimeline.to; tick += step) {
        const int x = int(xOf(tick));
        painter.drawLine(x, axis - kBandGap, x, axis - 2);
        painter.drawText(QRect(x - 30, axis, 60, kAxisHeight - 2), Qt::AlignCenter,
                         QDateTime::fromMSecsSinceEpoch(tick).toString(QStringLiteral("HH:mm")));
    }

    // The legend: the patterns, then each switch's inputs by their labels.
    int y = axis + kAxisHeight;
    int x = 8;
    const auto legendItem = [&](const QString& word, const QBrush& over) {
        drawSwatch(painter, QRect(QPoint(x, y + 2), kSwatch), Qt::white, over);
        painter.setPen(Qt::black);
        const int textWidth = metrics.horizontalAdvance(word);
        painter.drawText(QRect(x + kSwatch.width() + 4, y, textWidth + 2, kLegendRow), Qt::AlignLeft | Qt::AlignVCenter,
                         word);
        x += kSwatch.width() + 4 + textWidth + 14;
    };
    const QStringList words = faultWords();
    for (qsizetype i = 0; i < words.size(); ++i) {
        const bool notProven = i == words.size() - 1;
        legendItem(words[i], notProven ? overlay(QString(), 1, false) : overlay(words[i], 1, true));
    }
    legendItem(QString::fromLatin1(kUnknown.word), unknownHatch());
    const int itemWidth = std::max(40, (width() - kLabelWidth - kRightMargin) / kInputs);
    for (int r = 1; r <= kSwitches; ++r) {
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
