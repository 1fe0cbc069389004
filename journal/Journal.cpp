#include "journal/Journal.h"
#include "journal/RowDigits.h"

#include "journal/JournalLock.h"
#include "journal/JournalWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <chrono>

namespace vornalis::journal {

namespace {

QString newConnectionName()
{
    // Connections are named per journal: its writer, its reader, the health
    // window's reader and a second journal in a test each need their own.
    static std::atomic<int> counter{0};
    return QStringLiteral("vornalis-journal-%1").arg(counter.fetch_add(1));
}

bool validContact(int relay, int input)
{
    return relay >= 1 && relay <= kSwitches && input >= 1 && input <= kInputs;
}

QDateTime utc(qint64 t)
{
    return t == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
}

}  // namespace

QString defaultJournalPath()
{
    // The data folder of an application named "vornalis", whatever name the
    // executable has: the build's and the package's share one journal.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vornalis/journal.sqlite");
}

Journal::Journal(QString path, JournalOptions options)
    : fPath(std::move(path)), fOptions(std::move(options)), fQueue(std::make_unique<JournalQueue>())
{
    if (!fOptions.clock)
        fOptions.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    fFlushTimer.setSingleShot(true);
    fFlushTimer.setInterval(0);
    connect(&fFlushTimer, &QTimer::timeout, this, &Journal::flush);
}

std::unique_ptr<Journal> Journal::open(const QString& path, QString* error, JournalOptions options)
{
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("journal %1 not used: %2").arg(QDir::toNativeSeparators(path), why);
        return nullptr;
    };
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return refuse(QStringLiteral("not a regular file"));
    if (!QDir().mkpath(info.absolutePath()))
        return refuse(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath())));
    // Loads Qt's SQLite plugin here, once: the writer then opens the file
    // in a moment, and a missing driver is said at once.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return refuse(QStringLiteral("the SQLite driver of Qt is not installed"));
    QString why;
    std::unique_ptr<JournalFileLock> lock = JournalFileLock::acquire(path, &why);
    if (!lock)
        return refuse(why);
    std::unique_ptr<Journal> journal(new Journal(path, std::move(options)));
    journal->start(std::move(lock));
    return journal;
}

void Journal::start(std::unique_ptr<JournalFileLock> lock)
{
    fLock = std::move(lock);
    fReaderConnection = newConnectionName();
    JournalWriter::Settings settings;
    settings.path = fPath;
    settings.connection = newConnectionName();
    settings.keepMs = qint64(fOptions.keepDays) * 24 * 3600 * 1000;
    settings.maxBytes = fOptions.maxBytes;
    settings.clock = fOptions.clock;
    // Called on the writer's thread; the journal reads the report on its
    // own, once per batch of reports.
    JournalQueue* shared = fQueue.get();
    fWriter = new JournalWriter(*fQueue, std::move(settings), [this, shared] {
        // A thread waiting for the writer reads the report itself when its
        // wait ends.
        if (shared->waiters.load() == 0 && !shared->reportPosted.exchange(true))
            QMetaObject::invokeMethod(this, &Journal::syncFromWriter, Qt::QueuedConnection);
    });
    fThread = QThread::create([writer = fWriter] { writer->run(); });
    fThread->setObjectName(QStringLiteral("journal writer"));
    fThread->start();
    queue(EventKind::Start);
}

Journal::~Journal()
{
    // The reader goes first: the last connection to close folds the
    // write-ahead log into the file, and a read-only one cannot.
    if (fReader.isValid()) {
        fReader.close();
        fReader = QSqlDatabase();
        QSqlDatabase::removeDatabase(fReaderConnection);
    }
    if (fThread) {
        queue(EventKind::End);
        shutDownWriter();
    }
    // Last: SQLite's connections are closed by now.
    fLock.reset();
}

void Journal::shutDownWriter()
{
    {
        const std::lock_guard lock(fQueue->mutex);
        fQueue->finishing = true;
    }
    fQueue->wake.notify_one();
    fThread->wait();
    delete fWriter;
    fWriter = nullptr;
    delete fThread;
    fThread = nullptr;
}

qint64 Journal::now()
{
    // Floored to the millisecond and never before the last event. A clock
    // found behind is recorded once, at the stored time with its reading:
    // the span between was lived twice, and history there is not vouched for.
    const qint64 clock = fOptions.clock();
    if (clock >= fLastT) {
        fLastT = clock;
        fClockBehind = false;
    } else if (!fClockBehind) {
        fClockBehind = true;
        JournalEvent step;
        step.kind = EventKind::Clock;
        step.word = QString::number(clock);
        push(std::move(step));
    }
    return fLastT;
}

