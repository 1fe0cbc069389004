/*
 * Turns journal rows into per-switch spans by keeping one open state for each switch and closing
 * it into a finished span when a row changes it. The first read seeds the open states from the
 * rows before the period, then takes the period's rows; later reads go on from the highest row id
 * taken. A query clips the finished spans and adds the open one up to the time read, leaving the
 * builder as it was. Reads need a builder carried over from the last one, since the open states
 * live only there.
 */
#include "health/HealthTimeline.h"

#include "journal/RowDigits.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>

namespace vornalis::health {

using journal::kSwitches;

// A period whose end lies before its start becomes an empty one, and complete() is then true at
// once.
TimelineBuilder::TimelineBuilder(qint64 from, qint64 to) : fFrom(from), fTo(std::max(from, to)), fReadUntil(from)
{
    fSpanStart.fill(from);
}

void TimelineBuilder::apply(std::size_t relay, const State& next, qint64 t)
{
    if (next == fState[relay])
        return;
    // Rows read by id can carry a time before the open span's start, as after a clock set back.
    // Such a change counts from that start: with a span open since 100, a row at 90 replaces the
    // state at 100 and adds no span, so spans never overlap.
    t = std::max(t, fSpanStart[relay]);
    if (t > fSpanStart[relay]) {
        const State& was = fState[relay];
        fDone[relay].push_back({fSpanStart[relay], t, was.input, was.proven, was.running, was.word, was.unknown, was.by});
    }
    fSpanStart[relay] = t;
    fState[relay] = next;
}

bool TimelineBuilder::read(QSqlDatabase& db, qint64 now)
{
    const qint64 until = std::min(now, fTo);
    // One row's effect on every switch: its selection and proof, whether the
    // program ran, and the readback's word for its own switch.
    const auto applyRow = [this](const QString& kind, int relay, const QString& word, const QString& selection,
                                 const QString& proven, qint64 t, const QString& by) {
        const bool boundary = kind == QLatin1String("start") || kind == QLatin1String("end");
        // A cut row stands for the row it replaced, whose kind is its word.
        const bool ends = kind == QLatin1String("end") || (kind == QLatin1String("cut") && word == QLatin1String("end"));
        const bool unknown = journal::rowLeavesStateUnknown(kind, word);
        for (int r = 0; r < kSwitches; ++r) {
            const std::size_t i = std::size_t(r);
            // Starting from the open state carries the word and the origin over rows that say
            // nothing about them.
            State next = fState[i];
            next.input = journal::selectionOf(selection)[i];
            next.proven = next.input != 0 && journal::provenInputsOf(selection, proven)[i] != 0;
            next.running = !ends;
            next.unknown = unknown;
            if (boundary) {
                next.word.clear();
                next.by.clear();
            } else if (kind == QLatin1String("readback") && relay == r + 1) {
                next.word = word;
            } else if (relay == r + 1 && (kind == QLatin1String("select") || kind == QLatin1String("release") ||
                                          kind == QLatin1String("failed"))) {
                next.by = by;
            }
            apply(i, next, t);
        }
    };

    // The clients' addresses came with the journal's fourth version.
    QString peerColumn = QStringLiteral("NULL");
    if (QSqlQuery version(db); version.exec(QStringLiteral("PRAGMA user_version")) && version.next() &&
        version.value(0).toInt() >= 4)
        peerColumn = QStringLiteral("peer");
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (fLastId < 0) {
        // The state at the period's start: the last row before it, and per
        // switch the word of its last readback since the program started.
        QSqlQuery before(db);
        before.prepare(QStringLiteral(
            "SELECT id, kind, selection, proven, word FROM event WHERE t < ? ORDER BY t DESC, id DESC LIMIT 1"));
        before.addBindValue(fFrom);
        if (!before.exec())
            return false;
        qint64 lastId = 0;
        if (before.next()) {
            lastId = before.value(0).toLongLong();
            // Relay 0 matches no switch, so this sets only what the row says of all of them. At
            // the period's start it replaces the open state without leaving a span.
            applyRow(before.value(1).toString(), 0, before.value(4).toString(), before.value(2).toString(),
                     before.value(3).toString(), fFrom, {});
            QSqlQuery word(db);
            word.prepare(QStringLiteral(
                "SELECT kind, word FROM event WHERE t < ? AND (kind IN ('start', 'end') OR "
                "(kind = 'readback' AND relay = ?)) ORDER BY t DESC, id DESC LIMIT 1"));
            for (int r = 0; r < kSwitches; ++r) {
                word.bindValue(0, fFrom);
                word.bindValue(1, r + 1);
                // If the newest match is a start or end row, the switch has had no readback in
                // that run and its word stays empty.
                if (word.exec() && word.next() && word.value(0).toString() == QLatin1String("readback")) {
                    State next = fState[std::size_t(r)];
                    next.word = word.value(1).toString();
                    apply(std::size_t(r), next, fFrom);
                }
            }
        }
        rows.prepare(QStringLiteral("SELECT id, t, kind, relay, word, selection, proven, origin, %1 FROM event "
                                    "WHERE t >= ? AND t < ? ORDER BY t, id")
                         .arg(peerColumn));
        rows.addBindValue(fFrom);
        rows.addBindValue(until);
        // With no earlier row this is 0, which still marks the first read as done.
        fLastId = lastId;
    } else {
        // Only what was written since the last read.
        rows.prepare(QStringLiteral("SELECT id, t, kind, relay, word, selection, proven, origin, %1 FROM event "
                                    "WHERE id > ? AND t < ? ORDER BY id")
                         .arg(peerColumn));
        rows.addBindValue(fLastId);
        rows.addBindValue(until);
    }
    if (!rows.exec())
        return false;
    fRowsLastRead = 0;
    while (rows.next()) {
        ++fRowsLastRead;
        // The first read is ordered by time, so ids may come out of order: 7, 9, 8 must leave 9.
        fLastId = std::max(fLastId, rows.value(0).toLongLong());
        QString by = rows.value(7).toString();
        if (const QString peer = rows.value(8).toString(); !peer.isEmpty())
            by += QLatin1Char(' ') + peer;
        applyRow(rows.value(2).toString(), rows.value(3).toInt(), rows.value(4).toString(), rows.value(5).toString(),
                 rows.value(6).toString(), rows.value(1).toLongLong(), by);
    }
    // Moves on only after the rows were read, and never back when now is earlier than before.
    fReadUntil = std::max(fReadUntil, until);
    return true;
}

Timeline TimelineBuilder::timeline(qint64 from, qint64 to) const
{
    Timeline timeline;
    timeline.from = from;
    timeline.to = to;
    const qint64 first = std::max(from, fFrom);
    const qint64 last = std::min(to, fReadUntil);
    for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
        // The span is taken by value, so clipping leaves the stored one whole. With reading done
        // up to 3000, a query for 2000 to 4000 turns a span of 1500 to 2500 into 2000 to 2500, and
        // one open since 2500 ends at 3000.
        const auto add = [&](Span span) {
            span.from = std::max(span.from, first);
            span.to = std::min(span.to, last);
            if (span.to > span.from)
                timeline.bands[r].push_back(std::move(span));
        };
        for (const Span& span : fDone[r])
            add(span);
        const State& open = fState[r];
        add({fSpanStart[r], fReadUntil, open.input, open.proven, open.running, open.word, open.unknown, open.by});
    }
    return timeline;
}

void TimelineBuilder::forgetBefore(qint64 t)
{
    // Spans lie in time order, so the first one ending after t marks the cut. One that straddles t
    // is kept whole.
    for (auto& band : fDone)
        band.erase(band.begin(), std::find_if(band.begin(), band.end(), [t](const Span& s) { return s.to > t; }));
}

bool readTimeline(const QString& path, TimelineBuilder& builder, qint64 now)
{
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("vornalis-timeline-%1").arg(counter.fetch_add(1));
    bool ok = false;
    {
        // The connection object must be gone before removeDatabase, which is why it lives in this
        // inner block.
        QString error;
        QSqlDatabase db = journal::openJournalReader(path, name, &error);
        if (db.isOpen()) {
            ok = builder.read(db, now);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace vornalis::health
