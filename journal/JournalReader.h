// Reading a journal file: the selection at a time, the contacts' counts, the
// events of a period as spans per switch, each row for export. Every function
// takes the connection it reads, so that a background thread can use its own.
#pragma once

#include "bank/BankShape.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vornalis::journal {

inline constexpr int kSwitches = bank::kSwitchCount;
inline constexpr int kInputs = bank::kInputCount;

// Each switch's selected input, 0 for none.
using Selection = std::array<int, kSwitches>;

// A read-only connection of its own to the file (SQLite's mode=ro; on a
// read-only mount also immutable, unless a write-ahead log holds commits);
// invalid, with the reason in error, when the file is missing, no journal,
// or of a newer schema. Remove it with QSqlDatabase::removeDatabase(name)
// once every copy is gone.
QSqlDatabase openJournalReader(const QString& path, const QString& connectionName, QString* error);

// The file: URI of a read-only open of path, as openJournalReader makes it.
QString readOnlyUri(const QString& path);

// What the journal knows of the selection at a time.
struct SelectionAt {
    enum class Kind {
        Known,        // selection holds it
        BeforeFirst,  // the journal holds nothing that early (or it was cut away)
        Stale,        // a period the journal cannot vouch for: after a run that
                      // ended without its end row, or where events were dropped
    };
    Kind kind = Kind::BeforeFirst;
    Selection selection{};
    bool operator==(const SelectionAt&) const = default;
};

// The selection after the last event at or before t (milliseconds, UTC);
// stale inside a span the clock stepped back over.
SelectionAt selectionAtTime(QSqlDatabase& db, qint64 t);

// An ISO 8601 time (as remote control and --since give it) in milliseconds,
// floored: 12:00:00.9999 is 12:00:00.999, never 12:00:01. A time without a
// zone is read in withoutZone: UTC for remote control, as instruments do,
// local time on the command line. Invalid when the text is no such time.
QDateTime parseJournalTime(const QString& text, Qt::TimeSpec withoutZone = Qt::UTC);

// Whether a row of this kind (and word, for a cut row) leaves the state after
// it unknown.
bool rowLeavesStateUnknown(const QString& kind, const QString& word);

struct ContactCount {
    int relay = 0;
    int input = 0;
    qint64 closures = 0;
    qint64 lastProven = 0;  // milliseconds, UTC; 0 for never
};
std::vector<ContactCount> readContacts(QSqlDatabase& db);

}  // namespace vornalis::journal
