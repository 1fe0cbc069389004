#include "journal/JournalWriter.h"
#include "journal/RowDigits.h"

#include "journal/JournalSchema.h"
#include "journal/SqliteStatement.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <string>
#include <thread>

namespace vornalis::journal {

namespace {

// A transaction's events at most; what waits beyond goes in the next one.
constexpr std::size_t kBatchEvents = 5000;
// Events removed by one retention transaction.
constexpr int kCutBatch = 5000;
constexpr int kRetentionIntervalMs = 60000;

// SQLite's primary result codes, as Qt reports them.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// A file at or above this size is checked with quick_check at the start:
// integrity_check also compares every index with its table, which on a
// journal of millions of events would keep it opening for seconds.
constexpr qint64 kFullCheckBelowBytes = qint64(64) * 1024 * 1024;

bool isBusy(const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == kSqliteBusy || code == kSqliteLocked;
}

// The file is no database, or a damaged one: not a fault that passes.
bool isDamage(const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

}  // namespace

const char* eventKindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Start: return "start";
    case EventKind::End: return "end";
    case EventKind::Select: return "select";
    case EventKind::Release: return "release";
    case EventKind::Failed: return "failed";
    case EventKind::Readback: return "readback";
    case EventKind::Card: return "card";
    case EventKind::Clear: return "clear";
    case EventKind::Gap: return "gap";
    case EventKind::Unknown: return "unknown";
    case EventKind::Clock: return "clock";
    case EventKind::Interlock: return "interlock";
    case EventKind::Lock: return "lock";
    }
    return "";
}

JournalWriter::JournalWriter(JournalQueue& queue, Settings settings, std::function<void()> notify)
    : fQueue(queue), fSettings(std::move(settings)), fNotify(std::move(notify))
{
}

JournalWriter::~JournalWriter()
{
    closeDatabase();
}

void JournalWriter::closeDatabase()
{
    fBegin.reset();
    fCommit.reset();
    fRollback.reset();
    fInsert.reset();
    fContact.reset();
    fTally.reset();
    if (fDb.isValid()) {
        fDb.close();
        fDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(fSettings.connection);
    }
    fOpen = false;
}

void JournalWriter::refuse(const QString& reason)
{
    closeDatabase();
    {
        const std::lock_guard lock(fQueue.mutex);
        fQueue.state = JournalQueue::State::Refused;
        fQueue.reason = reason;
        fQueue.events.clear();
        fQueue.inFlight = 0;
    }
    fQueue.changed.notify_all();
    fNotify();
}

void JournalWriter::run()
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> retryAt = tryOpen();
    Clock::time_point retentionAt = Clock::now();
    for (;;) {
        if (!fOpen) {
            // Refused: nothing more to do until the end. A fault at the
            // start (full disk, I/O error, a lock held elsewhere) is tried
            // again as a failing write is, the events waiting meanwhile.
            {
                std::unique_lock lock(fQueue.mutex);
                if (retryAt)
                    fQueue.wake.wait_until(lock, *retryAt, [&] { return fQueue.finishing; });
                else
                    fQueue.wake.wait(lock, [&] { return fQueue.finishing; });
                if (fQueue.finishing)
                    break;
            }
            if (retryAt && Clock::now() >= *retryAt) {
                retryAt = tryOpen();
                retentionAt = Clock::now();
            }
            continue;
        }
        {
            std::unique_lock lock(fQueue.mutex);
            const auto woken = [&] { return fQueue.finishing || (fQueue.writeRequested && !retryAt); };
            Clock::time_point until = retryAt ? std::min(*retryAt, retentionAt) : retentionAt;
            if (fContactsPending && !retryAt)
                until = std::min(until, fContactsWrittenAt + kContactsInterval);
            fQueue.wake.wait_until(lock, until, woken);
            if (fQueue.finishing)
                break;
            if (retryAt && Clock::now() < *retryAt)
                continue;
            fQueue.writeRequested = false;
        }
        retryAt = writeQueued();
        if (!retryAt && Clock::now() >= retentionAt && (fSettings.keepMs > 0 || fSettings.maxBytes > 0)) {
            // The counts first: the events cut away are no longer there to
            // count them again.
            fContactsDue = true;
            retryAt = writeQueued();
        }
        if (!retryAt && Clock::now() >= retentionAt) {
            // A batch at a time, with what waits written in between.
            retentionAt = retentionStep() ? Clock::now()
                                          : Clock::now() + std::chrono::milliseconds(kRetentionIntervalMs);
        }
    }
    finish();
}

