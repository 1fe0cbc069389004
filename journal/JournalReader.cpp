#include "journal/JournalReader.h"
#include "journal/RowDigits.h"

#include "journal/JournalSchema.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#if !defined(_WIN32)
#include <sys/statvfs.h>
#endif

namespace vornalis::journal {

namespace {


}  // namespace

QString readOnlyUri(const QString& path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    // file:///C:/... on Windows, file:///home/... elsewhere.
    QString uri = QStringLiteral("file://") + (real.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                  QString::fromLatin1(QUrl::toPercentEncoding(real, "/:")) + QStringLiteral("?mode=ro");
#if !defined(_WIN32)
    // On a read-only mount SQLite cannot make the shared-memory file that
    // reading a write-ahead log needs: the file is read as immutable then,
    // which is true to it only while no write-ahead log holds commits
    // (immutable ignores the log). With one, a plain read-only open it is.
    struct statvfs mount{};
    const bool readOnlyMount = ::statvfs(QFile::encodeName(info.absolutePath()).constData(), &mount) == 0 &&
                               (mount.f_flag & ST_RDONLY) != 0;
    if (readOnlyMount && QFileInfo(real + QStringLiteral("-wal")).size() == 0)
        uri += QStringLiteral("&immutable=1");
#endif
    return uri;
}

QSqlDatabase openJournalReader(const QString& path, const QString& connectionName, QString* error)
{
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("no journal file %1").arg(path);
        return {};
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(readOnlyUri(path));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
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

SelectionAt selectionAtTime(QSqlDatabase& db, qint64 t)
{
    QSqlQuery query(db);
    // A span the clock stepped back over: its events carry a later stored
    // time, so what held inside it is not known.
    query.prepare(QStringLiteral("SELECT 1 FROM event WHERE kind = 'clock' AND t > ? AND CAST(word AS INTEGER) <= ? "
                                 "LIMIT 1"));
    query.addBindValue(t);
    query.addBindValue(t);
    if (!query.exec())
        return {};
    if (query.next())
        return {SelectionAt::Kind::Stale, {}};
    query.prepare(QStringLiteral(
        "SELECT kind, word, selection FROM event WHERE t <= ? ORDER BY t DESC, id DESC LIMIT 1"));
    query.addBindValue(t);
    if (!query.exec() || !query.next())
        return {};
    if (rowLeavesStateUnknown(query.value(0).toString(), query.value(1).toString()))
        return {SelectionAt::Kind::Stale, {}};
    return {SelectionAt::Kind::Known, selectionOf(query.value(2).toString())};
}

bool rowLeavesStateUnknown(const QString& kind, const QString& word)
{
    const auto unknownKind = [](const QString& k) { return k == QLatin1String("unknown") || k == QLatin1String("gap"); };
    return unknownKind(kind) || (kind == QLatin1String("cut") && unknownKind(word));
}

QDateTime parseJournalTime(const QString& text, Qt::TimeSpec withoutZone)
{
    // Qt rounds a fourth fractional digit and more to the nearest
    // millisecond; the digits beyond the third are cut off first.
    static const QRegularExpression fraction(QStringLiteral("([.,]\\d{3})\\d+"));
    QString floored = text;
    floored.replace(fraction, QStringLiteral("\\1"));
    QDateTime time = QDateTime::fromString(floored, Qt::ISODateWithMs);
    // Qt reads a time without zone as local time.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime && withoutZone == Qt::UTC)
        time = QDateTime(time.date(), time.time(), Qt::UTC);
    return time;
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

}  // namespace vornalis::journal
