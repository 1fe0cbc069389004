/*
 * Draws the timeline as one SVG text: a band for each switch, a time axis and a legend, from top
 * to bottom. The drawing is gathered in body while y moves down the legend; height and the hatch
 * patterns are settled after that, and the outer element is put together last. Bands and swatches
 * refer to a hatching by the id hatchId gives, and hatchPattern defines it under the same id.
 * Names and hover lines pass through escaped before they enter the markup.
 */
#include "web/TimelineSvg.h"

#include "bank/ChannelNumber.h"
#include "health/TimelineLook.h"

#include <QDateTime>

#include <algorithm>

namespace vornalis::web {

namespace {

using health::Hatch;
using health::Overlay;

using namespace health::timeline;
// What a character of the 12 px sans-serif takes, about: text is cut to fit by it.
constexpr double kCharWidth = 7.0;

// Text as XML may hold it: control characters (a label may have them) are
// no XML, and a browser would refuse the whole drawing.
QString escaped(const QString& text)
{
    QString plain = text;
    for (QChar& c : plain) {
        // Newline and tab are legal in XML and stay, as the hover texts are lines joined by
        // newlines; the rest below 0x20 becomes the replacement character.
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            c = QChar(0xFFFD);
    }
    return plain.toHtmlEscaped();
}

// Drops the alpha byte and pads to six digits: 0xFF00A0FF gives #00a0ff.
QString colourText(std::uint32_t argb)
{
    return QStringLiteral("#%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// With 84 pixels 12 characters fit: a text of 12 stays whole, a longer one keeps 11 and gets the
// ellipsis. At least one character is kept however narrow the room.
QString fitted(const QString& text, double pixels)
{
    const int chars = std::max(1, int(pixels / kCharWidth));
    return text.size() <= chars ? text : text.left(std::max(1, chars - 1)) + QChar(0x2026);
}

// Made from hatching and colour alone, so equal overlays share an id wherever they are drawn, and
// one definition serves them.
QString hatchId(const Overlay& overlay)
{
    return QStringLiteral("hatch-%1-%2").arg(int(overlay.hatch)).arg(overlay.colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// An 8-pixel tile of the hatching's lines.
QString hatchPattern(const Overlay& overlay)
{
    QString path;
    // The two short strokes at the corners belong to the lines of the neighbouring tiles; without
    // them the diagonals would show gaps where tiles meet.
    const QString slash = QStringLiteral("M0,8 L8,0 M-2,2 L2,-2 M6,10 L10,6 ");
    const QString backslash = QStringLiteral("M0,0 L8,8 M-2,6 L2,10 M6,-2 L10,2 ");
    const QString across = QStringLiteral("M0,4 L8,4 ");
    const QString down = QStringLiteral("M4,0 L4,8 ");
    switch (overlay.hatch) {
    case Hatch::BackDiagonal: path = slash; break;
    case Hatch::ForwardDiagonal: path = backslash; break;
    case Hatch::DiagonalCross: path = slash + backslash; break;
    case Hatch::Horizontal: path = across; break;
    case Hatch::Cross: path = across + down; break;
    case Hatch::Vertical: path = down; break;
    }
    // userSpaceOnUse ties the tiles to the drawing and not to the filled shape, so the hatching
    // runs on unbroken from one rectangle to the next. The tile has no ground of its own: what
    // lies beneath shows between its lines.
    return QStringLiteral("<pattern id=\"%1\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
                          "<path d=\"%2\" stroke=\"%3\" stroke-width=\"1\" fill=\"none\"/></pattern>")
        .arg(hatchId(overlay), path.trimmed(), colourText(overlay.colour));
}

QString rect(double x, double y, double w, double h, const QString& fill)
{
    return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>")
        .arg(x, 0, 'f', 2)
        .arg(y, 0, 'f', 2)
        .arg(w, 0, 'f', 2)
        .arg(h, 0, 'f', 2)
        .arg(fill);
}

QString text(double x, double y, const QString& anchor, const QString& content)
{
    // The anchor and the content are filled in by one arg call, so a label that holds %1 is not
    // taken for a place to fill.
    return QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\" dominant-baseline=\"central\">%4</text>")
        .arg(x, 0, 'f', 1)
        .arg(y, 0, 'f', 1)
        .arg(anchor, escaped(content));
}

QString swatch(int x, int y, std::uint32_t fill, const std::optional<Overlay>& over)
{
    QString out = rect(x, y, kSwatchWidth, kSwatchHeight, colourText(fill));
    if (over)
        out += rect(x, y, kSwatchWidth, kSwatchHeight, QStringLiteral("url(#%1)").arg(hatchId(*over)));
    // The half pixel puts the one-pixel border on whole pixels, which keeps it sharp; width and
    // height are one less so that it stays within the swatch.
    return out + QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"#808080\"/>")
                     .arg(x + 0.5)
                     .arg(y + 0.5)
                     .arg(kSwatchWidth - 1)
                     .arg(kSwatchHeight - 1);
}

}  // namespace

QByteArray timelineSvg(const health::Timeline& timeline, const health::HealthNames& names, const SvgLayout& layout)
{
    const int width = layout.width;
    // A phone's narrow column leaves the bands more room than the names.
    const int labelWidth = width < 600 ? 90 : 140;
    // At least 1, so that a very small width does not give the bands a negative one.
    const int plotWidth = std::max(1, width - labelWidth - kRightMargin);
    const qint64 from = timeline.from;
    // At least 1 ms, since xOf and the tick spacing divide by it.
    const qint64 length = std::max<qint64>(1, timeline.to - timeline.from);
    // Maps a time to its place across the plot: from lies at labelWidth, the middle of the period
    // at labelWidth + plotWidth / 2.
    const auto xOf = [&](qint64 t) { return labelWidth + double(t - from) * plotWidth / double(length); };
    const auto local = [&](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, layout.utcOffsetSeconds);
    };
    const QDate today = local(layout.nowMs).date();
    // The date is added only for a moment on another day than nowMs in the viewer's zone, as when
    // the hour reaches back over midnight.
    const auto at = [&](qint64 ms) {
        const QDateTime t = local(ms);
        return t.toString(t.date() == today ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const std::vector<health::LegendItem> legend = health::legendItems();

    QString body;
    for (int r = 1; r <= journal::kSwitches; ++r) {
        const int top = kTop + (r - 1) * (kBandHeight + kBandGap);
        // The hover title holds the whole name, since the one drawn may be cut to fit.
        body += QStringLiteral("<g><title>%1</title>").arg(escaped(names.relay(r)));
        body += text(labelWidth - 6, top + kBandHeight / 2.0, QStringLiteral("end"), fitted(names.relay(r), labelWidth - 6));
        body += QStringLiteral("</g>");
        body += QStringLiteral("<g class=\"band\" data-switch=\"%1\">").arg(r);
        // This white ground lies under the whole band, so wherever no span is drawn over it the
        // pointer finds the lines for nothing recorded.
        body += QStringLiteral("<g><title>%1</title>%2</g>")
                    .arg(escaped(health::nothingRecordedLines(r, names).join(QLatin1Char('\n'))),
                         rect(labelWidth, top, plotWidth, kBandHeight, QStringLiteral("#ffffff")));
        for (const health::Span& span : timeline.bands[std::size_t(r - 1)]) {
            // Skipped spans leave the white ground and its title in view.
            if (!span.running)
                continue;
            const double x = xOf(span.from);
            const double w = xOf(span.to) - x;
            QString fill;
            // An unknown state gets white under its hatching and no input's colour, since the
            // input cannot be told.
            if (span.unknown) {
                fill = rect(x, top, w, kBandHeight, QStringLiteral("#ffffff")) +
                       rect(x, top, w, kBandHeight, QStringLiteral("url(#%1)").arg(hatchId(health::unknownOverlay())));
            } else {
                fill = rect(x, top, w, kBandHeight, colourText(health::inputColour(span.input)));
                if (const std::optional<Overlay> over = health::overlayOf(span.word, span.input, span.proven))
                    fill += rect(x, top, w, kBandHeight, QStringLiteral("url(#%1)").arg(hatchId(*over)));
            }
            body += QStringLiteral("<g data-input=\"%1\"><title>%2</title>%3</g>")
                        .arg(span.input)
                        .arg(escaped(health::spanLines(span, r, names, at).join(QLatin1Char('\n'))), fill);
        }
        // Drawn after the spans, which would otherwise cover the border.
        body += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"#808080\"/>")
                    .arg(labelWidth + 0.5)
                    .arg(top + 0.5)
                    .arg(plotWidth - 1)
                    .arg(kBandHeight - 1);
        body += QStringLiteral("</g>");
    }

    // The time axis, in the viewer's local time.
    const int axis = kTop + journal::kSwitches * (kBandHeight + kBandGap);
    const qint64 step = health::tickStepMs(length);
    const qint64 offset = qint64(layout.utcOffsetSeconds) * 1000;
    // On a narrow column every other tick is named, so that the times do not run into each other.
    const int nameEvery = double(step) * plotWidth / double(length) < 48 ? 2 : 1;
    int ticks = 0;
    // The division is done in local time, so that ticks fall on round local times even in a zone
    // half an hour off, and the result is shifted back to UTC. With 10-minute steps a period from
    // 10:03 has its first tick at 10:10; one from 10:10 sharp begins at 10:20.
    for (qint64 tick = ((from + offset) / step + 1) * step - offset; tick < timeline.to; tick += step, ++ticks) {
        const double x = xOf(tick);
        body += QStringLiteral("<path d=\"M%1,%2 L%1,%3\" stroke=\"#000000\"/>")
                    .arg(x, 0, 'f', 1)
                    .arg(axis - kBandGap)
                    .arg(axis - 2);
        // The name's middle stays 18 pixels from the right edge: five characters of 7 pixels reach
        // 17.5 to each side.
        if (ticks % nameEvery == 0)
            body += text(std::min(x, width - 18.0), axis + kAxisHeight / 2.0, QStringLiteral("middle"),
                         local(tick).toString(QStringLiteral("HH:mm")));
    }

    // The legend: the hatchings, as many to a line as fit, then each
    // switch's inputs by their labels.
    int y = axis + kAxisHeight;
    int x = 8;
    for (const health::LegendItem& item : legend) {
        const int itemWidth = kSwatchWidth + 4 + int(item.word.size() * kCharWidth) + 14;
        // An item that is first on its line stays there even if it is too wide, so no empty line
        // is left above it.
        if (x > 8 && x + itemWidth > width) {
            x = 8;
            y += kLegendRow;
        }
        body += swatch(x, y + 2, 0xFFFFFFFF, item.overlay);
        body += text(x + kSwatchWidth + 4, y + kLegendRow / 2.0, QStringLiteral("start"), item.word);
        x += itemWidth;
    }
    // On a narrow drawing the columns keep 40 pixels each, enough for the swatch and a shortened
    // name.
    const int inputWidth = std::max(40, (width - labelWidth - kRightMargin) / journal::kInputs);
    for (int r = 1; r <= journal::kSwitches; ++r) {
        // Moves down before drawing, as y still stands at the last line of hatchings.
        y += kLegendRow;
        body += text(labelWidth - 6, y + kLegendRow / 2.0, QStringLiteral("end"), fitted(names.relay(r), labelWidth - 6));
        for (int k = 1; k <= journal::kInputs; ++k) {
            const int left = labelWidth + (k - 1) * inputWidth;
            body += QStringLiteral("<g data-legend=\"%1\"><title>%2</title>")
                        .arg(bank::ChannelNumber{r, k}.number())
                        .arg(escaped(names.input(r, k)));
            body += swatch(left, y + 2, health::inputColour(k), std::nullopt);
            body += text(left + kSwatchWidth + 4, y + kLegendRow / 2.0, QStringLiteral("start"),
                         fitted(names.input(r, k), inputWidth - kSwatchWidth - 8));
            body += QStringLiteral("</g>");
        }
    }
    // y is the top of the last legend row, so one row more and a small margin close the drawing.
    const int height = y + kLegendRow + 4;

    QString patterns;
    QStringList made;
    const auto addPattern = [&](const Overlay& overlay) {
        // An id may be defined only once in the document, and legend items may share an overlay.
        if (!made.contains(hatchId(overlay))) {
            made.append(hatchId(overlay));
            patterns += hatchPattern(overlay);
        }
    };
    // Patterns are made from the legend's items alone: a hatching used in a band needs an item
    // there, or its reference finds nothing to draw.
    for (const health::LegendItem& item : legend)
        addPattern(item.overlay);

    const QString title = QStringLiteral("Timeline from %1 to %2").arg(at(timeline.from), at(timeline.to));
    // Title, patterns and body go in with a single arg call at the end, so a percent sign from a
    // label in the body is left as it is.
    const QString svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                       "role=\"img\" aria-labelledby=\"timeline-title\" font-family=\"DejaVu Sans, sans-serif\" "
                       "font-size=\"12\" data-from=\"%3\" data-to=\"%4\">"
                       "<title id=\"timeline-title\">%5</title><defs>%6</defs>"
                       "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>%7</svg>\n")
            .arg(width)
            .arg(height)
            .arg(timeline.from)
            .arg(timeline.to)
            .arg(escaped(title), patterns, body);
    return svg.toUtf8();
}

}  // namespace vornalis::web
