// The relay journal: every selection, release, readback state change and card
// status change as one row of an SQLite file, the closures of every contact,
// and what the SCPI server and the health window ask of it.
//
// Switches are numbered 1 to 5 and inputs 1 to 4, as the window shows them.
// Events wait in memory until control returns to the event loop; a writer on
// a thread of its own then writes them in one transaction, so that a tick or
// a click costs one commit and the window never waits for the file.
#pragma once

#include "bank/ClosureCounts.h"
#include "bank/RelayModel.h"
#include "bank/SelectionOrigin.h"
#include "bank/SwitchDiagnosis.h"
#include "journal/JournalQueue.h"
#include "journal/JournalReader.h"

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vornalis::journal {

class JournalFileLock;
class JournalWriter;
struct JournalQueue;

struct JournalOptions {
    // Events older than this many days are removed; 0 keeps them all.
    int keepDays = 400;
    // The oldest events are removed while the file's contents are larger;
    // 0: no limit.
    qint64 maxBytes = qint64(2048) * 1024 * 1024;
    // Milliseconds since 1970, UTC: the time events are stamped with.
    std::function<qint64()> clock;
};

struct JournalSummary {
    QDateTime firstEvent;  // null when the journal holds none
    qint64 eventCount = 0;
    qint64 sizeBytes = 0;  // the file's (its write-ahead log, folded in at checkpoints, aside)
};

class Journal : public QObject {
    Q_OBJECT
public:
    // Takes the file's lock and starts the writer, which opens and checks
    // the file on its own thread. Returns null, with the reason in error,
    // when the file is in use by another program or cannot be opened. A file
    // the writer refuses (another program's database, a damaged file, a
    // newer schema) is left unchanged; the journal then says why through
    // writingChanged and stays stopped.
    static std::unique_ptr<Journal> open(const QString& path, QString* error, JournalOptions options = {});
    // Writes the end row and what waits, then closes the file.
    ~Journal() override;

    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Whether events reach the file: false while the file is being opened,
    // after it was refused, and while writing fails (full disk, I/O error,
    // busy for more than 30 s; the writer tries again every 10 s). A fault
    // met while opening (full disk, I/O error, a lock held elsewhere) stops
    // the journal the same way; only a file that is no journal is refused.
    bool isWriting() const { return fState == State::Writing; }
    // Why not, in a few words; empty while writing.
    QString stoppedReason() const { return fReason; }
    // The time of the oldest event that is not written; null while writing.
    QDateTime notWrittenSince() const;
    // The file was refused, or is in use by another program: nothing will
    // ever be written to it by this journal.
    bool isRefused() const { return fState == State::Refused; }
    // Blocks until the writer has opened or refused the file; for tools
    // and tests. False when it is not open after timeoutMs.
    bool waitUntilOpen(int timeoutMs = 10000);
    // The file is still being opened (read and checked): not stopped, only
    // not ready yet.
    bool isOpening() const { return fState == State::Opening; }
    // Waits at most timeoutMs for the opening to end; false when it has not.
    // For a query that would rather wait a moment than answer "not written".
    bool waitWhileOpening(int timeoutMs);

    const QString& path() const { return fPath; }

    // Every switch's input and proof as the bank has them now (0: none).
    struct BankState {
        Selection selection{};
        Selection provenInputs{};
    };
    // Where a row's selection and proof come from: the bank, read as each
    // event is recorded (a release row shows its switch released). Without
    // one (a journal used alone, by tools), the journal keeps its own account
    // of what it was told.
    void setBankState(std::function<BankState()> source) { fBankState = std::move(source); }

    // Recording, in the window's terms. A selection that moves a switch from
    // one input to another is a release and a selection. status is the
    // first nonzero status of the selection's driver calls: a selection that
    // failed is a failed attempt. closure: the bank counted a closure (its
    // rule, not the journal's). routeName: the route the selection belongs
    // to, if any; peer: the remote or web client's address.
    void recordSelection(int relay, TLine previous, TLine input, bank::SelectionOrigin origin,
                         std::uint32_t status = 0, const QString& routeName = {}, bool closure = false,
                         const QString& peer = {});
    // proofMs: when this state is a proof, the milliseconds from the select
    // call to the read that found it; -1 otherwise.
    void recordSwitchState(int relay, TLine selected, bool proven, bank::Diagnosis diagnosis, qint64 proofMs = -1);
    // A contact's count was set back to zero (relay 0: every contact).
    void recordClear(int relay, int input);
    void recordCardStatus(const QString& text);
    // A rule the card breaks whatever is driven (word: the status line's
    // text), or holds again (word "held: <rule>").
    void recordInterlockOnCard(const QString& text, bool broken);
    // The station's lock taken by `owner` ("taken by LAN127.0.0.1:40532"),
    // or let go ("released by ...").
    void recordLock(const QString& owner, bool held);
    // Hands what waits to the writer; also done by itself when the event
    // loop runs. Never waits for the file.
    void flush();
    // Hands what waits to the writer and blocks until it is committed, the
    // closure counts included (written otherwise at most once a second); for
    // tools, tests and benchmarks. False when not committed within timeoutMs.
    bool flushAndWait(int timeoutMs = 10000);
    // Blocks until every event up to sequence is committed, without handing
    // anything over; for benchmarks that let the event loop do that.
    bool waitForCommitted(quint64 sequence, int timeoutMs = 10000);

    // The sequence number of the last event queued; committed() reports
    // when the file holds every event up to a number.
    quint64 queuedSequence() const { return fSequence; }
    quint64 committedSequence() const;

    // The closure counts the file held when it was opened (switches 0..4);
    // valid once storedClosuresRead was emitted. The bank adds them to its own.
    bank::ContactCounts storedClosures() const;
    bool storedClosuresLoaded() const { return fStoredLoaded; }
    // The latest time the contact was known proven; null when never. A
    // contact proven at this moment answers the time its proof began.
    QDateTime lastProven(int relay, int input) const;
    // The inputs selected at a time (floored to the millisecond), from the
    // file and what still waits to be written. Stale for a time in the
    // future, in a span the clock stepped back over, and after the last
    // event unless this run is writing the journal.
    SelectionAt selectionAt(const QDateTime& when);
    // The first event's time, the number of events and the file's size;
    // nothing while the file is not open.
    std::optional<JournalSummary> summary() const;
    // Events dropped because the queue was full, since the start.
    qint64 droppedEvents() const;

signals:
    // The journal stopped (reason says why) or resumed writing.
    void writingChanged(bool writing, const QString& reason);
    // Every event up to upTo is in the file. Emitted on the journal's thread.
    void committed(quint64 upTo);
    // The file's counts were read (storedClosures), once.
    void storedClosuresRead();

private:
    enum class State { Opening, Writing, Stopped, Refused };

    Journal(QString path, JournalOptions options);
    void start(std::unique_ptr<JournalFileLock> lock);
    void syncFromWriter();
    bool waitForCommitted(quint64 sequence, int timeoutMs, bool withCounts);
    void queue(EventKind kind, int relay = 0, int input = 0, const char* origin = nullptr, QString word = {},
               std::uint32_t status = 0, QString route = {}, bool closure = false, const QString& peer = {},
               qint64 proofMs = -1);
    // Numbers the event, adds the bank's state and queues it; t 0: now.
    void push(JournalEvent event);
    void shutDownWriter();
    qint64 now();
    std::array<char, kSwitches> selectionChars() const;
    std::array<char, kSwitches> provenChars() const;
    void noteProven(int relay, int input, qint64 t);

    QString fPath;
    QString fReaderConnection;
    JournalOptions fOptions;
    std::unique_ptr<JournalQueue> fQueue;
    std::unique_ptr<JournalFileLock> fLock;
    QThread* fThread = nullptr;
    JournalWriter* fWriter = nullptr;
    QSqlDatabase fReader;

    State fState = State::Opening;
    QString fReason = QStringLiteral("the file is being opened");
    qint64 fNotWrittenSince = 0;
    bool fStoredLoaded = false;
    // Hands the events of one turn of the event loop to the writer at the
    // next turn: a zero timer, which costs the loop no wake-up of its own
    // (a posted event writes to the loop's event descriptor and reads it back).
    QTimer fFlushTimer;
    quint64 fSequence = 0;
    quint64 fCommittedEmitted = 0;
    qint64 fLastT = 0;
    bool fClockBehind = false;  // the clock is behind fLastT; the step is queued

    std::function<BankState()> fBankState;
    Selection fSelection{};
    std::array<int, kSwitches> fProvenInput{};  // the input proven, 0 for none
    // Counts and proof times as the file held them at the start; the proof
    // times of this run.
    std::array<std::array<qint64, kInputs>, kSwitches> fStoredClosures{};
    std::array<std::array<qint64, kInputs>, kSwitches> fStoredLastProven{};
    std::array<std::array<qint64, kInputs>, kSwitches> fLastProven{};
};

// The default file: journal.sqlite in the user's data folder for the program.
QString defaultJournalPath();

}  // namespace vornalis::journal