std::optional<std::chrono::steady_clock::time_point> JournalWriter::tryOpen()
{
    QString reason;
    switch (open(&reason)) {
    case OpenOutcome::Opened:
        return std::nullopt;
    case OpenOutcome::Refused:
        refuse(reason);
        return std::nullopt;
    case OpenOutcome::Failed:
        closeDatabase();
        stop(reason);
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
    }
    return std::nullopt;
}

JournalWriter::OpenOutcome JournalWriter::open(QString* reason)
{
    closeDatabase();
    fUnwritten = {};
    fUnwrittenAny = false;
    fUnknownPending = false;
    fClockBehind = false;
    fDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fSettings.connection);
    if (!fDb.isValid()) {
        *reason = QStringLiteral("the SQLite driver of Qt is not installed");
        return OpenOutcome::Refused;
    }
    fDb.setDatabaseName(fSettings.path);
    // Short: a busy file is retried by the writer, which must stay free to
    // hear that the program ends.
    fDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyRetryMs));
    QSqlQuery query(fDb);
    // Damage refuses the file for the run; any other error may pass.
    const auto failed = [&](const QSqlError& error) {
        *reason = error.text();
        return isDamage(error) ? OpenOutcome::Refused : OpenOutcome::Failed;
    };
    if (!fDb.open())
        return failed(fDb.lastError());

    // Everything up to the switch to write-ahead logging only reads: a file
    // that is refused is left byte for byte as it was.
    const FileIdentity identity = identifyFile(fDb);
    switch (identity.kind) {
    case FileIdentity::Kind::Journal:
    case FileIdentity::Kind::Empty:
        break;
    case FileIdentity::Kind::Foreign:
    case FileIdentity::Kind::Newer:
        *reason = identity.message;
        return OpenOutcome::Refused;
    case FileIdentity::Kind::Unreadable:
        return failed(identity.error);
    }
    // integrity_check compares every index with its table as well; on a
    // large file quick_check only, or the start would take seconds.
    const bool full = QFileInfo(fSettings.path).size() < kFullCheckBelowBytes;
    if (!query.exec(full ? QStringLiteral("PRAGMA integrity_check") : QStringLiteral("PRAGMA quick_check")) ||
        !query.next())
        return failed(query.lastError());
    if (const QString check = query.value(0).toString(); check != QLatin1String("ok")) {
        *reason = QStringLiteral("it is damaged (%1)").arg(check.simplified().left(200));
        return OpenOutcome::Refused;
    }
    query.finish();

    const bool fresh = identity.kind == FileIdentity::Kind::Empty;
    // A new file shrinks as old events go; set before its first table.
    if (fresh && !query.exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")))
        return failed(query.lastError());
    // WAL: a write appends to the log and never rewrites the file in place,
    // so a process killed mid-write leaves every committed transaction
    // readable. NORMAL syncs at checkpoints only: a killed process loses
    // nothing the operating system has been given, and only a power cut can
    // lose the last commits; FULL would sync every tick and click.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next())
        return failed(query.lastError());
    if (query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        *reason = QStringLiteral("the file cannot be written ahead (journal mode %1)").arg(query.value(0).toString());
        return OpenOutcome::Failed;
    }
    query.finish();
    if (!query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return failed(query.lastError());
    if (const SchemaResult schema = prepareSchema(fDb); !schema.ready) {
        *reason = schema.message;
        return schema.refused ? OpenOutcome::Refused : OpenOutcome::Failed;
    }
    // A journal from before retention is converted once: the full vacuum
    // that incremental vacuum needs. When it fails (a full disk), the next
    // start tries again; the journal works meanwhile, without shrinking.
    if (query.exec(QStringLiteral("PRAGMA auto_vacuum")) && query.next() && query.value(0).toInt() != 2) {
        query.finish();
        if (query.exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")))
            query.exec(QStringLiteral("VACUUM"));
    }
    query.finish();

    std::array<std::array<qint64, kInputs>, kSwitches> closures{};
    std::array<std::array<qint64, kInputs>, kSwitches> lastProven{};
    if (!query.exec(QStringLiteral("SELECT relay, input, closures, last_proven FROM contact")))
        return failed(query.lastError());
    while (query.next()) {
        const int relay = query.value(0).toInt();
        const int input = query.value(1).toInt();
        if (relay < 1 || relay > kSwitches || input < 1 || input > kInputs)
            continue;
        closures[std::size_t(relay - 1)][std::size_t(input - 1)] = query.value(2).toLongLong();
        lastProven[std::size_t(relay - 1)][std::size_t(input - 1)] = query.value(3).toLongLong();
    }
    // The contact table holds the counts up to the tally's event; what
    // came after (a run killed before its counts were written) is counted
    // again from the events, which are committed with every turn.
    qint64 upto = 0;
    if (query.exec(QStringLiteral("SELECT upto FROM tally")) && query.next())
        upto = query.value(0).toLongLong();
    std::array<int, kSwitches> provenInput{};
    if (query.exec(QStringLiteral("SELECT selection, proven FROM event WHERE id <= %1 ORDER BY id DESC LIMIT 1")
                       .arg(upto)) &&
        query.next()) {
        const Selection inputs = provenInputsOf(query.value(0).toString(), query.value(1).toString());
        std::copy(inputs.begin(), inputs.end(), provenInput.begin());
    }
    bool recounted = false;
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT t, kind, relay, input, closure, selection, proven FROM event WHERE id > %1 "
                                  "ORDER BY id")
                       .arg(upto))) {
        while (query.next()) {
            recounted = true;
            const qint64 t = query.value(0).toLongLong();
            const QString kind = query.value(1).toString();
            const int relay = query.value(2).toInt();
            const int input = query.value(3).toInt();
            const bool contact = relay >= 1 && relay <= kSwitches && input >= 1 && input <= kInputs;
            if (kind == QLatin1String("select") && query.value(4).toInt() == 1 && contact) {
                ++closures[std::size_t(relay - 1)][std::size_t(input - 1)];
            } else if (kind == QLatin1String("clear")) {
                for (int r = 1; r <= kSwitches; ++r) {
                    for (int k = 1; k <= kInputs; ++k) {
                        if (!contact || (r == relay && k == input))
                            closures[std::size_t(r - 1)][std::size_t(k - 1)] = 0;
                    }
                }
            } else if (kind == QLatin1String("readback") && relay >= 1 && relay <= kSwitches) {
                // A proof begins or ends here: both are the contact's "last proven".
                const std::size_t r = std::size_t(relay - 1);
                const int now = provenInputsOf(query.value(5).toString(), query.value(6).toString())[r];
                if (now != provenInput[r]) {
                    if (provenInput[r] >= 1 && provenInput[r] <= kInputs)
                        lastProven[r][std::size_t(provenInput[r] - 1)] = t;
                    if (now >= 1 && now <= kInputs)
                        lastProven[r][std::size_t(now - 1)] = t;
                    provenInput[r] = now;
                }
            }
        }
    }
    query.setForwardOnly(false);
    if (recounted) {
        // Written at once, so that the next start need not count them again;
        // the events of this run come on top, batch by batch.
        const std::lock_guard lock(fQueue.mutex);
        for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
            for (std::size_t k = 0; k < std::size_t(kInputs); ++k) {
                fUnwritten[r][k] = {true, closures[r][k], 0};
                ContactChange& change = fQueue.contacts[r][k];
                if (change.lastProven == 0)
                    change.lastProven = lastProven[r][k];
            }
        }
        fUnwrittenAny = true;
        fQueue.contactsChanged = true;
        fContactsDue = true;
    }
    // A run that ended without its end row: from its last event to now
    // nothing is known.
    if (query.exec(QStringLiteral("SELECT t, kind, selection, proven FROM event ORDER BY id DESC LIMIT 1")) &&
        query.next()) {
        fLastT = query.value(0).toLongLong();
        if (query.value(1).toString() != QLatin1String("end")) {
            fUnknownPending = true;
            fUnknown.kind = EventKind::Unknown;
            fUnknown.t = fLastT;
            const QString selection = query.value(2).toString();
            const QString proven = query.value(3).toString();
            for (int r = 0; r < kSwitches; ++r) {
                fUnknown.selection[std::size_t(r)] = r < selection.size() ? char(selection[r].unicode()) : '0';
                fUnknown.proven[std::size_t(r)] = r < proven.size() ? char(proven[r].unicode()) : '0';
            }
        }
    }
    qint64 count = 0;
    qint64 first = 0;
    if (query.exec(QStringLiteral("SELECT count(*), min(t) FROM event")) && query.next()) {
        count = query.value(0).toLongLong();
        first = query.value(1).toLongLong();
    }
    query.finish();
    if (QString error; !prepareStatements(&error)) {
        *reason = error;
        return OpenOutcome::Failed;
    }
    fOpen = true;
    {
        const std::lock_guard lock(fQueue.mutex);
        fQueue.state = JournalQueue::State::Writing;
        fQueue.reason.clear();
        fQueue.notWrittenSince = 0;
        fQueue.opened = true;
        fQueue.lastStoredT = fLastT;
        fQueue.storedClosures = closures;
        fQueue.storedLastProven = lastProven;
        fQueue.eventCount = count;
        fQueue.firstEvent = first;
    }
    fQueue.changed.notify_all();
    fNotify();
    return OpenOutcome::Opened;
}

