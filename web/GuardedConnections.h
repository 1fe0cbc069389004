// The web server's connections, bounded before Qt's HTTP layer sees them:
// how many at once, how long a request may take to arrive, how long an idle
// connection stays, and what a request may hold (RequestScreen). A
// connection that breaks a rule gets one error answer and is closed; the
// bank never hears of it.
#pragma once

#include "web/RequestScreen.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vornalis::web {

struct ConnectionLimits {
    int connections = 64;        // at once, live streams included
    int requestMs = 10000;       // first byte of a request to its last
    int idleMs = 60000;          // an answered connection waiting for its next request
    ScreenLimits screen;
};

class GuardedSocket : public QTcpSocket {
    Q_OBJECT
public:
    GuardedSocket(const ConnectionLimits& limits, QObject* parent);

    // The request that came has been answered.
    void answered();
    // From now on the connection carries a live stream: no deadline; a byte
    // from the peer closes it.
    void becomeStream();
    bool isStream() const { return fStream; }
    // From now on the answer goes out as the client takes it (a download):
    // no request deadline, but a client that takes nothing for the idle
    // time is closed. answered() ends it.
    void becomeDownload();

protected:
    // Qt's request parser gives up on a connection by disconnecting all of
    // its signals: it is answered and closed here then.
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    void screenIncoming();
    void refuse(int status, const std::string& reason);
    void deadlinePassed();
    void downloadTaken();

    ConnectionLimits fLimits;
    RequestScreen fScreen;
    QTimer fDeadline;
    bool fStream = false;
    bool fDownload = false;
    bool fRefused = false;
};

class ConnectionGate : public QTcpServer {
    Q_OBJECT
public:
    explicit ConnectionGate(const ConnectionLimits& limits, QObject* parent = nullptr);
    int connectionCount() const { return fCount; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ConnectionLimits fLimits;
    int fCount = 0;
};

// The bytes of a complete answer with a short JSON body, for the answers
// the gate gives before Qt's layer is involved.
QByteArray errorAnswer(int status, const std::string& reason);

}  // namespace vornalis::web
