#include "journal/JournalCsv.h"

#include "journal/JournalReader.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace vornalis::journal {

namespace {

// Quotes a field only when it needs it; the words the journal writes rarely do.
QByteArray csvField(const QString& value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
        !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value.toUtf8();
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return (QLatin1Char('"') + quoted + QLatin1Char('"')).toUtf8();
}

}  // namespace

JournalCsvPages::JournalCsvPages(const QString& journalPath, const QString& connectionName, qint64 from, qint64 to)
    : fConnection(connectionName), fTo(to), fLastT(from)
{
    fDb = openJournalReader(journalPath, connectionName, &fError);
    fOpen = fDb.isValid() && fDb.isOpen();
    fAtEnd = !fOpen;
    // The rows are read once, in order: a small page cache does, and a
    // download held open by a slow client keeps little.
    if (fOpen)
        QSqlQuery(fDb).exec(QStringLiteral("PRAGMA cache_size = -256"));
}

JournalCsvPages::~JournalCsvPages()
{
    if (fDb.isOpen())
        fDb.close();
    fDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(fConnection);
}

QByteArray JournalCsvPages::header()
{
    return "time,kind,relay,input,origin,word,selection,proven\n";
}

QByteArray JournalCsvPages::next(int maxRows)
{
    QByteArray lines;
    if (fAtEnd)
        return lines;
    QSqlQuery query(fDb);
    query.setForwardOnly(true);
    // After the last row handed out, in the order of time and then row id
    // (the time index holds both). The range on t alone is what the index
    // seeks to; the rows of the last time already handed out are skipped.
    const bool first = fLastId < 0;
    query.prepare(QStringLiteral("SELECT t, kind, relay, input, origin, word, selection, proven, id FROM event "
                                 "WHERE t >= ? AND t < ?%1 ORDER BY t, id LIMIT ?")
                      .arg(first ? QString() : QStringLiteral(" AND (t > ? OR id > ?)")));
    query.addBindValue(fLastT);
    query.addBindValue(fTo);
    if (!first) {
        query.addBindValue(fLastT);
        query.addBindValue(fLastId);
    }
    query.addBindValue(maxRows);
    if (!query.exec()) {
        fError = query.lastError().text();
        fAtEnd = true;
        return {};
    }
    int rows = 0;
    while (query.next()) {
        ++rows;
        fLastT = query.value(0).toLongLong();
        fLastId = query.value(8).toLongLong();
        lines += QDateTime::fromMSecsSinceEpoch(fLastT, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
        for (int column = 1; column < 8; ++column) {
            lines += ',';
            lines += csvField(query.value(column).toString());
        }
        lines += '\n';
    }
    if (query.lastError().isValid()) {
        fError = query.lastError().text();
        fAtEnd = true;
        return {};
    }
    // Done with the statement: no read lock is held until the next page.
    query.finish();
    if (rows < maxRows)
        fAtEnd = true;
    return lines;
}

}  // namespace vornalis::journal