bool JournalWriter::prepareStatements(QString* error)
{
    // IMMEDIATE: the write lock is taken at the start, so that a busy file is
    // found before any row is bound.
    fBegin = SqliteStatement::prepare(fDb, "BEGIN IMMEDIATE", error);
    fCommit = fBegin ? SqliteStatement::prepare(fDb, "COMMIT", error) : nullptr;
    fRollback = fCommit ? SqliteStatement::prepare(fDb, "ROLLBACK", error) : nullptr;
    fInsert = fRollback ? SqliteStatement::prepare(fDb,
                                                   "INSERT INTO event (t, kind, relay, input, origin, word, selection, "
                                                   "proven, status, route, closure, peer, proof_ms) "
                                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                                   error)
                        : nullptr;
    if (!fInsert)
        return false;
    fContact = std::make_unique<QSqlQuery>(fDb);
    fTally = std::make_unique<QSqlQuery>(fDb);
    if (!fTally->prepare(QStringLiteral("UPDATE tally SET upto = (SELECT ifnull(max(id), 0) FROM event)")) ||
        !fContact->prepare(QStringLiteral(
            "INSERT INTO contact (relay, input, closures, last_proven) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (relay, input) DO UPDATE SET "
            "closures = (CASE WHEN ? THEN 0 ELSE closures END) + excluded.closures, "
            "last_proven = coalesce(excluded.last_proven, last_proven)"))) {
        *error = fDb.lastError().text();
        return false;
    }
    return true;
}

