// A statement prepared once on the SQLite connection under a QSqlDatabase and
// run many times: the writer's hot path (begin, insert, commit) binds UTF-8
// and integers straight into SQLite, without QVariant or UTF-16 on the way.
#pragma once

#include <QString>

#include <memory>
#include <string_view>

class QSqlDatabase;
struct sqlite3_stmt;

namespace vornalis::journal {

class SqliteStatement {
public:
    // Null with *error set when the connection is not SQLite's or the text
    // does not prepare.
    static std::unique_ptr<SqliteStatement> prepare(const QSqlDatabase& db, const char* sql, QString* error);
    ~SqliteStatement();

    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1, as in the statement's text. Text is copied.
    void bindInt(int index, qint64 value);
    void bindNull(int index);
    void bindText(int index, std::string_view text);
    void bindText(int index, const QString& text);

    // Runs to its end and readies the statement for the next run (bindings
    // cleared). On failure *error holds SQLite's message, and *busy says
    // whether another connection held the file.
    bool run(QString* error, bool* busy);

private:
    explicit SqliteStatement(sqlite3_stmt* statement);
    sqlite3_stmt* fStatement;
};

}  // namespace vornalis::journal