std::array<char, kSwitches> Journal::selectionChars() const
{
    return selectionDigits(fSelection);
}

std::array<char, kSwitches> Journal::provenChars() const
{
    std::array<char, kSwitches> text{};
    for (std::size_t r = 0; r < std::size_t(kSwitches); ++r)
        text[r] = fProvenInput[r] != 0 ? '1' : '0';
    return text;
}

void Journal::queue(EventKind kind, int relay, int input, const char* origin, QString word, std::uint32_t status,
                    QString route, bool closure, const QString& peer, qint64 proofMs)
{
    if (fState == State::Refused)
        return;
    JournalEvent event;
    event.t = now();
    event.kind = kind;
    event.relay = std::int8_t(relay);
    event.input = std::int8_t(input);
    event.origin = origin;
    event.status = status;
    event.closure = closure;
    event.peer = peer.toStdString();
    event.proofMs = proofMs;
    event.word = std::move(word);
    event.route = std::move(route);
    push(std::move(event));
}

void Journal::push(JournalEvent event)
{
    if (fState == State::Refused)
        return;
    if (event.t == 0)
        event.t = fLastT;
    event.seq = ++fSequence;
    if (fBankState) {
        const BankState bank = fBankState();
        event.selection = selectionDigits(bank.selection);
        for (std::size_t r = 0; r < std::size_t(kSwitches); ++r)
            event.proven[r] = bank.provenInputs[r] != 0 ? '1' : '0';
        // The bank has moved on to the new input already: the release row
        // of a move shows the switch as the release left it.
        if (event.kind == EventKind::Release && event.relay >= 1 && event.relay <= kSwitches) {
            event.selection[std::size_t(event.relay - 1)] = '0';
            event.proven[std::size_t(event.relay - 1)] = '0';
        }
    } else {
        event.selection = selectionChars();
        event.proven = provenChars();
    }
    {
        const std::lock_guard lock(fQueue->mutex);
        fQueue->push(std::move(event));
    }
    if (!fFlushTimer.isActive())
        fFlushTimer.start();
}

void Journal::flush()
{
    fFlushTimer.stop();
    {
        const std::lock_guard lock(fQueue->mutex);
        if (fQueue->events.empty() && !fQueue->contactsChanged)
            return;
        fQueue->writeRequested = true;
    }
    fQueue->wake.notify_one();
}

bool Journal::flushAndWait(int timeoutMs)
{
    {
        const std::lock_guard lock(fQueue->mutex);
        fQueue->contactsWanted = fQueue->contactsChanged;
    }
    flush();
    return waitForCommitted(fSequence, timeoutMs, true);
}

bool Journal::waitForCommitted(quint64 sequence, int timeoutMs)
{
    return waitForCommitted(sequence, timeoutMs, false);
}

bool Journal::waitForCommitted(quint64 sequence, int timeoutMs, bool withCounts)
{
    bool done = false;
    {
        std::unique_lock lock(fQueue->mutex);
        ++fQueue->waiters;
        // Not for a file that stops failing now: that takes 10 s at least.
        const bool wasWriting = fQueue->state != JournalQueue::State::Stopped;
        fQueue->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            const bool written = fQueue->committedSeq >= sequence && !(withCounts && fQueue->contactsChanged);
            return written || fQueue->state == JournalQueue::State::Refused ||
                   fQueue->state == JournalQueue::State::Closed ||
                   (wasWriting && fQueue->state == JournalQueue::State::Stopped);
        });
        done = fQueue->committedSeq >= sequence && !(withCounts && fQueue->contactsChanged);
        --fQueue->waiters;
    }
    syncFromWriter();
    return done;
}

bool Journal::waitWhileOpening(int timeoutMs)
{
    if (fState != State::Opening)
        return true;
    waitUntilOpen(timeoutMs);
    return fState != State::Opening;
}

bool Journal::waitUntilOpen(int timeoutMs)
{
    {
        std::unique_lock lock(fQueue->mutex);
        fQueue->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return fQueue->state != JournalQueue::State::Opening; });
    }
    syncFromWriter();
    return fState == State::Writing || fState == State::Stopped;
}

quint64 Journal::committedSequence() const
{
    const std::lock_guard lock(fQueue->mutex);
    return fQueue->committedSeq;
}