bool JournalWriter::exec(QSqlQuery& query, QString* error, bool* busy)
{
    if (query.exec())
        return true;
    *error = query.lastError().text();
    *busy = isBusy(query.lastError());
    return false;
}

bool JournalWriter::insertRow(const JournalEvent& e, QString* error, bool* busy)
{
    SqliteStatement& q = *fInsert;
    // Never before the newest time in the file: a clock set back does not
    // reorder the history. The step is recorded once, as a clock row at the
    // stored time with the clock's reading, unless the journal did already.
    if (e.kind == EventKind::Clock) {
        fClockBehind = true;
    } else if (e.t >= fLastT) {
        fClockBehind = false;
    } else if (!fClockBehind) {
        fClockBehind = true;
        JournalEvent step;
        step.kind = EventKind::Clock;
        step.t = fLastT;
        step.word = QString::number(e.t);
        step.selection = e.selection;
        step.proven = e.proven;
        if (!insertRow(step, error, busy))
            return false;
        ++fExtraRows;
    }
    fLastT = std::max(fLastT, e.t);
    q.bindInt(1, fLastT);
    q.bindText(2, std::string_view(eventKindName(e.kind)));
    if (e.relay != 0)
        q.bindInt(3, e.relay);
    if (e.input != 0)
        q.bindInt(4, e.input);
    if (e.origin)
        q.bindText(5, std::string_view(e.origin));
    if (e.kind == EventKind::Gap)
        q.bindText(6, std::to_string(e.dropped));
    else if (!e.word.isEmpty())
        q.bindText(6, e.word);
    q.bindText(7, std::string_view(e.selection.data(), kSwitches));
    q.bindText(8, std::string_view(e.proven.data(), kSwitches));
    if (e.kind == EventKind::Failed)
        q.bindInt(9, e.status);
    if (!e.route.isEmpty())
        q.bindText(10, e.route);
    if (e.closure)
        q.bindInt(11, 1);
    if (!e.peer.empty())
        q.bindText(12, e.peer);
    if (e.proofMs >= 0)
        q.bindInt(13, e.proofMs);
    return q.run(error, busy);
}

