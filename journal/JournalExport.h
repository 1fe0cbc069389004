// The journal's events as CSV, for a spreadsheet or a script.
#pragma once

#include <QString>

#include <optional>

namespace vornalis::journal {

enum class ExportOutcome {
    Written,
    Refused,  // the target is the journal itself (under any name), one of the
              // files SQLite keeps beside it (-wal, -shm, -journal), or another
              // SQLite database: nothing was written
    Failed,   // the journal cannot be read or the CSV file not written
};

// Writes every event at or after since (milliseconds, UTC; all when none)
// from the journal file to csvPath, oldest first, with a header line; the
// reason in error when not written.
ExportOutcome exportJournalCsv(const QString& journalPath, const QString& csvPath, std::optional<qint64> since,
                      QString* error);

}  // namespace vornalis::journal
