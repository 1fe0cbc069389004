// Reading a journal file: the selection at a time, the contacts' counts, the
// events of a period as spans per switch, each row for export. Every function
// takes the connection it reads, so that a background thread can use its own.
#pragma once

#include "bank/BankShape.h"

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

// A read-only connection of its own to the file; invalid, with the reason in
// error, when the file is missing, no journal, or of a newer schema. Remove it
// with QSqlDatabase::removeDatabase(name) once every copy is gone.
QSqlDatabase openJournalReader(const QString& path, const QString& connectionName, QString* error);

// The selection after the last event at or before t (milliseconds, UTC).
std::optional<Selection> selectionAtTime(QSqlDatabase& db, qint64 t);

struct ContactCount {
    int relay = 0;
    int input = 0;
    qint64 closures = 0;
    qint64 lastProven = 0;  // milliseconds, UTC; 0 for never
};
std::vector<ContactCount> readContacts(QSqlDatabase& db);

// One stretch of a switch's history with nothing changing.
struct TimelineSpan {
    qint64 from = 0;
    qint64 to = 0;
    int input = 0;         // selected input, 0 for none
    bool proven = false;   // the readback proved it
    bool running = true;   // false between the program's end and its next start
};
struct Timeline {
    qint64 from = 0;
    qint64 to = 0;
    std::array<std::vector<TimelineSpan>, kSwitches> bands;
};
// The spans of [from, to): the state at from is the last event before it.
Timeline readTimeline(QSqlDatabase& db, qint64 from, qint64 to);

}  // namespace vornalis::journal
