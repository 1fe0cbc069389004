// The journal's events as CSV, for a spreadsheet or a script.
#pragma once

#include <QString>

#include <optional>

namespace vornalis::journal {

// Writes every event at or after since (milliseconds, UTC; all when none)
// from the journal file to csvPath, oldest first, with a header line. False,
// with the reason in error, when the journal cannot be read or the CSV file
// cannot be written.
bool exportJournalCsv(const QString& journalPath, const QString& csvPath, std::optional<qint64> since,
                      QString* error);

}  // namespace vornalis::journal
