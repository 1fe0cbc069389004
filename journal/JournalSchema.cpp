#include "journal/JournalSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace vornalis::journal {

namespace {

// SQLite's primary result codes for a file that is no database, or damaged.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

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
    {
        // clock: the clock was found behind the newest stored time; t is that
        // stored time, word the clock's reading (milliseconds since 1970).
        // The span between the two was lived twice: history there is not
        // vouched for. Few rows, looked up by every history query.
        "CREATE INDEX event_clock ON event(t) WHERE kind = 'clock'",
    },
    {
        // peer: the address of the remote or web client that made a
        // selection. proof_ms: on the readback row that proved a selection,
        // the milliseconds from its select call to that read.
        "ALTER TABLE event ADD COLUMN peer TEXT",
        "ALTER TABLE event ADD COLUMN proof_ms INTEGER",
    },
}};

// The tables and indexes a journal of each version holds, and the columns of
// its event table: a file without application id is a journal only when it
// holds exactly these.
QStringList ownNames(int version)
{
    QStringList names{QStringLiteral("event"), QStringLiteral("event_by_time"), QStringLiteral("contact")};
    if (version >= 2)
        names << QStringLiteral("tally");
    if (version >= 3)
        names << QStringLiteral("event_clock");
    names.sort();
    return names;
}

QStringList eventColumns(int version)
{
    QStringList columns{QStringLiteral("id"),     QStringLiteral("t"),    QStringLiteral("kind"),
                        QStringLiteral("relay"),  QStringLiteral("input"), QStringLiteral("origin"),
                        QStringLiteral("word"),   QStringLiteral("selection"), QStringLiteral("proven")};
    if (version >= 2)
        columns << QStringLiteral("status") << QStringLiteral("route") << QStringLiteral("closure");
    if (version >= 4)
        columns << QStringLiteral("peer") << QStringLiteral("proof_ms");
    return columns;
}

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

FileIdentity identifyFile(QSqlDatabase& db)
{
    FileIdentity id;
    QSqlQuery query(db);
    const auto unreadable = [&] {
        id.kind = FileIdentity::Kind::Unreadable;
        id.error = query.lastError();
        id.message = id.error.text();
        return id;
    };
    const auto foreign = [&](const QString& why) {
        id.kind = FileIdentity::Kind::Foreign;
        id.message = QStringLiteral("it is an SQLite database of another program (%1)").arg(why);
        return id;
    };
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next())
        return unreadable();
    const qint32 application = query.value(0).toInt();
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return unreadable();
    id.version = query.value(0).toInt();
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                   "ORDER BY name")))
        return unreadable();
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    if (query.lastError().isValid())
        return unreadable();

    if (application != 0 && application != kApplicationId)
        return foreign(QStringLiteral("its application id is 0x%1").arg(quint32(application), 8, 16, QLatin1Char('0')));
    if (id.version > kSchemaVersion) {
        if (application != kApplicationId)
            return foreign(QStringLiteral("its user version is %1").arg(id.version));
        id.kind = FileIdentity::Kind::Newer;
        id.message = QStringLiteral("its schema (version %1) is newer than this program's (version %2)")
                         .arg(id.version)
                         .arg(kSchemaVersion);
        return id;
    }
    if (names.isEmpty() && id.version == 0) {
        id.kind = FileIdentity::Kind::Empty;
        return id;
    }
    if (id.version == 0)
        return foreign(QStringLiteral("it holds '%1'").arg(names.first()));
    if (names != ownNames(id.version)) {
        for (const QString& name : std::as_const(names)) {
            if (!ownNames(id.version).contains(name))
                return foreign(QStringLiteral("it holds '%1'").arg(name));
        }
        return foreign(QStringLiteral("it lacks a journal's tables"));
    }
    if (!query.exec(QStringLiteral("SELECT name FROM pragma_table_info('event') ORDER BY cid")))
        return unreadable();
    QStringList columns;
    while (query.next())
        columns << query.value(0).toString();
    if (columns != eventColumns(id.version))
        return foreign(QStringLiteral("its table 'event' is not a journal's"));
    id.kind = FileIdentity::Kind::Journal;
    return id;
}

SchemaResult prepareSchema(QSqlDatabase& db)
{
    QString error;
    const int version = schemaVersion(db, &error);
    if (version < 0)
        return {false, error};
    if (version > kSchemaVersion) {
        return {false,
                QStringLiteral("its schema (version %1) is newer than this program's (version %2)")
                    .arg(version)
                    .arg(kSchemaVersion),
                true};
    }
    if (version == kSchemaVersion)
        return {true, {}};

    // A damaged file is not a journal to write; anything else may pass.
    const auto failed = [&db](const QSqlError& error) {
        db.rollback();
        const int code = error.nativeErrorCode().toInt() & 0xff;
        return SchemaResult{false, error.text(), code == kSqliteCorrupt || code == kSqliteNotADatabase};
    };
    if (!db.transaction())
        return failed(db.lastError());
    QSqlQuery query(db);
    for (int step = version; step < kSchemaVersion; ++step) {
        for (const char* statement : kUpgradeSteps[std::size_t(step)]) {
            if (!query.exec(QString::fromLatin1(statement)))
                return failed(query.lastError());
        }
    }
    // Set with the schema, in its transaction: from here on the file says
    // whose it is.
    if (!query.exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId)) ||
        !query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)))
        return failed(query.lastError());
    if (!db.commit())
        return failed(db.lastError());
    return {true, {}};
}

}  // namespace vornalis::journal
