// The remote control server: listens on one TCP address and serves up to
// kMaxClients connections, each with a session of its own. Listening comes
// before serving so that a port in use is reported before any window exists.
#pragma once

#include "remote/ScpiConnection.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <vector>

class QTcpServer;

namespace vornalis::remote {

class ScpiConnection;
class SwitchBankAccess;

class ScpiServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 8;

    explicit ScpiServer(QObject* parent = nullptr);

    // False with a one-line reason when the address cannot be listened on.
    bool listen(const QHostAddress& address, quint16 port, QString& error);
    quint16 port() const;

    // Serves the bank, which outlives the server.
    void serve(SwitchBankAccess& bank);
    // The bank has been read back (its readback timer, or a client's reads
    // for its wait): every session records its status transitions, and
    // waits that are proven go on.
    void readbackDone();
    // Keepalive times for connections accepted from now on (tests shorten them).
    void setKeepAlive(const KeepAlive& keepAlive) { fKeepAlive = keepAlive; }
    // How long a client's wait for proof lasts, for connections accepted
    // from now on.
    void setProofTimeoutMs(long long milliseconds) { fProofTimeoutMs = milliseconds; }
    // Answers of messages that changed the bank wait for the journal; it
    // outlives the server.
    void setAnswerGate(AnswerGate* gate) { fGate = gate; }

    // A connection over a socket that another protocol hands over (a VXI-11
    // link's end of a socket pair), named as given; it is not counted
    // against kMaxClients (the other protocol bounds its own), and it gets
    // every readback like the others. Null when nothing is served.
    ScpiConnection* adopt(qintptr descriptor, const std::string& peer, const std::string& lockName);

    int clientCount() const { return int(fConnections.size()); }

private:
    void accept(qintptr descriptor);
    ScpiConnection* connectionFor(qintptr descriptor);
    void forget(ScpiConnection* connection);

    QTcpServer* fServer;
    long long fProofTimeoutMs = kDefaultProofTimeoutMs;
    SwitchBankAccess* fBank = nullptr;
    KeepAlive fKeepAlive;
    AnswerGate* fGate = nullptr;
    std::vector<ScpiConnection*> fConnections;
    std::vector<ScpiConnection*> fAdopted;  // of fConnections, those adopted
};

}  // namespace vornalis::remote
