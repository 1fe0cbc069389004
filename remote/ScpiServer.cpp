#include "remote/ScpiServer.h"

#include "mainwindow/Ostrel_Unit1.h"
#include "remote/ScpiConnection.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace vornalis::remote {

ScpiServer::ScpiServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScpiServer::acceptClients);
}

bool ScpiServer::listen(const QHostAddress& address, quint16 port, QString& error)
{
    if (m_server->listen(address, port))
        return true;
    error = QStringLiteral("Cannot listen on %1:%2: %3.").arg(address.toString()).arg(port).arg(m_server->errorString());
    return false;
}

quint16 ScpiServer::port() const
{
    return m_server->serverPort();
}

void ScpiServer::serve(SwitchBankAccess& bank, TOstrelForm& form)
{
    m_bank = &bank;
    connect(&form, &TOstrelForm::readbackDone, this, &ScpiServer::onReadbackDone);
}

void ScpiServer::acceptClients()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!m_bank || int(m_connections.size()) >= kMaxClients) {
            // Closed at once, so a client is never left waiting for a turn.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new ScpiConnection(socket, *m_bank, this);
        connect(connection, &ScpiConnection::closed, this, &ScpiServer::forget);
        m_connections.push_back(connection);
    }
}

void ScpiServer::onReadbackDone()
{
    // A copy: a connection may close while it sends.
    const std::vector<ScpiConnection*> connections = m_connections;
    for (ScpiConnection* connection : connections)
        connection->readbackDone();
}

void ScpiServer::forget(ScpiConnection* connection)
{
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection), m_connections.end());
}

}  // namespace vornalis::remote
