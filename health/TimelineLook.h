// How a timeline is drawn, whatever draws it (the health window's view, the
// page's SVG): each input's colour, one colour and hatching per fault word
// of the diagnosis, one for a selection not proven and one for a stretch
// whose state is not known; the axis's tick step; the words a span is
// described with on hovering it.
#pragma once

#include "health/HealthNames.h"
#include "health/HealthTimeline.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vornalis::health {

// The drawing's measures in pixels at scale 1, alike in the window and on
// the page: a band per switch, the gap between bands, the margins, the
// time axis, a legend row and its swatches.
namespace timeline {
inline constexpr int kBandHeight = 20;
inline constexpr int kBandGap = 6;
inline constexpr int kTop = 6;
inline constexpr int kRightMargin = 12;
inline constexpr int kAxisHeight = 18;
inline constexpr int kLegendRow = 17;
inline constexpr int kSwatchWidth = 18;
inline constexpr int kSwatchHeight = 12;
}  // namespace timeline

enum class Hatch { BackDiagonal, ForwardDiagonal, DiagonalCross, Horizontal, Cross, Vertical };

struct Overlay {
    std::uint32_t colour = 0;  // 0xAARRGGBB
    Hatch hatch = Hatch::BackDiagonal;
    bool operator==(const Overlay&) const = default;
};

// The fill of an input's band (0: nothing selected), 0xAARRGGBB.
std::uint32_t inputColour(int input);
// What is drawn over a span: its fault word's hatching, or a selection's
// not proven; nothing when there is nothing to say.
std::optional<Overlay> overlayOf(const QString& word, int input, bool proven);
// A stretch whose state the journal cannot tell: hatched grey on white.
Overlay unknownOverlay();

struct LegendItem {
    QString word;
    Overlay overlay;
};
// The legend's hatchings in order: each fault word ("STUCK k" for the
// stuck ones), "not proven", then "unknown".
std::vector<LegendItem> legendItems();

// Ticks at whole steps of local time: 10 minutes for up to two hours, 2 hours beyond.
qint64 tickStepMs(qint64 lengthMs);
// "42 s", "3 min 5 s", "2 h 10 min".
QString durationText(qint64 ms);

// The lines a span's hover shows; at writes a time (milliseconds UTC).
QStringList spanLines(const Span& span, int relay, const HealthNames& names, const std::function<QString(qint64)>& at);
// The hover over a band where nothing was recorded.
QStringList nothingRecordedLines(int relay, const HealthNames& names);

}  // namespace vornalis::health
