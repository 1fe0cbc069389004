#include "journal/JournalExport.h"

#include "journal/JournalReader.h"

#include <QDateTime>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <limits>

namespace vornalis::journal {

namespace {

// Quotes a field only when it needs it; the words the journal writes rarely do.
QString csvField(const QString& value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
        !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool writeRows(QSqlDatabase& db, QSaveFile& file, std::optional<qint64> since, QString* error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT t, kind, relay, input, origin, word, selection, proven FROM event "
                                 "WHERE t >= ? ORDER BY t, id"));
    query.addBindValue(since.value_or(std::numeric_limits<qint64>::min()));
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    QTextStream out(&file);
    out << "time,kind,relay,input,origin,word,selection,proven\n";
    while (query.next()) {
        out << QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC).toString(Qt::ISODateWithMs);
        for (int column = 1; column < 8; ++column)
            out << ',' << csvField(query.value(column).toString());
        out << '\n';
    }
    out.flush();
    if (query.lastError().isValid()) {
        *error = query.lastError().text();
        return false;
    }
    return out.status() == QTextStream::Ok;
}

}  // namespace

bool exportJournalCsv(const QString& journalPath, const QString& csvPath, std::optional<qint64> since,
                      QString* error)
{
    const QString connection = QStringLiteral("vornalis-journal-export");
    bool ok = false;
    {
        QSqlDatabase db = openJournalReader(journalPath, connection, error);
        if (db.isValid() && db.isOpen()) {
            QSaveFile file(csvPath);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
                *error = QStringLiteral("cannot write %1: %2").arg(csvPath, file.errorString());
            } else if (writeRows(db, file, since, error)) {
                ok = file.commit();
                if (!ok)
                    *error = QStringLiteral("cannot write %1: %2").arg(csvPath, file.errorString());
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

}  // namespace vornalis::journal
