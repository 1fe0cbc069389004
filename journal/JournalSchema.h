// The journal's tables, and bringing a file to this program's schema:
// created when empty, upgraded when older, left alone when newer.
#pragma once

#include <QString>

#include <optional>

class QSqlDatabase;

namespace vornalis::journal {

// PRAGMA user_version of the schema this program writes.
inline constexpr int kSchemaVersion = 2;

struct SchemaResult {
    bool ready = false;
    QString message;  // why not, when not ready
};

// Runs in one transaction: a failure leaves the file as it was.
SchemaResult prepareSchema(QSqlDatabase& db);

// The first table, index or view in the file that no journal holds; empty
// when there is none; nothing, with the reason in error, when unreadable.
std::optional<QString> foreignName(QSqlDatabase& db, QString* error);

// The file's user_version, or -1 when it cannot be read (not a database).
int schemaVersion(QSqlDatabase& db, QString* error = nullptr);

}  // namespace vornalis::journal
