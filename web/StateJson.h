// The station's state as the JSON document of GET /api/state and of each
// live stream event; the README lists its keys.
#pragma once

#include "web/StationFeed.h"
#include "web/StationSnapshot.h"

#include <QByteArray>
#include <QString>

#include <deque>

namespace vornalis::web {

// token empty: the page is read-only and the document holds no token.
QByteArray stateJson(const StationSnapshot& station, const std::deque<EventLine>& events, const QString& token);

}  // namespace vornalis::web
