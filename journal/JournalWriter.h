// The journal's writer: a connection of its own, on a thread of its own, that
// takes what waits in the queue and writes it, one transaction at a time. It
// opens and checks the file there, retries a busy file without end and a
// failing one every 10 s, and cuts old events away in small batches.
#pragma once

#include "journal/JournalQueue.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSqlQuery;
class QTimer;

namespace vornalis::journal {

class JournalWriter : public QObject {
    Q_OBJECT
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
    ~JournalWriter() override;

    // Slots, run on the writer's thread.
    void open();
    void writeQueued();
    // Writes what waits (trying a busy file for a moment) and closes.
    void finish();

    // A file busy for longer counts as not written.
    static constexpr qint64 kBusyLimitMs = 30000;
    static constexpr int kRetryMs = 10000;
    static constexpr int kBusyRetryMs = 50;

private:
    enum class Outcome { Done, Busy, Failed };
    Outcome writeBatch(QString* error);
    bool exec(QSqlQuery& query, QString* error, bool* busy);
    void refuse(const QString& reason);
    void stop(const QString& reason);
    void retentionStep();
    void shrink();
    bool prepareStatements(QString* error);
    void closeDatabase();

    JournalQueue& fQueue;
    Settings fSettings;
    std::function<void()> fNotify;
    QSqlDatabase fDb;
    std::unique_ptr<QSqlQuery> fBegin;
    std::unique_ptr<QSqlQuery> fCommit;
    std::unique_ptr<QSqlQuery> fRollback;
    std::unique_ptr<QSqlQuery> fInsert;
    std::unique_ptr<QSqlQuery> fContact;
    QTimer* fRetry = nullptr;
    QTimer* fRetention = nullptr;
    bool fOpen = false;
    qint64 fLastT = 0;    // the newest time in the file: no event goes before it
    qint64 fBusySince = 0;
    bool fUnknownPending = false;
    JournalEvent fUnknown;
    std::vector<JournalEvent> fBatch;
};

}  // namespace vornalis::journal
