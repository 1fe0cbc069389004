#include "journal/JournalReader.h"

#include "journal/JournalSchema.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace vornalis::journal {

namespace {

Selection selectionFromText(const QString& text)
{
    Selection selection{};
    for (int r = 0; r < kSwitches && r < text.size(); ++r) {
        const int input = text[r].unicode() - u'0';
        selection[std::size_t(r)] = input >= 0 && input <= kInputs ? input : 0;
    }
    return selection;
}

struct BandState {
    int input = 0;
    bool proven = false;
    bool running = false;
    bool unknown = false;
    bool operator==(const BandState&) const = default;
};
using BankState = std::array<BandState, kSwitches>;

BankState stateAfter(const QString& kind, const QString& word, const QString& selection, const QString& proven)
{
    const Selection inputs = selectionFromText(selection);
    const bool unknown = rowLeavesStateUnknown(kind, word);
    const bool running = kind != QLatin1String("end") && !(kind == QLatin1String("cut") && word == QLatin1String("end"));
    BankState next{};
    for (int r = 0; r < kSwitches; ++r) {
        const std::size_t i = std::size_t(r);
        next[i] = {inputs[i], r < proven.size() && proven[r] == QLatin1Char('1'), running, unknown};
    }
    return next;
}

TimelineSpan spanOf(qint64 from, qint64 to, const BandState& state)
{
    return {from, to, state.input, state.proven, state.running, state.unknown};
}

// Applies the rows of query (id, t, kind, word, selection, proven, in order)
// that lie before timeline.to to the bands, from the given state on.
void applyRows(QSqlQuery& query, Timeline& timeline, BankState& state, std::array<qint64, kSwitches>& spanStart)
{
    while (query.next()) {
        const qint64 t = query.value(1).toLongLong();
        if (t >= timeline.to)
            break;
        timeline.lastId = std::max(timeline.lastId, query.value(0).toLongLong());
        const BankState next = stateAfter(query.value(2).toString(), query.value(3).toString(),
                                          query.value(4).toString(), query.value(5).toString());
        for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
            if (next[r] == state[r])
                continue;
            if (t > spanStart[r])
                timeline.bands[r].push_back(spanOf(spanStart[r], t, state[r]));
            spanStart[r] = std::max(t, spanStart[r]);
            state[r] = next[r];
        }
    }
}

void closeBands(Timeline& timeline, const BankState& state, const std::array<qint64, kSwitches>& spanStart)
{
    for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
        if (timeline.to > spanStart[r])
            timeline.bands[r].push_back(spanOf(spanStart[r], timeline.to, state[r]));
    }
}

}  // namespace

QSqlDatabase openJournalReader(const QString& path, const QString& connectionName, QString* error)
{
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("no journal file %1").arg(path);
        return {};
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        *error = db.lastError().text();
        return {};
    }
    const int version = schemaVersion(db, error);
    if (version < 0 || version != kSchemaVersion) {
        if (version >= 0)
            *error = QStringLiteral("%1 holds no journal of this program's schema (version %2, not %3)")
                         .arg(path)
                         .arg(version)
                         .arg(kSchemaVersion);
        db.close();
        return {};
    }
    return db;
}

SelectionAt selectionAtTime(QSqlDatabase& db, qint64 t)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT kind, word, selection FROM event WHERE t <= ? ORDER BY t DESC, id DESC LIMIT 1"));
    query.addBindValue(t);
    if (!query.exec() || !query.next())
        return {};
    if (rowLeavesStateUnknown(query.value(0).toString(), query.value(1).toString()))
        return {SelectionAt::Kind::Stale, {}};
    return {SelectionAt::Kind::Known, selectionFromText(query.value(2).toString())};
}

bool rowLeavesStateUnknown(const QString& kind, const QString& word)
{
    const auto unknownKind = [](const QString& k) { return k == QLatin1String("unknown") || k == QLatin1String("gap"); };
    return unknownKind(kind) || (kind == QLatin1String("cut") && unknownKind(word));
}

QDateTime parseJournalTime(const QString& text)
{
    // Qt rounds a fourth fractional digit and more to the nearest
    // millisecond; the digits beyond the third are cut off first.
    static const QRegularExpression fraction(QStringLiteral("([.,]\\d{3})\\d+"));
    QString floored = text;
    floored.replace(fraction, QStringLiteral("\\1"));
    return QDateTime::fromString(floored, Qt::ISODateWithMs);
}

std::vector<ContactCount> readContacts(QSqlDatabase& db)
{
    std::vector<ContactCount> contacts;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT relay, input, closures, last_proven FROM contact ORDER BY relay, input")))
        return contacts;
    while (query.next()) {
        contacts.push_back({query.value(0).toInt(), query.value(1).toInt(), query.value(2).toLongLong(),
                            query.value(3).isNull() ? 0 : query.value(3).toLongLong()});
    }
    return contacts;
}

Timeline readTimeline(QSqlDatabase& db, qint64 from, qint64 to)
{
    Timeline timeline;
    timeline.from = from;
    timeline.to = to;
    BankState state{};
    std::array<qint64, kSwitches> spanStart{};
    spanStart.fill(from);

    QSqlQuery before(db);
    before.prepare(QStringLiteral("SELECT id, kind, word, selection, proven FROM event WHERE t < ? "
                                  "ORDER BY t DESC, id DESC LIMIT 1"));
    before.addBindValue(from);
    if (before.exec() && before.next()) {
        timeline.lastId = before.value(0).toLongLong();
        state = stateAfter(before.value(1).toString(), before.value(2).toString(), before.value(3).toString(),
                           before.value(4).toString());
    }

    QSqlQuery events(db);
    events.setForwardOnly(true);
    events.prepare(QStringLiteral("SELECT id, t, kind, word, selection, proven FROM event WHERE t >= ? AND t < ? "
                                  "ORDER BY t, id"));
    events.addBindValue(from);
    events.addBindValue(to);
    if (events.exec())
        applyRows(events, timeline, state, spanStart);
    closeBands(timeline, state, spanStart);
    return timeline;
}

void extendTimeline(QSqlDatabase& db, Timeline& timeline, qint64 to)
{
    if (to <= timeline.to)
        return;
    // Each band's last span was closed at the old end; it is reopened.
    BankState state{};
    std::array<qint64, kSwitches> spanStart{};
    spanStart.fill(timeline.to);
    for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
        auto& band = timeline.bands[r];
        if (!band.empty() && band.back().to == timeline.to) {
            const TimelineSpan& last = band.back();
            state[r] = {last.input, last.proven, last.running, last.unknown};
            spanStart[r] = last.from;
            band.pop_back();
        }
    }
    timeline.to = to;
    QSqlQuery events(db);
    events.setForwardOnly(true);
    events.prepare(QStringLiteral("SELECT id, t, kind, word, selection, proven FROM event WHERE id > ? ORDER BY id"));
    events.addBindValue(timeline.lastId);
    if (events.exec())
        applyRows(events, timeline, state, spanStart);
    closeBands(timeline, state, spanStart);
}

}  // namespace vornalis::journal
