// The journal's tables, and bringing a file to this program's schema:
// created when empty, upgraded when older, left alone when newer.
#pragma once

#include <QSqlError>
#include <QString>

#include <optional>

class QSqlDatabase;

namespace vornalis::journal {

// PRAGMA user_version of the schema this program writes.
inline constexpr int kSchemaVersion = 4;
// PRAGMA application_id of a journal ("VNJL"), set when a file is created or
// upgraded: a database carrying another program's id is never taken over.
inline constexpr qint32 kApplicationId = 0x564E4A4C;

struct SchemaResult {
    bool ready = false;
    QString message;  // why not, when not ready
    // Not ready because the file is not a journal this program may write
    // (newer, damaged); otherwise a fault that may pass (full disk, I/O).
    bool refused = false;
};

// Runs in one transaction: a failure leaves the file as it was.
SchemaResult prepareSchema(QSqlDatabase& db);

// What a file is, found by reading only: nothing is written to a file
// before it is known to be a journal (or an empty database).
struct FileIdentity {
    enum class Kind {
        Journal,     // ours, of version (at most this program's)
        Empty,       // an empty database, no application id: a new journal
        Foreign,     // another program's database
        Newer,       // a journal of a later schema
        Unreadable,  // error holds SQLite's error (not a database, locked, I/O)
    };
    Kind kind = Kind::Unreadable;
    int version = 0;
    QString message;  // Foreign, Newer, Unreadable: why, in a few words
    QSqlError error;  // Unreadable
};
FileIdentity identifyFile(QSqlDatabase& db);

// The file's user_version, or -1 when it cannot be read (not a database).
int schemaVersion(QSqlDatabase& db, QString* error = nullptr);

}  // namespace vornalis::journal
