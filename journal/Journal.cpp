#include "journal/Journal.h"

#include "journal/JournalSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>

namespace vornalis::journal {

namespace {

QString newConnectionName()
{
    // Connections are named per journal: the health window's reader and a
    // second journal in a test each need their own.
    static std::atomic<int> counter{0};
    return QStringLiteral("vornalis-journal-%1").arg(counter.fetch_add(1));
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool validContact(int relay, int input)
{
    return relay >= 1 && relay <= kSwitches && input >= 1 && input <= kInputs;
}

}  // namespace

QString defaultJournalPath()
{
    // The data folder of an application named "vornalis", whatever name the
    // executable has: the build's and the package's share one journal.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vornalis/journal.sqlite");
}

Journal::Journal(QString path, QString connection) : fPath(std::move(path)), fConnection(std::move(connection)) {}

std::unique_ptr<Journal> Journal::open(const QString& path, QString* error)
{
    std::unique_ptr<Journal> journal(new Journal(path, newConnectionName()));
    QString why;
    if (!journal->start(&why)) {
        if (error)
            *error = QStringLiteral("journal %1 not used: %2").arg(QDir::toNativeSeparators(path), why);
        return nullptr;
    }
    return journal;
}

bool Journal::start(QString* error)
{
    const QFileInfo info(fPath);
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    fDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fConnection);
    if (!fDb.isValid()) {
        *error = QStringLiteral("the SQLite driver of Qt is not installed");
        return false;
    }
    fDb.setDatabaseName(fPath);
    if (!fDb.open()) {
        *error = fDb.lastError().text();
        return false;
    }
    // Read before anything is written: a newer schema is left as it is.
    const int version = schemaVersion(fDb, error);
    if (version < 0)
        return false;
    if (version > kSchemaVersion)
        return (*error = prepareSchema(fDb).message, false);

    QSqlQuery pragma(fDb);
    // WAL: a write appends to the log and never rewrites the file in place,
    // so a process killed mid-write leaves every committed transaction
    // readable. NORMAL syncs at checkpoints only: a killed process loses
    // nothing the operating system has been given, and only a power cut can
    // lose the last commits; FULL would sync every tick and click.
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.next() ||
        pragma.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        *error = pragma.lastError().isValid() ? pragma.lastError().text()
                                              : QStringLiteral("the file cannot be written ahead");
        return false;
    }
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        *error = pragma.lastError().text();
        return false;
    }
    if (const SchemaResult schema = prepareSchema(fDb); !schema.ready) {
        *error = schema.message;
        return false;
    }

    QSqlQuery contacts(fDb);
    if (!contacts.exec(QStringLiteral("SELECT relay, input, closures, last_proven FROM contact"))) {
        *error = contacts.lastError().text();
        return false;
    }
    while (contacts.next()) {
        const int relay = contacts.value(0).toInt();
        const int input = contacts.value(1).toInt();
        if (!validContact(relay, input))
            continue;
        fClosures[std::size_t(relay - 1)][std::size_t(input - 1)] = contacts.value(2).toLongLong();
        fLastProven[std::size_t(relay - 1)][std::size_t(input - 1)] =
            contacts.value(3).isNull() ? 0 : contacts.value(3).toLongLong();
    }

    fInsertEvent = std::make_unique<QSqlQuery>(fDb);
    fAddClosure = std::make_unique<QSqlQuery>(fDb);
    fSetProven = std::make_unique<QSqlQuery>(fDb);
    if (!fInsertEvent->prepare(QStringLiteral("INSERT INTO event (t, kind, relay, input, origin, word, selection, "
                                              "proven) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")) ||
        !fAddClosure->prepare(QStringLiteral("INSERT INTO contact (relay, input, closures) VALUES (?, ?, 1) "
                                             "ON CONFLICT (relay, input) DO UPDATE SET closures = closures + 1")) ||
        !fSetProven->prepare(QStringLiteral("INSERT INTO contact (relay, input, last_proven) VALUES (?, ?, ?) "
                                            "ON CONFLICT (relay, input) DO UPDATE SET last_proven = "
                                            "excluded.last_proven"))) {
        *error = fDb.lastError().text();
        return false;
    }

    // The start row is written now: a file that takes no writes (read-only,
    // disk full) is found out here rather than at the first click.
    fWriting = true;
    queue({nowMs(), "start", 0, 0, nullptr, {}, selectionText(), provenText()});
    if (!writePending(error)) {
        fWriting = false;
        return false;
    }
    return true;
}

