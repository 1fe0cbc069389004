// The journal's events as CSV lines, read a page at a time: the one form
// of the export, whether it goes to a file (--journal-export) or to a
// browser (the page's download). Each page is a statement of its own, so
// that no read transaction stays open between pages while the reader of
// the lines is slow.
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <limits>
#include <optional>

namespace vornalis::journal {

class JournalCsvPages {
public:
    // The events at or after from and before to (milliseconds, UTC), oldest
    // first. Opens its own read-only connection under connectionName; the
    // reason in error when the file cannot be read as a journal.
    JournalCsvPages(const QString& journalPath, const QString& connectionName, qint64 from,
                    qint64 to = std::numeric_limits<qint64>::max());
    ~JournalCsvPages();

    JournalCsvPages(const JournalCsvPages&) = delete;
    JournalCsvPages& operator=(const JournalCsvPages&) = delete;

    bool isOpen() const { return fOpen; }
    const QString& error() const { return fError; }

    // The header line.
    static QByteArray header();
    // The next rows (at most maxRows) as CSV lines, UTF-8, LF line ends;
    // empty once every row was read or a read failed (error() then says why).
    QByteArray next(int maxRows);
    bool atEnd() const { return fAtEnd; }

private:
    QString fConnection;
    QSqlDatabase fDb;
    bool fOpen = false;
    bool fAtEnd = false;
    QString fError;
    qint64 fTo;
    // The last row handed out; the next page starts after it.
    qint64 fLastT;
    qint64 fLastId = -1;
};

}  // namespace vornalis::journal
