// The journal's writer: a connection of its own, on a thread of its own, that
// takes what waits in the queue and writes it, one transaction at a time. It
// opens and checks the file there, retries a busy file without end and a
// failing one every 10 s (opening included), and cuts old events away in
// small batches.
#pragma once

#include "journal/JournalQueue.h"

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

class QSqlQuery;

namespace vornalis::journal {
class SqliteStatement;
}

namespace vornalis::journal {

class JournalWriter {
public:
    struct Settings {
        QString path;
        QString connection;
        qint64 keepMs = 0;     // events older than this go; 0: none
        qint64 maxBytes = 0;   // the oldest go while the file is larger; 0: no limit
        std::function<qint64()> clock;
    };

    // notify is called on the writer's thread whenever the queue's report
    // (state, committed sequence, counts) changed.
    JournalWriter(JournalQueue& queue, Settings settings, std::function<void()> notify);
    ~JournalWriter();

    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // The writer thread's body: opens the file, then writes what it is
    // woken for until the queue says finishing; writes what waits (trying a
    // busy file for a moment) and closes. No event loop: a wake-up costs a
    // condition variable, not a posted event.
    void run();

    // A file busy for longer counts as not written.
    static constexpr qint64 kBusyLimitMs = 30000;
    static constexpr int kRetryMs = 10000;
    static constexpr int kBusyRetryMs = 50;

private:
    enum class Outcome { Done, Busy, Failed };
    // Refused: the file is no journal of ours (foreign, damaged, newer);
    // Failed: a fault that may pass (full disk, I/O error, locked).
    enum class OpenOutcome { Opened, Refused, Failed };
    OpenOutcome open(QString* reason);
    // Opens, or says why not; the time of the next try after a fault.
    std::optional<std::chrono::steady_clock::time_point> tryOpen();
    // Writes batches until nothing waits; the time of the next try when the
    // file was busy or failed.
    std::optional<std::chrono::steady_clock::time_point> writeQueued();
    Outcome writeBatch(QString* error);
    bool insertRow(const JournalEvent& e, QString* error, bool* busy);
    void finish();
    bool exec(QSqlQuery& query, QString* error, bool* busy);
    void rollback();
    void refuse(const QString& reason);
    void stop(const QString& reason);
    // One batch; true when more is to be cut.
    bool retentionStep();
    void shrink();
    bool prepareStatements(QString* error);
    void closeDatabase();

    JournalQueue& fQueue;
    Settings fSettings;
    std::function<void()> fNotify;
    QSqlDatabase fDb;
    std::unique_ptr<SqliteStatement> fBegin;
    std::unique_ptr<SqliteStatement> fCommit;
    std::unique_ptr<SqliteStatement> fRollback;
    std::unique_ptr<SqliteStatement> fInsert;
    std::unique_ptr<QSqlQuery> fContact;
    std::unique_ptr<QSqlQuery> fTally;
    static constexpr std::chrono::seconds kContactsInterval{1};
    std::chrono::steady_clock::time_point fContactsWrittenAt{};
    bool fContactsPending = false;  // counts not written yet
    // Closure counts of committed events not yet in the contact table (and,
    // after a start, the recounted totals): written with a later batch,
    // which makes the tally cover exactly the events they count.
    ContactChanges fUnwritten{};
    bool fUnwrittenAny = false;
    bool fContactsDue = false;      // to be written with the next batch
    bool fOpen = false;
    qint64 fLastT = 0;    // the newest time in the file: no event goes before it
    bool fClockBehind = false;
    qint64 fExtraRows = 0;  // clock rows the writer added to the batch being written  // events come stamped before fLastT: the step is recorded
    std::optional<std::chrono::steady_clock::time_point> fBusySince;
    bool fUnknownPending = false;
    JournalEvent fUnknown;
    std::vector<JournalEvent> fBatch;
};

}  // namespace vornalis::journal
