#include "journal/JournalSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <vector>

namespace vornalis::journal {

namespace {

// Step i takes a file from user_version i to i + 1. A later version adds a
// step; files written by any earlier program are carried forward in order.
const std::array<std::vector<const char*>, kSchemaVersion> kUpgradeSteps = {{
    {
        // One row per event. selection and proven hold every switch's state
        // after the event, so that the state at a time is one indexed look-up.
        "CREATE TABLE event ("
        " id INTEGER PRIMARY KEY,"
        " t INTEGER NOT NULL,"
        " kind TEXT NOT NULL,"
        " relay INTEGER,"
        " input INTEGER,"
        " origin TEXT,"
        " word TEXT,"
        " selection TEXT NOT NULL,"
        " proven TEXT NOT NULL)",
        "CREATE INDEX event_by_time ON event(t)",
        "CREATE TABLE contact ("
        " relay INTEGER NOT NULL,"
        " input INTEGER NOT NULL,"
        " closures INTEGER NOT NULL DEFAULT 0,"
        " last_proven INTEGER,"
        " PRIMARY KEY (relay, input)) WITHOUT ROWID",
    },
    {
        // failed: the driver status of a select or release call that did not
        // succeed (nothing closed). route: the name of the route a selection
        // belonged to. The kinds gap, unknown and cut need no column.
        "ALTER TABLE event ADD COLUMN status INTEGER",
        "ALTER TABLE event ADD COLUMN route TEXT",
        // select: 1 when the selection closed a contact (it was counted).
        "ALTER TABLE event ADD COLUMN closure INTEGER",
        // The contact table holds the counts up to this event; the events
        // after it are counted again at the next start.
        "CREATE TABLE tally (upto INTEGER NOT NULL)",
        "INSERT INTO tally SELECT ifnull(max(id), 0) FROM event",
    },
}};

// The names a journal of any version holds; a file with any other table,
// index or view is someone else's.
const std::array<const char*, 4> kOwnNames = {"event", "event_by_time", "contact", "tally"};

}  // namespace

int schemaVersion(QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        if (error)
            *error = query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

std::optional<QString> foreignName(QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))) {
        *error = query.lastError().text();
        return std::nullopt;
    }
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (std::find_if(kOwnNames.begin(), kOwnNames.end(),
                         [&](const char* own) { return name == QLatin1String(own); }) == kOwnNames.end())
            return name;
    }
    return QString();
}

SchemaResult prepareSchema(QSqlDatabase& db)
{
    QString error;
    const int version = schemaVersion(db, &error);
    if (version < 0)
        return {false, error};
    if (version > kSchemaVersion) {
        return {false, QStringLiteral("its schema (version %1) is newer than this program's (version %2)")
                           .arg(version)
                           .arg(kSchemaVersion)};
    }
    if (version == kSchemaVersion)
        return {true, {}};

    if (!db.transaction())
        return {false, db.lastError().text()};
    QSqlQuery query(db);
    for (int step = version; step < kSchemaVersion; ++step) {
        for (const char* statement : kUpgradeSteps[std::size_t(step)]) {
            if (!query.exec(QString::fromLatin1(statement))) {
                const QString message = query.lastError().text();
                db.rollback();
                return {false, message};
            }
        }
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) || !db.commit()) {
        const QString message = query.lastError().isValid() ? query.lastError().text() : db.lastError().text();
        db.rollback();
        return {false, message};
    }
    return {true, {}};
}

}  // namespace vornalis::journal
