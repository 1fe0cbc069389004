// The health window's timeline: per switch, stretches of time in which its
// selection, proof and diagnosis stayed the same, read from the journal file
// a piece at a time. The first read takes the state before the period and
// its events; each later read only the events written since (by row id), so
// a live view reads what is new, and a past day, once complete, is not read
// again. Nothing is ever drawn beyond the time of the last read.
#pragma once

#include "journal/JournalReader.h"

#include <QSqlDatabase>
#include <QString>

#include <array>
#include <vector>

namespace vornalis::health {

struct Span {
    qint64 from = 0;
    qint64 to = 0;
    int input = 0;         // selected input, 0 for none
    bool proven = false;   // the readback proved it
    bool running = true;   // false between the program's end and its next start
    QString word;          // the switch's diagnosis, empty before its first readback
    bool unknown = false;  // not known: the program died without its end row, or
                           // events were dropped; drawn hatched
    QString by;            // who made the selection: "remote 127.0.0.1:40532", empty when not known
};

struct Timeline {
    qint64 from = 0;
    qint64 to = 0;
    std::array<std::vector<Span>, journal::kSwitches> bands;
};

class TimelineBuilder {
public:
    TimelineBuilder() = default;
    // A period of [from, to), milliseconds UTC.
    TimelineBuilder(qint64 from, qint64 to);

    qint64 from() const { return fFrom; }
    qint64 to() const { return fTo; }
    // True once a read has reached the period's end: nothing more can come.
    bool complete() const { return fReadUntil >= fTo; }

    // Reads what is new up to the time now (milliseconds UTC): the first
    // time the state at the period's start and the events after it, later
    // only the events written since the last read. False when the file
    // could not be read; what was read before is kept.
    bool read(QSqlDatabase& db, qint64 now);
    // The event rows the last read took in.
    int rowsLastRead() const { return fRowsLastRead; }

    // The spans within [from, to) of the period (clipped to it and to the
    // time of the last read).
    Timeline timeline(qint64 from, qint64 to) const;
    Timeline timeline() const { return timeline(fFrom, fTo); }

    // Forgets the spans that end before t, for a view that slides on.
    void forgetBefore(qint64 t);

private:
    struct State {
        int input = 0;
        bool proven = false;
        bool running = false;
        bool unknown = false;
        QString word;
        QString by;
        bool operator==(const State&) const = default;
    };
    void apply(std::size_t relay, const State& next, qint64 t);

    qint64 fFrom = 0;
    qint64 fTo = 0;
    qint64 fReadUntil = 0;  // spans are known up to here
    qint64 fLastId = -1;    // -1: nothing read yet
    int fRowsLastRead = 0;
    std::array<State, journal::kSwitches> fState{};
    std::array<qint64, journal::kSwitches> fSpanStart{};
    std::array<std::vector<Span>, journal::kSwitches> fDone;
};

// Reads what is new of the builder's period from the journal file at path
// in the calling thread, on a read-only connection of its own; false when
// the file could not be read.
bool readTimeline(const QString& path, TimelineBuilder& builder, qint64 now);

}  // namespace vornalis::health
