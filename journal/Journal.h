// The relay journal: every selection, release, readback state change and card
// status change as one row of an SQLite file, the closures of every contact,
// and what the SCPI server and the health window ask of it.
//
// Switches are numbered 1 to 5 and inputs 1 to 4, as the window shows them.
// Events wait in memory until control returns to the event loop and are then
// written in one transaction, so that a tick or a click costs one commit.
#pragma once

#include "bank/RelayModel.h"
#include "bank/SelectionOrigin.h"
#include "bank/SwitchDiagnosis.h"
#include "journal/JournalReader.h"

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace vornalis::journal {

class Journal : public QObject {
    Q_OBJECT
public:
    // Opens or creates the file and writes the start row. Returns null, with
    // the reason in error, when the file cannot be used; nothing is changed
    // then in a file that holds a newer schema.
    static std::unique_ptr<Journal> open(const QString& path, QString* error);
    // Writes the end row.
    ~Journal() override;

    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // False once a write has failed: the journal then stays silent.
    bool isWriting() const { return fWriting; }
    const QString& path() const { return fPath; }
    // The connection's name in QSqlDatabase, for tests that need to reach it.
    const QString& connectionName() const { return fConnection; }

    // Recording, in the window's terms. A selection that moves a switch from
    // one input to another is a release and a selection.
    void recordSelection(int relay, TLine previous, TLine input, bank::SelectionOrigin origin);
    void recordSwitchState(int relay, TLine selected, bool proven, bank::Diagnosis diagnosis);
    void recordCardStatus(const QString& text);
    // Writes what waits; also done by itself when the event loop runs.
    void flush();

    // Queries.
    qint64 closures(int relay, int input) const;
    // Sets every contact's count back to zero (a relay was replaced).
    void clearClosures();
    // Sets one contact's count back to zero; relay 0 means every contact.
    void clearClosures(int relay, int input);
    // The latest time the contact was known proven; null when never. A
    // contact proven at this moment answers the time its proof began.
    QDateTime lastProven(int relay, int input) const;
    bool provenNow(int relay, int input) const;
    bank::Diagnosis diagnosis(int relay) const;
    // When the switch's current diagnosis began; null before the first tick.
    QDateTime diagnosisSince(int relay) const;
    // The inputs selected at a time, from the last event at or before it;
    // nothing when the journal holds no event that early.
    std::optional<Selection> selectionAt(const QDateTime& when);

signals:
    // Said once, when a write fails; the journal writes nothing more.
    void failed(const QString& message);

private:
    struct Event {
        qint64 t = 0;
        const char* kind = "";
        int relay = 0;
        int input = 0;
        const char* origin = nullptr;
        QString word;
        QString selection;
        QString proven;
    };

    Journal(QString path, QString connection);
    bool start(QString* error);
    void queue(Event event);
    void queueContactClosure(int relay, int input);
    void queueContactProven(int relay, int input, qint64 t);
    bool writePending(QString* error);
    void fail(const QString& message);
    QString selectionText() const;
    QString provenText() const;

    QString fPath;
    QString fConnection;
    QSqlDatabase fDb;
    std::unique_ptr<QSqlQuery> fInsertEvent;
    std::unique_ptr<QSqlQuery> fAddClosure;
    std::unique_ptr<QSqlQuery> fSetProven;
    bool fWriting = false;
    bool fFlushQueued = false;

    std::vector<Event> fPending;
    std::vector<std::array<int, 2>> fPendingClosures;
    std::vector<std::pair<std::array<int, 2>, qint64>> fPendingProven;

    Selection fSelection{};
    std::array<int, kSwitches> fProvenInput{};  // the input proven, 0 for none
    std::array<bank::Diagnosis, kSwitches> fDiagnosis{};
    std::array<QDateTime, kSwitches> fDiagnosisSince{};
    std::array<std::array<qint64, kInputs>, kSwitches> fClosures{};
    std::array<std::array<qint64, kInputs>, kSwitches> fLastProven{};
};

// The default file: journal.sqlite in the user's data folder for the program.
QString defaultJournalPath();

}  // namespace vornalis::journal