Journal::~Journal()
{
    if (fWriting) {
        queue({nowMs(), "end", 0, 0, nullptr, {}, selectionText(), provenText()});
        flush();
    }
    fInsertEvent.reset();
    fAddClosure.reset();
    fSetProven.reset();
    if (fDb.isValid())
        fDb.close();
    fDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(fConnection);
}

QString Journal::selectionText() const
{
    QString text(kSwitches, QLatin1Char('0'));
    for (int r = 0; r < kSwitches; ++r)
        text[r] = QLatin1Char(char('0' + fSelection[std::size_t(r)]));
    return text;
}

QString Journal::provenText() const
{
    QString text(kSwitches, QLatin1Char('0'));
    for (int r = 0; r < kSwitches; ++r)
        text[r] = QLatin1Char(fProvenInput[std::size_t(r)] != 0 ? '1' : '0');
    return text;
}

void Journal::queue(Event event)
{
    if (!fWriting)
        return;
    fPending.push_back(std::move(event));
    if (!fFlushQueued) {
        fFlushQueued = true;
        QTimer::singleShot(0, this, &Journal::flush);
    }
}

void Journal::recordSelection(int relay, TLine previous, TLine input, bank::SelectionOrigin origin)
{
    if (relay < 1 || relay > kSwitches || !fWriting)
        return;
    const qint64 t = nowMs();
    const char* from = bank::originName(origin);
    int& selected = fSelection[std::size_t(relay - 1)];
    if (isInput(previous) && previous != input) {
        selected = 0;
        queue({t, "release", relay, int(previous), from, {}, selectionText(), provenText()});
    }
    if (isInput(input)) {
        selected = int(input);
        queue({t, "select", relay, int(input), from, {}, selectionText(), provenText()});
        if (previous != input) {
            ++fClosures[std::size_t(relay - 1)][std::size_t(input - 1)];
            fPendingClosures.push_back({relay, int(input)});
        }
    }
}

void Journal::recordSwitchState(int relay, TLine selected, bool proven, bank::Diagnosis diagnosis)
{
    if (relay < 1 || relay > kSwitches || !fWriting)
        return;
    const std::size_t r = std::size_t(relay - 1);
    const qint64 t = nowMs();
    const int provenInput = proven && isInput(selected) ? int(selected) : 0;
    // A contact's proof begins and ends here; both times are its "last proven".
    if (fProvenInput[r] != provenInput) {
        if (fProvenInput[r] != 0)
            queueContactProven(relay, fProvenInput[r], t);
        if (provenInput != 0)
            queueContactProven(relay, provenInput, t);
        fProvenInput[r] = provenInput;
    }
    if (fDiagnosisSince[r].isNull() || !(fDiagnosis[r] == diagnosis)) {
        fDiagnosis[r] = diagnosis;
        fDiagnosisSince[r] = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
    }
    queue({t, "readback", relay, int(selected), nullptr, QString::fromStdString(bank::diagnosisText(diagnosis)),
           selectionText(), provenText()});
}

void Journal::recordCardStatus(const QString& text)
{
    queue({nowMs(), "card", 0, 0, nullptr, text, selectionText(), provenText()});
}

void Journal::queueContactProven(int relay, int input, qint64 t)
{
    fLastProven[std::size_t(relay - 1)][std::size_t(input - 1)] = t;
    fPendingProven.push_back({{relay, input}, t});
}

void Journal::flush()
{
    fFlushQueued = false;
    if (!fWriting || (fPending.empty() && fPendingClosures.empty() && fPendingProven.empty()))
        return;
    QString error;
    if (!writePending(&error))
        fail(error);
}

