// The station in the Prometheus text exposition format (version 0.0.4):
// contact closures, selections, proof, diagnosis, card and journal health.
#pragma once

#include "web/StationSnapshot.h"

#include <string>
#include <string_view>

namespace vornalis::web {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// Every metric with its HELP and TYPE lines.
std::string renderMetrics(const StationSnapshot& station);

// A label value as the format writes it between quotes: backslash, double
// quote and line feed escaped.
std::string escapeLabelValue(std::string_view value);

}  // namespace vornalis::web