JournalWriter::Outcome JournalWriter::writeBatch(QString* error)
{
    ContactChanges proofs{};
    bool proofsChanged = false;
    bool wanted = false;
    fBatch.clear();
    {
        const std::lock_guard lock(fQueue.mutex);
        const std::size_t n = std::min(fQueue.events.size(), kBatchEvents);
        fBatch.assign(fQueue.events.begin(), fQueue.events.begin() + std::ptrdiff_t(n));
        fQueue.inFlight = n;
        proofs = fQueue.contacts;
        for (const auto& row : proofs) {
            for (const ContactChange& c : row)
                proofsChanged = proofsChanged || c.lastProven != 0;
        }
        wanted = fQueue.contactsWanted;
    }
    // The counts this transaction would leave in the contact table: those
    // not written yet, and what this batch's events do to them.
    ContactChanges counts = fUnwritten;
    bool countsChanged = fUnwrittenAny;
    bool gap = false;
    for (const JournalEvent& e : fBatch) {
        countsChanged = addCountEffect(counts, e) || countsChanged;
        gap = gap || e.kind == EventKind::Gap;
    }
    // Written at most once a second (and at the end), not with every click:
    // the events carry what is needed to count them again, and the tally
    // says up to which event the table holds them. A gap's closures have no
    // rows to be counted from: they go with the gap row.
    const bool withContacts =
        (countsChanged || proofsChanged) &&
        (gap || fContactsDue || wanted || std::chrono::steady_clock::now() >= fContactsWrittenAt + kContactsInterval);
    fContactsPending = countsChanged || proofsChanged;
    if (fBatch.empty() && !withContacts && !fUnknownPending)
        return Outcome::Done;

    bool busy = false;
    const qint64 lastTBefore = fLastT;
    const bool behindBefore = fClockBehind;
    fExtraRows = 0;
    bool ok = fBegin->run(error, &busy);
    if (ok && fUnknownPending)
        ok = insertRow(fUnknown, error, &busy);
    for (std::size_t i = 0; ok && i < fBatch.size(); ++i)
        ok = insertRow(fBatch[i], error, &busy);
    if (ok && withContacts)
        ok = exec(*fTally, error, &busy);
    for (int r = 0; ok && withContacts && r < kSwitches; ++r) {
        for (int k = 0; ok && k < kInputs; ++k) {
            const ContactChange& c = counts[std::size_t(r)][std::size_t(k)];
            const qint64 proven = proofs[std::size_t(r)][std::size_t(k)].lastProven;
            if (!c.reset && c.closures == 0 && proven == 0)
                continue;
            QSqlQuery& q = *fContact;
            q.bindValue(0, r + 1);
            q.bindValue(1, k + 1);
            q.bindValue(2, c.closures);
            q.bindValue(3, proven == 0 ? QVariant() : QVariant(proven));
            q.bindValue(4, c.reset ? 1 : 0);
            ok = exec(q, error, &busy);
        }
    }
    if (ok)
        ok = fCommit->run(error, &busy);
    if (!ok) {
        rollback();
        fLastT = lastTBefore;
        fClockBehind = behindBefore;
        const std::lock_guard lock(fQueue.mutex);
        fQueue.inFlight = 0;
        return busy ? Outcome::Busy : Outcome::Failed;
    }

    const qint64 written = qint64(fBatch.size()) + (fUnknownPending ? 1 : 0) + fExtraRows;
    if (withContacts) {
        fUnwritten = {};
        fUnwrittenAny = false;
        fContactsDue = false;
        fContactsWrittenAt = std::chrono::steady_clock::now();
    } else {
        fUnwritten = counts;
        fUnwrittenAny = countsChanged;
    }
    const qint64 firstWritten = fUnknownPending ? fUnknown.t : fBatch.empty() ? 0 : std::min(fBatch.front().t, fLastT);
    fUnknownPending = false;
    bool resumed = false;
    {
        const std::lock_guard lock(fQueue.mutex);
        fQueue.events.erase(fQueue.events.begin(), fQueue.events.begin() + std::ptrdiff_t(fBatch.size()));
        fQueue.inFlight = 0;
        for (const JournalEvent& e : fBatch)
            fQueue.committedSeq = std::max(fQueue.committedSeq, e.seq);
        fQueue.lastStoredT = fLastT;
        bool left = false;
        for (std::size_t r = 0; r < std::size_t(kSwitches); ++r) {
            for (std::size_t k = 0; k < std::size_t(kInputs); ++k) {
                ContactChange& now = fQueue.contacts[r][k];
                if (withContacts && now.lastProven == proofs[r][k].lastProven)
                    now.lastProven = 0;
                left = left || now.lastProven != 0;
            }
        }
        // Counts or proofs still to write, or events still waiting that may
        // hold counts (written with them). Worked out after every commit, so
        // that a batch of events without counts leaves nothing marked: a
        // waiter for the counts would otherwise wait for a write that never
        // comes.
        fQueue.contactsChanged = left || fUnwrittenAny || !fQueue.events.empty();
        fQueue.contactsWanted = fQueue.contactsChanged && fQueue.contactsWanted;
        if (withContacts)
            fContactsPending = left || fUnwrittenAny;
        if (fQueue.firstEvent == 0 && written > 0)
            fQueue.firstEvent = firstWritten;
        fQueue.eventCount += written;
        resumed = fQueue.state == JournalQueue::State::Stopped;
        if (resumed) {
            fQueue.state = JournalQueue::State::Writing;
            fQueue.reason.clear();
            fQueue.notWrittenSince = 0;
        }
    }
    fBusySince.reset();
    fQueue.changed.notify_all();
    fNotify();
    return Outcome::Done;
}

