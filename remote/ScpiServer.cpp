#include "remote/ScpiServer.h"

#include "remote/ScpiConnection.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace vornalis::remote {

ScpiServer::ScpiServer(QObject* parent) : QObject(parent), fServer(new QTcpServer(this))
{
    connect(fServer, &QTcpServer::newConnection, this, &ScpiServer::acceptClients);
}

bool ScpiServer::listen(const QHostAddress& address, quint16 port, QString& error)
{
    if (fServer->listen(address, port))
        return true;
    error = QStringLiteral("Cannot listen on %1:%2: %3.").arg(address.toString()).arg(port).arg(fServer->errorString());
    return false;
}

quint16 ScpiServer::port() const
{
    return fServer->serverPort();
}

void ScpiServer::serve(SwitchBankAccess& bank)
{
    fBank = &bank;
}

void ScpiServer::acceptClients()
{
    while (QTcpSocket* socket = fServer->nextPendingConnection()) {
        if (!fBank || int(fConnections.size()) >= kMaxClients) {
            // Closed at once, so a client is never left waiting for a turn.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new ScpiConnection(socket, *fBank, fKeepAlive, this);
        connection->setAnswerGate(fGate);
        connect(connection, &ScpiConnection::closed, this, &ScpiServer::forget);
        fConnections.push_back(connection);
    }
}

void ScpiServer::readbackDone()
{
    // A copy: a connection may close while it sends.
    const std::vector<ScpiConnection*> connections = fConnections;
    for (ScpiConnection* connection : connections)
        connection->readbackDone();
}

void ScpiServer::forget(ScpiConnection* connection)
{
    fConnections.erase(std::remove(fConnections.begin(), fConnections.end(), connection), fConnections.end());
}

}  // namespace vornalis::remote