bool Journal::writePending(QString* error)
{
    const auto bindNullable = [](QSqlQuery& q, int index, int value) {
        q.bindValue(index, value == 0 ? QVariant() : QVariant(value));
    };
    bool ok = fDb.transaction();
    for (const Event& e : fPending) {
        if (!ok)
            break;
        QSqlQuery& q = *fInsertEvent;
        q.bindValue(0, e.t);
        q.bindValue(1, QString::fromLatin1(e.kind));
        bindNullable(q, 2, e.relay);
        bindNullable(q, 3, e.input);
        q.bindValue(4, e.origin ? QVariant(QString::fromLatin1(e.origin)) : QVariant());
        q.bindValue(5, e.word.isEmpty() ? QVariant() : QVariant(e.word));
        q.bindValue(6, e.selection);
        q.bindValue(7, e.proven);
        ok = q.exec();
        if (!ok)
            *error = q.lastError().text();
    }
    for (const auto& [relay, input] : fPendingClosures) {
        if (!ok)
            break;
        fAddClosure->bindValue(0, relay);
        fAddClosure->bindValue(1, input);
        ok = fAddClosure->exec();
        if (!ok)
            *error = fAddClosure->lastError().text();
    }
    for (const auto& [contact, t] : fPendingProven) {
        if (!ok)
            break;
        fSetProven->bindValue(0, contact[0]);
        fSetProven->bindValue(1, contact[1]);
        fSetProven->bindValue(2, t);
        ok = fSetProven->exec();
        if (!ok)
            *error = fSetProven->lastError().text();
    }
    fPending.clear();
    fPendingClosures.clear();
    fPendingProven.clear();
    if (ok && !fDb.commit()) {
        ok = false;
        *error = fDb.lastError().text();
    }
    if (!ok)
        fDb.rollback();
    return ok;
}

void Journal::fail(const QString& message)
{
    if (!fWriting)
        return;
    fWriting = false;
    fPending.clear();
    emit failed(QStringLiteral("journal %1 stopped: %2").arg(QDir::toNativeSeparators(fPath), message));
}

qint64 Journal::closures(int relay, int input) const
{
    return validContact(relay, input) ? fClosures[std::size_t(relay - 1)][std::size_t(input - 1)] : 0;
}

void Journal::clearClosures()
{
    clearClosures(0, 0);
}

void Journal::clearClosures(int relay, int input)
{
    const bool one = validContact(relay, input);
    flush();
    if (!fWriting)
        return;
    QSqlQuery clear(fDb);
    clear.prepare(one ? QStringLiteral("UPDATE contact SET closures = 0 WHERE relay = ? AND input = ?")
                      : QStringLiteral("UPDATE contact SET closures = 0"));
    if (one) {
        clear.addBindValue(relay);
        clear.addBindValue(input);
    }
    if (!clear.exec()) {
        fail(clear.lastError().text());
        return;
    }
    if (one) {
        fClosures[std::size_t(relay - 1)][std::size_t(input - 1)] = 0;
    } else {
        for (auto& perSwitch : fClosures)
            perSwitch.fill(0);
    }
    queue({nowMs(), "clear", one ? relay : 0, one ? input : 0, nullptr, {}, selectionText(), provenText()});
}

QDateTime Journal::lastProven(int relay, int input) const
{
    if (!validContact(relay, input))
        return {};
    const qint64 t = fLastProven[std::size_t(relay - 1)][std::size_t(input - 1)];
    return t == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
}

bool Journal::provenNow(int relay, int input) const
{
    return validContact(relay, input) && fProvenInput[std::size_t(relay - 1)] == input;
}

bank::Diagnosis Journal::diagnosis(int relay) const
{
    return relay >= 1 && relay <= kSwitches ? fDiagnosis[std::size_t(relay - 1)] : bank::Diagnosis{};
}

QDateTime Journal::diagnosisSince(int relay) const
{
    return relay >= 1 && relay <= kSwitches ? fDiagnosisSince[std::size_t(relay - 1)] : QDateTime();
}

std::optional<Selection> Journal::selectionAt(const QDateTime& when)
{
    flush();
    if (!fDb.isOpen())
        return std::nullopt;
    return selectionAtTime(fDb, when.toMSecsSinceEpoch());
}

}  // namespace vornalis::journal
