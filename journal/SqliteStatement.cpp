/*
 * Runs one prepared SQLite statement again and again on the connection that Qt's driver holds.
 * prepare borrows that sqlite3 handle and returns an object that owns the statement. The caller
 * then binds the parameters and calls run, which steps, resets and clears, so a parameter not
 * bound again is NULL in the next run.
 */
#include "journal/SqliteStatement.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>

namespace vornalis::journal {

std::unique_ptr<SqliteStatement> SqliteStatement::prepare(const QSqlDatabase& db, const char* sql, QString* error)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The cast below is valid only if the variant really holds a sqlite3*, so its type name is
    // checked first.
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0) {
        *error = QStringLiteral("not an SQLite connection");
        return nullptr;
    }
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* statement = nullptr;
    if (connection == nullptr ||
        sqlite3_prepare_v3(connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        *error = connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("no connection");
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::unique_ptr<SqliteStatement>(new SqliteStatement(statement));
}

SqliteStatement::SqliteStatement(sqlite3_stmt* statement) : fStatement(statement) {}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(fStatement);
}

void SqliteStatement::bindInt(int index, qint64 value)
{
    sqlite3_bind_int64(fStatement, index, value);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(fStatement, index);
}

void SqliteStatement::bindText(int index, std::string_view text)
{
    sqlite3_bind_text(fStatement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindText(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, as utf8 is gone when this returns.
    sqlite3_bind_text(fStatement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool SqliteStatement::run(QString* error, bool* busy)
{
    int code = SQLITE_ROW;
    while (code == SQLITE_ROW)
        code = sqlite3_step(fStatement);
    const bool ok = code == SQLITE_DONE;
    if (!ok) {
        *error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(fStatement)));
        // Extended codes keep the primary one in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff
        // is 5, SQLITE_BUSY.
        const int primary = code & 0xff;
        *busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    }
    sqlite3_reset(fStatement);
    sqlite3_clear_bindings(fStatement);
    return ok;
}

}  // namespace vornalis::journal
