#include "journal/JournalReader.h"

#include "journal/JournalSchema.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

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
    bool operator==(const BandState&) const = default;
};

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

std::optional<Selection> selectionAtTime(QSqlDatabase& db, qint64 t)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT selection FROM event WHERE t <= ? ORDER BY t DESC, id DESC LIMIT 1"));
    query.addBindValue(t);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return selectionFromText(query.value(0).toString());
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
    std::array<BandState, kSwitches> state{};
    std::array<qint64, kSwitches> spanStart{};
    spanStart.fill(from);

    const auto apply = [&](const QString& kind, const QString& selection, const QString& proven) {
        const Selection inputs = selectionFromText(selection);
        const bool running = kind != QLatin1String("end");
        std::array<BandState, kSwitches> next{};
        for (int r = 0; r < kSwitches; ++r) {
            const std::size_t i = std::size_t(r);
            next[i] = {inputs[i], r < proven.size() && proven[r] == QLatin1Char('1'), running};
        }
        return next;
    };

    QSqlQuery before(db);
    before.prepare(QStringLiteral(
        "SELECT kind, selection, proven FROM event WHERE t < ? ORDER BY t DESC, id DESC LIMIT 1"));
    before.addBindValue(from);
    if (before.exec() && before.next())
        state = apply(before.value(0).toString(), before.value(1).toString(), before.value(2).toString());

    QSqlQuery events(db);
    events.prepare(QStringLiteral("SELECT t, kind, selection, proven FROM event WHERE t >= ? AND t < ? ORDER BY t, id"));
    events.addBindValue(from);
    events.addBindValue(to);
    events.setForwardOnly(true);
    if (events.exec()) {
        while (events.next()) {
            const qint64 t = events.value(0).toLongLong();
            const auto next = apply(events.value(1).toString(), events.value(2).toString(), events.value(3).toString());
            for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
                if (next[r] == state[r])
                    continue;
                if (t > spanStart[r])
                    timeline.bands[r].push_back({spanStart[r], t, state[r].input, state[r].proven, state[r].running});
                spanStart[r] = t;
                state[r] = next[r];
            }
        }
    }
    for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
        if (to > spanStart[r])
            timeline.bands[r].push_back({spanStart[r], to, state[r].input, state[r].proven, state[r].running});
    }
    return timeline;
}

}  // namespace vornalis::journal