void JournalWriter::stop(const QString& reason)
{
    {
        const std::lock_guard lock(fQueue.mutex);
        const JournalQueue::State state = fQueue.state;
        if (state == JournalQueue::State::Refused || state == JournalQueue::State::Closed ||
            (state == JournalQueue::State::Stopped && fQueue.reason == reason))
            return;
        if (state != JournalQueue::State::Stopped)
            fQueue.notWrittenSince = fQueue.events.empty() ? fSettings.clock() : fQueue.events.front().t;
        fQueue.state = JournalQueue::State::Stopped;
        fQueue.reason = reason;
    }
    fQueue.changed.notify_all();
    fNotify();
}

std::optional<std::chrono::steady_clock::time_point> JournalWriter::writeQueued()
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        QString error;
        switch (writeBatch(&error)) {
        case Outcome::Done: {
            fBusySince.reset();
            const std::lock_guard lock(fQueue.mutex);
            if (fQueue.events.empty())
                return std::nullopt;
            break;
        }
        case Outcome::Busy:
            // Another connection holds the file: tried again shortly, for as
            // long as it takes; after a while it counts as not written.
            if (!fBusySince)
                fBusySince = Clock::now();
            if (Clock::now() - *fBusySince > std::chrono::milliseconds(kBusyLimitMs))
                stop(QStringLiteral("the file is locked by another connection (%1)").arg(error));
            return Clock::now() + std::chrono::milliseconds(kBusyRetryMs);
        case Outcome::Failed:
            fBusySince.reset();
            stop(error);
            return Clock::now() + std::chrono::milliseconds(kRetryMs);
        }
    }
}