void Journal::syncFromWriter()
{
    fQueue->reportPosted = false;
    JournalQueue::State state;
    QString reason;
    qint64 since = 0;
    quint64 committedSeq = 0;
    bool countsRead = false;
    {
        const std::lock_guard lock(fQueue->mutex);
        state = fQueue->state;
        reason = fQueue->reason;
        since = fQueue->notWrittenSince;
        committedSeq = fQueue->committedSeq;
        if (!fStoredLoaded && fQueue->opened) {
            fStoredLoaded = true;
            countsRead = true;
            fStoredClosures = fQueue->storedClosures;
            fStoredLastProven = fQueue->storedLastProven;
            // The file's newest time: a clock behind it is behind from the
            // start, and the writer records that step with the first events.
            if (fQueue->lastStoredT > fLastT) {
                fLastT = fQueue->lastStoredT;
                fClockBehind = fOptions.clock() < fLastT;
            }
        }
    }
    State next = fState;
    switch (state) {
    case JournalQueue::State::Opening: next = State::Opening; break;
    case JournalQueue::State::Writing: next = State::Writing; break;
    case JournalQueue::State::Stopped: next = State::Stopped; break;
    case JournalQueue::State::Refused: next = State::Refused; break;
    case JournalQueue::State::Closed: break;
    }
    if (next == State::Refused && fState != State::Refused) {
        reason = QStringLiteral("journal %1 not used: %2").arg(QDir::toNativeSeparators(fPath), reason);
        // A refused file is let go at once: another program may take it.
        shutDownWriter();
        fLock.reset();
    }
    if (next == State::Opening)
        reason = QStringLiteral("the file is being opened");
    if (next != fState || (next == State::Stopped && reason != fReason)) {
        fState = next;
        fReason = next == State::Writing ? QString() : reason;
        fNotWrittenSince = next == State::Writing ? 0 : since;
        if (next != State::Opening)
            emit writingChanged(next == State::Writing, fReason);
    }
    if (committedSeq > fCommittedEmitted) {
        fCommittedEmitted = committedSeq;
        emit committed(committedSeq);
    }
    if (countsRead)
        emit storedClosuresRead();
}

QDateTime Journal::notWrittenSince() const
{
    if (fState == State::Writing)
        return {};
    return utc(fNotWrittenSince != 0 ? fNotWrittenSince : fLastT);
}

void Journal::recordSelection(int relay, TLine previous, TLine input, bank::SelectionOrigin origin,
                              std::uint32_t status, const QString& routeName, bool closure, const QString& peer)
{
    if (relay < 1 || relay > kSwitches)
        return;
    const std::size_t r = std::size_t(relay - 1);
    const char* from = bank::originName(origin);
    int& selected = fSelection[r];
    // A selection is unproven until a read says otherwise: the proof of the
    // input left ends here.
    if (fProvenInput[r] != 0) {
        noteProven(relay, fProvenInput[r], now());
        fProvenInput[r] = 0;
    }
    if (status != 0) {
        // Which call failed is not known, nor what the contacts did: the
        // program's selection is recorded as it stands, with the status.
        selected = isInput(input) ? int(input) : 0;
        queue(EventKind::Failed, relay, isInput(input) ? int(input) : isInput(previous) ? int(previous) : 0, from,
              isInput(input) ? QStringLiteral("select") : QStringLiteral("release"), status, routeName, false, peer);
        return;
    }
    if (isInput(previous) && previous != input) {
        selected = 0;
        queue(EventKind::Release, relay, int(previous), from, {}, 0, routeName, false, peer);
    }
    if (isInput(input)) {
        selected = int(input);
        queue(EventKind::Select, relay, int(input), from, {}, 0, routeName, closure, peer);
    }
}

void Journal::noteProven(int relay, int input, qint64 t)
{
    const std::size_t r = std::size_t(relay - 1);
    const std::size_t k = std::size_t(input - 1);
    fLastProven[r][k] = t;
    const std::lock_guard lock(fQueue->mutex);
    fQueue->contacts[r][k].lastProven = t;
    fQueue->contactsChanged = true;
}

