// One remote control client: its socket, its framer and its session. Input
// is read only while the session can run it and the client keeps up with
// the answers, so a connection holds a bounded amount of memory whatever
// the client sends.
#pragma once

#include "remote/LineFramer.h"
#include "remote/ScpiSession.h"

#include <QObject>

class QTcpSocket;
class QTimer;

namespace vornalis::remote {

class ScpiConnection : public QObject {
    Q_OBJECT
public:
    // Bytes taken from the socket at a time, and answers waiting to be sent
    // beyond which no more input is taken.
    static constexpr qint64 kReadChunk = 16 * 1024;
    static constexpr qint64 kMaxUnsent = 16 * 1024;
    // How long *OPC? and *WAI wait for readback proof.
    static constexpr int kProofDeadlineMs = 2000;

    // Takes ownership of the socket.
    ScpiConnection(QTcpSocket* socket, SwitchBankAccess& bank, QObject* parent = nullptr);

    // A readback tick has ended: a waiting session may go on.
    void readbackDone();

signals:
    // The client has gone; the connection deletes itself later.
    void closed(ScpiConnection* connection);

private:
    void readInput();
    void send(const ScpiSession::Reply& reply);
    void resume(bool allProven);
    void startDeadlineIfWaiting();
    void onDisconnected();

    QTcpSocket* fSocket;
    QTimer* fDeadline;
    LineFramer fFramer;
    ScpiSession fSession;
};

}  // namespace vornalis::remote
