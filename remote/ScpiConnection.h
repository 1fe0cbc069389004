// One remote control client: its socket, its framer and its session. Input
// is read only while the session can run it and the client keeps up with
// the answers, so a connection holds a bounded amount of memory whatever
// the client sends or fails to read: at most kMaxUnsent of answers waiting
// before the next command runs, plus one answer (ScpiSession::kMaxAnswer).
//
// A client that shuts its sending side still gets the answers of every
// command it sent; the connection closes once they are sent.
//
// While the session awaits proof of its client's selections (*OPC?, *WAI,
// *OPC), the connection reads those switches back every kProofReadMs and
// ends the wait when the proof timeout has passed since it began. Those
// reads are readbacks of the bank like the timer's, only of fewer switches
// (cardRead() lets every client see what they found); the readback timer
// itself is left alone.
#pragma once

#include "remote/AnswerGate.h"
#include "remote/LineFramer.h"
#include "remote/ScpiSession.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstddef>
#include <deque>

class QTimer;

namespace vornalis::remote {

class ClientSocket;
class ProofTicker;

// TCP keepalive on every client socket, so that a client machine that dies
// frees its place: the first probe after idleSeconds without traffic, then
// one every intervalSeconds, dropped after `probes` unanswered ones
// (60 + 5 x 10 s: within 2 minutes). A live client answers the probes and
// stays however long it is idle.
struct KeepAlive {
    int idleSeconds = 60;
    int intervalSeconds = 10;
    int probes = 5;
};

class ScpiConnection : public QObject {
    Q_OBJECT
public:
    // Bytes taken from the socket at a time.
    static constexpr qint64 kReadChunk = 16 * 1024;
    // Answers not yet taken by the client beyond which no command runs and
    // no input is read.
    static constexpr std::size_t kMaxUnsent = 512 * 1024;
    // Answers made for one client in one turn of the event loop at most, so
    // that a client asking for much keeps the others waiting little.
    static constexpr std::size_t kTurnAnswers = 64 * 1024;
    // How often a waiting client's switches are read back: a relay is
    // proven within a millisecond of settling.
    static constexpr int kProofReadMs = 1;

    // Takes the connected socket descriptor and closes it at the end.
    ScpiConnection(qintptr descriptor, SwitchBankAccess& bank, const KeepAlive& keepAlive, long long proofTimeoutMs,
                   QObject* parent = nullptr);

    // Answers wait for the gate while this client's events are not stored;
    // null: none do.
    void setAnswerGate(AnswerGate* gate);

    // For a connection whose socket has no network peer (a VXI-11 link's
    // end of a socket pair): the client's address, as changes are recorded
    // with it, and the name it holds the station's lock by.
    void nameClient(const std::string& peer, const std::string& lockName);
    // The session's key to the station's lock.
    LockKey lockKey() const { return fSession.lockKey(); }
    // Runs what has come in now rather than at the socket's next notice:
    // a VXI-11 link hands a message over and asks for its answer at once.
    void readNow() { readInput(); }
    // The client has gone (a VXI-11 link destroyed): its lock goes now,
    // whatever the session still waits for.
    void endLock() { fSession.endLock(); }
    // The session's status byte, with the message-available bit as given.
    int statusByte(bool messageAvailable) const { return fSession.status().statusByte(fSession.errors(), messageAvailable); }

    // The bank has been read back (a tick of its readback timer, or another
    // client's reads for its wait).
    void readbackDone();

    // Answers produced and not yet taken by the client.
    std::size_t unsent() const;

signals:
    // The client has gone; the connection deletes itself later.
    void closed(ScpiConnection* connection);
    // This connection read switches back for its client's wait.
    void cardRead();

private:
    void readInput();
    void updateReading();
    // Runs what may change the bank, then sends its answers once the gate
    // has this client's events, in order with every answer before them.
    template <typename Run>
    void runAndSend(Run&& run);
    void sendOrHold(ScpiSession::Reply reply);
    void releaseHeld();
    void afterOutput();
    void readPendingSwitches();
    void deadlinePassed();
    // Starts, restarts or stops the reads and the deadline as the session asks.
    void watchProof();
    // A client that has shut its sending side is let go once it has every answer.
    void finishIfDone();
    void finish();

    ClientSocket* fSocket;
    SwitchBankAccess& fBank;
    QTimer* fDeadline;
    ProofTicker* fProofReads;
    unsigned fDeadlineWait = 0;  // the session's wait the deadline runs for
    LineFramer fFramer;
    ScpiSession fSession;
    AnswerGate* fGate = nullptr;
    // The last event this client's commands handed to the gate, and when.
    quint64 fMark = 0;
    qint64 fMarkAtMs = 0;
    struct Held {
        ScpiSession::Reply reply;
        quint64 mark = 0;
        qint64 markAtMs = 0;
    };
    std::deque<Held> fHeld;
    std::size_t fHeldBytes = 0;
    QTimer* fHoldTimer;
    QElapsedTimer fClock;
    std::string fPeer;  // the client's address and port
    bool fFinished = false;
    bool fResumeQueued = false;
};

// Turns keepalive on for a connected socket with these times; false when
// the system refused a setting.
bool applyKeepAlive(qintptr socketDescriptor, const KeepAlive& keepAlive);

}  // namespace vornalis::remote
