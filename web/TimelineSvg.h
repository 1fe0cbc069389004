// A timeline drawn as the health window draws it, as SVG for the page: a
// band per switch named by its relay label, coloured by the selected input,
// hatched per fault word, blank where the program was not running, hatched
// grey where the state is not known; the time axis and the legend below.
// Each span carries the health window's hover text as its title.
#pragma once

#include "health/HealthNames.h"
#include "health/HealthTimeline.h"

#include <QByteArray>

namespace vornalis::web {

struct SvgLayout {
    int width = 960;          // pixels, the page's column
    int utcOffsetSeconds = 0; // the viewer's local time, for the axis and the hovers
    qint64 nowMs = 0;         // today, in that local time, goes without its date
};

QByteArray timelineSvg(const health::Timeline& timeline, const health::HealthNames& names, const SvgLayout& layout);

}  // namespace vornalis::web
