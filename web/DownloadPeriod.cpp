/*
 * Turns the two time texts of a download request into a checked period in milliseconds since the
 * epoch, or a message for the first thing wrong, with "from" looked at before "to".
 */
#include "web/DownloadPeriod.h"

#include "journal/JournalReader.h"

namespace vornalis::web {

std::variant<DownloadPeriod, QString> downloadPeriod(const QString& from, const QString& to)
{
    DownloadPeriod period;
    for (const auto& [name, text, ms] : {std::tuple{"from", from, &period.from}, std::tuple{"to", to, &period.to}}) {
        if (text.isEmpty())
            return QStringLiteral("\"%1\" is missing: give from and to as ISO 8601 times, e.g. 2026-05-01T14:30:00Z")
                .arg(QLatin1String(name));
        const QDateTime time = journal::parseJournalTime(text);
        if (!time.isValid())
            return QStringLiteral("\"%1\" is no time: %2 (ISO 8601, e.g. 2026-05-01T14:30:00Z)")
                .arg(QLatin1String(name), text.left(64));
        *ms = time.toMSecsSinceEpoch();
    }
    if (period.to <= period.from)
        return QStringLiteral("\"to\" must come after \"from\"");
    // The cast keeps the product out of 32-bit int, which 25 days (2,160,000,000 ms) would already
    // overflow. A period of exactly kMaxDownloadDays passes.
    if (period.to - period.from > qint64(kMaxDownloadDays) * 24 * 3600 * 1000)
        return QStringLiteral("at most %1 days a download: ask for the period in parts").arg(kMaxDownloadDays);
    return period;
}

}  // namespace vornalis::web