bool JournalWriter::retentionStep()
{
    if (!fOpen || (fSettings.keepMs <= 0 && fSettings.maxBytes <= 0))
        return false;
    QSqlQuery query(fDb);
    // The oldest events go in batches: those older than the kept days, then,
    // while the file's live pages exceed the limit, the oldest of the rest.
    // The newest event of a batch stays as the cut: it carries the state of
    // every switch there, so the history still answers from it on.
    qint64 cutAt = 0;
    if (fSettings.keepMs > 0) {
        query.prepare(QStringLiteral("SELECT max(id) FROM (SELECT id FROM event WHERE t < ? AND kind <> 'cut' ORDER BY id LIMIT ?)"));
        query.addBindValue(fSettings.clock() - fSettings.keepMs);
        query.addBindValue(kCutBatch);
        if (query.exec() && query.next())
            cutAt = query.value(0).toLongLong();
    }
    if (cutAt == 0 && fSettings.maxBytes > 0 && query.exec(QStringLiteral("PRAGMA page_size")) && query.next()) {
        const qint64 pageSize = query.value(0).toLongLong();
        qint64 pages = 0;
        if (query.exec(QStringLiteral("PRAGMA page_count")) && query.next())
            pages = query.value(0).toLongLong();
        if (query.exec(QStringLiteral("PRAGMA freelist_count")) && query.next())
            pages -= query.value(0).toLongLong();
        if (pages * pageSize > fSettings.maxBytes) {
            query.prepare(QStringLiteral("SELECT id FROM event ORDER BY id LIMIT 1 OFFSET ?"));
            query.addBindValue(kCutBatch);
            if (query.exec() && query.next())
                cutAt = query.value(0).toLongLong();
        }
    }
    // Never past the events the stored counts cover: one cut away before its
    // count is written could not be counted again after a kill.
    if (cutAt != 0 && query.exec(QStringLiteral("SELECT upto FROM tally")) && query.next())
        cutAt = std::min(cutAt, query.value(0).toLongLong());
    query.finish();
    qint64 removed = 0;
    if (cutAt != 0) {
        QString error;
        bool busy = false;
        bool ok = fBegin->run(&error, &busy);
        if (ok) {
            query.prepare(QStringLiteral("DELETE FROM event WHERE id < ?"));
            query.addBindValue(cutAt);
            ok = query.exec();
            removed = query.numRowsAffected();
        }
        if (ok) {
            // The cut row keeps the word of a kind that says the program was
            // not running or its state was unknown.
            query.prepare(QStringLiteral(
                "UPDATE event SET word = CASE WHEN kind = 'cut' THEN word "
                "WHEN kind IN ('end', 'unknown', 'gap') THEN kind END, "
                "kind = 'cut', relay = NULL, input = NULL, origin = NULL, status = NULL, route = NULL WHERE id = ?"));
            query.addBindValue(cutAt);
            ok = query.exec();
        }
        if (ok)
            ok = fCommit->run(&error, &busy);
        if (!ok) {
            rollback();
            return false;  // tried again at the next interval
        }
        shrink();
        qint64 first = 0;
        if (query.exec(QStringLiteral("SELECT min(t) FROM event")) && query.next())
            first = query.value(0).toLongLong();
        query.finish();
        {
            const std::lock_guard lock(fQueue.mutex);
            fQueue.eventCount -= removed;
            fQueue.firstEvent = first;
        }
        fNotify();
    }
    return removed > 0;
}

void JournalWriter::shrink()
{
    // Each step of incremental_vacuum gives one free page back, and Qt steps
    // a statement without columns once: it is run once per free page.
    QSqlQuery query(fDb);
    if (!query.exec(QStringLiteral("PRAGMA freelist_count")) || !query.next())
        return;
    const qint64 free = query.value(0).toLongLong();
    query.finish();
    QString error;
    bool busy = false;
    if (free == 0 || !fBegin->run(&error, &busy))
        return;
    bool ok = query.prepare(QStringLiteral("PRAGMA incremental_vacuum(1)"));
    for (qint64 page = 0; ok && page < free; ++page)
        ok = query.exec();
    query.finish();
    if (!ok || !fCommit->run(&error, &busy))
        rollback();
}

void JournalWriter::rollback()
{
    QString error;
    bool busy = false;
    fRollback->run(&error, &busy);
}

void JournalWriter::finish()
{
    fContactsDue = true;
    if (fOpen) {
        bool writing = false;
        {
            const std::lock_guard lock(fQueue.mutex);
            writing = fQueue.state == JournalQueue::State::Writing;
        }
        // A file that fails is not tried again; a busy one for a moment.
        for (int attempt = 0; writing && attempt < 40; ++attempt) {
            QString error;
            const Outcome outcome = writeBatch(&error);
            bool more = false;
            {
                const std::lock_guard lock(fQueue.mutex);
                more = !fQueue.events.empty();
            }
            if (outcome == Outcome::Failed || (outcome == Outcome::Done && !more))
                break;
            if (outcome == Outcome::Busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryMs));
        }
    }
    closeDatabase();
    {
        const std::lock_guard lock(fQueue.mutex);
        if (fQueue.state != JournalQueue::State::Refused)
            fQueue.state = JournalQueue::State::Closed;
    }
    fQueue.changed.notify_all();
}

}  // namespace vornalis::journal
