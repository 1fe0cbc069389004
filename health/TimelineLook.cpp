/*
 * Decides how a timeline looks without drawing anything: colours and hatchings as plain values,
 * and the texts for legend and hover. One table of fault words feeds both the overlay of a span
 * and the legend, so the two agree. The functions keep no state, and the same arguments give the
 * same answer.
 */
#include "health/TimelineLook.h"

namespace vornalis::health {

namespace {

// The table's order matters twice: the first word that matches decides a span's overlay, and the
// legend lists the words in this order.
struct FaultLook {
    const char* word;  // the diagnosis text, or its start for STUCK k
    Overlay overlay;
};

// One colour and pattern per fault word; a selection not proven without a
// fault word (before its first readback, or on simulated success) last.
constexpr FaultLook kFaults[] = {
    {"NO CONTACT", {0xFF8B0000, Hatch::BackDiagonal}},
    {"SEVERAL", {0xFF6A1B9A, Hatch::ForwardDiagonal}},
    {"WRONG INPUT", {0xFFD84315, Hatch::DiagonalCross}},
    {"STUCK", {0xFF000000, Hatch::Horizontal}},
    {"CARD ERROR", {0xFF455A64, Hatch::Cross}},
};
// Shares its colour with NO CONTACT, so only the hatch direction tells the two apart.
constexpr FaultLook kNotProven{"not proven", {0xFF8B0000, Hatch::Vertical}};
constexpr FaultLook kUnknown{"unknown", {0xFF606060, Hatch::BackDiagonal}};

}  // namespace

std::uint32_t inputColour(int input)
{
    switch (input) {
    case 1: return 0xFF4C78A8;
    case 2: return 0xFFF2A93B;
    case 3: return 0xFF54A24B;
    case 4: return 0xFFB279A2;
    default: return 0xFFD9D9D9;
    }
}

std::optional<Overlay> overlayOf(const QString& word, int input, bool proven)
{
    // A fault word is looked for first and wins over "not proven", even with input 0. Matching by
    // the start lets "STUCK 3" find the STUCK entry.
    for (const FaultLook& look : kFaults) {
        if (word.startsWith(QLatin1String(look.word)))
            return look.overlay;
    }
    // An empty word with input 2 unproven gets the vertical hatch; with input 0 there is no
    // selection to prove, so nothing is drawn.
    if (input != 0 && !proven)
        return kNotProven.overlay;
    return std::nullopt;
}

Overlay unknownOverlay()
{
    return kUnknown.overlay;
}

std::vector<LegendItem> legendItems()
{
    std::vector<LegendItem> items;
    // The horizontal hatch serves as the mark of STUCK here: another fault given that hatch would
    // also get " k" after its word.
    for (const FaultLook& look : kFaults)
        items.push_back({QString::fromLatin1(look.word) +
                             (look.overlay.hatch == Hatch::Horizontal ? QStringLiteral(" k") : QString()),
                         look.overlay});
    items.push_back({QString::fromLatin1(kNotProven.word), kNotProven.overlay});
    // Has to stay last, because TimelineView::faultWords() drops the final item to leave out the
    // unknown stretch.
    items.push_back({QString::fromLatin1(kUnknown.word), kUnknown.overlay});
    return items;
}

qint64 tickStepMs(qint64 lengthMs)
{
    // Exactly two hours still gets 10-minute steps; a 24-hour day gets 2-hour steps, twelve of
    // them.
    return lengthMs <= 2 * 3600 * 1000LL ? 10 * 60 * 1000LL : 2 * 3600 * 1000LL;
}

QString durationText(qint64 ms)
{
    // Fractions are cut off, not rounded: 59,999 ms gives "59 s". From an hour on the seconds are
    // dropped too, so 3,659,000 ms gives "1 h 0 min".
    const qint64 s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
}

QStringList spanLines(const Span& span, int relay, const HealthNames& names, const std::function<QString(qint64)>& at)
{
    QStringList lines{at(span.from) + QStringLiteral(" to ") + at(span.to) + QStringLiteral(" (") +
                          durationText(span.to - span.from) + QLatin1Char(')'),
                      names.relay(relay)};
    // These two checks return early so that input, proof and diagnosis are not stated for a
    // stretch where the program was off or its state is unknown.
    if (!span.running) {
        lines.append(QStringLiteral("The program was not running."));
        return lines;
    }
    if (span.unknown) {
        lines.append(QStringLiteral("State unknown: the program ended without closing its journal, "
                                    "or events were lost."));
        return lines;
    }
    lines.append(span.input == 0 ? QStringLiteral("Nothing selected")
                                 : QStringLiteral("Input ") + names.input(relay, span.input) +
                                       (span.proven ? QStringLiteral(", proven") : QStringLiteral(", not proven")));
    lines.append(QStringLiteral("Diagnosis: ") + (span.word.isEmpty() ? QStringLiteral("no readback yet") : span.word));
    if (!span.by.isEmpty())
        lines.append(QStringLiteral("Selected from: ") + span.by);
    return lines;
}

QStringList nothingRecordedLines(int relay, const HealthNames& names)
{
    return {names.relay(relay), QStringLiteral("Nothing recorded then.")};
}

}  // namespace vornalis::health