void Journal::recordSwitchState(int relay, TLine selected, bool proven, bank::Diagnosis diagnosis, qint64 proofMs)
{
    if (relay < 1 || relay > kSwitches)
        return;
    const std::size_t r = std::size_t(relay - 1);
    const qint64 t = now();
    const int provenInput = proven && isInput(selected) ? int(selected) : 0;
    // A contact's proof begins and ends here; both times are its "last proven".
    if (fProvenInput[r] != provenInput) {
        if (fProvenInput[r] != 0)
            noteProven(relay, fProvenInput[r], t);
        if (provenInput != 0)
            noteProven(relay, provenInput, t);
        fProvenInput[r] = provenInput;
    }
    queue(EventKind::Readback, relay, int(selected), nullptr, QString::fromStdString(bank::diagnosisText(diagnosis)), 0,
          {}, false, {}, provenInput != 0 ? proofMs : -1);
}

void Journal::recordCardStatus(const QString& text)
{
    queue(EventKind::Card, 0, 0, nullptr, text);
}

void Journal::recordInterlockOnCard(const QString& text, bool broken)
{
    queue(EventKind::Interlock, 0, 0, nullptr, (broken ? QString() : QStringLiteral("held: ")) + text);
}

void Journal::recordLock(const QString& owner, bool held)
{
    queue(EventKind::Lock, 0, 0, nullptr, (held ? QStringLiteral("taken by ") : QStringLiteral("released by ")) + owner);
}

bank::ContactCounts Journal::storedClosures() const
{
    bank::ContactCounts counts{};
    for (std::size_t r = 0; r < counts.size(); ++r) {
        for (std::size_t k = 0; k < counts[r].size(); ++k)
            counts[r][k] = fStoredClosures[r][k];
    }
    return counts;
}

void Journal::recordClear(int relay, int input)
{
    const bool one = validContact(relay, input);
    // The writer resets the stored counts with the event.
    queue(EventKind::Clear, one ? relay : 0, one ? input : 0);
}

QDateTime Journal::lastProven(int relay, int input) const
{
    if (!validContact(relay, input))
        return {};
    const std::size_t r = std::size_t(relay - 1);
    const std::size_t k = std::size_t(input - 1);
    return utc(fLastProven[r][k] != 0 ? fLastProven[r][k] : fStoredLastProven[r][k]);
}

SelectionAt Journal::selectionAt(const QDateTime& when)
{
    const qint64 t = when.toMSecsSinceEpoch();
    // The future is not known yet.
    if (t > fOptions.clock())
        return {SelectionAt::Kind::Stale, {}};
    {
        const std::lock_guard lock(fQueue->mutex);
        if (!fQueue->opened)
            return {};
        const auto& events = fQueue->events;
        // A span the clock stepped over, still waiting to be written.
        for (const JournalEvent& e : events) {
            if (e.kind == EventKind::Clock && e.t > t && e.word.toLongLong() <= t)
                return {SelectionAt::Kind::Stale, {}};
        }
        // After the last event the state held on only while this run writes:
        // otherwise the journal cannot vouch for it.
        const qint64 last = events.empty() ? fQueue->lastStoredT : std::max(fQueue->lastStoredT, events.back().t);
        if (t > last && fState != State::Writing)
            return {SelectionAt::Kind::Stale, {}};
        // What waits to be written is newer than anything in the file.
        for (auto e = events.rbegin(); e != events.rend(); ++e) {
            if (e->t > t)
                continue;
            if (e->kind == EventKind::Gap)
                return {SelectionAt::Kind::Stale, {}};
            return {SelectionAt::Kind::Known, selectionOf(e->selection)};
        }
    }
    if (fState == State::Opening || fState == State::Refused)
        return {};
    if (!fReader.isValid()) {
        fReader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fReaderConnection);
        fReader.setDatabaseName(fPath);
        fReader.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=50"));
    }
    if (!fReader.isOpen() && !fReader.open())
        return {};
    return selectionAtTime(fReader, t);
}

std::optional<JournalSummary> Journal::summary() const
{
    if (fState == State::Opening || fState == State::Refused || !fStoredLoaded)
        return std::nullopt;
    JournalSummary summary;
    {
        // What waits to be written counts too: it is the journal's, and a
        // query right after a command finds that command's events.
        const std::lock_guard lock(fQueue->mutex);
        qint64 first = fQueue->firstEvent;
        if (first == 0 && !fQueue->events.empty())
            first = fQueue->events.front().t;
        summary.firstEvent = utc(first);
        summary.eventCount = fQueue->eventCount + qint64(fQueue->events.size());
    }
    summary.sizeBytes = QFileInfo(fPath).size();
    return summary;
}

qint64 Journal::droppedEvents() const
{
    const std::lock_guard lock(fQueue->mutex);
    return fQueue->droppedTotal;
}

}  // namespace vornalis::journal
