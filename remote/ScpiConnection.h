// One remote control client: its socket, its framer and its session. Input
// is read only while the session can run it and the client keeps up with
// the answers, so a connection holds a bounded amount of memory whatever
// the client sends.
//
// While the session awaits proof of its client's selections (*OPC?, *WAI,
// *OPC), the connection reads those switches back every kProofReadMs and
// ends the wait kProofDeadlineMs after it began. Those reads are readbacks
// of the bank like the timer's, only of fewer switches; the readback timer
// itself is left alone.
#pragma once

#include "remote/LineFramer.h"
#include "remote/ScpiSession.h"

#include "remote/AnswerGate.h"

#include <QElapsedTimer>
#include <QObject>

#include <deque>

class QTcpSocket;
class QTimer;

namespace vornalis::remote {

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
    // Bytes taken from the socket at a time, and answers waiting to be sent
    // beyond which no more input is taken.
    static constexpr qint64 kReadChunk = 16 * 1024;
    static constexpr qint64 kMaxUnsent = 16 * 1024;
    // How long *OPC?, *WAI and *OPC wait for readback proof.
    static constexpr int kProofDeadlineMs = 2000;
    // How often a waiting client's switches are read back.
    static constexpr int kProofReadMs = 5;

    // Takes ownership of the socket.
    ScpiConnection(QTcpSocket* socket, SwitchBankAccess& bank, const KeepAlive& keepAlive, QObject* parent = nullptr);

    // Answers of messages that changed the bank wait for the gate; null: none do.
    void setAnswerGate(AnswerGate* gate);

    // The bank has been read back (a tick of its readback timer).
    void readbackDone();

signals:
    // The client has gone; the connection deletes itself later.
    void closed(ScpiConnection* connection);

private:
    void readInput();
    void send(const ScpiSession::Reply& reply);
    // Runs what may change the bank, then sends its answers once the gate
    // has its events, in order with every answer before them.
    template <typename Run>
    void runAndSend(Run&& run);
    void releaseHeld();
    void readPendingSwitches();
    void deadlinePassed();
    // Starts, restarts or stops the reads and the deadline as the session asks.
    void watchProof();
    void onDisconnected();

    QTcpSocket* fSocket;
    SwitchBankAccess& fBank;
    QTimer* fDeadline;
    QTimer* fProofReads;
    unsigned fDeadlineWait = 0;  // the session's wait the deadline runs for
    LineFramer fFramer;
    ScpiSession fSession;
    AnswerGate* fGate = nullptr;
    struct Held {
        ScpiSession::Reply reply;
        quint64 mark = 0;
        qint64 heldAtMs = 0;
    };
    std::deque<Held> fHeld;
    QTimer* fHoldTimer;
    QElapsedTimer fClock;
};

// Turns keepalive on for a connected socket with these times; false when
// the system refused a setting.
bool applyKeepAlive(qintptr socketDescriptor, const KeepAlive& keepAlive);

}  // namespace vornalis::remote
