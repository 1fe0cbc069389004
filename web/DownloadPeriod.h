// The period a journal download asks for: from and to as ISO 8601 times
// (without a zone read as UTC, as remote control reads them), to after
// from, at most 31 days apart.
#pragma once

#include <QString>

#include <variant>

namespace vornalis::web {

inline constexpr int kMaxDownloadDays = 31;

struct DownloadPeriod {
    qint64 from = 0;  // milliseconds UTC, included
    qint64 to = 0;    // excluded
};

// The period, or why it is refused (the words of the 400 answer). A
// missing time is an empty text.
std::variant<DownloadPeriod, QString> downloadPeriod(const QString& from, const QString& to);

}  // namespace vornalis::web
